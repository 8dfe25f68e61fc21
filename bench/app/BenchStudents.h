#pragma once

// Students written straight into a station's roster file for a benchmark's set-up: one
// transaction and one prepared INSERT, far faster than the program's own path.

#include <sqlite3.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QString>

#include "capture/Imaging.h"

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

// A 296 x 414 photo at 300 dpi of noise, which compresses badly and so gives a JPEG of
// about the size a real photo has; the seed chooses the noise.
inline QByteArray NoisePhoto(quint32 seed) {
    QImage canvas = imaging::NewCanvas(296, 414);
    QRandomGenerator rng(seed);
    for (int y = 0; y < canvas.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(canvas.scanLine(y));
        for (int x = 0; x < canvas.width(); ++x) {
            const int v = 100 + static_cast<int>(rng.bounded(60));
            line[x] = qRgb(v, v + 10, v + 20);
        }
    }
    imaging::SetResolution(canvas, 300, 300);
    return imaging::EncodeImage(canvas, imaging::FindEncoder(QStringLiteral("image/jpeg")));
}
