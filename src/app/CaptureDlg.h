#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <memory>
#include <mutex>
#include <optional>

#include "app/PhotoUndo.h"
#include "capture/CaptureVideo.h"
#include "capture/CropFrame.h"
#include "capture/FrameListener.h"
#include "capture/PhotoPipeline.h"
#include "db/ChangeListener.h"
#include "db/Outbox.h"
#include "db/Recordset.h"
#include "platform/TemplateDialog.h"
#include "settings/PhotoGeometry.h"
#include "vision/FaceDetector.h"
#include "vision/Framing.h"
#include "vision/QualityChecks.h"
#include "vision/VisionSettings.h"

namespace vision {
class CFrameAnalyzer;
class CPhotoChecker;
struct FrameScanResult;
}  // namespace vision

class CAdoDatabase;
class CImageButton;
class CLinkStatic;
class CPhotoSettingDlg;
class CPictureFrame;
class CRosterListCtrl;
class CRosterPanel;
class CStripPanel;
class CVideoPreview;
class CCameraCodes;
class CProgressPanel;
class CShutterKeys;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QScrollBar;
class QTimer;

// The main window (template 102): the live camera with the crop frame on the left,
// the thumbnail strip below it, the current student's photo, the current record and
// the roster on the right, and the menu that opens every other dialog. It owns the
// controls and conducts: the roster panel, the strip, the crop frame and the photo
// pipeline do the work.
class CCaptureDlg : public platform::TemplateDialog, public CFrameListener {
    Q_OBJECT
  public:
    explicit CCaptureDlg(CAdoDatabase& db, QWidget* parent = nullptr);
    ~CCaptureDlg() override;

    int DoModal();

    // Re-reads the photo settings and rebuilds what depends on them: the canvas, the
    // crop frame (centred again) and the photo area's proportion.
    void ApplyPhotoSettings();

    // Commands of the window, also driven by tests.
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
    // Re-reads the whole table after a dialog changed it (import, edit).
    void ReloadAfterChanges();

    // Called on the streaming thread with the requested frame.
    void OnFrame(double sampleTime, const uchar* buffer, int length) override;

    // A photo request that no frame has taken yet is dropped and the shutter works
    // again; message (if any) tells the operator. The request's watch calls it within a
    // tenth of a second once the camera has closed or failed, and when no frame came in
    // time; closing the camera may call it at once.
    void CancelPhotoRequest(const QString& message = QString());
    // From the shutter until the photo is stored or refused (or the request dropped).
    bool photoPending() const { return grabPending_; }

    // Automatic framing ("自动取景", the F key): the crop frame follows the face until the
    // operator drags or resizes it, which holds it until the next student is selected or
    // the box is ticked again.
    void SetAutoFrame(bool on);
    bool autoFrame() const { return autoFrame_; }
    bool frameHeldByOperator() const { return frameHeld_; }
    // Why framing and checks are off (no detector files); empty when they work.
    const QString& visionMessage() const { return visionMessage_; }
    // The latest live checks, as the indicators show them.
    const vision::QualityReport& liveReport() const { return liveReport_; }
    // The checks of the last photo stored.
    const vision::QualityReport& lastPhotoReport() const { return lastPhotoReport_; }
    // Shows a report in the indicators as if an analysis had given it (screenshots).
    void ShowChecks(const vision::QualityReport& report);
    QLabel* checkIndicator(vision::CheckKey key) const { return indicators_[static_cast<size_t>(key)]; }
    QCheckBox* autoFrameBox() const { return autoFrameBox_; }
    // Analyses the live picture has had so far.
    quint64 analysedFrames() const;

    // State for tests and screenshots.
    bool cameraOpen() const { return cameraOpen_; }
    const CCropFrame& cropFrame() const { return crop_; }
    const PhotoGeometry& geometry() const { return geometry_; }
    const QImage& photoCanvas() const { return photoCanvas_; }
    int recordCount() const { return recordCount_; }
    RecordsetPtr currentRs() const { return currentRs_; }
    CCaptureVideo& captureVideo() { return captureVideo_; }
    CRosterPanel& roster() { return *roster_; }
    CStripPanel& stripPanel() { return *strip_; }
    CRosterListCtrl* studentList() const { return studentList_; }
    CShutterKeys& shutterKeys() { return *keys_; }
    CProgressPanel& progress() { return *progress_; }
    const PhotoUndo& photoUndo() const { return undo_; }
    CVideoPreview* previewFrame() const { return previewFrame_; }
    QComboBox* classCombo() const { return classCombo_; }
    QComboBox* cameraCombo() const { return cameraCombo_; }

    // Operator speed: a scanned code selects its student; Ctrl+Z puts back the photo and
    // status the last stored photo replaced.
    void OnScanned(const QString& code);
    void OnUndoPhoto();

  Q_SIGNALS:
    // A photo request ended: its photo stored (true), refused, or the request dropped
    // because no frame came (false); for tests and benchmarks.
    void photoFinished(bool stored);
    // The checks of a stored photo are recorded (and any notice shown); after
    // photoFinished, since they run on a worker unless the operator is asked first.
    void photoChecked(qint64 recordId);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildLayout();
    void buildMenu(QMenuBar* menuBar);
    bool OnInitDialog();
    // The whole table, in class order, into currentRs and its count into recordCount;
    // false when it cannot be read. The class list is read from the same records.
    bool QueryWholeTable();
    void FinishPhoto(const QImage& canvas, const photo::GrabRequest& request, const QImage& viewGrey = QImage());
    // Shows the student's stored photo where the class is on screen: the pictures of the
    // photo just stored, drawn from memory (its strip cell, decoded at the cell's size,
    // and the photo area), or, without them, the photo as the database holds it.
    void ShowStoredPhoto(const photo::PhotoTarget& target, const QImage& cellPicture = QImage(),
                         const QImage& areaPicture = QImage());
    void AdvanceAfterPhoto(int photographedRow, bool stripShowsClass);
    // Before a photo replaces a stored one: keeps what the record holds for undo and,
    // when retakes ask, lets the operator choose. False when the stored photo stays.
    bool PrepareStore(const photo::PhotoTarget& target, const QImage& canvas,
                      std::optional<student::StoredPhoto>* before);
    QString StudentNameOf(const photo::PhotoTarget& target) const;
    void buildSpeedControls();
    void connectSpeedControls();
    void ApplyShutterSettings(bool tellProblems);
    // A station sharing the roster stored a photo: the list and the strip show it where
    // they show the student.
    void OnRemotePhoto(qint64 recordId);
    // A photo the server could not take (it went away) waits in the station's outbox,
    // which is sent again every few seconds until it is empty.
    bool OpenOutbox(QString* error);
    void KeepInOutbox(const photo::PhotoTarget& target, qint64 revision, const QByteArray& jpeg);
    void SendOutbox();
    void WatchPhotoRequest();
    void DisableShutter();
    void ReleaseShutter();
    void onMousePress(const QPoint& p);
    void onMouseMove(const QPoint& p, bool leftHeld);
    void onCameraOpened();
    void onCaptureError(const CaptureStatus& status);
    void setOpenButton(const QString& text, bool enabled);
    void closeCamera();
    void setupVision();
    // Turns framing and the checks off and tells the operator why.
    void visionUnavailable(const QString& message);
    void onAnalysis(const vision::FrameScanResult& result);
    void onWheel(const QPoint& p, int delta);
    void onSelectionMaybeChanged();
    void redrawFrame();
    // With [vision] confirm=1 the checks run before storing: false when the operator
    // chose not to store the photo.
    bool CheckBeforeStoring(const QImage& canvas, const QImage& viewGrey, vision::QualityReport* report);
    // Records a stored photo's checks and tells the operator what failed.
    void PhotoChecked(qint64 recordId, const vision::QualityReport& report, bool notify);

    CAdoDatabase& db_;
    std::unique_ptr<CPhotoSettingDlg> settingsDlg_;
    RecordsetPtr currentRs_;
    std::unique_ptr<CChangeListener> listener_;
    std::unique_ptr<COutbox> outbox_;
    QTimer* outboxTimer_ = nullptr;
    bool sendingOutbox_ = false;
    CCaptureVideo captureVideo_;
    CCropFrame crop_;
    PhotoGeometry geometry_;
    QImage photoCanvas_;
    // The record of the last stored photo (data/jpg.~tmp), written off the GUI thread;
    // made with the first photo.
    std::unique_ptr<photo::CLastPhotoFile> lastPhotoFile_;
    int recordCount_ = 0;
    bool cameraOpen_ = false;

    // The request the next frame answers: set by the shutter on the GUI thread, taken
    // (and so emptied) by the one frame that answers it on the streaming thread.
    std::mutex grabMutex_;
    std::optional<photo::GrabRequest> armedGrab_;
    // GUI thread: a request is on its way, from the shutter until its photo is stored or
    // refused; the shutter ignores presses meanwhile, and shows itself disabled once the
    // wait is longer than a frame or two. The watch drops a request that no frame takes
    // (camera closed, failed or stalled).
    bool grabPending_ = false;
    QElapsedTimer grabSince_;
    QTimer* grabWatch_ = nullptr;
    // Disabling the shutter hands the keyboard focus on; it comes back when the shutter
    // works again, unless the operator has moved it meanwhile.
    bool shutterDisabled_ = false;
    bool shutterHadFocus_ = false;
    QPointer<QWidget> focusAfterDisable_;

    vision::VisionSettings vision_;
    std::shared_ptr<vision::CFrameAnalyzer> analyzer_;
    // Checks the stored photos on a worker of its own; null when the checks are off.
    std::unique_ptr<vision::CPhotoChecker> photoChecker_;
    // Set before the camera can stream, read by the streaming thread.
    bool checksOn_ = false;
    vision::FrameSmoother smoother_;
    vision::QualityReport liveReport_;
    vision::QualityReport lastPhotoReport_;
    QString visionMessage_;
    bool autoFrame_ = false;
    bool frameHeld_ = false;
    qint64 framedRecord_ = -1;
    QCheckBox* autoFrameBox_ = nullptr;
    std::array<QLabel*, vision::kCheckCount> indicators_{};

    QComboBox* classCombo_ = nullptr;
    QComboBox* cameraCombo_ = nullptr;
    CLinkStatic* creditLink_ = nullptr;
    CLinkStatic* helpLink_ = nullptr;
    CImageButton* findButton_ = nullptr;
    CImageButton* openButton_ = nullptr;
    CImageButton* settingsButton_ = nullptr;
    CImageButton* shootButton_ = nullptr;
    CPictureFrame* photoFrame_ = nullptr;
    CRosterListCtrl* studentList_ = nullptr;
    CPictureFrame* stripFrame_ = nullptr;
    QScrollBar* stripScroll_ = nullptr;
    QWidget* overlayStatic_ = nullptr;
    CVideoPreview* previewFrame_ = nullptr;
    QLineEdit* nameEdit_ = nullptr;
    QLineEdit* pictureEdit_ = nullptr;
    QLineEdit* searchEdit_ = nullptr;

    CStripPanel* strip_ = nullptr;
    CRosterPanel* roster_ = nullptr;

    // Operator speed: shutter key, scanner, progress and undo.
    QCheckBox* missingOnly_ = nullptr;
    QLabel* statusLine_ = nullptr;
    QLabel* totalsLine_ = nullptr;
    CShutterKeys* keys_ = nullptr;
    CProgressPanel* progress_ = nullptr;
    // 【系统操作】→“进度网页”, kept (and its page running) while the window lives.
    QPointer<QDialog> progressPage_;
    CCameraCodes* cameraCodes_ = nullptr;
    PhotoUndo undo_;
    bool offerNextClass_ = false;
    qint64 countdownRecord_ = 0;  // the student selected when the countdown began
};
