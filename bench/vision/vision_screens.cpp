// Screenshots of the main window's check indicators in each state and of the settings
// dialog's camera resolution, made offscreen with real portraits through the real
// pipeline.
//
//   vision_screens OUTPUT_DIR [STATION_DIR]

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <algorithm>
#include <cstdio>

#include "app/CaptureDlg.h"
#include "app/PhotoArea.h"
#include "db/AdoDatabase.h"
#include "driver/WindowDriver.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "settings/PhotoSettingDlg.h"
#include "station/Station.h"
#include "vision/Portraits.h"
#include "vision/QualityChecks.h"

namespace {

// Makes the picture the camera by overwriting still.png and the source1 entry. Call it before the
// window that should show it is opened; the functions below close their window on return, so no
// earlier one is still reading the file.
void useStill(const QString& dir, const QImage& picture) {
    const QString file = dir + QStringLiteral("/still.png");
    picture.save(file);
    platform::WriteProfileString(platform::configPath(), QStringLiteral("camera"), QStringLiteral("source1"),
                                 QStringLiteral("人像|filesrc location=\"%1\" ! decodebin ! imagefreeze is-live=true ! "
                                                "videoconvert ! video/x-raw,framerate=15/1")
                                     .arg(file));
}

// Grabs a window made for this one picture, with the first student selected. With open false the
// camera is left alone, which gives the state before any frame has come. The result is false when
// the camera does not open or the file cannot be saved.
bool shoot(CAdoDatabase& db, const QString& out, const char* name, bool open) {
    CCaptureDlg dlg(db);
    dlg.show();
    window::WaitRoster(dlg);
    window::SelectRow(dlg, 0);
    if (open) {
        if (!window::OpenCamera(dlg)) {
            return false;
        }
        // Leaves time for frames to arrive and for the indicators to settle on them; a grab right
        // after opening could show them before any result.
        QTest::qWait(2500);
    }
    QApplication::processEvents();
    return dlg.grab().save(out + QLatin1Char('/') + QLatin1String(name));
}

// The window with the tooltip of one indicator shown, drawn into one picture (a grab of
// the window leaves out the tooltip, which is a window of its own).
bool shootAdvice(CAdoDatabase& db, const QString& out, const char* name, vision::CheckKey key) {
    CCaptureDlg dlg(db);
    dlg.show();
    window::WaitRoster(dlg);
    window::SelectRow(dlg, 0);
    if (!window::OpenCamera(dlg)) {
        return false;
    }
    QTest::qWait(2500);
    // The indicators are found by object name, a number counted from 1061 in the order of
    // CheckKey: a key of value 2 is "1063". Changing the order of the keys or the numbers breaks
    // this lookup, and the pointer is used unchecked.
    auto* indicator = dlg.findChild<QLabel*>(QString::number(1061 + static_cast<int>(key)));
    // The middle of the indicator's lower edge, in the window's coordinates; showText wants it on
    // the screen, hence the second mapping.
    const QPoint at = indicator->mapTo(&dlg, QPoint(indicator->width() / 2, indicator->height()));
    QToolTip::showText(dlg.mapToGlobal(at), indicator->toolTip(), indicator);
    QApplication::processEvents();
    QImage picture = dlg.grab().toImage();
    // Qt shows tooltips in a private class of its own, so the widget can only be recognised by its
    // class name among the top-level windows.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->inherits("QTipLabel") && w->isVisible()) {
            QPainter p(&picture);
            const QPoint tipAt = dlg.mapFromGlobal(w->pos());
            // Moves a tip that would run over the right edge to the left: 300 wide at x 800 in a
            // picture of 1000, it is drawn at 700. The height at which it appears is kept.
            p.drawPixmap(QPoint(std::min(tipAt.x(), picture.width() - w->width()), tipAt.y()), w->grab());
        }
    }
    std::printf("%s: %s\n", name, qPrintable(indicator->toolTip()));
    // A tip left visible would be found by the loop above in the next picture and drawn into it as
    // well.
    QToolTip::hideText();
    return picture.save(out + QLatin1Char('/') + QLatin1String(name));
}

// Three photos that fail a check, one Space each: the window as the operator sees it
// after the third, without any box (the status line, the strip's marks, the list).
bool shootFailedFlow(CAdoDatabase& db, const QString& out, const char* name) {
    CCaptureDlg dlg(db);
    dlg.show();
    window::WaitRoster(dlg);
    if (!window::OpenCamera(dlg)) {
        return false;
    }
    QTest::qWait(1500);
    // One spy counts the checks of all three photos, while each photo gets its own for being
    // finished. A check's result has its own signal and may come after the photo is done, so the
    // count is waited for once more after the loop.
    QSignalSpy checked(&dlg, &CCaptureDlg::photoChecked);
    for (int k = 0; k < 3; ++k) {
        QSignalSpy finished(&dlg, &CCaptureDlg::photoFinished);
        // The key goes to whichever widget has the focus, as a real key press would, so this also
        // depends on the focus coming back to a widget that takes Space after each photo.
        QTest::keyClick(dlg.focusWidget(), Qt::Key_Space);
        if (!finished.wait(8000)) {
            return false;
        }
    }
    (void)QTest::qWaitFor([&] { return checked.size() >= 3; }, 8000);
    window::StripPicture(dlg);
    QTest::qWait(300);
    return dlg.grab().save(out + QLatin1Char('/') + QLatin1String(name));
}

// The photo just taken previewed on light blue in the photo area.
bool shootBackgroundPreview(CAdoDatabase& db, const QString& out, const char* name) {
    CCaptureDlg dlg(db);
    dlg.show();
    window::WaitRoster(dlg);
    window::SelectRow(dlg, 4);
    if (!window::OpenCamera(dlg)) {
        return false;
    }
    QTest::qWait(1500);
    auto* area = dlg.findChild<CPhotoArea*>();
    // Looks the colour up by its stored key and not by the text shown, which may be worded
    // differently.
    const int index = area->backgroundCombo()->findData(QStringLiteral("lightblue"));
    area->backgroundCombo()->setCurrentIndex(index);
    // Setting the index in code does not emit activated, which Qt keeps for a choice made by the
    // user, so it is emitted by hand. The background is chosen before the shutter, so the new
    // photo is previewed on it.
    Q_EMIT area->backgroundCombo()->activated(index);
    if (!window::TakePhoto(dlg)) {
        return false;
    }
    (void)QTest::qWaitFor([&] { return !area->previewPending(); }, 5000);
    QApplication::processEvents();
    const bool ok = dlg.grab().save(out + QLatin1Char('/') + QLatin1String(name));
    // Undoes the choice both in the photo area and in the settings, after the grab. The setting
    // outlives this window, and the picture of the closed camera that follows should not begin
    // with light blue.
    area->SetPreviewBackground(QColor());
    platform::WriteProfileString(platform::configPath(), QStringLiteral("window"), QStringLiteral("previewBackground"),
                                 QString());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: vision_screens OUTPUT_DIR [STATION_DIR]\n");
        return 2;
    }
    // Made absolute before the working directory changes below; a relative output path would
    // otherwise end up inside the station.
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QString dir = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/tmp/quorvel-vision-screens");
    // Deletes the whole station directory with all that is in it, including one named on the
    // command line, so each run starts from an empty roster. Never point it at a station in use.
    QDir(dir).removeRecursively();
    QString error;
    if (!station::Initialize(dir, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QDir::setCurrent(dir);
    const QString config = platform::configPath();
    platform::WriteProfileString(config, QStringLiteral("pho"), QStringLiteral("width"), QStringLiteral("25"));
    platform::WriteProfileString(config, QStringLiteral("pho"), QStringLiteral("height"), QStringLiteral("35"));
    platform::WriteProfileString(config, QStringLiteral("pho"), QStringLiteral("dpi"), QStringLiteral("300"));
    // Lives until the end of main, so the messages from all the windows are collected and can be
    // printed after the last picture.
    platform::MessageHook messages;
    CAdoDatabase db;
    db.Connect();
    for (int i = 0; i < 8; ++i) {
        db.ExecuteSql(QStringLiteral("INSERT INTO info VALUES ('一班', ?, ?, ?, NULL, NULL)"),
                      {QString::number(i + 1), QStringLiteral("学生%1").arg(i + 1), QStringLiteral("p%1").arg(i + 1)});
    }
    bool ok = true;
    useStill(dir, portraits::OnWall({640, 480}, {330, 250}, 120));
    // With &= the call on the right is always made, so one failed picture does not keep the rest
    // from being taken; && would stop at the first failure. Any failure still shows in the exit
    // code.
    ok &= shoot(db, out, "vision-all-pass.png", true);
    useStill(dir, portraits::TwoOnWall({640, 480}, 110));
    ok &= shoot(db, out, "vision-two-faces.png", true);
    useStill(dir, portraits::Darkened(portraits::OnWall({640, 480}, {330, 250}, 120), 0.3));
    ok &= shoot(db, out, "vision-dark.png", true);
    useStill(dir, portraits::Blurred(portraits::OnWall({640, 480}, {330, 250}, 120), 4));
    ok &= shoot(db, out, "vision-blurred.png", true);
    // A student too near the camera, and one at the picture's edge: the frame goes as near
    // as it can, and the size or position check says what to tell the student.
    useStill(dir, portraits::OnWall({640, 480}, {320, 240}, 300));
    ok &= shootAdvice(db, out, "vision-too-near.png", vision::CheckKey::Size);
    useStill(dir, portraits::OnWall({640, 480}, {66, 240}, 100));
    ok &= shootAdvice(db, out, "vision-at-edge.png", vision::CheckKey::Position);
    useStill(dir, portraits::Wall({640, 480}));
    ok &= shoot(db, out, "vision-no-face.png", true);
    // The empty wall has replaced the picture with two faces, so it is written again for the
    // photos that are to fail a check.
    useStill(dir, portraits::TwoOnWall({640, 480}, 110));
    ok &= shootFailedFlow(db, out, "failed-check-noted.png");
    useStill(dir, portraits::TwoOnWall({640, 480}, 110));
    ok &= shootBackgroundPreview(db, out, "photo-area-background.png");
    ok &= shoot(db, out, "vision-camera-closed.png", false);

    CPhotoSettingDlg settings;
    // A fixed list, each entry a stored key and the text shown, so the picture does not depend on
    // which camera is connected. It is handed over before OnInitDialog() runs.
    settings.SetCameraResolutions({{QStringLiteral("1920x1080"), QStringLiteral("1920×1080 MJPEG 30 帧/秒")},
                                   {QStringLiteral("1280x720"), QStringLiteral("1280×720 MJPEG 30 帧/秒")},
                                   {QStringLiteral("640x480"), QStringLiteral("640×480 YUY2 30 帧/秒")}});
    settings.OnInitDialog();
    settings.show();
    QApplication::processEvents();
    ok &= settings.grab().save(out + QStringLiteral("/settings-resolution.png"));
    settings.resolutionCombo()->showPopup();
    QApplication::processEvents();
    for (const QString& text : messages.texts()) {
        std::printf("message: %s\n", qPrintable(text));
    }
    return ok ? 0 : 1;
}
