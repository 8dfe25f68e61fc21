/*
 * Drives the capture dialog for tests the way a user would. The finders look up child widgets by
 * type, by object name or by both, and the actions then work through clicks, signals and the
 * dialog's own methods. A finder returns null when nothing matches, and the actions use the result
 * directly, so they need a dialog whose widgets are already built. Waiting runs the event loop
 * with a time limit, so the dialog keeps working meanwhile. The last two functions write camera
 * settings into a config.ini in the given directory.
 */
#include "driver/WindowDriver.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <thread>
#include <vector>

#include "app/CameraView.h"
#include "app/CaptureDlg.h"
#include "app/RosterView.h"
#include "app/StripView.h"
#include "capture/PhotoRequests.h"
#include "capture/PictureFrame.h"
#include "capture/VideoPreview.h"
#include "controls/RosterListCtrl.h"
#include "platform/Profile.h"
#include "roster/RosterModel.h"

namespace window {

CCameraView* Camera(CCaptureDlg& dlg) {
    return dlg.findChild<CCameraView*>();
}
CVideoPreview* Preview(CCaptureDlg& dlg) {
    return dlg.findChild<CVideoPreview*>(QStringLiteral("1003"));
}
CRosterView* Roster(CCaptureDlg& dlg) {
    return dlg.findChild<CRosterView*>();
}
CRosterListCtrl* List(CCaptureDlg& dlg) {
    return dlg.findChild<CRosterListCtrl*>(QStringLiteral("1041"));
}
CStripView* Strip(CCaptureDlg& dlg) {
    return dlg.findChild<CStripView*>();
}
CPictureFrame* PhotoArea(CCaptureDlg& dlg) {
    return dlg.findChild<CPictureFrame*>(QStringLiteral("1006"));
}
QComboBox* ClassCombo(CCaptureDlg& dlg) {
    return dlg.findChild<QComboBox*>(QStringLiteral("1002"));
}
QComboBox* CameraCombo(CCaptureDlg& dlg) {
    return dlg.findChild<QComboBox*>(QStringLiteral("1000"));
}
// Object names are control ids in decimal, so id 1 finds the button named "1".
QPushButton* Button(CCaptureDlg& dlg, int id) {
    return dlg.findChild<QPushButton*>(QString::number(id));
}
QLineEdit* Edit(CCaptureDlg& dlg, int id) {
    return dlg.findChild<QLineEdit*>(QString::number(id));
}
QLabel* Status(CCaptureDlg& dlg) {
    return dlg.findChild<QLabel*>(QStringLiteral("status"));
}
QLabel* Totals(CCaptureDlg& dlg) {
    return dlg.findChild<QLabel*>(QStringLiteral("totals"));
}

bool WaitRoster(CCaptureDlg& dlg, int timeoutMs) {
    return QTest::qWaitFor([&] { return dlg.rosterModel().loaded(); }, timeoutMs);
}

bool ChooseClass(CCaptureDlg& dlg, const QString& className) {
    QComboBox* combo = ClassCombo(dlg);
    const int index = combo->findData(className);
    if (index < 0) {
        return false;
    }
    // Setting the index from code does not emit activated, which Qt reserves for a choice by the
    // user, so the signal is emitted by hand.
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
    // Asks the roster view rather than the combo box, so true means the choice arrived there.
    // There is no wait, so the change has to happen within the emit.
    return SelectedClass(dlg) == className;
}

QString SelectedClass(CCaptureDlg& dlg) {
    return Roster(dlg)->SelectedClass();
}

void SelectRow(CCaptureDlg& dlg, int row) {
    List(dlg)->SelectRow(row);
}

void ClickRow(CCaptureDlg& dlg, int row) {
    CRosterListCtrl* list = List(dlg);
    // visualRect is in viewport coordinates, hence the click on the viewport. The row must be
    // scrolled into view.
    const QRect cell = list->visualRect(list->model()->index(row, 1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

int SelectedRow(CCaptureDlg& dlg) {
    return List(dlg)->SelectedRow();
}

QString Cell(CCaptureDlg& dlg, int row, int column) {
    return List(dlg)->CellText(row, column);
}

bool CameraOpen(CCaptureDlg& dlg) {
    // The open state is read from the button's caption, so OpenCamera depends on this exact text
    // too.
    return Button(dlg, 1)->text() == QStringLiteral("关闭");
}

bool OpenCamera(CCaptureDlg& dlg) {
    dlg.OnOpenClose();
    return QTest::qWaitFor([&] { return CameraOpen(dlg); }, 20000);
}

bool TakePhoto(CCaptureDlg& dlg, int timeoutMs) {
    // The spy has to exist before the press, or a signal emitted during it would be missed.
    QSignalSpy finished(&dlg, &CCaptureDlg::photoFinished);
    dlg.OnTakePhoto();
    // A photo refused at the shutter ends before the press returns.
    if (finished.isEmpty() && !finished.wait(timeoutMs)) {
        return false;
    }
    // False therefore means either a photo reported as failed or no report within the time limit.
    return finished.first().first().toBool();
}

// The buffer holds 640 * 480 * 3 = 921600 bytes, and length is only what the frame claims to hold,
// so a test can announce a short one but must not go above that. Nothing is delivered unless a
// photo is wanted.
void DeliverFrame(CCaptureDlg& dlg, int length) {
    std::vector<uchar> frame(640 * 480 * 3, 90);
    CPhotoRequests& requests = dlg.camera().photoRequests();
    std::thread streaming([&] {
        if (requests.Wanted()) {
            requests.Answer(frame.data(), length, 640, 480, 640 * 3);
        }
    });
    // Keeps the frame alive until the answer is done. The caller's event loop stands still here,
    // so events posted to it are handled later.
    streaming.join();
}

// The result of the wait is dropped: after 10 seconds the strip is grabbed as it is.
QImage StripPicture(CCaptureDlg& dlg) {
    CStripView* strip = Strip(dlg);
    const QWidget* flash = strip->findChild<QWidget*>(QStringLiteral("flash"));
    (void)QTest::qWaitFor([&] { return strip->waitingThumbnails() == 0 && !flash->isVisible(); }, 10000);
    QApplication::processEvents();
    return dlg.findChild<QWidget*>(QStringLiteral("1040"))->grab().toImage();
}

void UseTestCamera(const QString& dir) {
    const QString config = QDir(dir).filePath(QStringLiteral("config.ini"));
    platform::WriteProfileString(config, QStringLiteral("camera"), QStringLiteral("source1"),
                                 QStringLiteral("测试图像|videotestsrc is-live=true pattern=ball ! "
                                                "video/x-raw,width=640,height=480,framerate=30/1"));
    platform::WriteProfileString(config, QStringLiteral("pho"), QStringLiteral("width"), QStringLiteral("25"));
    platform::WriteProfileString(config, QStringLiteral("pho"), QStringLiteral("height"), QStringLiteral("35"));
    platform::WriteProfileString(config, QStringLiteral("pho"), QStringLiteral("dpi"), QStringLiteral("300"));
    // The ball pattern shows no face; the checks at the shutter have tests of their own.
    platform::WriteProfileString(config, QStringLiteral("vision"), QStringLiteral("checks"), QStringLiteral("0"));
}

// At 1/30 frames per second the frames are 30 seconds apart, longer than the 20 seconds OpenCamera
// waits. The photo size keys are left as they were.
void UseSlowCamera(const QString& dir) {
    const QString config = QDir(dir).filePath(QStringLiteral("config.ini"));
    // A live source would hold even its first frame back by one frame's latency.
    platform::WriteProfileString(config, QStringLiteral("camera"), QStringLiteral("source1"),
                                 QStringLiteral("测试图像|videotestsrc is-live=false pattern=ball ! "
                                                "video/x-raw,width=640,height=480,framerate=1/30"));
    platform::WriteProfileString(config, QStringLiteral("vision"), QStringLiteral("checks"), QStringLiteral("0"));
}

}  // namespace window
