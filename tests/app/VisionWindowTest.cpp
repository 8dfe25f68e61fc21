// The main window's automatic framing and checks with still portraits fed through the
// real camera pipeline as a configured source.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <set>

#include "VisionStill.h"
#include "app/CameraView.h"
#include "app/CaptureDlg.h"
#include "app/FramingControl.h"
#include "app/PhotoArea.h"
#include "app/StripView.h"
#include "capture/Imaging.h"
#include "capture/PictureFrame.h"
#include "capture/VideoPreview.h"
#include "controls/RosterListCtrl.h"
#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "driver/WindowDriver.h"
#include "export/ExportPhotoDlg.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "roster/RosterModel.h"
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

// A photo that fails a check: with note it is stored and the list moves on, the failure
// named in the status line, marked on the strip and coloured in the list; with hold it is
// stored and the student stays selected, so the next shutter retakes; with ask (also
// confirm=1) it is stored only when the operator says so. Only ask shows a box.
TEST_F(VisionWindowTest, AFailedCheckIsNotedHeldOrAsked) {
    ASSERT_TRUE(UseStill(station, portraits::TwoOnWall({640, 480}, 110)));
    struct Case {
        const char* key;
        const char* value;
        bool moveOn;  // once stored, the list moves to the next student
        bool asks;
    };
    const Case cases[] = {
        {"onFail", "", true, false},   {"onFail", "note", true, false}, {"onFail", "hold", false, false},
        {"onFail", "ask", true, true}, {"confirm", "1", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << "=" << c.value);
        SetVision(station, "onFail", QString());
        SetVision(station, "confirm", QString());
        SetVision(station, c.key, QString::fromLatin1(c.value));
        db.ExecuteSql(QStringLiteral("DELETE FROM photo_check"));
        db.ExecuteSql(QStringLiteral("UPDATE info SET 图片数据 = NULL, 采集状态 = ''"));
        messages.clear();
        CCaptureDlg dlg(db);
        show(dlg);
        window::SelectRow(dlg, 0);
        ASSERT_TRUE(OpenCamera(dlg));
        QTRY_VERIFY_WITH_TIMEOUT(framing(dlg).liveReport().faces == 2, 10000);
        EXPECT_EQ(framing(dlg).liveReport().at(CheckKey::Face).level, CheckLevel::Fail);
        EXPECT_TRUE(indicatorOf(dlg, CheckKey::Face)->accessibleDescription().contains(QStringLiteral("2 张人脸")));
        if (c.asks) {
            messages.queueAnswer(platform::Answer::No);
            EXPECT_FALSE(TakePhoto(dlg));
            ASSERT_EQ(messages.records().size(), 1);
            EXPECT_EQ(messages.records().first().buttons, platform::Buttons::YesNo);
            EXPECT_TRUE(messages.texts().first().contains(QStringLiteral("仍然保存")));
            EXPECT_TRUE(PhotoOf(db, QStringLiteral("1")).isEmpty());
            messages.queueAnswer(platform::Answer::Yes);
        }
        ASSERT_TRUE(TakePhoto(dlg)) << messages.texts().join(u'|').toStdString();
        EXPECT_FALSE(PhotoOf(db, QStringLiteral("1")).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(CheckRows(db).size() == 1, 5000);
        EXPECT_TRUE(CheckRows(db).first().startsWith(QStringLiteral("1|2|face")))
            << CheckRows(db).first().toStdString();
        EXPECT_EQ(messages.texts().size(), c.asks ? 2 : 0) << messages.texts().join(u'|').toStdString();
        EXPECT_EQ(window::SelectedRow(dlg), c.moveOn ? 1 : 0);
        if (!c.asks) {
            // Named without a box: the check and what to do.
            const QString status = window::Status(dlg)->text();
            EXPECT_TRUE(status.contains(QStringLiteral("没有通过检查：人脸"))) << status.toStdString();
            EXPECT_TRUE(status.contains(c.moveOn ? QStringLiteral("退格键") : QStringLiteral("按空格键重拍")))
                << status.toStdString();
        }
        // The list's status cell takes the colour of a failed check and names it.
        const QModelIndex status = window::List(dlg)->model()->index(0, 3);
        EXPECT_TRUE(status.data(Qt::ForegroundRole).isValid());
        EXPECT_TRUE(status.data(Qt::ToolTipRole).toString().contains(QStringLiteral("人脸")));
        EXPECT_TRUE(window::List(dlg)
                        ->model()
                        ->headerData(3, Qt::Horizontal, Qt::ToolTipRole)
                        .toString()
                        .contains(QStringLiteral("橙色")));
        // The strip cell has the mark in its corner.
        const QImage strip = window::StripPicture(dlg);
        const QRect cell = window::Strip(dlg)->CellArea(window::Strip(dlg)->CellOf(window::List(dlg)->RowRecordId(0)));
        const QColor corner = strip.pixelColor(cell.topLeft() + QPoint(1, 1));
        EXPECT_GT(corner.red(), 200);
        EXPECT_LT(corner.blue(), 80) << corner.name().toStdString();
        if (!c.moveOn && !c.asks) {
            // Held: the next shutter retakes the same student, now with one check row more.
            ASSERT_TRUE(TakePhoto(dlg));
            QTRY_VERIFY_WITH_TIMEOUT(CheckRows(db).size() == 2, 5000);
            EXPECT_EQ(window::SelectedRow(dlg), 0);
        }
        dlg.OnOpenClose();
    }
}

// A class of 40 where every photo fails a check (two faces in view): one Space each, no
// box anywhere in the flow, every photo in its own record, every failure on the strip and
// in the list.
TEST(VisionClassTest, AClassOfFortyTakesOneKeyEachAndNoBox) {
    TempStation station;
    for (int s = 1; s <= 40; ++s) {
        station.addStudent(QStringLiteral("5"), QString::number(s), QStringLiteral("学生%1").arg(s),
                           QStringLiteral("p%1").arg(s));
    }
    ASSERT_TRUE(UseStill(station, portraits::TwoOnWall({640, 480}, 110)));
    platform::MessageHook messages;
    CAdoDatabase db;
    ASSERT_TRUE(db.Connect());
    CCaptureDlg dlg(db);
    show(dlg);
    ASSERT_TRUE(OpenCamera(dlg));
    QSignalSpy finished(&dlg, &CCaptureDlg::photoFinished);
    QSignalSpy checked(&dlg, &CCaptureDlg::photoChecked);
    for (int k = 0; k < 40; ++k) {
        ASSERT_EQ(window::SelectedRow(dlg), k);
        QTest::keyClick(dlg.focusWidget(), Qt::Key_Space);
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() > k; }, 8000)) << k;
        ASSERT_TRUE(finished.last().first().toBool()) << k;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return checked.size() >= 40; }, 20000));
    EXPECT_TRUE(messages.records().isEmpty()) << messages.texts().join(u'|').toStdString();
    const QImage strip = window::StripPicture(dlg);
    CStripView* view = window::Strip(dlg);
    std::set<QByteArray> photos;
    int marksSeen = 0;
    for (int row = 0; row < 40; ++row) {
        const qint64 id = window::List(dlg)->RowRecordId(row);
        const roster::Student* s = dlg.rosterModel().Find(id);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->revision, 1) << row;
        EXPECT_EQ(s->failedChecks, QStringLiteral("face")) << row;
        EXPECT_TRUE(window::List(dlg)->model()->index(row, 3).data(Qt::ForegroundRole).isValid()) << row;
        photos.insert(PhotoOf(db, QString::number(row + 1)));
        // The strip shows the block of the last student.
        const QRect at = view->CellArea(view->CellOf(id));
        if (strip.rect().contains(at)) {
            ++marksSeen;
            EXPECT_EQ(strip.pixelColor(at.topLeft() + QPoint(1, 1)), QColor(0xF0, 0xA0, 0x20)) << row;
        }
    }
    // Forty photos in forty records, each with its checks.
    QTRY_VERIFY_WITH_TIMEOUT(CheckRows(db).size() == 40, 5000);
    EXPECT_FALSE(photos.count(QByteArray()));
    EXPECT_GE(marksSeen, 5);
    dlg.OnOpenClose();
}

// The photo area previews the photo on a delivery's background: the colour chosen in its
// corner (kept for the next start) replaces a plain backdrop; a backdrop that cannot be
// told from the subject leaves the photo as it is, with the reason.
TEST_F(VisionWindowTest, ThePhotoAreaPreviewsTheDeliveryBackground) {
    QImage noise(640, 480, QImage::Format_RGB888);
    QRandomGenerator rng(5);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) {
            noise.setPixel(x, y, qRgb(rng.bounded(256), rng.bounded(256), rng.bounded(256)));
        }
    }
    // A figure in dark clothes on a light grey backdrop: plain enough to separate.
    QImage figure(640, 480, QImage::Format_RGB888);
    figure.fill(QColor(205, 205, 210));
    {
        QPainter p(&figure);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 40, 30));
        p.drawEllipse(QPoint(320, 210), 55, 70);
        p.drawRoundedRect(QRect(230, 290, 180, 200), 60, 60);
    }
    struct Case {
        const char* what;
        QImage picture;
        bool replaced;
    };
    const Case cases[] = {
        {"plain backdrop", figure, true},
        {"noise", noise, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(UseStill(station, c.picture));
        SetVision(station, "checks", QStringLiteral("0"));
        CCaptureDlg dlg(db);
        show(dlg);
        CPhotoArea* area = dlg.findChild<CPhotoArea*>();
        ASSERT_NE(area, nullptr);
        QComboBox* colours = area->backgroundCombo();
        ASSERT_TRUE(OpenCamera(dlg));
        ASSERT_TRUE(TakePhoto(dlg, false));
        QTRY_VERIFY_WITH_TIMEOUT(!area->previewPending(), 5000);
        const QImage original = window::PhotoArea(dlg)->picture();
        // 浅蓝 chosen the way the operator does.
        const int lightBlue = colours->findData(QStringLiteral("lightblue"));
        ASSERT_GE(lightBlue, 0);
        colours->setCurrentIndex(lightBlue);
        Q_EMIT colours->activated(lightBlue);
        QTRY_VERIFY_WITH_TIMEOUT(!area->previewPending(), 5000);
        const QImage shown = window::PhotoArea(dlg)->picture();
        EXPECT_EQ(platform::ReadProfileString(station.file(QStringLiteral("config.ini")), QStringLiteral("window"),
                                              QStringLiteral("previewBackground")),
                  QStringLiteral("lightblue"));
        if (c.replaced) {
            // The photo's top corners are backdrop: now the chosen colour.
            const QRect photo = shown.rect().adjusted(shown.width() / 4, 0, -shown.width() / 4, 0);
            const QColor corner = shown.pixelColor(photo.left() + 3, 3);
            EXPECT_LE(std::abs(corner.red() - 0x64) + std::abs(corner.green() - 0xC5) + std::abs(corner.blue() - 0xFF),
                      30)
                << corner.name().toStdString();
            EXPECT_NE(shown, original);
            EXPECT_TRUE(area->previewNote().isEmpty()) << area->previewNote().toStdString();
        } else {
            EXPECT_EQ(shown, original);
            EXPECT_TRUE(area->previewNote().contains(QStringLiteral("背景不够纯")))
                << area->previewNote().toStdString();
        }
        // Back to the photo as it is.
        colours->setCurrentIndex(0);
        Q_EMIT colours->activated(0);
        EXPECT_EQ(window::PhotoArea(dlg)->picture(), original);
        dlg.OnOpenClose();
        platform::WriteProfileString(station.file(QStringLiteral("config.ini")), QStringLiteral("window"),
                                     QStringLiteral("previewBackground"), QString());
    }
}

// The hands-free shutter: with a face still in view each student is photographed within
// 3 s of being selected, once; a key of the operator's ends the wait for the student on
// screen, and without a face nothing is taken.
TEST_F(VisionWindowTest, TheHandsFreeShutterTakesOnePhotoPerStudent) {
    ASSERT_TRUE(UseStill(station, portraits::OnWall({640, 480}, {320, 230}, 120)));
    const QString config = station.file(QStringLiteral("config.ini"));
    platform::WriteProfileString(config, QStringLiteral("shutter"), QStringLiteral("auto"), QStringLiteral("1"));
    CCaptureDlg dlg(db);
    show(dlg);
    QSignalSpy finished(&dlg, &CCaptureDlg::photoFinished);
    QElapsedTimer selected;
    selected.start();
    ASSERT_TRUE(OpenCamera(dlg));
    ASSERT_EQ(window::SelectedRow(dlg), 0);
    // One photo per student, each within 3 s of the student being selected.
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() >= k; }, 3000)) << selected.elapsed();
        EXPECT_LE(selected.elapsed(), 3000);
        EXPECT_TRUE(finished.last().first().toBool());
        selected.restart();
    }
    // Every student has a photo now: the shutter waits and takes nothing more.
    QTest::qWait(2000);
    EXPECT_EQ(finished.size(), 3);
    for (int s = 1; s <= 3; ++s) {
        EXPECT_FALSE(PhotoOf(db, QString::number(s)).isEmpty()) << s;
    }
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(dlg.rosterModel().Find(window::List(dlg)->RowRecordId(row))->revision, 1) << row;
    }
    dlg.OnOpenClose();
    EXPECT_TRUE(messages.records().isEmpty()) << messages.texts().join(u'|').toStdString();
}

TEST_F(VisionWindowTest, TheHandsFreeShutterWaitsForAFaceAndForTheOperator) {
    const QString config = station.file(QStringLiteral("config.ini"));
    struct Case {
        const char* what;
        QImage picture;
        bool keyPressed;
    };
    const Case cases[] = {
        {"no face", portraits::Wall({640, 480}), false},
        {"a key", portraits::OnWall({640, 480}, {320, 230}, 120), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(UseStill(station, c.picture));
        platform::WriteProfileString(config, QStringLiteral("shutter"), QStringLiteral("auto"), QStringLiteral("1"));
        CCaptureDlg dlg(db);
        show(dlg);
        QSignalSpy finished(&dlg, &CCaptureDlg::photoFinished);
        ASSERT_TRUE(OpenCamera(dlg));
        if (c.keyPressed) {
            QTest::keyClick(window::List(dlg), Qt::Key_Control);
        }
        QTRY_VERIFY_WITH_TIMEOUT(framing(dlg).analysedFrames() >= 10, 10000);
        QTest::qWait(3000);
        EXPECT_TRUE(finished.isEmpty());
        EXPECT_TRUE(PhotoOf(db, QStringLiteral("1")).isEmpty());
        if (c.keyPressed) {
            // The next student is hands-free again.
            window::SelectRow(dlg, 1);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 3000));
            EXPECT_FALSE(PhotoOf(db, QStringLiteral("2")).isEmpty());
        }
        dlg.OnOpenClose();
    }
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
