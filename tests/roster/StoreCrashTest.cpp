#include <gtest/gtest.h>
#include <signal.h>

#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include "capture/PhotoPipeline.h"
#include "db/AdoDatabase.h"
#include "db/RosterTable.h"
#include "db/StudentTable.h"
#include "support/SmallDisk.h"
#include "support/TempStation.h"

// A station killed (SIGKILL) at random moments in the middle of its stores, through the
// store path the window uses: every row afterwards holds a whole photo, the old or the
// new one, never a part, and its revision says how often it was written.
TEST(StoreCrash, AKilledStationLeavesAWholeOldOrNewPhoto) {
    TempStation station;
    for (int i = 1; i <= 4; ++i) {
        station.addStudent(QStringLiteral("1"), QString::number(i), QStringLiteral("学生%1").arg(i),
                           QStringLiteral("p%1").arg(i));
    }
    // The two photos the child stores, byte for byte as it encodes them.
    const auto photoOf = [](Qt::GlobalColor colour) {
        QImage canvas(358, 441, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(colour);
        return photo::EncodePhoto(canvas, 300);
    };
    const QByteArray red = photoOf(Qt::red);
    const QByteArray blue = photoOf(Qt::blue);
    int stored = 0;
    for (int round = 0; round < 6; ++round) {
        QProcess child;
        child.start(QStringLiteral(QUORVEL_STORE_CHILD), {station.path()});
        ASSERT_TRUE(child.waitForStarted());
        // Some photos stored, then a kill at a moment no store knows of.
        int lines = 0;
        while (lines < 3 + round && child.waitForReadyRead(10000)) {
            lines += static_cast<int>(child.readAll().count('\n'));
        }
        ASSERT_GE(lines, 3 + round) << "the child stored nothing";
        QThread::usleep(QRandomGenerator::global()->bounded(20000));
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        child.waitForFinished();
        stored += lines;

        CAdoDatabase db;
        QString error;
        ASSERT_TRUE(db.Connect(&error)) << error.toStdString();
        QStringList faults;
        ASSERT_TRUE(db.CheckIntegrity(&faults, &error)) << error.toStdString();
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        for (const student::RosterRow& row : student::ReadRoster(db)) {
            const student::PhotoState state = *student::ReadPhotoState(db, row.recordId);
            const QByteArray bytes = state.photo.toByteArray();
            if (bytes.isEmpty()) {
                EXPECT_EQ(state.revision, 0) << "round " << round;
                continue;
            }
            EXPECT_TRUE(bytes == red || bytes == blue)
                << "round " << round << ": a photo of " << bytes.size() << " bytes is neither of the two";
            EXPECT_GE(state.revision, 1);
            EXPECT_EQ(row.photoBytes, bytes.size());
            EXPECT_EQ(state.status.toString(), QStringLiteral("已照"));
        }
    }
    std::printf("%d photos stored across 6 kills\n", stored);
}

// The station file on a disk that fills up: the photo write fails with CDbError and the
// row keeps its photo, its status and its revision; with room again the same write works.
TEST(StoreCrash, AFullDiskFailsClearlyAndKeepsThePhotoBefore) {
    SmallDisk disk(4 * 1024 * 1024);
    if (!disk.isTmpfs()) {
        std::cout << "no tmpfs here: a file size limit stands in for the full disk\n";
    }
    const QString path = disk.file(QStringLiteral("stuinfo.db"));
    QString error;
    ASSERT_TRUE(CreateStudentDatabase(path, &error)) << error.toStdString();
    // A JPEG that compresses badly, so its size is close to width * height bytes.
    const auto noisy = [](int seed, int side) {
        QImage image(side, side, QImage::Format_RGB32);
        QRandomGenerator random(static_cast<quint32>(seed));
        for (int y = 0; y < side; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < side; ++x) {
                line[x] = random.generate();
            }
        }
        return photo::EncodePhoto(image, 300);
    };
    const QByteArray old = noisy(4, 200);
    const QByteArray large = noisy(5, 700);
    ASSERT_GT(large.size(), 250 * 1024);
    CAdoDatabase db;
    ASSERT_TRUE(db.Open(path, &error)) << error.toStdString();
    ASSERT_TRUE(
        db.ExecuteSql(QStringLiteral("INSERT INTO info (班级, 序号, 姓名, 图片命名) VALUES ('1', '1', '甲', 'a')")));
    const qint64 id = student::ReadRoster(db).front().recordId;
    ASSERT_EQ(db.StorePhoto(id, 0, old).kind, PhotoStoreResult::Kind::Stored);

    disk.fill(1024);
    EXPECT_THROW(db.StorePhoto(id, 1, large), CDbError);
    const student::PhotoState kept = *student::ReadPhotoState(db, id);
    EXPECT_EQ(kept.photo.toByteArray(), old);
    EXPECT_EQ(kept.revision, 1);
    disk.release();

    CAdoDatabase again;
    ASSERT_TRUE(again.Open(path, &error)) << error.toStdString();
    const student::PhotoState after = *student::ReadPhotoState(again, id);
    EXPECT_EQ(after.status.toString(), student::kPhotographed);
    EXPECT_EQ(after.photo.toByteArray(), old);
    EXPECT_EQ(again.StorePhoto(id, 1, large).kind, PhotoStoreResult::Kind::Stored);
    EXPECT_EQ(student::ReadPhotoState(again, id)->photo.toByteArray(), large);
}
