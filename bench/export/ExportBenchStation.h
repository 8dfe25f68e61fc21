#pragma once

// The station both export benchmarks work on: kClasses classes of kPerClass students,
// each with a photo stored in the database and the same bytes in
// <sourceDir>/<class>/<picture name>.jpg for cp -r (or convert) to work on.

#include <sqlite3.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdio>
#include <functional>

#include "db/AdoDatabase.h"

namespace bench_export {

inline constexpr int kClasses = 60;
inline constexpr int kPerClass = 50;

inline QString className(int c) {
    return QStringLiteral("高一%1班").arg(c + 1);
}

inline QString imageName(int student) {
    return QStringLiteral("2024%1").arg(student, 4, 10, QLatin1Char('0'));
}

// Creates the database at dbPath and the photo files; photoOf gives each student's bytes.
// *totalBytes (if given) is the sum of their sizes.
inline bool PrepareStation(const QString& dbPath, const QString& sourceDir,
                           const std::function<QByteArray(int student)>& photoOf, qint64* totalBytes = nullptr) {
    QString error;
    if (!CreateStudentDatabase(dbPath, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(dbPath).constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO info VALUES (?, ?, ?, ?, '已照', ?)", -1, &st, nullptr);
    qint64 total = 0;
    bool ok = true;
    for (int c = 0; c < kClasses && ok; ++c) {
        const QByteArray cls = className(c).toUtf8();
        QDir(sourceDir).mkpath(className(c));
        for (int s = 0; s < kPerClass; ++s) {
            const int student = c * kPerClass + s;
            const QByteArray photo = photoOf(student);
            total += photo.size();
            const QByteArray serial = QByteArray::number(s + 1);
            const QByteArray name = QStringLiteral("学生%1").arg(student).toUtf8();
            const QByteArray image = imageName(student).toUtf8();
            sqlite3_bind_text(st, 1, cls.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, serial.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 3, name.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 4, image.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_blob(st, 5, photo.constData(), static_cast<int>(photo.size()), SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
            QFile f(QStringLiteral("%1/%2/%3.jpg").arg(sourceDir, className(c), imageName(student)));
            if (!f.open(QIODevice::WriteOnly) || f.write(photo) != photo.size()) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
                ok = false;
                break;
            }
        }
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (totalBytes != nullptr) {
        *totalBytes = total;
    }
    return ok;
}

}  // namespace bench_export
