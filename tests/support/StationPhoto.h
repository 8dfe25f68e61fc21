#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

// The photo a test station takes of a student: 24 KiB that name the record and the
// station, with a checksum at the end, so that a torn, misplaced or mixed photo shows.
inline QByteArray StationPhoto(qint64 recordId, const QString& station) {
    QByteArray head = QStringLiteral("%1|%2|").arg(recordId).arg(station).toUtf8();
    QByteArray body;
    while (body.size() < 24 * 1024) {
        body.append(head);
    }
    return body + QCryptographicHash::hash(body, QCryptographicHash::Sha256);
}

// The record and station a photo names; false for a photo that is not whole.
inline bool ReadStationPhoto(const QByteArray& photo, qint64* recordId, QString* station) {
    if (photo.size() < 32) {
        return false;
    }
    const QByteArray body = photo.left(photo.size() - 32);
    if (QCryptographicHash::hash(body, QCryptographicHash::Sha256) != photo.right(32)) {
        return false;
    }
    const QList<QByteArray> parts = body.split('|');
    if (parts.size() < 2) {
        return false;
    }
    *recordId = parts[0].toLongLong();
    *station = QString::fromUtf8(parts[1]);
    return StationPhoto(*recordId, *station) == photo;
}
