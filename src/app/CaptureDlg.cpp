#include "app/CaptureDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/AboutInfoDlg.h"
#include "app/ProgressPanel.h"
#include "app/RosterPanel.h"
#include "capture/FrameOverlay.h"
#include "capture/Imaging.h"
#include "capture/PictureFrame.h"
#include "capture/StripPanel.h"
#include "capture/VideoPreview.h"
#include "controls/ImageButton.h"
#include "controls/LinkStatic.h"
#include "controls/RosterListCtrl.h"
#include "db/AdoDatabase.h"
#include "db/InitDlg.h"
#include "db/StudentTable.h"
#include "edit/EditStudentDlg.h"
#include "export/ExportPhotoDlg.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "platform/Resources.h"
#include "platform/Shell.h"
#include "settings/PhotoSettingDlg.h"
#include "sheet/ExportInfoDlg.h"
#include "sheet/ExportTemplateDlg.h"
#include "sheet/ImportDlg.h"
#include "vision/FrameAnalyzer.h"
#include "vision/PhotoChecker.h"
#include "web/ProgressPageDlg.h"

#ifndef QUORVEL_HOME_PAGE_URL
#define QUORVEL_HOME_PAGE_URL "https://quorvel.example.org/"
#endif
#ifndef QUORVEL_HELP_PAGE_URL
#define QUORVEL_HELP_PAGE_URL "https://quorvel.example.org/pho"
#endif

CCaptureDlg::CCaptureDlg(CAdoDatabase& db, QWidget* parent)
    : platform::TemplateDialog(parent, 102, QStringLiteral("QuorvelV2.0"), 9, 519, 363), db_(db) {
    setWindowIcon(platform::LoadIcon(128));
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    buildLayout();
    settingsDlg_ = std::make_unique<CPhotoSettingDlg>(this);
    OnInitDialog();
}

CCaptureDlg::~CCaptureDlg() {
    // The stream must stop before the window it draws into and listens for goes away,
    // and before the analyzer it feeds.
    captureVideo_.StopCapture();
    captureVideo_.SetFrameTap(nullptr);
}

int CCaptureDlg::DoModal() {
    return exec();
}

bool CCaptureDlg::OnInitDialog() {
    shootButton_->LoadIconImage(146);
    findButton_->LoadIconImage(149);
    openButton_->LoadIconImage(148);
    settingsButton_->LoadIconImage(150);
    platform::SetStartDir(QDir::currentPath());

    studentList_->SetExtendedStyle(0x61);
    studentList_->DefineColumns(QStringLiteral("序号,60;姓名,60;图片命名,160;采集状态,80"));
    studentList_->LoadColumnWidths();

    geometry_ = LoadPhotoGeometry(platform::configPath());
    if (const CaptureStatus camera = captureVideo_.initStatus(); !camera.message.isEmpty()) {
        platform::ShowMessage(this, camera.message);
    }
    QStringList devices;
    captureVideo_.EnumDevices(&devices);
    cameraCombo_->addItems(devices);
    cameraCombo_->setCurrentIndex(devices.isEmpty() ? -1 : 0);
    ApplyPhotoSettings();

    const QColor blue(0, 0, 255);
    const QColor red(255, 0, 0);
    const QColor olive(125, 125, 0);
    creditLink_->SetLink(QStringLiteral(QUORVEL_HOME_PAGE_URL), blue, red, olive, true);
    helpLink_->SetLink(QStringLiteral(QUORVEL_HELP_PAGE_URL), blue, red, olive, true);

    connect(openButton_, &QPushButton::clicked, this, &CCaptureDlg::OnOpenClose);
    connect(settingsButton_, &QPushButton::clicked, this, &CCaptureDlg::OnSettings);
    connect(findButton_, &QPushButton::clicked, roster_, &CRosterPanel::OnFind);
    connect(classCombo_, &QComboBox::activated, roster_, &CRosterPanel::OnClassChanged);
    connect(studentList_, &CRosterListCtrl::rowClicked, roster_, &CRosterPanel::OnListClick);
    connect(studentList_, &CRosterListCtrl::keyDown, roster_, &CRosterPanel::OnKeyDown);
    connect(studentList_, &CRosterListCtrl::itemChanged, roster_, &CRosterPanel::OnItemChanged);
    connect(&captureVideo_, &CCaptureVideo::captureOpened, this, &CCaptureDlg::onCameraOpened);
    connect(&captureVideo_, &CCaptureVideo::captureFailed, this, &CCaptureDlg::onCaptureError);
    connectSpeedControls();

    setupVision();

    // The video area, the strip and the photo leave the mouse to the window.
    clientArea()->setMouseTracking(true);
    clientArea()->installEventFilter(this);

    if (!QueryWholeTable()) {
        recordCount_ = 0;
    }
    if (recordCount_ > 0) {
        // One walk of the table gives the count, the class list and the class counts; the
        // strip of the first class is built once, by the class change.
        progress_->Reload(roster_->LoadClassList(currentRs_));
        roster_->OnClassChanged();
        progress_->UpdateTotals();
    }
    // On a shared roster the other stations' photos are heard as they are stored.
    QString listenError;
    listener_ = db_.Listen(&listenError);
    if (listener_) {
        connect(listener_.get(), &CChangeListener::photoStored, this, [this](qint64 id, const QString& station) {
            // This station's own photos are on screen already.
            if (station != db_.StationName()) {
                OnRemotePhoto(id);
            }
        });
        // A lost server is listened to again once it answers; what was stored meanwhile
        // is read with the class.
        auto* relisten = new QTimer(this);
        relisten->setInterval(3000);
        connect(listener_.get(), &CChangeListener::connectionLost, relisten, qOverload<>(&QTimer::start));
        connect(relisten, &QTimer::timeout, this, [this, relisten] {
            if (listener_->Reconnect()) {
                relisten->stop();
                roster_->OnClassChanged();
            }
        });
    } else if (db_.IsShared()) {
        qWarning("%s", qUtf8Printable(listenError));
    }
    // Photos a previous run kept while its server was away are sent now.
    if (db_.IsShared() && QFile::exists(COutbox::DefaultPath())) {
        QString outboxError;
        if (OpenOutbox(&outboxError) && outbox_->Count() > 0) {
            outboxTimer_->start();
            QTimer::singleShot(0, this, &CCaptureDlg::SendOutbox);
        }
    }
    return false;
}

void CCaptureDlg::OnRemotePhoto(qint64 recordId) {
    const int row = roster_->RowOfRecordId(recordId);
    if (row >= 0) {
        studentList_->SetCellText(row, 3, student::kPhotographed);
    }
    const QString className = roster_->SelectedClass();
    bool inClass = false;
    try {
        inClass = currentRs_ && currentRs_->IsOpen() && currentRs_->MoveToRecordId(recordId);
    } catch (const CDbError&) {
        inClass = false;
    }
    if (inClass) {
        strip_->RebuildStrip(className, recordId);
    }
}

void CCaptureDlg::ApplyPhotoSettings() {
    geometry_ = LoadPhotoGeometry(platform::configPath());
    smoother_.Reset();
    photoCanvas_ = imaging::NewCanvas(geometry_.photoWidthPx, geometry_.photoHeightPx);
    const QSize client = previewFrame_->size();
    overlayStatic_->resize(client);
    crop_.Centre(client, geometry_.frameWidth, geometry_.frameHeight);
    strip_->SetFrameSize(geometry_.frameWidth, geometry_.frameHeight);
    if (cameraOpen_) {
        // The frame moved: show it where it is now rather than where it was.
        captureVideo_.DrawFrame(previewFrame_, crop_.cropRect());
    }
    if (keys_ != nullptr) {
        ApplyShutterSettings(false);
    }
}

void CCaptureDlg::OnSettings() {
    // The sizes the selected camera offers, largest first, each shown with its best mode.
    std::vector<CameraMode> modes = captureVideo_.ListModes(cameraCombo_->currentIndex());
    std::stable_sort(modes.begin(), modes.end(), [](const CameraMode& a, const CameraMode& b) {
        return static_cast<qint64>(a.width) * a.height > static_cast<qint64>(b.width) * b.height;
    });
    QList<CPhotoSettingDlg::Resolution> resolutions;
    for (const CameraMode& mode : modes) {
        const QString value = QStringLiteral("%1x%2").arg(mode.width).arg(mode.height);
        const bool listed = std::any_of(resolutions.begin(), resolutions.end(),
                                        [&](const CPhotoSettingDlg::Resolution& r) { return r.value == value; });
        if (!listed) {
            resolutions.append({value, mode.label()});
        }
    }
    settingsDlg_->SetCameraResolutions(resolutions);
    if (settingsDlg_->DoModal() == QDialog::Accepted) {
        ApplyPhotoSettings();
    }
}

// Opening returns at once: the button shows that the camera is opening and stays
// disabled until the first frame opens it or the failure closes it again.
void CCaptureDlg::OnOpenClose() {
    if (cameraOpen_) {
        closeCamera();
        return;
    }
    if (captureVideo_.IsOpening()) {
        return;
    }
    const QRect r = crop_.cropRect();
    captureVideo_.SetFrameRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
    const CaptureStatus status = captureVideo_.StartCapture(cameraCombo_->currentIndex(), previewFrame_);
    if (status.result == CCaptureVideo::Opening) {
        setOpenButton(QStringLiteral("打开中…"), false);
        cameraCombo_->setEnabled(false);
    } else {
        closeCamera();
    }
    if (!status.message.isEmpty()) {
        platform::ShowMessage(this, status.message);
    }
}

void CCaptureDlg::onCameraOpened() {
    cameraOpen_ = true;
    setOpenButton(QStringLiteral("关闭"), true);
}

void CCaptureDlg::setOpenButton(const QString& text, bool enabled) {
    openButton_->setText(text);
    openButton_->setAccessibleName(text);
    openButton_->setEnabled(enabled);
}

void CCaptureDlg::closeCamera() {
    captureVideo_.StopCapture();
    // No frame can answer a waiting photo request any more: free the shutter now.
    CancelPhotoRequest();
    previewFrame_->ClearVideo();
    setOpenButton(QStringLiteral("打开"), true);
    cameraCombo_->setEnabled(true);
    cameraOpen_ = false;
    // Nothing to judge without a picture; results of the last analysis still on their
    // way are ignored (onAnalysis needs an open camera).
    ShowChecks({});
    smoother_.Reset();
}

// The camera failed while opening (nothing came, the source broke) or while open (camera
// unplugged): it is closed already; the window follows and says why.
void CCaptureDlg::onCaptureError(const CaptureStatus& status) {
    closeCamera();
    platform::ShowMessage(this, status.message);
}

void CCaptureDlg::OnHelpManual() {
    platform::OpenDocument(QStringLiteral("help.mht"));
}

void CCaptureDlg::OnProgressPage() {
    if (!progressPage_) {
        // Until the window keeps a roster model, the page follows the station through a
        // model of its own.
        progressPage_ = web::ProgressPageDlg::WithOwnRoster(db_, QDir::currentPath(), this);
    }
    progressPage_->show();
    progressPage_->raise();
    progressPage_->activateWindow();
}

void CCaptureDlg::OnAbout() {
    CAboutInfoDlg about(this);
    about.exec();
}

bool CCaptureDlg::QueryWholeTable() {
    const student::Statement all = student::SelectOrderedByClass();
    currentRs_ = db_.OpenQuery(all);
    try {
        recordCount_ = currentRs_->RecordCount();
        return true;
    } catch (const CDbError&) {
        // The table cannot be read at all (the file went away or broke): say so and keep
        // what the window shows.
        platform::ShowMessage(this, QStringLiteral("读入数据失败！"));
        return false;
    }
}

void CCaptureDlg::ReloadAfterChanges() {
    if (!QueryWholeTable()) {
        return;
    }
    if (recordCount_ != 0) {
        progress_->Reload(roster_->LoadClassList(currentRs_));
        const QString cls = roster_->SelectedClass();
        strip_->RebuildStrip(cls);
        roster_->LoadStudentList(&cls);
    }
}

bool CCaptureDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == clientArea()) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::LeftButton) {
                onMousePress(e->position().toPoint());
            }
        } else if (event->type() == QEvent::MouseMove) {
            auto* e = static_cast<QMouseEvent*>(event);
            onMouseMove(e->position().toPoint(), (e->buttons() & Qt::LeftButton) != 0);
        } else if (event->type() == QEvent::Wheel) {
            auto* e = static_cast<QWheelEvent*>(event);
            if (previewFrame_->geometry().contains(e->position().toPoint())) {
                onWheel(e->position().toPoint(), e->angleDelta().y());
                return true;
            }
        }
    }
    return platform::TemplateDialog::eventFilter(watched, event);
}

void CCaptureDlg::onMousePress(const QPoint& p) {
    crop_.Press(p);
    const int index = strip_->OnClick(p - stripFrame_->pos());
    if (index >= 0) {
        roster_->SelectListRow(roster_->RowOfRecordIndex(index));
    }
}

void CCaptureDlg::onMouseMove(const QPoint& p, bool leftHeld) {
    if (recordCount_ == 0) {
        return;
    }
    strip_->OnPointerMove(p - stripFrame_->pos());
    const QPoint q = p - previewFrame_->pos();
    if (crop_.Move(p, q, leftHeld, cameraOpen_)) {
        frameHeld_ = true;
        captureVideo_.DrawFrame(previewFrame_, crop_.cropRect());
    }
    clientArea()->setCursor(crop_.WantsMoveCursor(q, cameraOpen_) ? Qt::SizeAllCursor : Qt::ArrowCursor);
}

void CCaptureDlg::OnInitDatabase() {
    CInitDlg dlg(db_, this);
    if (dlg.DoModal() == QDialog::Rejected) {
        return;
    }
    // The list shows whatever the table still holds; the class selector and the strip
    // keep what they showed.
    roster_->LoadStudentList(nullptr);
    nameEdit_->clear();
    pictureEdit_->clear();
    // The students are gone: so are their counts and the photo kept for undo.
    undo_.Clear();
    progress_->Reload();
}

void CCaptureDlg::OnEditStudents() {
    {
        CEditStudentDlg dlg(db_, this);
        dlg.DoModal();
    }
    ReloadAfterChanges();
}

void CCaptureDlg::OnExportPhotos() {
    CExportPhotoDlg dlg(db_, this);
    dlg.DoModal();
}

void CCaptureDlg::OnImportStudents() {
    {
        CImportDlg dlg(db_, this);
        dlg.DoModal();
    }
    // Whatever the import stored (all rows, or those before a failure) is shown.
    ReloadAfterChanges();
}

void CCaptureDlg::OnExportTemplate() {
    CExportTemplateDlg dlg(db_, this);
    dlg.DoModal();
}

void CCaptureDlg::OnExportStudents() {
    CExportInfoDlg dlg(db_, this);
    dlg.DoModal();
}
