#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

#include "db/AdoDatabase.h"

// Table info as the roster engine reads and writes it: every student's texts with
// whether a photo is stored and its revision, read in one walk; single rows by
// identity; the photos' bytes; and every write of a photo (a store, an undo, an outbox
// send), each of which names the revision its writer read and writes only while the row
// still has it, on a station file as on a server.
namespace student {

struct RosterRow {
    qint64 recordId = 0;
    QString className;
    QString serialNo;
    QString name;
    QString imageName;
    QString status;
    qint64 photoBytes = 0;   // the stored photo's size; 0: no photo
    qint64 revision = 0;     // photo writes so far; 0 for a row never photographed here
    QString storedBy;        // the station of the last photo write (empty: none known)
    QString storedAt;        // its time, UTC, ISO 8601
    QString failedChecks;    // keys of the checks the latest photo failed, comma-separated
    bool classNull = false;  // 班级 holds nothing at all (className reads empty)
    bool hasPhoto() const { return photoBytes > 0; }
};

// Whether class a comes before class b in the roster's order: code point order, in
// which the rows of ReadRoster come.
bool ClassBefore(const QString& a, const QString& b);

// The whole table in one consistent read: the rows of each class together (classes in
// code point order, a null class as the empty one, first), each class in stored order.
// Throws CDbError.
std::vector<RosterRow> ReadRoster(CAdoDatabase& db);
// One row by identity; none when there is no such row. Throws CDbError.
std::optional<RosterRow> ReadRosterRow(CAdoDatabase& db, qint64 recordId);

// A row's photo and status exactly as stored (the photo null when it has none, the
// status as its value), with the revision they have.
struct PhotoState {
    QVariant photo;
    QVariant status;
    qint64 revision = 0;
    QString storedBy;  // the stamp of the last photo write (empty: none known)
    QString storedAt;
    bool hasPhoto() const { return !photo.toByteArray().isEmpty(); }
};
// None when there is no such row. Throws CDbError.
std::optional<PhotoState> ReadPhotoState(CAdoDatabase& db, qint64 recordId);

// One write of a row's photo and status. The row is written only while its revision is
// expectedRevision; the write makes it one more and stamps it with the station's name
// and storedAt. On a server the other stations are told, when the write commits.
struct PhotoWrite {
    qint64 recordId = 0;
    qint64 expectedRevision = 0;
    QVariant photo;    // the JPEG's bytes, or null: the row keeps no photo
    QVariant status;   // 采集状态 as it is to be stored
    QString storedAt;  // UTC, ISO 8601; empty: now
};
// Written (revision: the row's new one), NoRecord, or Conflict (nothing written;
// revision, station and storedAt of the write found). Throws CDbError (code
// dberr::kConnectionLost when the server went away); the row is then unchanged.
PhotoStoreResult WritePhoto(CAdoDatabase& db, const PhotoWrite& write);

// The stored photos of the rows named, in the order named, for those that have one.
struct StoredBytes {
    qint64 recordId = 0;
    qint64 revision = 0;
    QByteArray jpeg;
};
std::vector<StoredBytes> ReadPhotos(CAdoDatabase& db, const std::vector<qint64>& recordIds);

}  // namespace student
