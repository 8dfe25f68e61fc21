#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>
#include <thread>
#include <vector>

#include "app/CaptureDlg.h"
#include "app/RosterPanel.h"
#include "app/ShutterKeys.h"
#include "capture/Imaging.h"
#include "capture/PhotoView.h"
#include "capture/PictureFrame.h"
#include "capture/StripPanel.h"
#include "capture/VideoPreview.h"
#include "controls/RosterListCtrl.h"
#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "platform/Shell.h"
#include "settings/OperatorSettingsPage.h"
#include "support/TempStation.h"

namespace {

void useTestCamera(const TempStation& station) {
    platform::WriteProfileString(station.file(QStringLiteral("config.ini")), QStringLiteral("camera"),
                                 QStringLiteral("source1"),
                                 QStringLiteral("测试图像|videotestsrc is-live=true pattern=ball ! "
                                                "video/x-raw,width=640,height=480,framerate=30/1"));
    const QString config = station.file(QStringLiteral("config.ini"));
    platform::WriteProfileString(config, QStringLiteral("pho"), QStringLiteral("width"), QStringLiteral("25"));
    platform::WriteProfileString(config, QStringLiteral("pho"), QStringLiteral("height"), QStringLiteral("35"));
    platform::WriteProfileString(config, QStringLiteral("pho"), QStringLiteral("dpi"), QStringLiteral("300"));
    // The ball pattern shows no face; these tests are about storing, the checks at the
    // shutter have tests of their own.
    platform::WriteProfileString(config, QStringLiteral("vision"), QStringLiteral("checks"), QStringLiteral("0"));
}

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

// A camera that sends its first frame when it opens and the next one only after half a
// minute: between the shutter and the frame the test itself acts as the camera. (A live
// source would hold even its first frame back by one frame's latency.)
void useSlowCamera(const TempStation& station) {
    platform::WriteProfileString(station.file(QStringLiteral("config.ini")), QStringLiteral("camera"),
                                 QStringLiteral("source1"),
                                 QStringLiteral("测试图像|videotestsrc is-live=false pattern=ball ! "
                                                "video/x-raw,width=640,height=480,framerate=1/30"));
    platform::WriteProfileString(station.file(QStringLiteral("config.ini")), QStringLiteral("vision"),
                                 QStringLiteral("checks"), QStringLiteral("0"));
}

// Hands one frame to the window from a thread of its own, as the streaming thread does.
void deliverFrame(CCaptureDlg& dlg, int length = 640 * 480 * 3) {
    std::vector<uchar> frame(640 * 480 * 3, 90);
    std::thread streaming([&] { dlg.OnFrame(0, frame.data(), length); });
    streaming.join();
}

QPushButton* shutter(CCaptureDlg& dlg) {
    return dlg.findChild<QPushButton*>(QStringLiteral("1001"));
}

bool takePhoto(CCaptureDlg& dlg) {
    QSignalSpy finished(&dlg, &CCaptureDlg::photoFinished);
    dlg.OnTakePhoto();
    if (!finished.wait(8000)) {
        return false;
    }
    return finished.first().first().toBool();
}

// Opens the camera with the open button's command and waits for its first frame.
bool openCamera(CCaptureDlg& dlg) {
    dlg.OnOpenClose();
    return QTest::qWaitFor([&] { return dlg.cameraOpen(); }, 20000);
}

class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        useTestCamera(station);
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
    EXPECT_EQ(dlg.recordCount(), 6);
    ASSERT_EQ(dlg.classCombo()->count(), 2);
    EXPECT_EQ(ClassOfEntry(dlg.classCombo(), 0), QStringLiteral("1"));
    EXPECT_EQ(dlg.studentList()->RowCount(), 1);
    EXPECT_EQ(dlg.cameraCombo()->itemText(0), QStringLiteral("测试图像"));
    const QSize video = dlg.previewFrame()->size();
    EXPECT_EQ(dlg.geometry().frameWidth, 142);
    EXPECT_EQ(dlg.cropFrame().cropRect(), QRect((video.width() - 142) / 2, (video.height() - 200) / 2, 142, 200));
    EXPECT_EQ(dlg.photoCanvas().size(), QSize(296, 414));
    EXPECT_TRUE(messages.records().isEmpty());
}

TEST_F(MainWindowTest, PhotographsAClassWithTheShutterAlone) {
    CCaptureDlg dlg(db);
    dlg.show();
    dlg.classCombo()->setCurrentIndex(1);
    dlg.roster().OnClassChanged();
    ASSERT_EQ(dlg.studentList()->RowCount(), 5);
    dlg.roster().SelectListRow(0);
    ASSERT_TRUE(openCamera(dlg)) << messages.texts().join(QLatin1Char('|')).toStdString();
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(takePhoto(dlg)) << k << messages.texts().join(QLatin1Char('|')).toStdString();
    }
    for (int s = 1; s <= 3; ++s) {
        const Photo p = photoOf(db, QStringLiteral("2"), QString::number(s));
        EXPECT_EQ(p.status, student::kPhotographed);
        const QImage jpeg = imaging::LoadImageBytes(p.bytes);
        EXPECT_EQ(jpeg.size(), QSize(296, 414));
        EXPECT_EQ(imaging::HorizontalResolution(jpeg), 300);
        EXPECT_EQ(dlg.studentList()->CellText(s - 1, 3), student::kPhotographed);
    }
    EXPECT_TRUE(photoOf(db, QStringLiteral("2"), QStringLiteral("4")).bytes.isEmpty());
    EXPECT_EQ(dlg.studentList()->SelectedRow(), 3);
    EXPECT_EQ(dlg.findChild<QLineEdit*>(QStringLiteral("1049"))->text(), QStringLiteral("p2_4"));
    EXPECT_EQ(dlg.stripPanel().strip().stripSelected, 3);
    // The strip shows the new photos, not the placeholder.
    CPhotoStrip fresh;
    RecordsetPtr cls = db.OpenQuery(student::SelectClass(QStringLiteral("2")));
    fresh.Rebuild(*cls, dlg.findChild<QWidget*>(QStringLiteral("1040"))->size());
    EXPECT_EQ(dlg.stripPanel().strip().bitmap(), fresh.bitmap());
    dlg.OnOpenClose();
    EXPECT_FALSE(dlg.cameraOpen());
    EXPECT_TRUE(messages.records().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
}

// Red, green and blue keep their places from the camera to the preview and to the
// stored photo: a camera of one colour whose three components all differ.
TEST_F(MainWindowTest, PreviewAndStoredPhotoShowTheCamerasColours) {
    platform::WriteProfileString(station.file(QStringLiteral("config.ini")), QStringLiteral("camera"),
                                 QStringLiteral("source1"),
                                 QStringLiteral("单色|videotestsrc is-live=true pattern=solid-color "
                                                "foreground-color=0xff2060c0 ! "
                                                "video/x-raw,width=640,height=480,framerate=30/1"));
    CCaptureDlg dlg(db);
    dlg.show();
    dlg.classCombo()->setCurrentIndex(1);
    dlg.roster().OnClassChanged();
    dlg.roster().SelectListRow(0);
    ASSERT_TRUE(openCamera(dlg)) << messages.texts().join(QLatin1Char('|')).toStdString();
    CVideoPreview* preview = dlg.previewFrame();
    const quint64 painted = preview->paintedFrames();
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->paintedFrames() >= painted + 2; }, 10000));
    const QImage shown = preview->grab().toImage();
    // Inside the crop frame the video is not darkened.
    const QPoint centre = dlg.cropFrame().cropRect().center();
    EXPECT_EQ(shown.pixel(centre), qRgb(0x20, 0x60, 0xc0));
    ASSERT_TRUE(takePhoto(dlg)) << messages.texts().join(QLatin1Char('|')).toStdString();
    const QImage jpeg = imaging::LoadImageBytes(photoOf(db, QStringLiteral("2"), QStringLiteral("1")).bytes);
    ASSERT_FALSE(jpeg.isNull());
    const QRgb stored = jpeg.pixel(jpeg.width() / 2, jpeg.height() / 2);
    EXPECT_NEAR(qRed(stored), 0x20, 6);
    EXPECT_NEAR(qGreen(stored), 0x60, 6);
    EXPECT_NEAR(qBlue(stored), 0xc0, 6);
    dlg.OnOpenClose();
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
    CCaptureDlg dlg(db);
    dlg.show();
    dlg.classCombo()->setCurrentIndex(1);
    dlg.roster().OnClassChanged();
    dlg.roster().SelectListRow(0);
    dlg.roster().OnListClick();  // the placeholder in the photo area
    ASSERT_TRUE(openCamera(dlg)) << messages.texts().join(QLatin1Char('|')).toStdString();
    const auto* photoArea = dlg.findChild<CPictureFrame*>(QStringLiteral("1006"));
    const QImage areaBefore = photoArea->picture();
    ASSERT_TRUE(takePhoto(dlg)) << messages.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(messages.records().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    const Photo stored = photoOf(db, QStringLiteral("2"), QStringLiteral("1"));
    ASSERT_FALSE(stored.bytes.isEmpty());

    // The strip is exactly what a strip built from the records shows.
    CPhotoStrip fresh;
    RecordsetPtr cls = db.OpenQuery(student::SelectClass(QStringLiteral("2")));
    ASSERT_EQ(fresh.Rebuild(*cls, dlg.findChild<QWidget*>(QStringLiteral("1040"))->size()),
              CPhotoStrip::BuildResult::Built);
    EXPECT_EQ(dlg.stripPanel().strip().bitmap(), fresh.bitmap());

    // The photo area shows the new photo: what drawing the stored one gives, but for the
    // JPEG's loss.
    RecordsetPtr again = db.OpenQuery(student::SelectClass(QStringLiteral("2")));
    const QImage fromStore =
        photoview::RenderRecordPhoto(*again, 0, photoArea->contentsRect().size(), dlg.geometry().frameWidth,
                                     dlg.geometry().frameHeight, station.file(QStringLiteral("data/back.bmp")));
    ASSERT_EQ(photoArea->picture().size(), fromStore.size());
    EXPECT_LT(meanDifference(photoArea->picture(), fromStore), 3.0);
    EXPECT_GT(meanDifference(areaBefore, fromStore), 10.0);
    EXPECT_EQ(dlg.studentList()->SelectedRow(), 1);

    // A store the database refuses changes neither the strip nor the photo area.
    station.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON info BEGIN SELECT RAISE(ABORT, 'full'); END"));
    const QImage stripBefore = dlg.stripPanel().strip().bitmap();
    const QImage areaAfterFirst = photoArea->picture();
    EXPECT_FALSE(takePhoto(dlg));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("操作失败!")});
    EXPECT_EQ(dlg.stripPanel().strip().bitmap(), stripBefore);
    EXPECT_EQ(photoArea->picture(), areaAfterFirst);
    EXPECT_EQ(dlg.studentList()->SelectedRow(), 1);
    EXPECT_TRUE(photoOf(db, QStringLiteral("2"), QStringLiteral("2")).bytes.isEmpty());
}

TEST_F(MainWindowTest, TheLastStoredPhotoIsKeptInItsFile) {
    {
        CCaptureDlg dlg(db);
        dlg.show();
        dlg.classCombo()->setCurrentIndex(1);
        dlg.roster().OnClassChanged();
        dlg.roster().SelectListRow(0);
        ASSERT_TRUE(openCamera(dlg));
        ASSERT_TRUE(takePhoto(dlg));
        ASSERT_TRUE(takePhoto(dlg));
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
    dlg.classCombo()->setCurrentIndex(dlg.classCombo()->findData(QStringLiteral("3")));
    dlg.roster().OnClassChanged();
    dlg.studentList()->SortByColumn(0, false);  // serial numbers descending: 3, 2, 1
    ASSERT_EQ(dlg.studentList()->CellText(1, 2), QStringLiteral("second"));
    dlg.roster().SelectListRow(1);
    dlg.roster().OnListClick();
    EXPECT_EQ(dlg.stripPanel().strip().stripSelected, 1);  // the second record's own cell
    ASSERT_TRUE(openCamera(dlg));
    ASSERT_TRUE(takePhoto(dlg));
    EXPECT_FALSE(photoOf(db, QStringLiteral("3"), QStringLiteral("2")).bytes.isEmpty());
    EXPECT_TRUE(photoOf(db, QStringLiteral("3"), QStringLiteral("1")).bytes.isEmpty());
    // The next row in the list's order is the first 同名 (serial 1).
    EXPECT_EQ(dlg.studentList()->SelectedRow(), 2);
    EXPECT_EQ(dlg.stripPanel().strip().stripSelected, 0);
}

TEST_F(MainWindowTest, FailuresTellTheOperatorAndStoreNothing) {
    CCaptureDlg dlg(db);
    dlg.show();
    dlg.classCombo()->setCurrentIndex(1);
    dlg.roster().OnClassChanged();
    ASSERT_TRUE(openCamera(dlg));

    // No picture name.
    dlg.roster().SelectListRow(0);
    dlg.findChild<QLineEdit*>(QStringLiteral("1049"))->clear();
    EXPECT_FALSE(takePhoto(dlg));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("请选择记录或输入图片名称！")});

    // The database refuses the write: the record stays as it was.
    messages.clear();
    station.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON info BEGIN SELECT RAISE(ABORT, 'full'); END"));
    dlg.roster().SelectListRow(1);
    EXPECT_FALSE(takePhoto(dlg));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("操作失败!")});
    EXPECT_TRUE(photoOf(db, QStringLiteral("2"), QStringLiteral("2")).bytes.isEmpty());
    EXPECT_EQ(dlg.studentList()->SelectedRow(), 1);

    // A camera that is closed takes no photo at all.
    messages.clear();
    dlg.OnOpenClose();
    QSignalSpy finished(&dlg, &CCaptureDlg::photoFinished);
    dlg.OnTakePhoto();
    EXPECT_FALSE(finished.wait(700));
    EXPECT_TRUE(messages.records().isEmpty());
}

TEST_F(MainWindowTest, TheShutterFixesTheStudentWhileTheSelectionAndTheClassMove) {
    useSlowCamera(station);
    CCaptureDlg dlg(db);
    dlg.show();
    dlg.classCombo()->setCurrentIndex(1);
    dlg.roster().OnClassChanged();
    ASSERT_TRUE(openCamera(dlg)) << messages.texts().join(QLatin1Char('|')).toStdString();

    // The selection moves from row 0 to row 2 before the frame arrives: row 0's student
    // gets the photo, and the roster goes on from row 0.
    dlg.roster().SelectListRow(0);
    QSignalSpy finished(&dlg, &CCaptureDlg::photoFinished);
    dlg.OnTakePhoto();
    dlg.roster().SelectListRow(2);
    deliverFrame(dlg);
    ASSERT_TRUE(finished.wait(8000));
    EXPECT_TRUE(finished.takeFirst().first().toBool()) << messages.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(photoOf(db, QStringLiteral("2"), QStringLiteral("1")).status, student::kPhotographed);
    EXPECT_FALSE(photoOf(db, QStringLiteral("2"), QStringLiteral("1")).bytes.isEmpty());
    EXPECT_TRUE(photoOf(db, QStringLiteral("2"), QStringLiteral("3")).bytes.isEmpty());
    EXPECT_NE(photoOf(db, QStringLiteral("2"), QStringLiteral("3")).status, student::kPhotographed);
    EXPECT_EQ(dlg.studentList()->CellText(0, 3), student::kPhotographed);
    EXPECT_NE(dlg.studentList()->CellText(2, 3), student::kPhotographed);
    EXPECT_EQ(dlg.studentList()->SelectedRow(), 1);
    EXPECT_EQ(dlg.stripPanel().strip().stripSelected, 1);

    // The class changes before the frame arrives: the photo still goes to the student of
    // the shutter, and the other class on screen stays as it is.
    dlg.roster().SelectListRow(3);
    dlg.OnTakePhoto();
    dlg.classCombo()->setCurrentIndex(0);
    dlg.roster().OnClassChanged();
    ASSERT_EQ(dlg.studentList()->RowCount(), 1);
    const QImage stripBefore = dlg.stripPanel().strip().bitmap();
    deliverFrame(dlg);
    ASSERT_TRUE(finished.wait(8000));
    EXPECT_TRUE(finished.takeFirst().first().toBool()) << messages.texts().join(QLatin1Char('|')).toStdString();
    const Photo fourth = photoOf(db, QStringLiteral("2"), QStringLiteral("4"));
    EXPECT_EQ(fourth.status, student::kPhotographed);
    EXPECT_EQ(imaging::LoadImageBytes(fourth.bytes).size(), QSize(296, 414));
    EXPECT_TRUE(photoOf(db, QStringLiteral("1"), QStringLiteral("1")).bytes.isEmpty());
    EXPECT_NE(dlg.studentList()->CellText(0, 3), student::kPhotographed);
    EXPECT_EQ(dlg.stripPanel().strip().bitmap(), stripBefore);
    EXPECT_TRUE(messages.records().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(MainWindowTest, OneRequestAtATimeAndItIsReleasedWhenNoFrameComes) {
    useSlowCamera(station);
    CCaptureDlg dlg(db);
    dlg.show();
    dlg.classCombo()->setCurrentIndex(1);
    dlg.roster().OnClassChanged();
    ASSERT_TRUE(openCamera(dlg));
    dlg.roster().SelectListRow(0);

    // A second press while the first waits for its frame is ignored: one frame, one photo.
    QSignalSpy finished(&dlg, &CCaptureDlg::photoFinished);
    dlg.OnTakePhoto();
    EXPECT_TRUE(dlg.photoPending());
    QTest::mouseClick(shutter(dlg), Qt::LeftButton);
    dlg.OnTakePhoto();
    // Once the wait is longer than a few frames the shutter also looks disabled.
    QTRY_VERIFY_WITH_TIMEOUT(!shutter(dlg)->isEnabled(), 2000);
    QTest::mouseClick(shutter(dlg), Qt::LeftButton);
    deliverFrame(dlg);
    deliverFrame(dlg);
    ASSERT_TRUE(finished.wait(8000));
    QTest::qWait(200);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished.takeFirst().first().toBool());
    EXPECT_FALSE(photoOf(db, QStringLiteral("2"), QStringLiteral("1")).bytes.isEmpty());
    EXPECT_TRUE(photoOf(db, QStringLiteral("2"), QStringLiteral("2")).bytes.isEmpty());
    EXPECT_EQ(dlg.studentList()->SelectedRow(), 1);
    EXPECT_TRUE(shutter(dlg)->isEnabled());
    EXPECT_FALSE(dlg.photoPending());

    // A frame that gives no picture is a failed photo: the canvas of the photo before is
    // not stored for this student.
    dlg.OnTakePhoto();
    deliverFrame(dlg, 1000);
    ASSERT_TRUE(finished.wait(8000));
    EXPECT_FALSE(finished.takeFirst().first().toBool());
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts().first().contains(QStringLiteral("没有保存")));
    EXPECT_TRUE(photoOf(db, QStringLiteral("2"), QStringLiteral("2")).bytes.isEmpty());
    EXPECT_NE(photoOf(db, QStringLiteral("2"), QStringLiteral("2")).status, student::kPhotographed);
    EXPECT_EQ(dlg.studentList()->SelectedRow(), 1);
    EXPECT_TRUE(shutter(dlg)->isEnabled());

    // No frame comes at all: after a while the operator is told and may press again,
    // with the keyboard focus back on the shutter that had it.
    messages.clear();
    shutter(dlg)->setFocus();
    dlg.OnTakePhoto();
    QTRY_VERIFY_WITH_TIMEOUT(!shutter(dlg)->isEnabled(), 2000);
    EXPECT_NE(dlg.focusWidget(), shutter(dlg));
    ASSERT_TRUE(finished.wait(8000));
    EXPECT_FALSE(finished.takeFirst().first().toBool());
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts().first().contains(QStringLiteral("摄像头没有送来画面")));
    EXPECT_TRUE(shutter(dlg)->isEnabled());
    EXPECT_EQ(dlg.focusWidget(), shutter(dlg));
    deliverFrame(dlg);  // a frame after the request was dropped stores nothing
    QTest::qWait(200);
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_TRUE(photoOf(db, QStringLiteral("2"), QStringLiteral("2")).bytes.isEmpty());

    // The camera closes while a request waits: the shutter works again, without a word.
    messages.clear();
    dlg.OnTakePhoto();
    QTRY_VERIFY_WITH_TIMEOUT(!shutter(dlg)->isEnabled(), 2000);
    dlg.OnOpenClose();
    ASSERT_FALSE(dlg.cameraOpen());
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.photoPending(), 2000);
    EXPECT_TRUE(shutter(dlg)->isEnabled());
    EXPECT_TRUE(messages.records().isEmpty());
    EXPECT_TRUE(photoOf(db, QStringLiteral("2"), QStringLiteral("2")).bytes.isEmpty());
}

TEST_F(MainWindowTest, WithoutAPhotoSizeNothingIsMarkedPhotographed) {
    // No size and no resolution: the settings give the 1 x 1 fallback.
    const QString config = station.file(QStringLiteral("config.ini"));
    for (const char* key : {"width", "height", "dpi"}) {
        platform::WriteProfileString(config, QStringLiteral("pho"), QString::fromLatin1(key), QStringLiteral("x"));
    }
    CCaptureDlg dlg(db);
    dlg.show();
    ASSERT_EQ(dlg.geometry().photoHeightPx, 1);
    dlg.classCombo()->setCurrentIndex(1);
    dlg.roster().OnClassChanged();
    dlg.roster().SelectListRow(0);
    ASSERT_TRUE(openCamera(dlg));
    EXPECT_FALSE(takePhoto(dlg));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("请先设置照片尺寸！")});
    const Photo p = photoOf(db, QStringLiteral("2"), QStringLiteral("1"));
    EXPECT_TRUE(p.bytes.isEmpty());
    EXPECT_NE(p.status, student::kPhotographed);
    EXPECT_NE(dlg.studentList()->CellText(0, 3), student::kPhotographed);
    EXPECT_EQ(dlg.studentList()->SelectedRow(), 0);
}

TEST_F(MainWindowTest, CropFrameMovesOnlyWhileTheCameraIsOpen) {
    CCaptureDlg dlg(db);
    dlg.show();
    QWidget* client = dlg.clientArea();
    const QRect start = dlg.cropFrame().cropRect();
    const QPoint inside = dlg.previewFrame()->pos() + start.center();
    QTest::mousePress(client, Qt::LeftButton, Qt::NoModifier, inside);
    QMouseEvent move(QEvent::MouseMove, inside + QPoint(30, 10), client->mapToGlobal(inside + QPoint(30, 10)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(client, &move);
    EXPECT_EQ(dlg.cropFrame().cropRect(), start);
    QTest::mouseRelease(client, Qt::LeftButton, Qt::NoModifier, inside);

    ASSERT_TRUE(openCamera(dlg));
    QTest::mousePress(client, Qt::LeftButton, Qt::NoModifier, inside);
    QApplication::sendEvent(client, &move);
    EXPECT_EQ(dlg.cropFrame().cropRect(), start.translated(30, 10));
    // Dragged step by step far past the video area's edge, the frame follows.
    for (int dx = 40; dx <= 400; dx += 20) {
        const QPoint at = inside + QPoint(dx, 10);
        QMouseEvent step(QEvent::MouseMove, at, client->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(client, &step);
    }
    EXPECT_EQ(dlg.cropFrame().cropRect().left(), start.left() + 400);
    EXPECT_GT(dlg.cropFrame().cropRect().left(), dlg.previewFrame()->width());
    EXPECT_EQ(client->cursor().shape(), Qt::SizeAllCursor);
    QTest::mouseRelease(client, Qt::LeftButton, Qt::NoModifier, inside);
}

TEST_F(MainWindowTest, EnterNeverTogglesTheCameraAndEscapeCloses) {
    CCaptureDlg dlg(db);
    dlg.show();
    QLineEdit* search = dlg.findChild<QLineEdit*>(QStringLiteral("1030"));
    search->setFocus();
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_FALSE(dlg.cameraOpen());
    ASSERT_TRUE(openCamera(dlg));
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_TRUE(dlg.cameraOpen());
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
    dlg.captureVideo().SetFirstFrameTimeout(300);
    auto* button = dlg.findChild<QPushButton*>(QStringLiteral("1"));
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(dlg.cameraCombo()->count(), 3);

    dlg.cameraCombo()->setCurrentIndex(1);
    dlg.OnOpenClose();
    EXPECT_FALSE(dlg.cameraOpen());
    EXPECT_EQ(button->text(), QStringLiteral("打开中…"));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(dlg.cameraCombo()->isEnabled());
    dlg.OnOpenClose();  // while opening the command does nothing
    EXPECT_TRUE(dlg.captureVideo().IsOpening());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.records().isEmpty(); }, 10000));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("摄像头“无信号”在 0.3 秒内没有送来画面，已关闭。"
                                                           "请检查摄像头是否接好、是否被其他程序占用。")});
    EXPECT_EQ(messages.records().first().owner, &dlg);
    EXPECT_FALSE(dlg.cameraOpen());
    EXPECT_FALSE(dlg.captureVideo().IsOpening());
    EXPECT_EQ(button->text(), QStringLiteral("打开"));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(dlg.cameraCombo()->isEnabled());

    messages.clear();
    dlg.cameraCombo()->setCurrentIndex(2);
    dlg.OnOpenClose();
    EXPECT_EQ(messages.texts(),
              QStringList{QStringLiteral("无法打开摄像头“缺插件”：本机的 GStreamer 没有元件“nosuchcamerasrc”。"
                                         "请检查该摄像头的设置或安装含有它的插件。")});
    EXPECT_EQ(button->text(), QStringLiteral("打开"));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(dlg.cameraOpen());

    messages.clear();
    dlg.cameraCombo()->setCurrentIndex(0);
    ASSERT_TRUE(openCamera(dlg));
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
    ASSERT_TRUE(openCamera(dlg));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.records().isEmpty(); }, 10000));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("The video stream has ended.")});
    EXPECT_FALSE(dlg.cameraOpen());
    EXPECT_EQ(dlg.findChild<QPushButton*>(QStringLiteral("1"))->text(), QStringLiteral("打开"));
    EXPECT_TRUE(dlg.previewFrame()->currentFrame().isNull());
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
    ASSERT_EQ(dlg.classCombo()->count(), 2);
    dlg.findChild<QLineEdit*>(QStringLiteral("1009"))->setText(QStringLiteral("x"));

    // Database initialisation: tick, OK, confirm; the list then shows the (empty) table,
    // the class selector keeps its classes and the record fields are emptied.
    QString caption;
    onNextModal([&](QWidget* w) {
        caption = w->windowTitle();
        w->findChild<QCheckBox*>(QStringLiteral("1089"))->setChecked(true);
        w->findChild<QPushButton*>(QStringLiteral("1095"))->click();
    });
    dlg.findChild<QAction*>(QStringLiteral("32771"))->trigger();
    EXPECT_EQ(caption, QStringLiteral("系统初始化"));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("初始化将数据彻底清除，确定吗？")});
    EXPECT_EQ(dlg.studentList()->RowCount(), 0);
    EXPECT_EQ(dlg.classCombo()->count(), 2);
    EXPECT_TRUE(dlg.findChild<QLineEdit*>(QStringLiteral("1009"))->text().isEmpty());

    // The edit dialog: the window re-reads the whole table when it closes.
    station.addStudent(QStringLiteral("9"), QStringLiteral("1"), QStringLiteral("新"), QStringLiteral("n"));
    onNextModal([&](QWidget* w) {
        caption = w->windowTitle();
        w->close();
    });
    dlg.findChild<QAction*>(QStringLiteral("32781"))->trigger();
    EXPECT_EQ(caption, QStringLiteral("编辑学生信息"));
    EXPECT_EQ(dlg.recordCount(), 1);
    EXPECT_EQ(dlg.classCombo()->count(), 1);
    EXPECT_EQ(dlg.studentList()->RowCount(), 1);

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
    ASSERT_TRUE(openCamera(dlg));
    QWidget* client = dlg.clientArea();
    const QRect centred = dlg.cropFrame().cropRect();
    const QPoint inside = dlg.previewFrame()->pos() + centred.center();
    QTest::mousePress(client, Qt::LeftButton, Qt::NoModifier, inside);
    QMouseEvent move(QEvent::MouseMove, inside + QPoint(20, 5), client->mapToGlobal(inside + QPoint(20, 5)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(client, &move);
    QTest::mouseRelease(client, Qt::LeftButton, Qt::NoModifier, inside);
    const QRect dragged = dlg.cropFrame().cropRect();
    ASSERT_NE(dragged, centred);

    onNextModal([](QWidget* w) { w->findChild<QPushButton*>(QStringLiteral("2"))->click(); });
    dlg.OnSettings();
    EXPECT_EQ(dlg.cropFrame().cropRect(), dragged);

    onNextModal([](QWidget* w) { w->findChild<QPushButton*>(QStringLiteral("1"))->click(); });
    dlg.OnSettings();
    EXPECT_EQ(dlg.cropFrame().cropRect(), centred);
    EXPECT_EQ(dlg.photoCanvas().size(), QSize(296, 414));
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
    EXPECT_EQ(dlg.shutterKeys().settings().key, Qt::Key_F12);
    EXPECT_EQ(dlg.shutterKeys().settings().retakeKey, Qt::Key_Delete);
    const QString config = platform::configPath();
    EXPECT_EQ(platform::ReadProfileString(config, QStringLiteral("shutter"), QStringLiteral("key")),
              QStringLiteral("F12"));
    EXPECT_EQ(platform::ReadProfileString(config, QStringLiteral("vision"), QStringLiteral("onFail")),
              QStringLiteral("hold"));
}

TEST_F(MainWindowTest, ImportFromTheMenuShowsTheNewClasses) {
    CCaptureDlg dlg(db);
    dlg.show();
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
    EXPECT_GT(dlg.recordCount(), 6);
    EXPECT_NE(dlg.classCombo()->findData(QStringLiteral("abc")), -1);
    EXPECT_NE(dlg.classCombo()->findData(QStringLiteral("3")), -1);

    // The export dialogs open and close without changing anything on screen.
    const int rows = dlg.studentList()->RowCount();
    for (const char* id : {"32776", "32779"}) {
        onNextModal([&](QWidget* w) {
            caption = w->windowTitle();
            w->close();
        });
        dlg.findChild<QAction*>(QString::fromLatin1(id))->trigger();
        EXPECT_FALSE(caption.isEmpty());
    }
    EXPECT_EQ(caption, QStringLiteral("导出学生信息"));
    EXPECT_EQ(dlg.studentList()->RowCount(), rows);
}

TEST(MainWindowEmpty, AnEmptyRosterStillLetsTheCameraOpen) {
    TempStation station;
    useTestCamera(station);
    platform::MessageHook messages;
    CAdoDatabase db;
    ASSERT_TRUE(db.Connect());
    CCaptureDlg dlg(db);
    dlg.show();
    EXPECT_EQ(dlg.recordCount(), 0);
    EXPECT_EQ(dlg.classCombo()->count(), 0);
    EXPECT_EQ(dlg.studentList()->RowCount(), 0);
    // With no students the pointer is ignored: the frame cannot be dragged.
    ASSERT_TRUE(openCamera(dlg));
    const QRect start = dlg.cropFrame().cropRect();
    const QPoint inside = dlg.previewFrame()->pos() + start.center();
    QTest::mousePress(dlg.clientArea(), Qt::LeftButton, Qt::NoModifier, inside);
    QMouseEvent move(QEvent::MouseMove, inside + QPoint(10, 10), dlg.clientArea()->mapToGlobal(inside + QPoint(10, 10)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dlg.clientArea(), &move);
    EXPECT_EQ(dlg.cropFrame().cropRect(), start);
    // Reloading an empty table keeps what is on screen and says nothing.
    dlg.ReloadAfterChanges();
    EXPECT_EQ(dlg.classCombo()->count(), 0);
    EXPECT_TRUE(messages.records().isEmpty());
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
    EXPECT_EQ(messages.texts(), QStringList(2, QStringLiteral("班级出现空数据，请检查修改!")));
    ASSERT_EQ(dlg.classCombo()->count(), 3);
    EXPECT_EQ(ClassOfEntry(dlg.classCombo(), 0), QString());
    EXPECT_EQ(ClassOfEntry(dlg.classCombo(), 1), QStringLiteral("2"));
    EXPECT_EQ(ClassOfEntry(dlg.classCombo(), 2), QStringLiteral("O'1"));
    // A class with a quote character loads its students like any other.
    dlg.classCombo()->setCurrentIndex(2);
    dlg.roster().OnClassChanged();
    ASSERT_EQ(dlg.studentList()->RowCount(), 1);
    EXPECT_EQ(dlg.studentList()->CellText(0, 1), QStringLiteral("丙"));
}
