#include <gtest/gtest.h>
#include <signal.h>

#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include "capture/PhotoPipeline.h"
#include "db/AdoDatabase.h"
#include "db/RosterTable.h"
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
