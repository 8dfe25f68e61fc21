#pragma once

#include <QImage>
#include <QString>

class CCameraView;
class CCaptureDlg;
class CPictureFrame;
class CRosterListCtrl;
class CRosterView;
class CStripView;
class CVideoPreview;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Drives the main window as the operator does, through its views (found by their
// control ids and classes), for the tests and the benchmarks of the window.
namespace window {

CCameraView* Camera(CCaptureDlg& dlg);
CVideoPreview* Preview(CCaptureDlg& dlg);
CRosterView* Roster(CCaptureDlg& dlg);
CRosterListCtrl* List(CCaptureDlg& dlg);
CStripView* Strip(CCaptureDlg& dlg);
CPictureFrame* PhotoArea(CCaptureDlg& dlg);
QComboBox* ClassCombo(CCaptureDlg& dlg);
QComboBox* CameraCombo(CCaptureDlg& dlg);
QPushButton* Button(CCaptureDlg& dlg, int id);
QLineEdit* Edit(CCaptureDlg& dlg, int id);
QLabel* Status(CCaptureDlg& dlg);
QLabel* Totals(CCaptureDlg& dlg);

// Waits until the window shows the roster it read (false when it did not in time).
bool WaitRoster(CCaptureDlg& dlg, int timeoutMs = 10000);
// Chooses a class the way the operator does (the selector's entry).
bool ChooseClass(CCaptureDlg& dlg, const QString& className);
QString SelectedClass(CCaptureDlg& dlg);
// Selects a row of the list and waits until the strip and photo area follow.
void SelectRow(CCaptureDlg& dlg, int row);
// Clicks a row of the list: the strip and the photo area show that student.
void ClickRow(CCaptureDlg& dlg, int row);
int SelectedRow(CCaptureDlg& dlg);
QString Cell(CCaptureDlg& dlg, int row, int column);
// Opens the camera with the open button's command and waits for its first frame.
bool OpenCamera(CCaptureDlg& dlg);
bool CameraOpen(CCaptureDlg& dlg);
// Presses the shutter and waits for the photo's end; true when it was stored.
bool TakePhoto(CCaptureDlg& dlg, int timeoutMs = 8000);
// Hands one frame of one grey to the camera's waiting photo request, from a thread of
// its own as the streaming thread does (length: the bytes handed over).
void DeliverFrame(CCaptureDlg& dlg, int length = 640 * 480 * 3);
// The strip control as painted, once every thumbnail has come.
QImage StripPicture(CCaptureDlg& dlg);

// In the station folder dir: a live test camera (the ball pattern) as source1,
// 25 x 35 mm at 300 dpi, and no checks.
void UseTestCamera(const QString& dir);
// A camera that sends its first frame when it opens and the next one only after half a
// minute: between the shutter and the frame the caller itself acts as the camera.
void UseSlowCamera(const QString& dir);

}  // namespace window
