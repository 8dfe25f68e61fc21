#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>

#include "capture/CaptureVideo.h"
#include "platform/DialogUnits.h"
#include "settings/PhotoGeometry.h"

class CAdoDatabase;
class CAutoShutter;
class CCameraCodes;
class CCameraView;
class CFramingControl;
class CLinkStatic;
class CPhotoArea;
class CPhotoFlow;
class CPhotoSettingDlg;
class CRosterView;
class CShutterKeys;
class CStatusLine;
class CStripView;
class CWindowQuestions;
class QMenuBar;
class QSplitter;

namespace roster {
class PhotoService;
class RosterModel;
}  // namespace roster

// The main window: a conductor of views. The camera view (the live picture with the crop
// frame and the check indicators, the camera buttons), the strip view, the photo area,
// the roster view (the current record and the data selection) and the status line each
// own their part; they all follow the roster model, which the photo service and the
// reloads after the dialogs change. The photo flow says in one place what a photo does
// from the shutter to the next student. The window's menu opens every other dialog.
//
// The window can be resized and maximised: the picture grows keeping the camera's
// proportion, the list shows more rows and the strip more cells. Its size and the
// splitter's position are kept in the station's config.ini.
class CCaptureDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CCaptureDlg(CAdoDatabase& db, QWidget* parent = nullptr);
    ~CCaptureDlg() override;

    int DoModal();

    // Re-reads the photo settings and rebuilds what depends on them: the crop frame
    // (centred again) and the photo area's proportion.
    void ApplyPhotoSettings();

    // The window's commands (its buttons, keys and menu).
    void OnOpenClose();
    void OnTakePhoto();
    void OnSettings();
    void OnHelpManual();
    void OnAbout();
    void OnInitDatabase();
    void OnImportStudents();
    void OnExportTemplate();
    void OnExportStudents();
    void OnEditStudents();
    void OnExportPhotos();
    void OnProgressPage();
    void OnUndoPhoto();
    // A scanned code (keyboard scanner or camera) selects its student.
    void OnScanned(const QString& code);

    // The engines under the window, for tools that drive it (benchmarks, tests): the
    // camera and the roster every view shows.
    CCaptureVideo& camera() { return camera_; }
    roster::RosterModel& rosterModel() const { return *roster_; }

  Q_SIGNALS:
    // A photo ended: stored (true), or refused, kept out or not taken (false).
    void photoFinished(bool stored);
    // The checks of a stored photo are written to the database.
    void photoChecked(qint64 recordId);

  protected:
    void done(int result) override;

  private:
    void buildMenu(QMenuBar* menuBar);
    QWidget* buildLeft();
    QWidget* buildRight();
    void connectViews();
    void applyShutterSettings(bool tellProblems);
    void onCameraOpened();
    void onCaptureError(const CaptureStatus& status);
    void setOpenButton(const QString& text, bool enabled);
    void closeCamera();
    void restoreWindow();
    void saveWindow();
    void reportNullClasses();
    // Ready to shoot: the first student of the class on screen without a photo is
    // selected (unless keepSelected and one is) and the list takes the keyboard, where the
    // shutter key is the shutter.
    void readyToShoot(bool keepSelected);
    // The retake key: back to the student photographed last.
    void onRetakeKey();

    CAdoDatabase& db_;
    platform::BaseUnits units_;
    CCaptureVideo camera_;
    PhotoGeometry geometry_;
    std::unique_ptr<roster::RosterModel> roster_;
    std::unique_ptr<CWindowQuestions> questions_;
    std::unique_ptr<roster::PhotoService> service_;
    std::unique_ptr<CPhotoSettingDlg> settingsDlg_;

    QMenuBar* menuBar_ = nullptr;
    QSplitter* splitter_ = nullptr;
    CCameraView* cameraView_ = nullptr;
    CStripView* strip_ = nullptr;
    CPhotoArea* photoArea_ = nullptr;
    CRosterView* rosterView_ = nullptr;
    CStatusLine* status_ = nullptr;
    CLinkStatic* creditLink_ = nullptr;
    CLinkStatic* helpLink_ = nullptr;

    CFramingControl* framing_ = nullptr;
    CPhotoFlow* flow_ = nullptr;
    CShutterKeys* keys_ = nullptr;
    CAutoShutter* autoShutter_ = nullptr;
    CCameraCodes* cameraCodes_ = nullptr;
    bool cameraOpen_ = false;
    bool nullClassesTold_ = false;
    // 【系统操作】→“进度网页”, kept (and its page running) until the window closes.
    QPointer<QDialog> progressPage_;
    // The student selected when the countdown began.
    qint64 countdownRecord_ = 0;
};
