#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/CaptureDlg.h"
#include "app/RosterView.h"
#include "app/StripView.h"
#include "capture/Imaging.h"
#include "capture/PhotoPipeline.h"
#include "controls/RosterListCtrl.h"
#include "db/AdoDatabase.h"
#include "db/Outbox.h"
#include "db/RosterTable.h"
#include "db/StudentTable.h"
#include "driver/WindowDriver.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "roster/RosterModel.h"
#include "support/EngineFixture.h"
#include "support/PgCluster.h"
#include "support/TempStation.h"

// Main windows of two stations on one roster shared through a PostgreSQL server, as
// their operators see them; the test freezes and restarts the server while the camera's
// threads run.

using namespace window;

namespace {

struct Photo {
    QString status;
    QByteArray bytes;
};

Photo photoOf(CAdoDatabase& db, const QString& serial) {
    RecordsetPtr rs = db.OpenQuery(
        {.table = student::kTable, .where = QStringLiteral("班级 = '2' AND 序号 = ?"), .params = {serial}});
    if (rs->IsEOF()) {
        return {};
    }
    CField f = rs->Fields().Item(student::kPhoto);
    return {rs->CollectText(student::kStatusColumn), f.GetChunk(f.ActualSize())};
}

// One station's window on the shared roster, class 2 on screen.
struct Station {
    Station(const QString& url, const QString& name) {
        db.SetStationName(name);
        QString error;
        EXPECT_TRUE(db.Open(url, &error)) << error.toStdString();
        dlg = std::make_unique<CCaptureDlg>(db);
        dlg->show();
        EXPECT_TRUE(WaitRoster(*dlg));
        EXPECT_TRUE(ChooseClass(*dlg, QStringLiteral("2")));
    }
    CAdoDatabase db;
    std::unique_ptr<CCaptureDlg> dlg;
};

class SharedRosterWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        QString error;
        pg = PgCluster::Shared(&error);
        ASSERT_NE(pg, nullptr) << error.toStdString();
        static int counter = 0;
        url = pg->createDatabase(QStringLiteral("window_%1").arg(++counter), &error);
        ASSERT_FALSE(url.isEmpty()) << error.toStdString();
        ASSERT_TRUE(CreateServerTables(url, &error)) << error.toStdString();
        UseTestCamera(station.path());
        // Two stations photograph the same students: the question about the other
        // station's photo is the subject here, not the retake question.
        platform::WriteProfileString(station.file(QStringLiteral("config.ini")), QStringLiteral("shutter"),
                                     QStringLiteral("retake"), QStringLiteral("replace"));
        ASSERT_TRUE(side.Open(url, &error)) << error.toStdString();
        ASSERT_TRUE(AddNumberedStudents(side, QStringLiteral("2"), 3));
    }
    void TearDown() override {
        pg->resume();
        CAdoDatabase::SetServerAnswerTimeout(10000);
    }

    PgCluster* pg = nullptr;
    QString url;
    TempStation station{false};
    platform::MessageHook messages;
    CAdoDatabase side;
};

}  // namespace

// A photo stored at B changes A's list, strip cell, class count, totals and filter within
// a second, with nothing done at A.
TEST_F(SharedRosterWindow, AnotherStationsPhotoReachesEveryViewWithinASecond) {
    Station a(url, QStringLiteral("东门"));
    Station b(url, QStringLiteral("西门"));
    Roster(*a.dlg)->missingOnly()->setChecked(true);
    ASSERT_EQ(List(*a.dlg)->RowCount(), 3);
    const qint64 second = List(*a.dlg)->RowRecordId(1);
    ASSERT_EQ(Strip(*a.dlg)->waitingThumbnails(), 0);
    const QImage stripBefore = StripPicture(*a.dlg);

    ASSERT_TRUE(OpenCamera(*b.dlg));
    SelectRow(*b.dlg, 1);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(TakePhoto(*b.dlg)) << messages.texts().join(QLatin1Char('|')).toStdString();
    // Seen at A: the filter takes the student out of the list, the counts follow.
    ASSERT_TRUE(QTest::qWaitFor([&] { return List(*a.dlg)->RowCount() == 2; }, 1000));
    std::printf("B's photo reached A's list after %lld ms\n", static_cast<long long>(clock.elapsed()));
    EXPECT_EQ(List(*a.dlg)->RowOfRecordId(second), -1);
    EXPECT_EQ(ClassCombo(*a.dlg)->currentText(), QStringLiteral("2  1/3"));
    EXPECT_EQ(Totals(*a.dlg)->text(), QStringLiteral("本班 1/3　全校 1/3"));
    const QImage stripAfter = StripPicture(*a.dlg);
    EXPECT_NE(stripAfter, stripBefore);
    EXPECT_LT(clock.elapsed(), 2000);
    // A's strip shows the photo as B's own strip does.
    SelectRow(*b.dlg, 1);
    Roster(*a.dlg)->missingOnly()->setChecked(false);
    Roster(*a.dlg)->SelectStudent(second);
    EXPECT_EQ(StripPicture(*a.dlg), StripPicture(*b.dlg));
    // And the list shows it as photographed once the filter is off.
    EXPECT_EQ(Cell(*a.dlg, 1, 3), student::kPhotographed);
    b.dlg->OnOpenClose();
    EXPECT_TRUE(messages.records().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
}

// A's Ctrl+Z after B photographed the student again keeps B's photo and says so.
TEST_F(SharedRosterWindow, AnUndoAfterAnotherStationsNewerPhotoKeepsTheirs) {
    Station a(url, QStringLiteral("东门"));
    Station b(url, QStringLiteral("西门"));
    ASSERT_TRUE(OpenCamera(*a.dlg));
    ASSERT_TRUE(OpenCamera(*b.dlg));
    const qint64 id = List(*a.dlg)->RowRecordId(0);
    SelectRow(*a.dlg, 0);
    ASSERT_TRUE(TakePhoto(*a.dlg));
    // B's roster has A's photo before B shoots again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.dlg->rosterModel().Find(id)->hasPhoto(); }, 1000));
    SelectRow(*b.dlg, 0);
    ASSERT_TRUE(TakePhoto(*b.dlg));
    const QByteArray theirs = photoOf(side, QStringLiteral("1")).bytes;

    a.dlg->OnUndoPhoto();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Status(*a.dlg)->text().contains(QStringLiteral("没有撤销")); }, 5000));
    EXPECT_TRUE(Status(*a.dlg)->text().contains(QStringLiteral("西门"))) << Status(*a.dlg)->text().toStdString();
    EXPECT_EQ(photoOf(side, QStringLiteral("1")).bytes, theirs);
    EXPECT_EQ(a.dlg->rosterModel().Find(id)->storedBy, QStringLiteral("西门"));
    EXPECT_TRUE(messages.records().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    a.dlg->OnOpenClose();
    b.dlg->OnOpenClose();
}

// The same student shot at both stations at the same moment: one photo is stored whole,
// and the other operator is asked, naming the station and the time; keeping it, that
// station stores nothing.
TEST_F(SharedRosterWindow, TheSameStudentShotAtBothStationsAtOnceAsksOneOperator) {
    UseSlowCamera(station.path());
    Station a(url, QStringLiteral("东门"));
    Station b(url, QStringLiteral("西门"));
    ASSERT_TRUE(OpenCamera(*a.dlg));
    ASSERT_TRUE(OpenCamera(*b.dlg));
    SelectRow(*a.dlg, 2);
    SelectRow(*b.dlg, 2);
    QSignalSpy doneA(a.dlg.get(), &CCaptureDlg::photoFinished);
    QSignalSpy doneB(b.dlg.get(), &CCaptureDlg::photoFinished);
    messages.queueAnswer(platform::Answer::No);
    // Both shutters, then both frames: each request carries the revision its operator saw.
    a.dlg->OnTakePhoto();
    b.dlg->OnTakePhoto();
    DeliverFrame(*a.dlg);
    DeliverFrame(*b.dlg);
    ASSERT_TRUE(QTest::qWaitFor([&] { return doneA.size() == 1 && doneB.size() == 1; }, 10000));
    const bool aStored = doneA.first().first().toBool();
    const bool bStored = doneB.first().first().toBool();
    EXPECT_NE(aStored, bStored) << "exactly one station stores its photo";
    ASSERT_EQ(messages.records().size(), 1) << messages.texts().join(QLatin1Char('|')).toStdString();
    const platform::MessageRecord& asked = messages.records().first();
    EXPECT_EQ(asked.owner, aStored ? b.dlg.get() : a.dlg.get());
    EXPECT_EQ(asked.buttons, platform::Buttons::YesNo);
    EXPECT_TRUE(asked.text.contains(aStored ? QStringLiteral("东门") : QStringLiteral("西门")))
        << asked.text.toStdString();
    EXPECT_TRUE(asked.text.contains(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))))
        << asked.text.toStdString();
    const Photo kept = photoOf(side, QStringLiteral("3"));
    EXPECT_EQ(imaging::LoadImageBytes(kept.bytes).size(), QSize(296, 414));
    CAdoDatabase check;
    QString error;
    ASSERT_TRUE(check.Open(url, &error));
    const qint64 id = List(*a.dlg)->RowRecordId(2);
    EXPECT_EQ(student::ReadPhotoState(check, id)->revision, 1);
    // Both windows show the one photo kept, stamped with its station.
    const QString winner = aStored ? QStringLiteral("东门") : QStringLiteral("西门");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return a.dlg->rosterModel().Find(id)->storedBy == winner &&
                   b.dlg->rosterModel().Find(id)->storedBy == winner;
        },
        2000));
    a.dlg->OnOpenClose();
    b.dlg->OnOpenClose();
}

// The server freezes (SIGSTOP) while a photo is on its way: the window keeps answering,
// the photo waits in the station's outbox without a box in the operator's way, and it is
// stored once the server answers again.
TEST_F(SharedRosterWindow, AFrozenServerCostsNoWaitAndNoPhoto) {
    CAdoDatabase::SetServerAnswerTimeout(1500);
    Station a(url, QStringLiteral("东门"));
    ASSERT_TRUE(OpenCamera(*a.dlg));
    SelectRow(*a.dlg, 0);
    ASSERT_TRUE(pg->pause());
    // How long the GUI thread leaves a timer waiting while the photo is on its way.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    tick.start(10);
    EXPECT_FALSE(TakePhoto(*a.dlg, 10000));
    tick.stop();
    std::printf("longest wait of the GUI thread while the server was frozen: %lld ms\n",
                static_cast<long long>(longest));
    // A window that waited for the server would have stood still for the answer timeout.
    EXPECT_LT(longest, 1000);
    EXPECT_TRUE(messages.records().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(Status(*a.dlg)->text().contains(QStringLiteral("暂存在本工作站")))
        << Status(*a.dlg)->text().toStdString();
    // The operator goes on with the next student.
    EXPECT_EQ(SelectedRow(*a.dlg), 1);

    ASSERT_TRUE(pg->resume());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return photoOf(side, QStringLiteral("1")).status == student::kPhotographed; }, 15000));
    EXPECT_EQ(imaging::LoadImageBytes(photoOf(side, QStringLiteral("1")).bytes).size(), QSize(296, 414));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Cell(*a.dlg, 0, 3) == student::kPhotographed; }, 5000));
    COutbox outbox;
    QString error;
    ASSERT_TRUE(outbox.Open(station.file(COutbox::DefaultPath()), &error));
    EXPECT_EQ(outbox.Count(), 0);
    a.dlg->OnOpenClose();
}

// Another station stores a photo of the student while this window's frame is on its way:
// the photo says who and when, and keeps theirs or replaces it as told.
TEST_F(SharedRosterWindow, APhotoStoredElsewhereMeanwhileIsKeptOrReplacedAsTheOperatorSays) {
    UseSlowCamera(station.path());
    Station a(url, QStringLiteral("东门"));
    CAdoDatabase other;
    QString error;
    ASSERT_TRUE(other.Open(url, &error)) << error.toStdString();
    other.SetStationName(QStringLiteral("西门"));
    const qint64 id = List(*a.dlg)->RowRecordId(0);
    ASSERT_TRUE(OpenCamera(*a.dlg)) << messages.texts().join(QLatin1Char('|')).toStdString();
    SelectRow(*a.dlg, 0);

    QSignalSpy finished(a.dlg.get(), &CCaptureDlg::photoFinished);
    messages.queueAnswer(platform::Answer::No);
    a.dlg->OnTakePhoto();
    ASSERT_EQ(other.StorePhoto(id, 0, QByteArray("theirs")).kind, PhotoStoreResult::Kind::Stored);
    DeliverFrame(*a.dlg);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 1; }, 10000));
    EXPECT_FALSE(finished.takeFirst().first().toBool());
    ASSERT_EQ(messages.records().size(), 1) << messages.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("西门"))) << messages.texts()[0].toStdString();
    EXPECT_EQ(messages.records()[0].buttons, platform::Buttons::YesNo);
    EXPECT_EQ(photoOf(side, QStringLiteral("1")).bytes, QByteArray("theirs"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.dlg->rosterModel().Find(id)->revision == 1; }, 2000));

    messages.clear();
    messages.queueAnswer(platform::Answer::Yes);
    SelectRow(*a.dlg, 0);
    a.dlg->OnTakePhoto();
    ASSERT_EQ(other.StorePhoto(id, 1, QByteArray("theirs again")).kind, PhotoStoreResult::Kind::Stored);
    DeliverFrame(*a.dlg);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 1; }, 10000));
    EXPECT_TRUE(finished.takeFirst().first().toBool()) << messages.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(messages.records().size(), 1);
    EXPECT_EQ(imaging::LoadImageBytes(photoOf(side, QStringLiteral("1")).bytes).size(), QSize(296, 414));
    a.dlg->OnOpenClose();
}
