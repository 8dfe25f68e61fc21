#pragma once

// Students written straight into a station's roster file for a benchmark's set-up: one
// transaction and one prepared INSERT, far faster than the program's own path.

#include <sqlite3.h>

#include <QByteArray>
#include <QFile>
#include <QString>

class BenchRosterWriter {
  public:
    explicit BenchRosterWriter(const QString& stationDir) {
        sqlite3_open(QFile::encodeName(stationDir + QStringLiteral("/data/stuinfo.db")).constData(), &db_);
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db_, "INSERT INTO info VALUES (?, ?, ?, ?, ?, ?)", -1, &st_, nullptr);
    }
    ~BenchRosterWriter() {
        sqlite3_finalize(st_);
        sqlite3_close(db_);
    }
    BenchRosterWriter(const BenchRosterWriter&) = delete;
    BenchRosterWriter& operator=(const BenchRosterWriter&) = delete;

    // Student number n of class cls, named 学生<n> with the picture name p<n>; with a
    // photo (its bytes must outlive the call) the student is marked photographed.
    void Add(const QByteArray& cls, int serial, int n, const QByteArray* photo = nullptr) {
        const QByteArray serialText = QByteArray::number(serial);
        const QByteArray name = QStringLiteral("学生%1").arg(n).toUtf8();
        const QByteArray image = QStringLiteral("p%1").arg(n).toUtf8();
        sqlite3_bind_text(st_, 1, cls.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st_, 2, serialText.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st_, 3, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st_, 4, image.constData(), -1, SQLITE_TRANSIENT);
        if (photo != nullptr) {
            sqlite3_bind_text(st_, 5, "已照", -1, SQLITE_STATIC);
            sqlite3_bind_blob(st_, 6, photo->constData(), static_cast<int>(photo->size()), SQLITE_STATIC);
        } else {
            sqlite3_bind_null(st_, 5);
            sqlite3_bind_null(st_, 6);
        }
        sqlite3_step(st_);
        sqlite3_reset(st_);
    }
    // More statements inside the same transaction.
    void Exec(const char* sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
    bool Commit() { return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK; }

  private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* st_ = nullptr;
};
