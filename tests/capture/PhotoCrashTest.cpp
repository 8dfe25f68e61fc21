// Storing photos when the program is killed in the middle or the disk is full: the
// record holds the old photo or the new one, never a torn one, and its status goes
// with its photo.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <random>

#include "capture/PhotoPipeline.h"
#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "support/SmallDisk.h"
#include "support/TempStation.h"

namespace {

const QString kNotTaken = QStringLiteral("未照");

// A JPEG that compresses badly, so its size is close to width * height bytes.
QByteArray NoisyJpeg(int seed, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 random(static_cast<unsigned>(seed));
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            line[x] = random();
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(image);
    return bytes;
}

RecordsetPtr OpenRoster(CAdoDatabase& db, const QString& path) {
    QString error;
    EXPECT_TRUE(db.Open(path, &error)) << error.toStdString();
    return db.OpenQuery(student::SelectAllForWriting());
}

// Stores the photos one after another into the first record, for ever.
[[noreturn]] void StoreForEver(const QString& path, const QList<QByteArray>& photos, int readyFd) {
    CAdoDatabase db;
    RecordsetPtr rs = OpenRoster(db, path);
    try {
        for (qsizetype i = 0;; ++i) {
            photo::StorePhoto(*rs, photos[i % photos.size()]);
            if (i == 0 && write(readyFd, "x", 1) != 1) {
                _exit(4);
            }
        }
    } catch (const CDbError&) {
        _exit(5);
    }
}

}  // namespace

TEST(PhotoCrash, AKilledStoreLeavesTheOldPhotoOrTheNewOneWithItsStatus) {
    TempStation station;
    const QList<QByteArray> photos = {NoisyJpeg(1, 560, 560), NoisyJpeg(2, 300, 300), NoisyJpeg(3, 420, 400)};
    ASSERT_GT(photos[0].size(), 150 * 1024);
    std::mt19937 random(7);
    for (int round = 0; round < 12; ++round) {
        station.exec(QStringLiteral("DELETE FROM info"));
        station.addStudent(QStringLiteral("1班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("z3"),
                           kNotTaken);
        station.addStudent(QStringLiteral("1班"), QStringLiteral("2"), QStringLiteral("李四"), QStringLiteral("l4"),
                           kNotTaken, photos[1]);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            StoreForEver(station.databasePath(), photos, fds[1]);
        }
        close(fds[1]);
        // Even rounds kill during the very first store, odd ones after a few.
        if (round % 2 == 1) {
            char ready = 0;
            ASSERT_EQ(read(fds[0], &ready, 1), 1);
        }
        usleep(random() % (round % 2 == 0 ? 15000 : 40000));
        kill(child, SIGKILL);
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with status " << WEXITSTATUS(status);

        CAdoDatabase db;
        RecordsetPtr rs = OpenRoster(db, station.databasePath());
        ASSERT_EQ(rs->RecordCount(), 2);
        const QString state = rs->CollectText(student::kStatusColumn);
        const qint64 size = rs->Fields().Item(student::kPhoto).ActualSize();
        if (size == 0) {
            EXPECT_EQ(state, kNotTaken) << "round " << round;
        } else {
            EXPECT_EQ(state, student::kPhotographed) << "round " << round;
            EXPECT_TRUE(photos.contains(rs->Fields().Item(student::kPhoto).GetChunk(size)))
                << "round " << round << ": a stored photo of " << size << " bytes is none of those written";
        }
        EXPECT_EQ(rs->CollectText(student::kNameColumn), QStringLiteral("张三"));
        rs->MoveNext();
        EXPECT_EQ(rs->Fields().Item(student::kPhoto).GetChunk(photos[1].size() + 1), photos[1]) << "round " << round;
    }
}

// The station database on a disk that fills up: encoding the photo through the
// temporary file fails with the pipeline's message instead of storing a cut-off
// JPEG, and storing fails with CDbError, the record keeping its photo and status.
TEST(PhotoCrash, AFullDiskFailsClearlyAndKeepsThePhotoBefore) {
    SmallDisk disk(4 * 1024 * 1024);
    if (!disk.isTmpfs()) {
        std::cout << "no tmpfs here: a file size limit stands in for the full disk\n";
    }
    const QString path = disk.file(QStringLiteral("stuinfo.db"));
    QString error;
    ASSERT_TRUE(CreateStudentDatabase(path, &error)) << error.toStdString();
    const QByteArray old = NoisyJpeg(4, 200, 200);
    const QByteArray large = NoisyJpeg(5, 700, 700);
    ASSERT_GT(large.size(), 250 * 1024);
    {
        CAdoDatabase db;
        RecordsetPtr rs = OpenRoster(db, path);
        rs->AddNew();
        for (int c = 0; c < student::kTextColumns; ++c) {
            rs->SetCollect(c, QStringLiteral("v%1").arg(c));
        }
        rs->Update();
        photo::StorePhoto(*rs, old);
    }

    CAdoDatabase db;
    RecordsetPtr rs = OpenRoster(db, path);
    QImage canvas(296, 414, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::gray);
    disk.fill(1024);
    QByteArray jpeg;
    const photo::EncodeResult encoded =
        photo::EncodeThroughFile(canvas, 300, disk.file(QStringLiteral("jpg.~tmp")), &jpeg);
    EXPECT_NE(encoded, photo::EncodeResult::Ok) << "a JPEG of " << jpeg.size() << " bytes came back from a full disk";
    EXPECT_THROW(photo::StorePhoto(*rs, large), CDbError);
    EXPECT_EQ(rs->Fields().Item(student::kPhoto).GetChunk(old.size() + 1), old);
    disk.release();

    CAdoDatabase again;
    RecordsetPtr after = OpenRoster(again, path);
    ASSERT_EQ(after->RecordCount(), 1);
    EXPECT_EQ(after->CollectText(student::kStatusColumn), student::kPhotographed);
    EXPECT_EQ(after->Fields().Item(student::kPhoto).GetChunk(old.size() + 1), old);
    // With space again the same store works.
    photo::StorePhoto(*after, large);
    EXPECT_EQ(after->Fields().Item(student::kPhoto).GetChunk(large.size() + 1), large);
}
