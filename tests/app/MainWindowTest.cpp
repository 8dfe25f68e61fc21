#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/CameraView.h"
#include "app/CaptureDlg.h"
#include "app/RosterView.h"
#include "app/ShutterKeys.h"
#include "app/StripView.h"
#include "capture/Imaging.h"
#include "capture/PhotoView.h"
#include "capture/PictureFrame.h"
#include "capture/VideoPreview.h"
#include "controls/RosterListCtrl.h"
#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "driver/WindowDriver.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "platform/Shell.h"
#include "roster/RosterModel.h"
#include "settings/OperatorSettingsPage.h"
#include "support/TempStation.h"

using namespace window;

namespace {

struct Photo {
    QString status;
    QByteArray bytes;
};

Photo photoOf(CAdoDatabase& db, const QString& className, const QString& serial) {
    RecordsetPtr rs = db.OpenQuery(
        {.table = student::kTable, .where = QStringLiteral("班级 = ? AND 序号 = ?"), .params = {className, serial}});
    if (rs->IsEOF()) {
        return {};
    }
    CField f = rs->Fields().Item(student::kPhoto);
    return {rs->CollectText(student::kStatusColumn), f.GetChunk(f.ActualSize())};
}

QPushButton* shutter(CCaptureDlg& dlg) {
    return Button(dlg, 1001);
}

// The crop frame as the camera view holds it.
QRect cropRect(CCaptureDlg& dlg) {
    return Camera(dlg)->cropRect();
}

// A window on the station, shown, with its roster read and class 2 (five students) on
// screen, the first student selected.
std::unique_ptr<CCaptureDlg> classTwo(CAdoDatabase& db) {
    auto dlg = std::make_unique<CCaptureDlg>(db);
    dlg->show();
    EXPECT_TRUE(WaitRoster(*dlg));
    EXPECT_TRUE(ChooseClass(*dlg, QStringLiteral("2")));
    SelectRow(*dlg, 0);
    return dlg;
}

class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        UseTestCamera(station.path());
        for (int s = 1; s <= 5; ++s) {
            station.addStudent(QStringLiteral("2"), QString::number(s), QStringLiteral("学生%1").arg(s),
                               QStringLiteral("p2_%1").arg(s));
        }
        station.addStudent(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("甲"), QStringLiteral("p1_1"));
        ASSERT_TRUE(db.Connect());
    }
    TempStation station;
    platform::MessageHook messages;
    CAdoDatabase db;
};

}  // namespace

TEST_F(MainWindowTest, StartsWithClassesRosterAndCentredFrame) {
    CCaptureDlg dlg(db);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("QuorvelV2.0"));
    ASSERT_TRUE(WaitRoster(dlg));
    EXPECT_EQ(dlg.rosterModel().rowCount(), 6);
    ASSERT_EQ(ClassCombo(dlg)->count(), 2);
    EXPECT_EQ(ClassOfEntry(ClassCombo(dlg), 0), QStringLiteral("1"));
    EXPECT_EQ(List(dlg)->RowCount(), 1);
    EXPECT_EQ(CameraCombo(dlg)->itemText(0), QStringLiteral("测试图像"));
    // 25 x 35 mm: a frame 142 pixels wide, 200 high, in the middle of the picture.
    const QSize video = Preview(dlg)->size();
    EXPECT_EQ(cropRect(dlg), QRect((video.width() - 142) / 2, (video.height() - 200) / 2, 142, 200));
    EXPECT_TRUE(messages.records().isEmpty());
}

TEST_F(MainWindowTest, PhotographsAClassWithTheShutterAlone) {
    auto dlg = classTwo(db);
    ASSERT_EQ(List(*dlg)->RowCount(), 5);
    ASSERT_TRUE(OpenCamera(*dlg)) << messages.texts().join(QLatin1Char('|')).toStdString();
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(TakePhoto(*dlg)) << k << messages.texts().join(QLatin1Char('|')).toStdString();
    }
    for (int s = 1; s <= 3; ++s) {
        const Photo p = photoOf(db, QStringLiteral("2"), QString::number(s));
        EXPECT_EQ(p.status, student::kPhotographed);
        const QImage jpeg = imaging::LoadImageBytes(p.bytes);
        EXPECT_EQ(jpeg.size(), QSize(296, 414));
        EXPECT_EQ(imaging::HorizontalResolution(jpeg), 300);
        EXPECT_EQ(Cell(*dlg, s - 1, 3), student::kPhotographed);
    }
    EXPECT_TRUE(photoOf(db, QStringLiteral("2"), QStringLiteral("4")).bytes.isEmpty());
    EXPECT_EQ(SelectedRow(*dlg), 3);
    EXPECT_EQ(Edit(*dlg, 1049)->text(), QStringLiteral("p2_4"));
    EXPECT_EQ(ClassCombo(*dlg)->currentText(), QStringLiteral("2  3/5"));
    EXPECT_EQ(Totals(*dlg)->text(), QStringLiteral("本班 3/5　全校 3/6"));
    // The strip shows the new photos as a strip that reads them from the records does.
    const QImage shown = StripPicture(*dlg);
    {
        auto fresh = classTwo(db);
        SelectRow(*fresh, 3);
        EXPECT_EQ(StripPicture(*fresh), shown);
    }
    dlg->OnOpenClose();
    EXPECT_FALSE(CameraOpen(*dlg));
    EXPECT_TRUE(messages.records().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
}

// Ready to shoot: at the start, after choosing a class and after 打开, the first student
// without a photo is selected and the list has the keyboard, so the shutter key is the
// first key of every class.
TEST_F(MainWindowTest, EveryClassStartsWithItsFirstStudentWithoutAPhotoSelected) {
    station.addStudent(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("乙"), QStringLiteral("p1_2"));
    CCaptureDlg dlg(db);
    dlg.show();
    ASSERT_TRUE(WaitRoster(dlg));
    EXPECT_EQ(SelectedClass(dlg), QStringLiteral("1"));
    EXPECT_EQ(SelectedRow(dlg), 0);
    EXPECT_EQ(dlg.focusWidget(), List(dlg));

    // 打开 from the button: the text cursor does not end up in 姓名.
    Edit(dlg, 1009)->setFocus();
    QTest::mouseClick(Button(dlg, 1), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CameraOpen(dlg); }, 20000));
    EXPECT_EQ(dlg.focusWidget(), List(dlg));
    QSignalSpy finished(&dlg, &CCaptureDlg::photoFinished);
    QTest::keyClick(dlg.focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(finished.wait(8000));
    EXPECT_TRUE(finished.first().first().toBool());
    EXPECT_FALSE(photoOf(db, QStringLiteral("1"), QStringLiteral("1")).bytes.isEmpty());

    ASSERT_TRUE(ChooseClass(dlg, QStringLiteral("2")));
    EXPECT_EQ(SelectedRow(dlg), 0);
    ASSERT_TRUE(TakePhoto(dlg));
    ASSERT_TRUE(TakePhoto(dlg));
    // Back to a class part done: its first student without a photo, wherever the
    // keyboard was.
    ASSERT_TRUE(ChooseClass(dlg, QStringLiteral("1")));
    EXPECT_EQ(SelectedRow(dlg), 1);
    Roster(dlg)->searchEdit()->setFocus();
    ASSERT_TRUE(ChooseClass(dlg, QStringLiteral("2")));
    EXPECT_EQ(SelectedRow(dlg), 2);
    EXPECT_EQ(dlg.focusWidget(), List(dlg));
    EXPECT_TRUE(messages.records().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
}

// The retake key goes back to the student photographed last, so the next shutter retakes;
// in a text field it is the field's own key.
TEST_F(MainWindowTest, TheRetakeKeyGoesBackToTheStudentPhotographedLast) {
    platform::WriteProfileString(station.file(QStringLiteral("config.ini")), QStringLiteral("shutter"),
                                 QStringLiteral("retake"), QStringLiteral("replace"));
    auto dlg = classTwo(db);
    ASSERT_TRUE(OpenCamera(*dlg));
    // Nothing photographed yet: nothing to go back to.
    QTest::keyClick(List(*dlg), Qt::Key_Backspace);
    EXPECT_EQ(SelectedRow(*dlg), 0);
    EXPECT_TRUE(Status(*dlg)->text().contains(QStringLiteral("还没有拍过照片")));
    ASSERT_TRUE(TakePhoto(*dlg));
    ASSERT_EQ(SelectedRow(*dlg), 1);
    const qint64 first = List(*dlg)->RowRecordId(0);
    const QByteArray before = photoOf(db, QStringLiteral("2"), QStringLiteral("1")).bytes;

    Roster(*dlg)->searchEdit()->setFocus();
    QTest::keyClicks(Roster(*dlg)->searchEdit(), QStringLiteral("ab"));
    QTest::keyClick(Roster(*dlg)->searchEdit(), Qt::Key_Backspace);
    EXPECT_EQ(Roster(*dlg)->searchEdit()->text(), QStringLiteral("a"));
    EXPECT_EQ(SelectedRow(*dlg), 1);

    QTest::keyClick(List(*dlg), Qt::Key_Backspace);
    EXPECT_EQ(SelectedRow(*dlg), 0);
    EXPECT_TRUE(Status(*dlg)->text().contains(QStringLiteral("重拍：学生1"))) << Status(*dlg)->text().toStdString();
    ASSERT_TRUE(TakePhoto(*dlg));
    EXPECT_EQ(dlg->rosterModel().Find(first)->revision, 2);
    EXPECT_NE(photoOf(db, QStringLiteral("2"), QStringLiteral("1")).bytes, before);
    EXPECT_TRUE(photoOf(db, QStringLiteral("2"), QStringLiteral("2")).bytes.isEmpty());
    EXPECT_TRUE(messages.records().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
}

// A class of photographed students: each cell in view is painted once, with its
// thumbnail, and a class seen before shows its thumbnails at once.
TEST_F(MainWindowTest, TheStripPaintsEachCellOnceWithItsThumbnail) {
    QImage photo(296, 414, QImage::Format_RGB888);
    photo.fill(QColor(30, 90, 160));
    const QByteArray jpeg = imaging::EncodeImage(photo, "jpeg");
    ASSERT_FALSE(jpeg.isEmpty());
    for (int s = 1; s <= 25; ++s) {
        station.addStudent(QStringLiteral("3"), QString::number(s), QStringLiteral("丙%1").arg(s),
                           QStringLiteral("p3_%1").arg(s), student::kPhotographed, jpeg);
    }
    CCaptureDlg dlg(db);
    dlg.show();
    ASSERT_TRUE(WaitRoster(dlg));
    CStripView* strip = Strip(dlg);
    const QRect area = dlg.findChild<QWidget*>(QStringLiteral("1040"))->contentsRect();
    const auto inView = [&] {
        int n = 0;
        for (int cell = 0; cell < strip->cellCount(); ++cell) {
            n += area.contains(strip->CellArea(cell)) ? 1 : 0;
        }
        return n;
    };
    ASSERT_TRUE(ChooseClass(dlg, QStringLiteral("3")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->waitingThumbnails() == 0; }, 5000));
    QTest::qWait(50);
    ASSERT_GE(inView(), 5);
    EXPECT_EQ(strip->cellPaints(), inView());
    const QImage first = StripPicture(dlg);
    const QRect cell = strip->CellArea(0);
    const QColor middle = first.pixelColor(cell.center());
    EXPECT_LE(std::abs(middle.blue() - 160) + std::abs(middle.red() - 30), 20) << middle.name().toStdString();

    // Away and back: held thumbnails, nothing to wait for.
    ASSERT_TRUE(ChooseClass(dlg, QStringLiteral("2")));
    ASSERT_TRUE(ChooseClass(dlg, QStringLiteral("3")));
    EXPECT_EQ(strip->waitingThumbnails(), 0);
    EXPECT_EQ(StripPicture(dlg), first);
}

// Red, green and blue keep their places from the camera to the preview and to the
// stored photo: a camera of one colour whose three components all differ.
TEST_F(MainWindowTest, PreviewAndStoredPhotoShowTheCamerasColours) {
    platform::WriteProfileString(station.file(QStringLiteral("config.ini")), QStringLiteral("camera"),
                                 QStringLiteral("source1"),
                                 QStringLiteral("单色|videotestsrc is-live=true pattern=solid-color "
                                                "foreground-color=0xff2060c0 ! "
                                                "video/x-raw,width=640,height=480,framerate=30/1"));
    auto dlg = classTwo(db);
    ASSERT_TRUE(OpenCamera(*dlg)) << messages.texts().join(QLatin1Char('|')).toStdString();
    CVideoPreview* preview = Preview(*dlg);
    const quint64 painted = preview->paintedFrames();
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->paintedFrames() >= painted + 2; }, 10000));
    const QImage shown = preview->grab().toImage();
    // Inside the crop frame the video is not darkened.
    EXPECT_EQ(shown.pixel(cropRect(*dlg).center()), qRgb(0x20, 0x60, 0xc0));
    ASSERT_TRUE(TakePhoto(*dlg)) << messages.texts().join(QLatin1Char('|')).toStdString();
    const QImage jpeg = imaging::LoadImageBytes(photoOf(db, QStringLiteral("2"), QStringLiteral("1")).bytes);
    ASSERT_FALSE(jpeg.isNull());
    const QRgb stored = jpeg.pixel(jpeg.width() / 2, jpeg.height() / 2);
    EXPECT_NEAR(qRed(stored), 0x20, 6);
    EXPECT_NEAR(qGreen(stored), 0x60, 6);
    EXPECT_NEAR(qBlue(stored), 0xc0, 6);
    dlg->OnOpenClose();
}

namespace {

// The mean difference of two pictures of one size, per channel.
double meanDifference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) +
                   std::abs(qAlpha(p) - qAlpha(q));
        }
    }
    return sum / (4.0 * x.width() * x.height());
}

}  // namespace

TEST_F(MainWindowTest, ThePhotoShownIsTheOneInMemoryAndNoFileIsReadForIt) {
    // The temporary file of the photo is blocked by a folder: nothing on the photo's way
    // may need it.
    ASSERT_TRUE(QDir(station.file(QStringLiteral("data"))).mkdir(QStringLiteral("jpg.~tmp")));
    auto dlg = classTwo(db);
    ASSERT_TRUE(OpenCamera(*dlg)) << messages.texts().join(QLatin1Char('|')).toStdString();
    CPictureFrame* photoArea = PhotoArea(*dlg);
    ClickRow(*dlg, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !photoArea->picture().isNull(); }, 5000));  // the placeholder
    const QImage areaBefore = photoArea->picture();
    ASSERT_TRUE(TakePhoto(*dlg)) << messages.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(messages.records().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    const Photo stored = photoOf(db, QStringLiteral("2"), QStringLiteral("1"));
    ASSERT_FALSE(stored.bytes.isEmpty());
    EXPECT_EQ(SelectedRow(*dlg), 1);
    const QImage strip = StripPicture(*dlg);
    const QImage areaAfterFirst = photoArea->picture();
    // The photo area shows the new photo: what drawing the stored one gives, but for the
    // JPEG's loss.
    const QImage fromStore = photoview::RenderStoredPhoto(stored.bytes, photoArea->contentsRect().size(), 142, 200);
    ASSERT_EQ(areaAfterFirst.size(), fromStore.size());
    EXPECT_LT(meanDifference(areaAfterFirst, fromStore), 3.0);
    EXPECT_GT(meanDifference(areaBefore, fromStore), 10.0);

    // A store the database refuses changes neither the strip nor the photo area.
    station.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON info BEGIN SELECT RAISE(ABORT, 'full'); END"));
    EXPECT_FALSE(TakePhoto(*dlg));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("操作失败!")});
    EXPECT_EQ(StripPicture(*dlg), strip);
    EXPECT_EQ(photoArea->picture(), areaAfterFirst);
    EXPECT_EQ(SelectedRow(*dlg), 1);
    EXPECT_TRUE(photoOf(db, QStringLiteral("2"), QStringLiteral("2")).bytes.isEmpty());
}

TEST_F(MainWindowTest, TheLastStoredPhotoIsKeptInItsFile) {
    {
        auto dlg = classTwo(db);
        ASSERT_TRUE(OpenCamera(*dlg));
        ASSERT_TRUE(TakePhoto(*dlg));
        ASSERT_TRUE(TakePhoto(*dlg));
    }
    // The window is gone, so its writing is done: the file holds the second photo.
    QFile last(station.file(QStringLiteral("data/jpg.~tmp")));
    ASSERT_TRUE(last.open(QIODevice::ReadOnly));
    EXPECT_EQ(last.readAll(), photoOf(db, QStringLiteral("2"), QStringLiteral("2")).bytes);
    EXPECT_TRUE(messages.records().isEmpty());
}

TEST_F(MainWindowTest, PhotoGoesToTheChosenRowAfterResortAndWithSharedNames) {
    station.addStudent(QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("同名"), QStringLiteral("first"));
    station.addStudent(QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("同名"), QStringLiteral("second"));
    station.addStudent(QStringLiteral("3"), QStringLiteral("3"), QStringLiteral("别人"), QStringLiteral("other"));
    CCaptureDlg dlg(db);
    dlg.show();
    ASSERT_TRUE(WaitRoster(dlg));
    ASSERT_TRUE(ChooseClass(dlg, QStringLiteral("3")));
    List(dlg)->SortByColumn(0, false);  // serial numbers descending: 3, 2, 1
    ASSERT_EQ(Cell(dlg, 1, 2), QStringLiteral("second"));
    SelectRow(dlg, 1);
    EXPECT_EQ(Strip(dlg)->CellOf(List(dlg)->RowRecordId(1)), 1);  // the second record's own cell
    ASSERT_TRUE(OpenCamera(dlg));
    ASSERT_TRUE(TakePhoto(dlg));
    EXPECT_FALSE(photoOf(db, QStringLiteral("3"), QStringLiteral("2")).bytes.isEmpty());
    EXPECT_TRUE(photoOf(db, QStringLiteral("3"), QStringLiteral("1")).bytes.isEmpty());
    // The next row in the list's order is the first 同名 (serial 1).
    EXPECT_EQ(SelectedRow(dlg), 2);
    EXPECT_EQ(Cell(dlg, 2, 2), QStringLiteral("first"));
}

TEST_F(MainWindowTest, FailuresTellTheOperatorAndStoreNothing) {
    auto dlg = classTwo(db);
    ASSERT_TRUE(OpenCamera(*dlg));

    // No picture name.
    Edit(*dlg, 1049)->clear();
    EXPECT_FALSE(TakePhoto(*dlg));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("请选择记录或输入图片名称！")});

    // The database refuses the write: the record stays as it was.
    messages.clear();
    station.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON info BEGIN SELECT RAISE(ABORT, 'full'); END"));
    SelectRow(*dlg, 1);
    EXPECT_FALSE(TakePhoto(*dlg));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("操作失败!")});
    EXPECT_TRUE(photoOf(db, QStringLiteral("2"), QStringLiteral("2")).bytes.isEmpty());
    EXPECT_EQ(SelectedRow(*dlg), 1);

    // A camera that is closed takes no photo at all.
    messages.clear();
    dlg->OnOpenClose();
    QSignalSpy finished(dlg.get(), &CCaptureDlg::photoFinished);
    dlg->OnTakePhoto();
    EXPECT_FALSE(finished.wait(700));
    EXPECT_TRUE(messages.records().isEmpty());
}

TEST_F(MainWindowTest, TheShutterFixesTheStudentWhileTheSelectionAndTheClassMove) {
    UseSlowCamera(station.path());
    auto dlg = classTwo(db);
    ASSERT_TRUE(OpenCamera(*dlg)) << messages.texts().join(QLatin1Char('|')).toStdString();

    // The selection moves from row 0 to row 2 before the frame arrives: row 0's student
    // gets the photo, and the roster goes on from row 0.
    QSignalSpy finished(dlg.get(), &CCaptureDlg::photoFinished);
    dlg->OnTakePhoto();
    SelectRow(*dlg, 2);
    DeliverFrame(*dlg);
    ASSERT_TRUE(finished.wait(8000));
    EXPECT_TRUE(finished.takeFirst().first().toBool()) << messages.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(photoOf(db, QStringLiteral("2"), QStringLiteral("1")).status, student::kPhotographed);
    EXPECT_FALSE(photoOf(db, QStringLiteral("2"), QStringLiteral("1")).bytes.isEmpty());
    EXPECT_TRUE(photoOf(db, QStringLiteral("2"), QStringLiteral("3")).bytes.isEmpty());
    EXPECT_NE(photoOf(db, QStringLiteral("2"), QStringLiteral("3")).status, student::kPhotographed);
    EXPECT_EQ(Cell(*dlg, 0, 3), student::kPhotographed);
    EXPECT_NE(Cell(*dlg, 2, 3), student::kPhotographed);
    EXPECT_EQ(SelectedRow(*dlg), 1);

    // The class changes before the frame arrives: the photo still goes to the student of
    // the shutter, and the other class on screen stays as it is.
    SelectRow(*dlg, 3);
    dlg->OnTakePhoto();
    ASSERT_TRUE(ChooseClass(*dlg, QStringLiteral("1")));
    ASSERT_EQ(List(*dlg)->RowCount(), 1);
    const QImage stripBefore = StripPicture(*dlg);
    DeliverFrame(*dlg);
    ASSERT_TRUE(finished.wait(8000));
    EXPECT_TRUE(finished.takeFirst().first().toBool()) << messages.texts().join(QLatin1Char('|')).toStdString();
    const Photo fourth = photoOf(db, QStringLiteral("2"), QStringLiteral("4"));
    EXPECT_EQ(fourth.status, student::kPhotographed);
    EXPECT_EQ(imaging::LoadImageBytes(fourth.bytes).size(), QSize(296, 414));
    EXPECT_TRUE(photoOf(db, QStringLiteral("1"), QStringLiteral("1")).bytes.isEmpty());
    EXPECT_NE(Cell(*dlg, 0, 3), student::kPhotographed);
    EXPECT_EQ(StripPicture(*dlg), stripBefore);
    // Class 2's count follows the photo although another class is on screen.
    EXPECT_EQ(ClassCombo(*dlg)->itemText(ClassCombo(*dlg)->findData(QStringLiteral("2"))), QStringLiteral("2  2/5"));
    EXPECT_TRUE(messages.records().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(MainWindowTest, OneRequestAtATimeAndItIsReleasedWhenNoFrameComes) {
    UseSlowCamera(station.path());
    auto dlg = classTwo(db);
    ASSERT_TRUE(OpenCamera(*dlg));

    // A second press while the first waits for its frame is ignored: one frame, one photo.
    QSignalSpy finished(dlg.get(), &CCaptureDlg::photoFinished);
    dlg->OnTakePhoto();
    QTest::mouseClick(shutter(*dlg), Qt::LeftButton);
    dlg->OnTakePhoto();
    // Once the wait is longer than a few frames the shutter also looks disabled.
    QTRY_VERIFY_WITH_TIMEOUT(!shutter(*dlg)->isEnabled(), 2000);
    QTest::mouseClick(shutter(*dlg), Qt::LeftButton);
    DeliverFrame(*dlg);
    DeliverFrame(*dlg);
    ASSERT_TRUE(finished.wait(8000));
    QTest::qWait(200);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished.takeFirst().first().toBool());
    EXPECT_FALSE(photoOf(db, QStringLiteral("2"), QStringLiteral("1")).bytes.isEmpty());
    EXPECT_TRUE(photoOf(db, QStringLiteral("2"), QStringLiteral("2")).bytes.isEmpty());
    EXPECT_EQ(SelectedRow(*dlg), 1);
    EXPECT_TRUE(shutter(*dlg)->isEnabled());

    // A frame that gives no picture is a failed photo: the canvas of the photo before is
    // not stored for this student.
    dlg->OnTakePhoto();
    DeliverFrame(*dlg, 1000);
    ASSERT_TRUE(finished.wait(8000));
    EXPECT_FALSE(finished.takeFirst().first().toBool());
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts().first().contains(QStringLiteral("没有保存")));
    EXPECT_TRUE(photoOf(db, QStringLiteral("2"), QStringLiteral("2")).bytes.isEmpty());
    EXPECT_NE(photoOf(db, QStringLiteral("2"), QStringLiteral("2")).status, student::kPhotographed);
    EXPECT_EQ(SelectedRow(*dlg), 1);
    EXPECT_TRUE(shutter(*dlg)->isEnabled());

    // No frame comes at all: after a while the operator is told and may press again,
    // with the keyboard focus back on the shutter that had it.
    messages.clear();
    shutter(*dlg)->setFocus();
    dlg->OnTakePhoto();
    QTRY_VERIFY_WITH_TIMEOUT(!shutter(*dlg)->isEnabled(), 2000);
    EXPECT_NE(dlg->focusWidget(), shutter(*dlg));
    ASSERT_TRUE(finished.wait(8000));
    EXPECT_FALSE(finished.takeFirst().first().toBool());
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts().first().contains(QStringLiteral("摄像头没有送来画面")));
    EXPECT_TRUE(shutter(*dlg)->isEnabled());
    EXPECT_EQ(dlg->focusWidget(), shutter(*dlg));
    DeliverFrame(*dlg);  // a frame after the request was dropped stores nothing
    QTest::qWait(200);
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_TRUE(photoOf(db, QStringLiteral("2"), QStringLiteral("2")).bytes.isEmpty());

    // The camera closes while a request waits: the shutter works again, without a word.
    messages.clear();
    dlg->OnTakePhoto();
    QTRY_VERIFY_WITH_TIMEOUT(!shutter(*dlg)->isEnabled(), 2000);
    dlg->OnOpenClose();
    ASSERT_FALSE(CameraOpen(*dlg));
    QTRY_VERIFY_WITH_TIMEOUT(shutter(*dlg)->isEnabled(), 2000);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished.takeFirst().first().toBool());
    EXPECT_TRUE(messages.records().isEmpty());
    EXPECT_TRUE(photoOf(db, QStringLiteral("2"), QStringLiteral("2")).bytes.isEmpty());
}

TEST_F(MainWindowTest, WithoutAPhotoSizeNothingIsMarkedPhotographed) {
    // No size and no resolution: the settings give the 1 x 1 fallback.
    const QString config = station.file(QStringLiteral("config.ini"));
    for (const char* key : {"width", "height", "dpi"}) {
        platform::WriteProfileString(config, QStringLiteral("pho"), QString::fromLatin1(key), QStringLiteral("x"));
    }
    auto dlg = classTwo(db);
    ASSERT_TRUE(OpenCamera(*dlg));
    EXPECT_FALSE(TakePhoto(*dlg));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("请先设置照片尺寸！")});
    const Photo p = photoOf(db, QStringLiteral("2"), QStringLiteral("1"));
    EXPECT_TRUE(p.bytes.isEmpty());
    EXPECT_NE(p.status, student::kPhotographed);
    EXPECT_NE(Cell(*dlg, 0, 3), student::kPhotographed);
    EXPECT_EQ(SelectedRow(*dlg), 0);
}

namespace {

void drag(QWidget* preview, const QPoint& from, const QPoint& to) {
    QTest::mousePress(preview, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, to, preview->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(preview, &move);
}

}  // namespace

TEST_F(MainWindowTest, CropFrameMovesOnlyWhileTheCameraIsOpen) {
    CCaptureDlg dlg(db);
    dlg.show();
    ASSERT_TRUE(WaitRoster(dlg));
    CVideoPreview* preview = Preview(dlg);
    const QRect start = cropRect(dlg);
    const QPoint inside = start.center();
    drag(preview, inside, inside + QPoint(30, 10));
    EXPECT_EQ(cropRect(dlg), start);
    QTest::mouseRelease(preview, Qt::LeftButton, Qt::NoModifier, inside);

    ASSERT_TRUE(OpenCamera(dlg));
    drag(preview, inside, inside + QPoint(30, 10));
    EXPECT_EQ(cropRect(dlg), start.translated(30, 10));
    // Dragged step by step far past the video area's edge, the frame follows.
    for (int dx = 40; dx <= 400; dx += 20) {
        const QPoint at = inside + QPoint(dx, 10);
        QMouseEvent step(QEvent::MouseMove, at, preview->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(preview, &step);
    }
    EXPECT_EQ(cropRect(dlg).left(), start.left() + 400);
    EXPECT_GT(cropRect(dlg).left(), preview->width());
    EXPECT_EQ(preview->cursor().shape(), Qt::SizeAllCursor);
    QTest::mouseRelease(preview, Qt::LeftButton, Qt::NoModifier, inside);
}

TEST_F(MainWindowTest, EnterNeverTogglesTheCameraAndEscapeCloses) {
    CCaptureDlg dlg(db);
    dlg.show();
    QLineEdit* search = Edit(dlg, 1030);
    search->setFocus();
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_FALSE(CameraOpen(dlg));
    ASSERT_TRUE(OpenCamera(dlg));
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_TRUE(CameraOpen(dlg));
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

// Opening does not hold up the window: the open button shows it and is disabled until the
// first frame comes. A source that fails at once, or sends nothing in time, is reported
// and leaves the camera closed, ready to open another one.
TEST_F(MainWindowTest, OpeningShowsOnTheButtonAndAFailedCameraStaysClosed) {
    const QString config = station.file(QStringLiteral("config.ini"));
    platform::WriteProfileString(
        config, QStringLiteral("camera"), QStringLiteral("source2"),
        QStringLiteral("无信号|appsrc is-live=true caps=video/x-raw,format=RGB,width=8,height=8"));
    platform::WriteProfileString(config, QStringLiteral("camera"), QStringLiteral("source3"),
                                 QStringLiteral("缺插件|nosuchcamerasrc"));
    CCaptureDlg dlg(db);
    dlg.show();
    dlg.camera().SetFirstFrameTimeout(300);
    QPushButton* button = Button(dlg, 1);
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(CameraCombo(dlg)->count(), 3);

    CameraCombo(dlg)->setCurrentIndex(1);
    dlg.OnOpenClose();
    EXPECT_FALSE(CameraOpen(dlg));
    EXPECT_EQ(button->text(), QStringLiteral("打开中…"));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(CameraCombo(dlg)->isEnabled());
    dlg.OnOpenClose();  // while opening the command does nothing
    EXPECT_TRUE(dlg.camera().IsOpening());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.records().isEmpty(); }, 10000));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("摄像头“无信号”在 0.3 秒内没有送来画面，已关闭。"
                                                           "请检查摄像头是否接好、是否被其他程序占用。")});
    EXPECT_EQ(messages.records().first().owner, &dlg);
    EXPECT_FALSE(dlg.camera().IsOpening());
    EXPECT_EQ(button->text(), QStringLiteral("打开"));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(CameraCombo(dlg)->isEnabled());

    messages.clear();
    CameraCombo(dlg)->setCurrentIndex(2);
    dlg.OnOpenClose();
    EXPECT_EQ(messages.texts(),
              QStringList{QStringLiteral("无法打开摄像头“缺插件”：本机的 GStreamer 没有元件“nosuchcamerasrc”。"
                                         "请检查该摄像头的设置或安装含有它的插件。")});
    EXPECT_EQ(button->text(), QStringLiteral("打开"));
    EXPECT_TRUE(button->isEnabled());

    messages.clear();
    CameraCombo(dlg)->setCurrentIndex(0);
    ASSERT_TRUE(OpenCamera(dlg));
    EXPECT_EQ(button->text(), QStringLiteral("关闭"));
    EXPECT_TRUE(button->isEnabled());
    dlg.OnOpenClose();
    EXPECT_EQ(button->text(), QStringLiteral("打开"));
    EXPECT_TRUE(messages.records().isEmpty());
}

// A camera that stops delivering while open is closed and the operator is told.
TEST_F(MainWindowTest, ACameraThatStopsIsClosedWithAMessage) {
    platform::WriteProfileString(station.file(QStringLiteral("config.ini")), QStringLiteral("camera"),
                                 QStringLiteral("source1"),
                                 QStringLiteral("短片|videotestsrc is-live=true num-buffers=15"));
    CCaptureDlg dlg(db);
    dlg.show();
    ASSERT_TRUE(OpenCamera(dlg));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.records().isEmpty(); }, 10000));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("The video stream has ended.")});
    EXPECT_FALSE(CameraOpen(dlg));
    EXPECT_EQ(Button(dlg, 1)->text(), QStringLiteral("打开"));
    EXPECT_TRUE(Preview(dlg)->currentFrame().isNull());
}

namespace {

// Runs action on the next modal dialog as soon as it is shown.
void onNextModal(const std::function<void(QWidget*)>& action) {
    QTimer::singleShot(0, [action] {
        QWidget* w = QApplication::activeModalWidget();
        if (w == nullptr) {
            QTimer::singleShot(20, [action] { onNextModal(action); });
            return;
        }
        action(w);
    });
}

}  // namespace

TEST_F(MainWindowTest, MenuCommandsOpenTheirDialogsAndReload) {
    CCaptureDlg dlg(db);
    dlg.show();
    ASSERT_TRUE(WaitRoster(dlg));
    ASSERT_EQ(ClassCombo(dlg)->count(), 2);
    Edit(dlg, 1009)->setText(QStringLiteral("x"));

    // Database initialisation: tick, OK, confirm; the list then shows the (empty) table
    // and the record fields are emptied.
    QString caption;
    onNextModal([&](QWidget* w) {
        caption = w->windowTitle();
        w->findChild<QCheckBox*>(QStringLiteral("1089"))->setChecked(true);
        w->findChild<QPushButton*>(QStringLiteral("1095"))->click();
    });
    dlg.findChild<QAction*>(QStringLiteral("32771"))->trigger();
    EXPECT_EQ(caption, QStringLiteral("系统初始化"));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("初始化将数据彻底清除，确定吗？")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.rosterModel().rowCount() == 0; }, 5000));
    EXPECT_EQ(List(dlg)->RowCount(), 0);
    EXPECT_TRUE(Edit(dlg, 1009)->text().isEmpty());

    // The edit dialog: the window reads the roster again when it closes.
    station.addStudent(QStringLiteral("9"), QStringLiteral("1"), QStringLiteral("新"), QStringLiteral("n"));
    onNextModal([&](QWidget* w) {
        caption = w->windowTitle();
        w->close();
    });
    dlg.findChild<QAction*>(QStringLiteral("32781"))->trigger();
    EXPECT_EQ(caption, QStringLiteral("编辑学生信息"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.rosterModel().rowCount() == 1; }, 5000));
    EXPECT_EQ(ClassCombo(dlg)->count(), 1);
    EXPECT_EQ(List(dlg)->RowCount(), 1);

    onNextModal([&](QWidget* w) {
        caption = w->windowTitle();
        QTest::keyClick(w, Qt::Key_Return);  // Enter closes the about box
    });
    dlg.findChild<QAction*>(QStringLiteral("32775"))->trigger();
    EXPECT_EQ(caption, QStringLiteral("关于"));

    // The manual opens in the program's own help window, not in another program.
    platform::ShellHook shell;
    dlg.findChild<QAction*>(QStringLiteral("32773"))->trigger();
    EXPECT_TRUE(shell.openedDocuments().isEmpty());
    auto* help = dlg.findChild<QDialog*>(QStringLiteral("helpWindow"));
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    help->close();
}

TEST_F(MainWindowTest, SettingsOkRecentresTheFrameAndCancelKeepsIt) {
    CCaptureDlg dlg(db);
    dlg.show();
    ASSERT_TRUE(OpenCamera(dlg));
    const QRect centred = cropRect(dlg);
    drag(Preview(dlg), centred.center(), centred.center() + QPoint(20, 5));
    QTest::mouseRelease(Preview(dlg), Qt::LeftButton, Qt::NoModifier, centred.center());
    const QRect dragged = cropRect(dlg);
    ASSERT_NE(dragged, centred);

    onNextModal([](QWidget* w) { w->findChild<QPushButton*>(QStringLiteral("2"))->click(); });
    dlg.OnSettings();
    EXPECT_EQ(cropRect(dlg), dragged);

    onNextModal([](QWidget* w) { w->findChild<QPushButton*>(QStringLiteral("1"))->click(); });
    dlg.OnSettings();
    EXPECT_EQ(cropRect(dlg), centred);
}

// The page 拍照操作 of 设置, through the window: OK writes the operator's settings and
// the window takes the new shutter and retake keys at once.
TEST_F(MainWindowTest, SettingsOperatorPageIsWrittenAndTheNewKeysTakeEffect) {
    CCaptureDlg dlg(db);
    dlg.show();
    onNextModal([](QWidget* w) {
        auto* page = w->findChild<COperatorSettingsPage*>();
        ASSERT_NE(page, nullptr);
        page->findChild<QComboBox*>(QStringLiteral("shutterKey"))->setEditText(QStringLiteral("F12"));
        page->findChild<QComboBox*>(QStringLiteral("retakeKey"))->setEditText(QStringLiteral("Delete"));
        page->findChild<QComboBox*>(QStringLiteral("onFail"))->setCurrentIndex(1);
        w->findChild<QPushButton*>(QStringLiteral("1"))->click();
    });
    dlg.OnSettings();
    CShutterKeys* keys = dlg.findChild<CShutterKeys*>();
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->settings().key, Qt::Key_F12);
    EXPECT_EQ(keys->settings().retakeKey, Qt::Key_Delete);
    const QString config = platform::configPath();
    EXPECT_EQ(platform::ReadProfileString(config, QStringLiteral("shutter"), QStringLiteral("key")),
              QStringLiteral("F12"));
    EXPECT_EQ(platform::ReadProfileString(config, QStringLiteral("vision"), QStringLiteral("onFail")),
              QStringLiteral("hold"));
}

TEST_F(MainWindowTest, ImportFromTheMenuShowsTheNewClasses) {
    CCaptureDlg dlg(db);
    dlg.show();
    ASSERT_TRUE(WaitRoster(dlg));
    platform::ShellHook shell;
    shell.queueFileName(TestData(QStringLiteral("sheet/import_template.xls")));
    QString caption;
    onNextModal([&](QWidget* w) {
        caption = w->windowTitle();
        w->findChild<QPushButton*>(QStringLiteral("1113"))->click();  // choose the file
        QSignalSpy ended(w, SIGNAL(importEnded()));
        w->findChild<QPushButton*>(QStringLiteral("1"))->click();
        ended.wait(10000);
        w->close();
    });
    dlg.findChild<QAction*>(QStringLiteral("32772"))->trigger();
    EXPECT_EQ(caption, QStringLiteral("导入数据"));
    EXPECT_TRUE(messages.texts().contains(QStringLiteral("学生信息导入成功!")))
        << messages.texts().join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.rosterModel().rowCount() > 6; }, 5000));
    EXPECT_NE(ClassCombo(dlg)->findData(QStringLiteral("abc")), -1);
    EXPECT_NE(ClassCombo(dlg)->findData(QStringLiteral("3")), -1);
    // Ready to shoot: the first student of the class on screen is selected.
    ASSERT_GE(SelectedRow(dlg), 0);
    EXPECT_FALSE(dlg.rosterModel().Find(List(dlg)->RowRecordId(SelectedRow(dlg)))->hasPhoto());
    EXPECT_EQ(dlg.focusWidget(), List(dlg));

    // The export dialogs open and close without changing anything on screen.
    const int rows = List(dlg)->RowCount();
    for (const char* id : {"32776", "32779"}) {
        onNextModal([&](QWidget* w) {
            caption = w->windowTitle();
            w->close();
        });
        dlg.findChild<QAction*>(QString::fromLatin1(id))->trigger();
        EXPECT_FALSE(caption.isEmpty());
    }
    EXPECT_EQ(caption, QStringLiteral("导出学生信息"));
    EXPECT_EQ(List(dlg)->RowCount(), rows);
}

TEST(MainWindowEmpty, AnEmptyRosterStillLetsTheCameraOpen) {
    TempStation station;
    UseTestCamera(station.path());
    platform::MessageHook messages;
    CAdoDatabase db;
    ASSERT_TRUE(db.Connect());
    CCaptureDlg dlg(db);
    dlg.show();
    ASSERT_TRUE(WaitRoster(dlg));
    EXPECT_EQ(ClassCombo(dlg)->count(), 0);
    EXPECT_EQ(List(dlg)->RowCount(), 0);
    ASSERT_TRUE(OpenCamera(dlg));
    // Shooting without a student stores nothing and says why.
    EXPECT_FALSE(TakePhoto(dlg));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("请选择记录或输入图片名称！")});
}

TEST(RosterClasses, NullClassesAreReportedOncePerRowAndMakeOneEmptyEntryFirst) {
    TempStation station;
    station.addStudent(QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("甲"), QStringLiteral("a"));
    station.addStudent(QString(), QStringLiteral("2"), QStringLiteral("乙"), QStringLiteral("b"));
    station.addStudent(QStringLiteral("O'1"), QStringLiteral("3"), QStringLiteral("丙"), QStringLiteral("c"));
    station.addStudent(QString(), QStringLiteral("4"), QStringLiteral("丁"), QStringLiteral("d"));
    station.addStudent(QStringLiteral("2"), QStringLiteral("5"), QStringLiteral("戊"), QStringLiteral("e"));
    platform::MessageHook messages;
    CAdoDatabase db;
    ASSERT_TRUE(db.Connect());
    CCaptureDlg dlg(db);
    ASSERT_TRUE(WaitRoster(dlg));
    EXPECT_EQ(messages.texts(), QStringList(2, QStringLiteral("班级出现空数据，请检查修改!")));
    ASSERT_EQ(ClassCombo(dlg)->count(), 3);
    EXPECT_EQ(ClassOfEntry(ClassCombo(dlg), 0), QString());
    EXPECT_EQ(ClassOfEntry(ClassCombo(dlg), 1), QStringLiteral("2"));
    EXPECT_EQ(ClassOfEntry(ClassCombo(dlg), 2), QStringLiteral("O'1"));
    // A class with a quote character loads its students like any other.
    ASSERT_TRUE(ChooseClass(dlg, QStringLiteral("O'1")));
    ASSERT_EQ(List(dlg)->RowCount(), 1);
    EXPECT_EQ(Cell(dlg, 0, 1), QStringLiteral("丙"));
}
