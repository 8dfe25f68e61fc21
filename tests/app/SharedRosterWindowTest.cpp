/*
 * Drives the capture window against a roster in a PostgreSQL database, with a second CAdoDatabase
 * connection in the part of another station. Each test creates its own database on the shared
 * cluster, sets up a temporary station's config.ini, fills the roster and then builds CCaptureDlg,
 * so the window reads rows that already exist. From there photos arrive either from the other
 * connection or through takePhoto and the test camera. Results are read from the window, from the
 * messages collected by the hook and from the database itself through photoOf.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QSignalSpy>
#include <QTest>

#include "app/CaptureDlg.h"
#include "app/RosterPanel.h"
#include "capture/Imaging.h"
#include "capture/StripPanel.h"
#include "controls/RosterListCtrl.h"
#include "db/AdoDatabase.h"
#include "db/Outbox.h"
#include "db/StudentTable.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "support/PgCluster.h"
#include "support/TempStation.h"

// The main window on a roster shared through a PostgreSQL server. Apart from
// MainWindowTest: the test stops and starts the server (a child process) while the
// camera's threads run, which ThreadSanitizer refuses in a threaded process; the
// window's own work here runs on its GUI thread.

namespace {

// Called before the window is built. Taken as millimetres, the print size gives 25 × 300 / 25.4 =
// 295.3 and 35 × 300 / 25.4 = 413.4 pixels; rounded up, these are the 296 × 414 that the tests
// expect of a stored photo.
void useTestCamera(const TempStation& station) {
    const QString config = station.file(QStringLiteral("config.ini"));
    // A label and a GStreamer pipeline, parted by a bar. The synthetic source needs no hardware,
    // and is-live makes it deliver frames at the pace of a real camera.
    platform::WriteProfileString(config, QStringLiteral("camera"), QStringLiteral("source1"),
                                 QStringLiteral("测试图像|videotestsrc is-live=true pattern=ball ! "
                                                "video/x-raw,width=640,height=480,framerate=30/1"));
    platform::WriteProfileString(config, QStringLiteral("pho"), QStringLiteral("width"), QStringLiteral("25"));
    platform::WriteProfileString(config, QStringLiteral("pho"), QStringLiteral("height"), QStringLiteral("35"));
    platform::WriteProfileString(config, QStringLiteral("pho"), QStringLiteral("dpi"), QStringLiteral("300"));
    // Two stations photograph the same students: the conflict question is the subject
    // here, not the retake question.
    platform::WriteProfileString(config, QStringLiteral("shutter"), QStringLiteral("retake"),
                                 QStringLiteral("replace"));
}

struct Photo {
    QString status;
    QByteArray bytes;
};

// Reads status and picture from the first matching row. With no such row both members stay empty,
// so a caller that polls or compares gets a plain mismatch.
Photo photoOf(CAdoDatabase& db, const QString& className, const QString& serial) {
    RecordsetPtr rs = db.OpenQuery(
        {.table = student::kTable, .where = QStringLiteral("班级 = ? AND 序号 = ?"), .params = {className, serial}});
    if (rs->IsEOF()) {
        return {};
    }
    CField f = rs->Fields().Item(student::kPhoto);
    return {rs->CollectText(student::kStatusColumn), f.GetChunk(f.ActualSize())};
}

// Presses the shutter and runs the event loop for up to 8 seconds until the window reports the
// outcome. False means either that no report came or that the report itself was negative, so the
// tests that expect false also check the message shown.
bool takePhoto(CCaptureDlg& dlg) {
    QSignalSpy finished(&dlg, &CCaptureDlg::photoFinished);
    dlg.OnTakePhoto();
    if (!finished.wait(8000)) {
        return false;
    }
    return finished.first().first().toBool();
}

// Needs a closed camera, because the same OnOpenClose call closes an open one, as the ends of the
// tests below do. The wait keeps events running until the window reports the camera open, or gives
// up after 20 seconds.
bool openCamera(CCaptureDlg& dlg) {
    dlg.OnOpenClose();
    return QTest::qWaitFor([&] { return dlg.cameraOpen(); }, 20000);
}

}  // namespace

// On a shared roster a photo stored at another station shows in the list and in the
// strip within a second, with no action here.
TEST(SharedRosterWindow, ShowsAnotherStationsPhotoWithinASecond) {
    QString error;
    PgCluster* pg = PgCluster::Shared(&error);
    ASSERT_NE(pg, nullptr) << error.toStdString();
    const QString url = pg->createDatabase(QStringLiteral("window"), &error);
    ASSERT_FALSE(url.isEmpty()) << error.toStdString();
    ASSERT_TRUE(CreateServerTables(url, &error)) << error.toStdString();
    TempStation station(false);
    useTestCamera(station);
    platform::MessageHook messages;
    // The other station: a connection of its own to the same database, under its own station name.
    CAdoDatabase there;
    ASSERT_TRUE(there.Open(url, &error)) << error.toStdString();
    there.SetStationName(QStringLiteral("西门"));
    {
        RecordsetPtr rs = there.OpenQuery(student::SelectAllForWriting());
        for (int s = 1; s <= 3; ++s) {
            rs->AddNew();
            rs->SetCollect(student::kClassColumn, QStringLiteral("2"));
            rs->SetCollect(student::kSerialColumn, QString::number(s));
            rs->SetCollect(student::kNameColumn, QStringLiteral("学生%1").arg(s));
            rs->SetCollect(student::kImageColumn, QStringLiteral("p%1").arg(s));
            rs->Update();
        }
    }
    CAdoDatabase db;
    ASSERT_TRUE(db.Open(url, &error)) << error.toStdString();
    CCaptureDlg dlg(db);
    dlg.show();
    ASSERT_EQ(dlg.studentList()->RowCount(), 3);
    // The middle one of three rows, so that a change put on the wrong row can be noticed in row 0
    // below.
    const qint64 id = dlg.studentList()->RowRecordId(1);

    // A real JPEG in the configured print size, since the strip has to draw it for the comparison
    // at the end.
    QImage picture(296, 414, QImage::Format_RGB32);
    picture.fill(QColor(20, 140, 60));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImageWriter(&buffer, "jpeg").write(picture));
    QElapsedTimer clock;
    // Started before the store, so the one-second limit covers writing the photo as well as the
    // news reaching this window.
    clock.start();
    // The 0 goes with a student who has no stored photo yet; the last test passes 1 once one photo
    // has been stored.
    ASSERT_EQ(there.StorePhoto(id, 0, jpeg).kind, PhotoStoreResult::Kind::Stored);
    // Waiting only runs the event loop. Nothing here asks the window to reload.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.studentList()->CellText(1, 3) == student::kPhotographed; }, 1000));
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(dlg.studentList()->CellText(0, 3).isEmpty());
    // A second strip is built from the database at the size of the window's own strip widget.
    // Equal bitmaps show that the update left the window's strip just as a full rebuild would draw
    // it; with another size the comparison would fail.
    CPhotoStrip fresh;
    RecordsetPtr cls = db.OpenQuery(student::SelectClass(QStringLiteral("2")));
    fresh.Rebuild(*cls, dlg.findChild<QWidget*>(QStringLiteral("1040"))->size());
    EXPECT_EQ(dlg.stripPanel().strip().bitmap(), fresh.bitmap());
    EXPECT_TRUE(messages.records().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
}

// The server going away while the shutter is pressed: the photo waits in the station's
// outbox, the operator is told, and it is stored once the server is back.
TEST(SharedRosterWindow, APhotoTakenWithoutTheServerIsSentWhenItIsBack) {
    QString error;
    PgCluster* pg = PgCluster::Shared(&error);
    ASSERT_NE(pg, nullptr) << error.toStdString();
    const QString url = pg->createDatabase(QStringLiteral("away"), &error);
    ASSERT_FALSE(url.isEmpty()) << error.toStdString();
    ASSERT_TRUE(CreateServerTables(url, &error)) << error.toStdString();
    TempStation station(false);
    useTestCamera(station);
    platform::MessageHook messages;
    CAdoDatabase db;
    ASSERT_TRUE(db.Open(url, &error)) << error.toStdString();
    {
        RecordsetPtr rs = db.OpenQuery(student::SelectAllForWriting());
        rs->AddNew();
        rs->SetCollect(student::kClassColumn, QStringLiteral("1"));
        rs->SetCollect(student::kSerialColumn, QStringLiteral("1"));
        rs->SetCollect(student::kNameColumn, QStringLiteral("甲"));
        rs->SetCollect(student::kImageColumn, QStringLiteral("p1"));
        rs->Update();
    }
    CCaptureDlg dlg(db);
    dlg.show();
    ASSERT_EQ(dlg.studentList()->RowCount(), 1);
    dlg.roster().SelectListRow(0);
    // The camera opens while the server is still up, so that storing the photo is what fails after
    // the stop.
    ASSERT_TRUE(openCamera(dlg)) << messages.texts().join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(pg->stop());
    EXPECT_FALSE(takePhoto(dlg));
    // An ASSERT, because the next line reads the first message.
    ASSERT_EQ(messages.records().size(), 1) << messages.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("暂存在本工作站"))) << messages.texts()[0].toStdString();
    ASSERT_TRUE(pg->start(&error)) << error.toStdString();
    // No call here asks for the sending. The query goes through db, the connection the window also
    // uses, so success shows that this connection works again after the restart.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return photoOf(db, QStringLiteral("1"), QStringLiteral("1")).status == student::kPhotographed; }, 10000));
    // Decoding the stored bytes shows that a whole picture of the right size arrived, beyond the
    // status text.
    EXPECT_EQ(imaging::LoadImageBytes(photoOf(db, QStringLiteral("1"), QStringLiteral("1")).bytes).size(),
              QSize(296, 414));
    // Opens the station's outbox file separately: a photo that has been sent must not stay queued,
    // or it would still be counted here.
    COutbox outbox;
    ASSERT_TRUE(outbox.Open(station.file(COutbox::DefaultPath()), &error));
    EXPECT_EQ(outbox.Count(), 0);
    dlg.OnOpenClose();
    // Still the one message from the shutter: neither the later sending nor closing the camera
    // added another.
    EXPECT_EQ(messages.records().size(), 1) << messages.texts().join(QLatin1Char('|')).toStdString();
}

// Another station stored a photo of the student after this window read the class: the
// shutter's photo says who and when, and keeps theirs or replaces it as told.
TEST(SharedRosterWindow, APhotoStoredElsewhereMeanwhileIsKeptOrReplacedAsTheOperatorSays) {
    QString error;
    PgCluster* pg = PgCluster::Shared(&error);
    ASSERT_NE(pg, nullptr) << error.toStdString();
    const QString url = pg->createDatabase(QStringLiteral("meanwhile"), &error);
    ASSERT_FALSE(url.isEmpty()) << error.toStdString();
    ASSERT_TRUE(CreateServerTables(url, &error)) << error.toStdString();
    TempStation station(false);
    useTestCamera(station);
    platform::MessageHook messages;
    CAdoDatabase db;
    ASSERT_TRUE(db.Open(url, &error)) << error.toStdString();
    {
        RecordsetPtr rs = db.OpenQuery(student::SelectAllForWriting());
        rs->AddNew();
        rs->SetCollect(student::kClassColumn, QStringLiteral("1"));
        rs->SetCollect(student::kSerialColumn, QStringLiteral("1"));
        rs->SetCollect(student::kNameColumn, QStringLiteral("甲"));
        rs->SetCollect(student::kImageColumn, QStringLiteral("p1"));
        rs->Update();
    }
    CCaptureDlg dlg(db);
    dlg.show();
    ASSERT_EQ(dlg.studentList()->RowCount(), 1);
    CAdoDatabase other;
    ASSERT_TRUE(other.Open(url, &error)) << error.toStdString();
    other.SetStationName(QStringLiteral("西门"));
    const qint64 id = dlg.studentList()->RowRecordId(0);
    ASSERT_TRUE(openCamera(dlg)) << messages.texts().join(QLatin1Char('|')).toStdString();

    // Stored after the window has read the class, which makes the window's knowledge of this
    // student out of date. Plain text is enough as a picture, since it is only compared byte by
    // byte.
    ASSERT_EQ(other.StorePhoto(id, 0, QByteArray("theirs")).kind, PhotoStoreResult::Kind::Stored);
    dlg.roster().SelectListRow(0);
    // The answer has to be queued first, because the question comes up while takePhoto is still
    // running.
    messages.queueAnswer(platform::Answer::No);
    EXPECT_FALSE(takePhoto(dlg));
    ASSERT_EQ(messages.records().size(), 1) << messages.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("西门"))) << messages.texts()[0].toStdString();
    EXPECT_EQ(messages.records()[0].buttons, platform::Buttons::YesNo);
    EXPECT_EQ(photoOf(db, QStringLiteral("1"), QStringLiteral("1")).bytes, QByteArray("theirs"));

    // A second store from the other station sets up a fresh conflict, so the question comes again
    // and can be answered the other way.
    ASSERT_EQ(other.StorePhoto(id, 1, QByteArray("theirs again")).kind, PhotoStoreResult::Kind::Stored);
    // Forgets the first question, so that the count of 1 below belongs to the second shot alone.
    messages.clear();
    messages.queueAnswer(platform::Answer::Yes);
    dlg.roster().SelectListRow(0);
    EXPECT_TRUE(takePhoto(dlg)) << messages.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(messages.records().size(), 1);
    // The other station's text would not decode to a picture of this size, so this is the camera's
    // photo.
    EXPECT_EQ(imaging::LoadImageBytes(photoOf(db, QStringLiteral("1"), QStringLiteral("1")).bytes).size(),
              QSize(296, 414));
    dlg.OnOpenClose();
}
