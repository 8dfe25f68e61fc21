// The main window's automatic framing and checks with still portraits fed through the
// real camera pipeline as a configured source.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <cmath>

#include "VisionStill.h"
#include "app/CameraView.h"
#include "app/CaptureDlg.h"
#include "app/FramingControl.h"
#include "capture/Imaging.h"
#include "capture/VideoPreview.h"
#include "controls/RosterListCtrl.h"
#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "driver/WindowDriver.h"
#include "export/ExportPhotoDlg.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "support/TempStation.h"
#include "vision/FaceDetector.h"
#include "vision/Portraits.h"
#include "vision/QualityChecks.h"

using vision::CheckKey;
using vision::CheckLevel;
using namespace vision_still;

namespace {

CFramingControl& framing(CCaptureDlg& dlg) {
    return *dlg.findChild<CFramingControl*>();
}

QRect cropRect(CCaptureDlg& dlg) {
    return window::Camera(dlg)->cropRect();
}

QLabel* indicatorOf(CCaptureDlg& dlg, CheckKey key) {
    return dlg.findChild<QLabel*>(QString::number(1061 + static_cast<int>(key)));
}

QCheckBox* autoFrameBox(CCaptureDlg& dlg) {
    return window::Camera(dlg)->autoFrameBox();
}

// A window on the station, shown, its roster read.
void show(CCaptureDlg& dlg) {
    dlg.show();
    EXPECT_TRUE(window::WaitRoster(dlg));
}

class VisionWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(portraits::Astronaut().isNull()) << portraits::AstronautPath().toStdString();
        for (int s = 1; s <= 3; ++s) {
            station.addStudent(QStringLiteral("1"), QString::number(s), QStringLiteral("学生%1").arg(s),
                               QStringLiteral("p%1").arg(s));
        }
        ASSERT_TRUE(db.Connect());
        detector.Load(vision::DefaultCascadeDir());
    }
    // The stored photo, checked again as the shutter checks it.
    vision::QualityReport storedChecks(const QString& serial) {
        const QImage photo = imaging::LoadImageBytes(PhotoOf(db, serial));
        EXPECT_EQ(photo.size(), QSize(296, 414));
        return vision::CheckPhoto(detector, photo, 1, {});
    }
    TempStation station;
    platform::MessageHook messages;
    CAdoDatabase db;
    vision::CFaceDetector detector;
};

}  // namespace

// Wherever the student stands, the frame finds the face and the stored photo has it
// centred and sized by the rules.
TEST_F(VisionWindowTest, TheFrameFindsTheFaceAndThePhotoIsFramedByTheRules) {
    struct Case {
        QPoint centre;
        int faceHeight;
    };
    const Case cases[] = {{{220, 200}, 110}, {{430, 260}, 140}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.centre.x() << "," << c.centre.y());
        ASSERT_TRUE(UseStill(station, portraits::OnWall({640, 480}, c.centre, c.faceHeight)));
        CCaptureDlg dlg(db);
        show(dlg);
        ASSERT_TRUE(framing(dlg).unavailable().isEmpty()) << framing(dlg).unavailable().toStdString();
        EXPECT_TRUE(framing(dlg).autoFrame());
        EXPECT_TRUE(autoFrameBox(dlg)->isChecked());
        window::SelectRow(dlg, 0);
        const QRect centred = cropRect(dlg);
        ASSERT_TRUE(OpenCamera(dlg)) << messages.texts().join(u'|').toStdString();
        ASSERT_TRUE(FrameSettles(dlg));
        EXPECT_NE(cropRect(dlg), centred);
        // The live indicators say what the analysis saw; each is named after its check.
        for (CheckKey key : {CheckKey::Face, CheckKey::Position, CheckKey::Size}) {
            EXPECT_EQ(framing(dlg).liveReport().at(key).level, CheckLevel::Pass)
                << framing(dlg).liveReport().at(key).state.toStdString();
            QLabel* indicator = indicatorOf(dlg, key);
            EXPECT_EQ(indicator->accessibleName(), vision::CheckTitle(key));
            EXPECT_EQ(indicator->accessibleDescription(), framing(dlg).liveReport().at(key).state);
        }
        ASSERT_TRUE(TakePhoto(dlg)) << messages.texts().join(u'|').toStdString();
        const vision::QualityReport stored = storedChecks(QStringLiteral("1"));
        ASSERT_EQ(stored.at(CheckKey::Face).level, CheckLevel::Pass);
        EXPECT_LE(std::abs(stored.at(CheckKey::Position).value), 0.05);
        EXPECT_GE(stored.at(CheckKey::Size).value, 0.60);
        EXPECT_LE(stored.at(CheckKey::Size).value, 0.75);
        // The record of the checks is written on the database's worker after they are shown.
        QTRY_VERIFY_WITH_TIMEOUT(!CheckRows(db).isEmpty(), 5000);
        const QStringList rows = CheckRows(db);
        EXPECT_TRUE(rows.last().startsWith(QStringLiteral("1|1|"))) << rows.last().toStdString();
        EXPECT_FALSE(rows.last().contains(QStringLiteral("position"))) << rows.last().toStdString();
        EXPECT_FALSE(rows.last().contains(QStringLiteral("size"))) << rows.last().toStdString();
        dlg.OnOpenClose();
        EXPECT_EQ(indicatorOf(dlg, CheckKey::Face)->accessibleDescription(), QStringLiteral("没有画面，无法检查"));
        db.ExecuteSql(QStringLiteral("DELETE FROM photo_check"));
    }
}

// A drag or the wheel holds the frame until the next student is selected or the box is
// ticked again; F switches the framing.
TEST_F(VisionWindowTest, TheOperatorsFrameWins) {
    ASSERT_TRUE(UseStill(station, portraits::OnWall({640, 480}, {320, 240}, 120)));
    CCaptureDlg dlg(db);
    show(dlg);
    window::SelectRow(dlg, 0);
    ASSERT_TRUE(OpenCamera(dlg));
    ASSERT_TRUE(FrameSettles(dlg));
    const QRect framed = cropRect(dlg);

    // The wheel over the video area makes the frame larger and holds it.
    QWidget* preview = window::Preview(dlg);
    const QPointF over = QPointF(preview->rect().center());
    QWheelEvent wheel(over, preview->mapToGlobal(over), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(preview, &wheel);
    const QRect resized = cropRect(dlg);
    EXPECT_GT(resized.height(), framed.height());
    EXPECT_TRUE(framing(dlg).frameHeld());
    const quint64 before = framing(dlg).analysedFrames();
    QTRY_VERIFY_WITH_TIMEOUT(framing(dlg).analysedFrames() >= before + 3, 10000);
    EXPECT_EQ(cropRect(dlg), resized);

    // The next student hands the frame back.
    window::SelectRow(dlg, 1);
    EXPECT_FALSE(framing(dlg).frameHeld());
    QTRY_VERIFY_WITH_TIMEOUT(cropRect(dlg).height() < resized.height(), 10000);

    // F turns the framing off and on again; the setting is kept in the settings file.
    QTest::keyClick(&dlg, Qt::Key_F);
    EXPECT_FALSE(framing(dlg).autoFrame());
    EXPECT_FALSE(autoFrameBox(dlg)->isChecked());
    EXPECT_EQ(platform::ReadProfileString(station.file(QStringLiteral("config.ini")), QStringLiteral("vision"),
                                          QStringLiteral("autoframe")),
              QStringLiteral("0"));
    autoFrameBox(dlg)->setChecked(true);
    EXPECT_TRUE(framing(dlg).autoFrame());
    EXPECT_TRUE(messages.records().isEmpty()) << messages.texts().join(u'|').toStdString();
}

// With 自动取景 and the checks off nothing uses the analysis: while the video goes on no
// frame reaches it and the indicators say nothing; ticking the box brings it back.
TEST_F(VisionWindowTest, NothingIsAnalysedWhileNothingUsesIt) {
    ASSERT_TRUE(UseStill(station, portraits::OnWall({640, 480}, {320, 240}, 120)));
    SetVision(station, "checks", QStringLiteral("0"));
    CCaptureDlg dlg(db);
    show(dlg);
    window::SelectRow(dlg, 0);
    ASSERT_TRUE(OpenCamera(dlg));
    ASSERT_TRUE(FrameSettles(dlg));
    EXPECT_FALSE(framing(dlg).checksOn());

    QTest::keyClick(&dlg, Qt::Key_F);
    ASSERT_FALSE(framing(dlg).autoFrame());
    // An analysis already on its way is let through, and its result not shown.
    QTest::qWait(300);
    const quint64 analysed = framing(dlg).analysedFrames();
    CVideoPreview* preview = window::Preview(dlg);
    const quint64 painted = preview->paintedFrames();
    QTRY_VERIFY_WITH_TIMEOUT(preview->paintedFrames() >= painted + 10, 10000);
    EXPECT_EQ(framing(dlg).analysedFrames(), analysed);
    EXPECT_EQ(framing(dlg).liveReport().at(CheckKey::Face).level, CheckLevel::Unknown);

    autoFrameBox(dlg)->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(framing(dlg).analysedFrames() > analysed, 10000);
    EXPECT_TRUE(messages.records().isEmpty()) << messages.texts().join(u'|').toStdString();
}

// Bad photos are stored with a notice naming what failed, or, with confirm=1, only when
// the operator says so.
TEST_F(VisionWindowTest, ABadPhotoIsNamedAndTheOperatorDecides) {
    ASSERT_TRUE(UseStill(station, portraits::TwoOnWall({640, 480}, 110)));
    {
        CCaptureDlg dlg(db);
        show(dlg);
        window::SelectRow(dlg, 0);
        ASSERT_TRUE(OpenCamera(dlg));
        QTRY_VERIFY_WITH_TIMEOUT(framing(dlg).liveReport().faces == 2, 10000);
        EXPECT_EQ(framing(dlg).liveReport().at(CheckKey::Face).level, CheckLevel::Fail);
        EXPECT_TRUE(indicatorOf(dlg, CheckKey::Face)->accessibleDescription().contains(QStringLiteral("2 张人脸")));
        ASSERT_TRUE(TakePhoto(dlg));
        ASSERT_EQ(messages.texts().size(), 1);
        EXPECT_TRUE(messages.texts().first().contains(QStringLiteral("照片已保存，但没有通过检查：人脸")))
            << messages.texts().first().toStdString();
        EXPECT_FALSE(PhotoOf(db, QStringLiteral("1")).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(CheckRows(db).size() == 1, 5000);
        EXPECT_TRUE(CheckRows(db).first().startsWith(QStringLiteral("1|2|face")))
            << CheckRows(db).first().toStdString();
        dlg.OnOpenClose();
    }
    messages.clear();
    SetVision(station, "confirm", QStringLiteral("1"));
    CCaptureDlg dlg(db);
    show(dlg);
    window::SelectRow(dlg, 1);
    ASSERT_TRUE(OpenCamera(dlg));
    messages.queueAnswer(platform::Answer::No);
    EXPECT_FALSE(TakePhoto(dlg));
    ASSERT_EQ(messages.records().size(), 1);
    EXPECT_EQ(messages.records().first().buttons, platform::Buttons::YesNo);
    EXPECT_TRUE(messages.texts().first().contains(QStringLiteral("仍然保存")));
    EXPECT_TRUE(PhotoOf(db, QStringLiteral("2")).isEmpty());
    messages.queueAnswer(platform::Answer::Yes);
    EXPECT_TRUE(TakePhoto(dlg));
    EXPECT_FALSE(PhotoOf(db, QStringLiteral("2")).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(CheckRows(db).size() == 2, 5000);
}

// Without the detector files the window says so once; framing is off and the camera
// and the shutter work as before.
TEST_F(VisionWindowTest, WithoutDetectorFilesEverythingElseWorks) {
    ASSERT_TRUE(UseStill(station, portraits::OnWall({640, 480}, {320, 240}, 120)));
    SetVision(station, "cascadeDir", station.file(QStringLiteral("none")));
    CCaptureDlg dlg(db);
    show(dlg);
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts().first().contains(QStringLiteral("自动取景和照片检查已关闭")));
    EXPECT_EQ(framing(dlg).unavailable(), messages.texts().first());
    EXPECT_FALSE(framing(dlg).autoFrame());
    EXPECT_FALSE(autoFrameBox(dlg)->isEnabled());
    // Every indicator is there, named after its check, and says why it cannot judge.
    for (CheckKey key : vision::kAllChecks) {
        QLabel* indicator = indicatorOf(dlg, key);
        EXPECT_EQ(indicator->text(), vision::CheckTitle(key));
        EXPECT_EQ(indicator->accessibleName(), vision::CheckTitle(key));
        EXPECT_EQ(indicator->accessibleDescription(), framing(dlg).unavailable());
    }
    QTest::keyClick(&dlg, Qt::Key_F);
    EXPECT_FALSE(framing(dlg).autoFrame());
    window::SelectRow(dlg, 0);
    const QRect centred = cropRect(dlg);
    ASSERT_TRUE(OpenCamera(dlg));
    QTest::qWait(500);
    EXPECT_EQ(cropRect(dlg), centred);
    ASSERT_TRUE(TakePhoto(dlg, false));
    EXPECT_FALSE(PhotoOf(db, QStringLiteral("1")).isEmpty());
    EXPECT_TRUE(CheckRows(db).isEmpty());
    EXPECT_EQ(messages.texts().size(), 1);
}

// Detector files that are there but cannot be read are found out by the worker that
// reads them after the window is up: the window then says so once and turns framing
// off, as without the files.
TEST_F(VisionWindowTest, UnreadableDetectorFilesTurnFramingOffOnceFound) {
    ASSERT_TRUE(UseStill(station, portraits::OnWall({640, 480}, {320, 240}, 120)));
    const QString dir = station.file(QStringLiteral("broken"));
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const char* name : {"haarcascade_frontalface_default.xml", "haarcascade_eye.xml"}) {
        QFile f(dir + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<opencv_storage><cascade>not a detector");
    }
    SetVision(station, "cascadeDir", dir);
    SetVision(station, "autoframe", QStringLiteral("1"));
    CCaptureDlg dlg(db);
    show(dlg);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.texts().isEmpty(); }, 5000));
    EXPECT_TRUE(messages.texts().first().contains(QStringLiteral("无法读取")))
        << messages.texts().first().toStdString();
    EXPECT_EQ(framing(dlg).unavailable(), messages.texts().first());
    EXPECT_FALSE(framing(dlg).autoFrame());
    EXPECT_FALSE(autoFrameBox(dlg)->isEnabled());
    window::SelectRow(dlg, 0);
    ASSERT_TRUE(OpenCamera(dlg));
    ASSERT_TRUE(TakePhoto(dlg, false));
    EXPECT_FALSE(PhotoOf(db, QStringLiteral("1")).isEmpty());
    EXPECT_EQ(messages.texts().size(), 1);
}
