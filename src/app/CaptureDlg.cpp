/*
 * Builds the main capture window, joins its parts and turns their signals into actions on the
 * roster, the camera and the photo area. The roster model and the photo service are shared: the
 * views read them, and the model's changed signal brings loads, imports and photos from other
 * stations back here. A shot from the button or the auto shutter goes to CShutterKeys, whose shoot
 * signal starts CPhotoFlow. cameraOpen_ decides whether shots are accepted, and it follows the
 * camera's own signals rather than the click on the open button. The constructor's order matters:
 * views first, then the controllers that refer to them, then the connections, then the settings.
 */
#include "app/CaptureDlg.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>

#include "app/AboutInfoDlg.h"
#include "app/AutoShutter.h"
#include "app/CameraCodes.h"
#include "app/CameraView.h"
#include "app/FramingControl.h"
#include "app/PhotoArea.h"
#include "app/PhotoFlow.h"
#include "app/RosterView.h"
#include "app/ShutterKeys.h"
#include "app/StatusLine.h"
#include "app/StripView.h"
#include "app/WindowQuestions.h"
#include "capture/VideoPreview.h"
#include "controls/ImageButton.h"
#include "controls/LinkStatic.h"
#include "controls/RosterListCtrl.h"
#include "db/InitDlg.h"
#include "edit/EditStudentDlg.h"
#include "export/ExportPhotoDlg.h"
#include "help/HelpDlg.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "platform/Resources.h"
#include "platform/Shell.h"
#include "roster/PhotoService.h"
#include "roster/RosterModel.h"
#include "settings/PhotoSettingDlg.h"
#include "sheet/ExportInfoDlg.h"
#include "sheet/ExportTemplateDlg.h"
#include "sheet/ImportDlg.h"
#include "vision/QualityChecks.h"
#include "web/ProgressPageDlg.h"

#ifndef QUORVEL_HOME_PAGE_URL
// A build may define its own page. The value has to be a plain string literal, because
// QStringLiteral is applied to it below.
#define QUORVEL_HOME_PAGE_URL "https://quorvel.example.org/"
#endif
#ifndef QUORVEL_HELP_PAGE_URL
#define QUORVEL_HELP_PAGE_URL "https://quorvel.example.org/pho"
#endif

namespace {

// restoreWindow and saveWindow must use the same section, or a saved layout would not be found at
// the next start.
const QString kWindowSection = QStringLiteral("window");

// Whether the change brings the row of that student. A whole roster the model took over
// comes without its rows: the model has them.
bool brings(const roster::Change& change, const roster::RosterModel& model, qint64 recordId) {
    // A roster change that does carry rows is searched row by row like any other change; only an
    // empty one is answered by the model.
    if (change.kind == roster::Change::Kind::Roster && change.rows.empty()) {
        return model.Find(recordId) != nullptr;
    }
    // With no rows the answer is false, so a change of another kind without rows never refreshes
    // the photo on screen.
    return std::any_of(change.rows.begin(), change.rows.end(),
                       [recordId](const roster::Student& s) { return s.recordId == recordId; });
}

}  // namespace

// The service is given references to the database, the model and the questions object, so all
// three must outlive it. connectViews runs before the settings are applied and the service is
// started, so whatever these report already has a receiver.
CCaptureDlg::CCaptureDlg(CAdoDatabase& db, QWidget* parent)
    : QDialog(parent)
    , db_(db)
    , roster_(std::make_unique<roster::RosterModel>())
    , questions_(std::make_unique<CWindowQuestions>(this)) {
    // The roster is read on the reader's connection while the window is built and shown,
    // from the first thing the window does: the read takes longer than the building. The
    // views fill in when it comes (from the event loop, once they all exist).
    service_ = std::make_unique<roster::PhotoService>(db_, *roster_, *questions_);
    // Given to the model before the first read is asked for, so it is in place when the rows
    // arrive.
    roster_->SetCheckNote(vision::FailedChecksNote);
    service_->Reload();
    setObjectName(QStringLiteral("102"));
    setWindowTitle(QStringLiteral("QuorvelV2.0"));
    setWindowIcon(platform::LoadIcon(128));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setFont(platform::DialogFont(9));
    // Measured from the font set just above. Every FromDialogUnits size in this window derives
    // from units_, so a font change has to come before this line.
    units_ = platform::MeasureBaseUnits(font());

    menuBar_ = new QMenuBar;
    menuBar_->setObjectName(QStringLiteral("160"));
    buildMenu(menuBar_);
    splitter_ = new QSplitter(Qt::Horizontal);
    splitter_->setChildrenCollapsible(false);
    // buildLeft and buildRight also set the view pointers that the rest of the constructor
    // dereferences, so both must run before the controllers are made.
    splitter_->addWidget(buildLeft());
    splitter_->addWidget(buildRight());
    // Extra width goes to the camera side; the roster side keeps its width when the window grows.
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    splitter_->setHandleWidth(platform::FromDialogUnits(units_, 17, 0).width());
    status_ = new CStatusLine(*roster_);
    status_->setFixedHeight(platform::FromDialogUnits(units_, 0, 10).height());
    helpLink_ = new CLinkStatic(QStringLiteral(" 在线帮助 "));
    helpLink_->setObjectName(QStringLiteral("1048"));
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(platform::FromDialogUnits(units_, 4, 0).width(), 0, 0, 0);
    bottom->addWidget(status_, 1);
    bottom->addSpacing(platform::FromDialogUnits(units_, 7, 0).width());
    bottom->addWidget(helpLink_);
    bottom->addSpacing(platform::FromDialogUnits(units_, 33, 0).width());
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar_);
    const QSize margin = platform::FromDialogUnits(units_, 16, 7);
    layout->setContentsMargins(margin.width(), margin.height(), margin.width(),
                               platform::FromDialogUnits(units_, 0, 17).height());
    layout->setSpacing(platform::FromDialogUnits(units_, 0, 5).height());
    layout->addWidget(splitter_, 1);
    layout->addLayout(bottom);

    // The layout's default button: disabled and hidden, so Enter neither opens nor closes
    // the camera.
    auto* hiddenDefault = new QPushButton(this);
    hiddenDefault->setObjectName(QStringLiteral("1034"));
    hiddenDefault->setDefault(true);
    hiddenDefault->setEnabled(false);
    hiddenDefault->hide();

    // Made before flow_, which takes a reference to it. The controllers are children of the
    // window, yet the destructor deletes them by hand to fix their order.
    framing_ = new CFramingControl(camera_, *cameraView_, this);
    flow_ = new CPhotoFlow(
        {camera_, *roster_, *service_, *rosterView_, *cameraView_, *strip_, *photoArea_, *status_, *framing_, this},
        this);
    keys_ = new CShutterKeys(this, cameraView_->preview(), this);
    autoShutter_ = new CAutoShutter(this, this);
    cameraCodes_ = new CCameraCodes(cameraView_->preview(), this);

    cameraView_->shootButton()->LoadIconImage(146);
    rosterView_->findButton()->LoadIconImage(149);
    cameraView_->openButton()->LoadIconImage(148);
    cameraView_->settingsButton()->LoadIconImage(150);
    platform::SetStartDir(QDir::currentPath());

    geometry_ = LoadPhotoGeometry(platform::configPath());
    if (const CaptureStatus status = camera_.initStatus(); !status.message.isEmpty()) {
        platform::ShowMessage(this, status.message);
    }
    QStringList devices;
    camera_.EnumDevices(&devices);
    cameraView_->cameraCombo()->addItems(devices);
    // Without a camera the index is -1, and OnOpenClose hands that to StartCapture unchanged.
    cameraView_->cameraCombo()->setCurrentIndex(devices.isEmpty() ? -1 : 0);

    const QColor blue(0, 0, 255);
    const QColor red(255, 0, 0);
    const QColor olive(125, 125, 0);
    creditLink_->SetLink(QStringLiteral(QUORVEL_HOME_PAGE_URL), blue, red, olive, true);
    helpLink_->SetLink(QStringLiteral(QUORVEL_HELP_PAGE_URL), blue, red, olive, true);

    connectViews();
    // Comes after the splitter has both halves and the menu bar has its entries: the saved split
    // applies to those halves, and the default height includes the menu bar's.
    restoreWindow();
    ApplyPhotoSettings();
    // ApplyPhotoSettings has just applied the same settings silently. This second pass is for
    // telling the operator about problems in the file, which happens at start-up only.
    applyShutterSettings(true);
    // A message here does not stop the start: the window opens and photos can still be taken by
    // hand.
    if (const QString message = framing_->Start(platform::configPath()); !message.isEmpty()) {
        platform::ShowMessage(this, message);
    }
    service_->Start();
}

CCaptureDlg::~CCaptureDlg() {
    // The stream stops before the views it draws into and the analysis it feeds go.
    camera_.StopCapture();
    // Taken off once the stream has stopped and before framing_ is deleted, so that no frame is
    // handed to an object that is gone.
    camera_.SetFrameTap(nullptr);
    // The dialog has this window as its Qt parent but belongs to the unique_ptr. A QObject deleted
    // first leaves its parent's list of children, so it is not deleted twice; the same holds for
    // the deletes below.
    settingsDlg_.reset();
    // The controllers and the views refer to the camera, the roster and the service, which
    // are members and go before the children would: they go first.
    delete autoShutter_;
    delete flow_;
    delete keys_;
    delete cameraCodes_;
    delete framing_;
    // This deletes both halves and, with them, the camera, strip, photo and roster views. The
    // controllers holding references to those views must be gone by now.
    delete splitter_;
    delete status_;
}

int CCaptureDlg::DoModal() {
    return exec();
}

// The widgets start without a parent: the layout moves them into the returned widget, and the
// splitter then takes that one over. So deleting the splitter reaches them all.
QWidget* CCaptureDlg::buildLeft() {
    auto* left = new QWidget;
    cameraView_ = new CCameraView(camera_, units_);
    strip_ = new CStripView(*roster_, *service_, platform::FromDialogUnits(units_, 0, 32).height());
    auto* credit = new QGroupBox;
    credit->setFixedHeight(platform::FromDialogUnits(units_, 0, 21).height());
    creditLink_ = new CLinkStatic(QStringLiteral("Quorvel 校园证件照采集系统"));
    creditLink_->setObjectName(QStringLiteral("1047"));
    auto* creditRow = new QHBoxLayout(credit);
    creditRow->setContentsMargins(platform::FromDialogUnits(units_, 21, 0).width(), 0, 0, 0);
    creditRow->addWidget(creditLink_);
    creditRow->addStretch(1);
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(platform::FromDialogUnits(units_, 0, 1).height());
    // The only item with a stretch factor, so the camera picture takes the spare height while the
    // strip and the credit box keep theirs.
    column->addWidget(cameraView_, 1);
    column->addSpacing(platform::FromDialogUnits(units_, 0, 4).height());
    column->addWidget(strip_);
    column->addWidget(credit);
    return left;
}

QWidget* CCaptureDlg::buildRight() {
    auto* right = new QWidget;
    photoArea_ = new CPhotoArea(*roster_, *service_, platform::FromDialogUnits(units_, 209, 130),
                                platform::FromDialogUnits(units_, 78, 101));
    rosterView_ = new CRosterView(*roster_, units_);
    auto* column = new QVBoxLayout(right);
    column->setContentsMargins(0, platform::FromDialogUnits(units_, 0, 4).height(), 0, 0);
    column->setSpacing(platform::FromDialogUnits(units_, 0, 6).height());
    column->addWidget(photoArea_);
    column->addWidget(rosterView_, 1);
    // One unit more than the 209 handed to the photo area, so dragging the splitter cannot squeeze
    // this half below that width.
    right->setMinimumWidth(platform::FromDialogUnits(units_, 210, 0).width());
    return right;
}

// The menus come from one table: a new command needs a row here and a member function without
// parameters. Qt drops the checked flag that triggered carries, because the handlers take no
// argument.
void CCaptureDlg::buildMenu(QMenuBar* menuBar) {
    struct Item {
        int id;
        const char* text;
        void (CCaptureDlg::*handler)();
    };
    struct Menu {
        const char* title;
        std::initializer_list<Item> items;
    };
    const Menu menus[] = {
        {"【系统操作】",
         {{32771, "数据库初始化", &CCaptureDlg::OnInitDatabase},
          {32776, "导出信息模板", &CCaptureDlg::OnExportTemplate},
          {32772, "导入学生信息", &CCaptureDlg::OnImportStudents},
          {32790, "进度网页", &CCaptureDlg::OnProgressPage}}},
        {"【记录操作】",
         {{32781, "编辑学生信息", &CCaptureDlg::OnEditStudents},
          {32779, "导出学生信息", &CCaptureDlg::OnExportStudents},
          {32780, "导出图片", &CCaptureDlg::OnExportPhotos}}},
        {"【帮    助】", {{32773, "帮助手册", &CCaptureDlg::OnHelpManual}, {32775, "关于", &CCaptureDlg::OnAbout}}},
    };
    for (const Menu& m : menus) {
        // The table holds narrow literals that are decoded as UTF-8, so the compiler must store
        // them in that encoding.
        QMenu* menu = menuBar->addMenu(QString::fromUtf8(m.title));
        for (const Item& item : m.items) {
            QAction* action = menu->addAction(QString::fromUtf8(item.text));
            // The number becomes the action's object name, for example "32771", by which findChild
            // can reach it.
            action->setObjectName(QString::number(item.id));
            connect(action, &QAction::triggered, this, item.handler);
        }
    }
}

// The pointers are used directly, so every view, controller and the service must exist. The
// lambdas have this window as context object, so Qt disconnects them when it is destroyed.
void CCaptureDlg::connectViews() {
    connect(cameraView_->openButton(), &QPushButton::clicked, this, &CCaptureDlg::OnOpenClose);
    connect(cameraView_->settingsButton(), &QPushButton::clicked, this, &CCaptureDlg::OnSettings);
    connect(cameraView_->shootButton(), &QPushButton::clicked, this, &CCaptureDlg::OnTakePhoto);
    connect(&camera_, &CCaptureVideo::captureOpened, this, &CCaptureDlg::onCameraOpened);
    connect(&camera_, &CCaptureVideo::captureFailed, this, &CCaptureDlg::onCaptureError);

    connect(rosterView_, &CRosterView::classChanged, this, [this](const QString& cls) {
        strip_->SetClass(cls);
        status_->SetClass(cls);
    });
    // False gives up the present selection: choosing a class moves on to the student
    // SelectFirstMissing picks there.
    connect(rosterView_, &CRosterView::classChosen, this, [this] { readyToShoot(false); });
    // A selection that moves (the keyboard, the next student after a photo) marks the
    // strip; the photo area keeps what it shows (the photo just taken) until a click.
    connect(rosterView_, &CRosterView::studentSelected, this, [this](qint64 id) {
        strip_->SetSelected(id);
        framing_->NewStudent(id);
        const roster::Student* s = roster_->Find(id);
        // A student the model does not find is passed on as having no photo.
        autoShutter_->SetStudent(id, s != nullptr && s->hasPhoto());
        // The countdown is for the student selected when it began: choosing another one
        // cancels it, so the photo never goes to a student nobody counted down for.
        if (keys_->countingDown() && id != countdownRecord_) {
            keys_->CancelCountdown();
            status_->ShowStatus(QStringLiteral("换了学生，倒计时已取消。"));
        }
    });
    // Unlike a mere move of the selection, a click also replaces the picture in the photo area.
    connect(rosterView_, &CRosterView::studentClicked, this, [this](qint64 id) {
        strip_->SetSelected(id);
        photoArea_->ShowStudent(id);
    });
    // The strip does not select by itself. This window asks rosterView_ alone who is selected, so
    // the click has to go through it.
    connect(strip_, &CStripView::studentClicked, rosterView_, &CRosterView::SelectStudent);
    connect(roster_.get(), &roster::RosterModel::changed, this,
            [this](const roster::Change& change, const QStringList&) {
                if (change.kind == roster::Change::Kind::Roster && change.origin == roster::Origin::Load) {
                    reportNullClasses();
                }
                // A roster read at the start or brought in by an import: the first student
                // to photograph is chosen.
                if (change.kind == roster::Change::Kind::Roster &&
                    (change.origin == roster::Origin::Load || change.origin == roster::Origin::Import)) {
                    // A load keeps a student who is already selected and picks one only when there
                    // is none. An import always moves to the first student SelectFirstMissing
                    // finds, even if another was selected.
                    readyToShoot(change.origin == roster::Origin::Load);
                }
                // Another station's photo of the student on screen is shown at once.
                const qint64 shown = photoArea_->shownStudent();
                // Changes made at this station are left out, since their handlers decide what is
                // shown; undoFinished below, for instance, shows the student itself.
                if (change.origin != roster::Origin::ThisStation && brings(change, *roster_, shown)) {
                    photoArea_->ShowStudent(shown);
                }
            });

    connect(flow_, &CPhotoFlow::photoFinished, this, &CCaptureDlg::photoFinished);
    connect(flow_, &CPhotoFlow::photoChecked, this, &CCaptureDlg::photoChecked);
    connect(
        service_.get(), &roster::PhotoService::undoFinished, this,
        [this](qint64 id, bool undone, const QString& message) {
            // A failed undo refreshes the picture but leaves the selection alone. A successful one
            // selects the student whose photo came back, who may not be the one now selected. The
            // status text is set last, so nothing reported while the selection moves replaces it.
            if (!undone) {
                status_->ShowStatus(message, true);
                photoArea_->ShowStudent(id);
                return;
            }
            const roster::Student* s = roster_->Find(id);
            rosterView_->SelectStudent(id);
            photoArea_->ShowStudent(id);
            status_->ShowStatus(QStringLiteral("已撤销：%1 的照片已恢复原样").arg(s != nullptr ? s->name : QString()));
        });
    connect(service_.get(), &roster::PhotoService::notice, status_, &CStatusLine::ShowStatus);
    connect(service_.get(), &roster::PhotoService::readFailed, this,
            [this](const QString& message) { platform::ShowMessage(this, message); });

    // Passed as a function, so the camera and the pending photo are looked at when a shot is
    // wanted and not now. One photo has to finish before the next may start.
    keys_->SetReady([this] { return cameraOpen_ && !flow_->pending(); });
    connect(keys_, &CShutterKeys::shoot, flow_, &CPhotoFlow::Shoot);
    connect(keys_, &CShutterKeys::scanned, this, &CCaptureDlg::OnScanned);
    connect(keys_, &CShutterKeys::undo, this, &CCaptureDlg::OnUndoPhoto);
    connect(keys_, &CShutterKeys::retake, this, &CCaptureDlg::onRetakeKey);
    // Also waits for a running countdown, because its own shot arrives at keys_ as one more press.
    autoShutter_->SetReady([this] { return cameraOpen_ && !flow_->pending() && !keys_->countingDown(); });
    // The automatic path is framing_ analysed, autoShutter_ Observe, keys_ Press, then flow_
    // Shoot. Passing through Press gives an automatic shot the same treatment as one from the
    // button.
    connect(autoShutter_, &CAutoShutter::shoot, keys_, &CShutterKeys::Press);
    connect(framing_, &CFramingControl::analysed, autoShutter_, &CAutoShutter::Observe);
    connect(keys_, &CShutterKeys::countdownChanged, this, [this](int secondsLeft) {
        // Only the first tick equals the full setting. With a countdown of 3 seconds the student
        // is noted at 3 and left as is at 2 and 1, so studentSelected can compare a later
        // selection with the one the countdown began for.
        if (secondsLeft == keys_->settings().countdownSeconds) {
            countdownRecord_ = rosterView_->SelectedStudent();
        }
    });
    // Codes read from the camera picture share the handler of those from the keys, so both find
    // and select a student alike.
    connect(cameraCodes_, &CCameraCodes::codeRead, this, &CCaptureDlg::OnScanned);
    connect(framing_, &CFramingControl::becameUnavailable, this,
            [this](const QString& message) { platform::ShowMessage(this, message); });
    auto* autoFrameKey = new QShortcut(QKeySequence(Qt::Key_F), this);
    connect(autoFrameKey, &QShortcut::activated, this, [this] { framing_->SetAutoFrame(!framing_->autoFrame()); });
}

void CCaptureDlg::reportNullClasses() {
    if (nullClassesTold_) {
        return;
    }
    // Set before the loop, not after it: while a message box is open another roster load may
    // arrive, and it must not start a second round.
    nullClassesTold_ = true;
    // Each student whose class is missing is reported once, when the roster is read.
    for (int row = 0; row < roster_->rowCount(); ++row) {
        if (roster_->At(row).classNull) {
            platform::ShowMessage(this, QStringLiteral("班级出现空数据，请检查修改!"));
        }
    }
}

// Reads the settings from the file, so a dialog must have written them before this is called. The
// framing, the photo flow, the camera view and the photo area get the same geometry, so the frame
// on screen matches the photo that is cut.
void CCaptureDlg::ApplyPhotoSettings() {
    geometry_ = LoadPhotoGeometry(platform::configPath());
    framing_->SetGeometry(geometry_);
    flow_->SetGeometry(geometry_);
    cameraView_->CentreFrame(geometry_.frameWidth, geometry_.frameHeight);
    photoArea_->SetFrameProportion(geometry_.frameWidth, geometry_.frameHeight);
    applyShutterSettings(false);
}

// The file is read once and the result handed to all receivers, so the keys and the flow cannot
// end up with different shutter settings.
void CCaptureDlg::applyShutterSettings(bool tellProblems) {
    const ShutterSettings settings = LoadShutterSettings(platform::configPath());
    keys_->SetSettings(settings);
    flow_->SetShutter(settings);
    autoShutter_->SetSettings(settings.autoShutter, settings.autoHoldMs);
    cameraCodes_->SetEnabled(settings.cameraCodes);
    if (tellProblems) {
        for (const QString& problem : settings.problems) {
            platform::ShowMessage(this, problem);
        }
    }
}

void CCaptureDlg::OnSettings() {
    // The sizes the selected camera offers, largest first, each shown with its best mode.
    std::vector<CameraMode> modes = camera_.ListModes(cameraView_->cameraCombo()->currentIndex());
    // Sorted by pixel count: 1920x1080 (2073600) comes before 1280x720 (921600). The sort is
    // stable, so modes of equal size keep the order ListModes gave, and the product is formed in
    // 64 bits so that it cannot overflow an int.
    std::stable_sort(modes.begin(), modes.end(), [](const CameraMode& a, const CameraMode& b) {
        return static_cast<qint64>(a.width) * a.height > static_cast<qint64>(b.width) * b.height;
    });
    QList<CPhotoSettingDlg::Resolution> resolutions;
    for (const CameraMode& mode : modes) {
        const QString value = QStringLiteral("%1x%2").arg(mode.width).arg(mode.height);
        // The first mode of a size wins. Two modes of 1280x720 give one entry carrying the label
        // of the one listed first, which is why the order kept by the sort matters.
        const bool listed = std::any_of(resolutions.begin(), resolutions.end(),
                                        [&](const CPhotoSettingDlg::Resolution& r) { return r.value == value; });
        if (!listed) {
            resolutions.append({value, mode.label()});
        }
    }
    if (!settingsDlg_) {
        // Made when first asked for: the start-up does not wait for it.
        settingsDlg_ = std::make_unique<CPhotoSettingDlg>(this);
    }
    // The dialog is kept between uses, so the list is replaced at each opening: another camera may
    // be selected by now.
    settingsDlg_->SetCameraResolutions(resolutions);
    // Cancelling leaves the running settings untouched.
    if (settingsDlg_->DoModal() == QDialog::Accepted) {
        ApplyPhotoSettings();
        framing_->ApplySettings();
    }
}

void CCaptureDlg::OnTakePhoto() {
    keys_->Press();
}

// Opening returns at once: the button shows that the camera is opening and stays
// disabled until the first frame opens it or the failure closes it again.
void CCaptureDlg::OnOpenClose() {
    if (cameraOpen_) {
        closeCamera();
        return;
    }
    if (camera_.IsOpening()) {
        return;
    }
    const QRect r = cameraView_->cropRect();
    // The right and bottom edges lie one past the last pixel. With left 100 and width 300 the
    // right edge is 400, whereas QRect::right() would give 399.
    camera_.SetFrameRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
    const CaptureStatus status =
        camera_.StartCapture(cameraView_->cameraCombo()->currentIndex(), cameraView_->preview());
    // cameraOpen_ stays false here and is set by onCameraOpened. Any other result goes through
    // closeCamera, which puts the button and the camera list back.
    if (status.result == CCaptureVideo::Opening) {
        setOpenButton(QStringLiteral("打开中…"), false);
        cameraView_->cameraCombo()->setEnabled(false);
    } else {
        closeCamera();
    }
    // A message can come with either outcome. It is shown last, when the controls behind the box
    // already have their final state.
    if (!status.message.isEmpty()) {
        platform::ShowMessage(this, status.message);
    }
}

void CCaptureDlg::onCameraOpened() {
    cameraOpen_ = true;
    FrameFormat format;
    // If the format cannot be had, the view keeps its former frame size and the camera still
    // counts as open.
    if (camera_.GetFrameFormat(nullptr, nullptr, &format)) {
        cameraView_->SetFrameSize(QSize(format.width, format.height));
    }
    cameraView_->SetCameraOpen(true);
    // Enables the button again that OnOpenClose disabled. The camera list stays disabled until
    // closeCamera, so the index cannot change under a running stream.
    setOpenButton(QStringLiteral("关闭"), true);
    readyToShoot(true);
}

// A selected id of 0 means no student. The list gets the focus in every case, so the operator can
// go on with the keyboard at once.
void CCaptureDlg::readyToShoot(bool keepSelected) {
    if (!keepSelected || rosterView_->SelectedStudent() == 0) {
        rosterView_->SelectFirstMissing();
    }
    rosterView_->list()->setFocus(Qt::OtherFocusReason);
}

void CCaptureDlg::onRetakeKey() {
    if (keys_->countingDown() || flow_->pending()) {
        return;
    }
    const qint64 id = flow_->lastPhotographed();
    const roster::Student* s = roster_->Find(id);
    // A null student covers both no photo taken yet and a student who has since left the roster. A
    // student the list cannot select is answered the same way.
    if (s == nullptr || !rosterView_->SelectStudent(id)) {
        status_->ShowStatus(QStringLiteral("还没有拍过照片，没有可以重拍的学生。"));
        return;
    }
    photoArea_->ShowStudent(id);
    rosterView_->list()->setFocus(Qt::OtherFocusReason);
    // Retake only goes back to the student; the photo is taken by the next press of the shutter
    // key named here.
    status_->ShowStatus(QStringLiteral("重拍：%1，按%2拍照").arg(s->name, ShutterKeyLabel(keys_->settings().key)));
}

void CCaptureDlg::setOpenButton(const QString& text, bool enabled) {
    cameraView_->openButton()->setText(text);
    cameraView_->openButton()->setAccessibleName(text);
    cameraView_->openButton()->setEnabled(enabled);
}

// Serves the close button, a start that failed and a stream that broke, so each step must also
// work when the camera is already closed.
void CCaptureDlg::closeCamera() {
    // Stopping fails the photo request waiting, if any: the shutter works again.
    camera_.StopCapture();
    // Cleared after the stream has stopped, otherwise a late frame could be drawn over the empty
    // preview.
    cameraView_->preview()->ClearVideo();
    cameraView_->SetCameraOpen(false);
    setOpenButton(QStringLiteral("打开"), true);
    cameraView_->cameraCombo()->setEnabled(true);
    // From here both SetReady functions refuse, so neither the keys nor the auto shutter can ask
    // for a photo.
    cameraOpen_ = false;
    framing_->CameraClosed();
}

// The camera failed while opening (nothing came, the source broke) or while open (camera
// unplugged): it is closed already; the window follows and says why.
void CCaptureDlg::onCaptureError(const CaptureStatus& status) {
    closeCamera();
    platform::ShowMessage(this, status.message);
}

void CCaptureDlg::OnUndoPhoto() {
    // An undo that succeeds selects its student, and a changed selection cancels the countdown. So
    // undo waits until the countdown is over.
    if (keys_->countingDown()) {
        return;
    }
    flow_->Undo();
}

void CCaptureDlg::OnScanned(const QString& code) {
    // The countdown was for the student on screen, who is no longer the one chosen.
    keys_->CancelCountdown();
    // The selected class goes along with the code, because the same code may occur in several
    // classes; the hit names the class chosen and lists the others.
    const std::optional<roster::ScanLookup::Hit> hit = roster_->FindCode(code, rosterView_->SelectedClass());
    // A student who is found but cannot be selected is reported as not found, and the photo area
    // keeps its picture.
    if (!hit || !rosterView_->SelectStudent(hit->recordId)) {
        platform::ShowMessage(this, QStringLiteral("没有找到扫描到的学生：“%1”").arg(code));
        return;
    }
    photoArea_->ShowStudent(hit->recordId);
    const roster::Student* s = roster_->Find(hit->recordId);
    const QString name = s != nullptr ? s->name : QString();
    if (!hit->otherClasses.isEmpty()) {
        // The count includes the chosen class: two other classes give 3. The last three texts go
        // in through one arg call, which fills them in a single pass, so a percent sign in a name
        // is not taken for a marker.
        status_->ShowStatus(QStringLiteral("扫描“%1”：%2 个班级都有，选了班级“%3”的 %4（另有：%5）")
                                .arg(code)
                                .arg(hit->otherClasses.size() + 1)
                                .arg(hit->className, name, hit->otherClasses.join(QStringLiteral("、"))),
                            true);
    } else {
        status_->ShowStatus(QStringLiteral("扫描“%1”：%2").arg(code, name));
    }
}

void CCaptureDlg::OnHelpManual() {
    ShowHelpWindow(this);
}

void CCaptureDlg::OnProgressPage() {
    // Made at the first request and reused until done() deletes it; a later request only brings it
    // to the front.
    if (!progressPage_) {
        progressPage_ = new web::ProgressPageDlg(*roster_, db_, QDir::currentPath(), this);
    }
    progressPage_->show();
    progressPage_->raise();
    progressPage_->activateWindow();
}

void CCaptureDlg::OnAbout() {
    CAboutInfoDlg about(this);
    about.exec();
}

void CCaptureDlg::OnInitDatabase() {
    CInitDlg dlg(db_, this);
    if (dlg.DoModal() == QDialog::Rejected) {
        return;
    }
    // The list shows whatever the table still holds, of every class.
    rosterView_->ShowAllClasses();
    rosterView_->ClearFields();
    // The students are gone: so is the photo kept for undo.
    service_->ForgetUndo();
    // Origin Edit keeps the changed handler from picking a student or checking for missing
    // classes, which it does for loads and imports.
    service_->Reload(roster::Origin::Edit);
}

void CCaptureDlg::OnEditStudents() {
    {
        // The inner block destroys the dialog before the reload. The reload runs whatever DoModal
        // returned, so changes stored before a cancel show up too.
        CEditStudentDlg dlg(db_, this);
        // A change still on its way when the dialog closes reaches the roster once it ends.
        dlg.SetLateChangeNotice(this, [this] { service_->Reload(roster::Origin::Edit); });
        dlg.DoModal();
    }
    service_->Reload(roster::Origin::Edit);
}

void CCaptureDlg::OnImportStudents() {
    {
        CImportDlg dlg(db_, this);
        // An import a frozen server held when the dialog closed is shown once it ends.
        dlg.SetLateChangeNotice(this, [this] { service_->Reload(roster::Origin::Import); });
        dlg.DoModal();
    }
    // Whatever the import stored (all rows, or those before a failure) is shown.
    service_->Reload(roster::Origin::Import);
}

// The exports leave the roster as it is, so no reload follows here or in the two methods below.
void CCaptureDlg::OnExportPhotos() {
    CExportPhotoDlg dlg(db_, this);
    dlg.DoModal();
}

void CCaptureDlg::OnExportTemplate() {
    CExportTemplateDlg dlg(db_, this);
    dlg.DoModal();
}

void CCaptureDlg::OnExportStudents() {
    CExportInfoDlg dlg(db_, this);
    dlg.DoModal();
}

void CCaptureDlg::restoreWindow() {
    const QString config = platform::configPath();
    // The template's size, unless this station's window was left at another.
    resize(platform::FromDialogUnits(units_, 519, 363) + QSize(0, menuBar_->sizeHint().height()));
    // The state is binary, so it is kept in the settings file as Base64 text. A missing entry
    // gives an empty array and the default size stands; restoreGeometry also rejects data it does
    // not recognise.
    const QByteArray geometry = QByteArray::fromBase64(
        platform::ReadProfileString(config, kWindowSection, QStringLiteral("geometry"), QString(), 4096).toLatin1());
    if (!geometry.isEmpty()) {
        restoreGeometry(geometry);
    }
    const QByteArray split = QByteArray::fromBase64(
        platform::ReadProfileString(config, kWindowSection, QStringLiteral("splitter"), QString(), 4096).toLatin1());
    if (!split.isEmpty()) {
        splitter_->restoreState(split);
    }
}

// Counterpart of restoreWindow: section, keys and encoding must agree in both. Base64 is pure
// ASCII, so the Latin-1 conversion loses nothing.
void CCaptureDlg::saveWindow() {
    const QString config = platform::configPath();
    platform::WriteProfileString(config, kWindowSection, QStringLiteral("geometry"),
                                 QString::fromLatin1(saveGeometry().toBase64()));
    platform::WriteProfileString(config, kWindowSection, QStringLiteral("splitter"),
                                 QString::fromLatin1(splitter_->saveState().toBase64()));
}

// Accepting, rejecting and closing a QDialog all end here, so the layout is saved whichever way
// the window goes. It is saved before the base class hides the window.
void CCaptureDlg::done(int result) {
    saveWindow();
    // The page reads the window's roster: it stops with the window.
    delete progressPage_;
    QDialog::done(result);
}
