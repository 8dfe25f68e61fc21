/*
 * Runs the dialog that exports the photos of chosen classes as JPG files or lays them out as a
 * PDF. DoModal fills the controls before showing them; a button press then gathers the classes and
 * settings and hands copies of them to a worker through exportTask_. SetExporting swaps which
 * controls are enabled, once before the worker starts and again when its end callback runs. The
 * outcome goes to OnExportEnded, OnBatchEnded or OnPrintEnded, which show the messages and then
 * emit exportEnded. Only one run of either kind can be active, since exports and print sheets
 * share exportTask_, the progress bar and the database.
 */
#include "export/ExportPhotoDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <optional>

#include "controls/ImageButton.h"
#include "controls/RosterListCtrl.h"
#include "db/DbError.h"
#include "db/PhotoChecks.h"
#include "export/BatchExport.h"
#include "export/DeliveryFields.h"
#include "export/PhotoExport.h"
#include "export/PrintSheetJob.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "platform/Shell.h"
#include "settings/PhotoGeometry.h"
#include "settings/PhotoPresets.h"

namespace {

// Section and key of the export folder in the configuration file. OnInitDialog reads the pair, and
// OnChooseFolder and OnExportPhotos write it, so a changed name loses the folder a station has
// already stored.
const QString kSection = QStringLiteral("pho");
const QString kPathKey = QStringLiteral("path");
// A message box lists this many collisions at most; the rest are counted.
constexpr int kCollisionLines = 20;

// The three texts go into one arg call, which replaces the markers in a single pass. With chained
// calls a class or name containing "%2" would itself be taken for a marker.
QString Describe(const photoexport::Student& s) {
    return QStringLiteral("班级 %1，序号 %2，姓名 %3").arg(s.className, s.serialNo, s.name);
}

// The students whose photos were not written because another student's photo has the
// same file, one line per file.
QString CollisionMessage(const QList<photoexport::Collision>& collisions, const QString& exportFolder) {
    QString text = QStringLiteral(
        "下列学生的照片要写到同一个文件，每个文件只导出了前一位学生的照片，"
        "后一位的照片没有导出。请改正图片命名后再导出这些班级：");
    const QDir folder(exportFolder);
    // The cast gives qMin two arguments of one type. With 23 collisions the loop writes 20 lines
    // and the tail counts the other 3; with 20 or fewer there is no tail.
    const int shown = qMin(static_cast<int>(collisions.size()), kCollisionLines);
    for (int i = 0; i < shown; ++i) {
        const photoexport::Collision& c = collisions[i];
        // Paths are shown relative to the export folder, so a line starts at the class folder or
        // whatever the name template makes, not at the drive.
        text += QStringLiteral("\n%1：已导出 %2；未导出 %3")
                    .arg(QDir::toNativeSeparators(folder.relativeFilePath(c.path)), Describe(c.written),
                         Describe(c.skipped));
    }
    if (collisions.size() > shown) {
        text += QStringLiteral("\n……另有%1位学生的照片因重名没有导出。").arg(collisions.size() - shown);
    }
    return text;
}

// One line per student, at most kCollisionLines of them.
QString StudentLines(const QList<photoexport::Student>& students) {
    // Joined with "；" and not with line breaks, because RefusalMessage puts the result in brackets
    // on the line of one file name.
    QStringList lines;
    for (qsizetype i = 0; i < students.size() && i < kCollisionLines; ++i) {
        lines.append(Describe(students[i]));
    }
    if (students.size() > kCollisionLines) {
        lines.append(QStringLiteral("……另有%1位学生").arg(students.size() - kCollisionLines));
    }
    return lines.join(QStringLiteral("；"));
}

// Builds the text for a refused batch. A general error in r.error replaces the whole list;
// otherwise each refused name gets its reason and its students. The limit of kCollisionLines
// applies twice, to the names and to the students within each name.
QString RefusalMessage(const photoexport::BatchResult& r, const QString& nameTemplate) {
    if (!r.error.isEmpty()) {
        return r.error;
    }
    QString text = QStringLiteral("命名模板“%1”不能用，没有导出任何照片：").arg(nameTemplate);
    for (qsizetype i = 0; i < r.refused.size() && i < kCollisionLines; ++i) {
        const photoexport::NameProblem& p = r.refused[i];
        text += QStringLiteral("\n%1：%2（%3）").arg(p.path, p.reason, StudentLines(p.students));
    }
    if (r.refused.size() > kCollisionLines) {
        text += QStringLiteral("\n……另有%1个文件名不能用。").arg(r.refused.size() - kCollisionLines);
    }
    return text;
}

// The heading and one line per photo, at most kCollisionLines of them; empty for none.
QString ListedPhotos(const QString& heading, const QList<photoexport::SkippedPhoto>& photos) {
    // The empty result lets OnPrintEnded append both of its lists without testing them first: a
    // heading appears only when there are photos under it.
    if (photos.isEmpty()) {
        return QString();
    }
    QString text = heading;
    for (qsizetype i = 0; i < photos.size() && i < kCollisionLines; ++i) {
        text += QStringLiteral("\n%1：%2").arg(Describe(photos[i].student), photos[i].reason);
    }
    if (photos.size() > kCollisionLines) {
        text += QStringLiteral("\n……另有%1位学生。").arg(photos.size() - kCollisionLines);
    }
    return text;
}

// Used only in the wording of ReadOptions' message. The limit itself is applied by ParseKbRange,
// so the two have to be changed together.
constexpr int kMaxKb = 100000;
// What the progress bar says before the first export.
const QString kNotStarted = QStringLiteral("未开始导出");
// Shared by the paper, preset and background boxes, so that they keep one height.
constexpr int kComboHeightDu = 12;

}  // namespace

// Creates and places the controls and connects them, but reads no classes, settings or profiles;
// OnInitDialog does that. The list, the folder field and the delivery fields therefore have no
// content from the station until it has run.
CExportPhotoDlg::CExportPhotoDlg(CAdoDatabase& db, QWidget* parent)
    : platform::TemplateDialog(parent, 257, QStringLiteral("导出学生图片"), 10, 230, 270)
    , db_(db)
    , exportTask_(this, QStringLiteral("photo export")) {
    addGroupBox(QStringLiteral("选择导出图片的班级"), 7, 7, 216, 136);
    classList_ = new CRosterListCtrl;
    classList_->setFrameShape(QFrame::StyledPanel);
    classList_->setAccessibleName(QStringLiteral("选择导出图片的班级"));
    place(classList_, 1010, 15, 20, 130, 115);
    selectAllButton_ = new CImageButton(QStringLiteral("全部选择"));
    place(selectAllButton_, 1052, 155, 24, 60, 14);
    clearAllButton_ = new CImageButton(QStringLiteral("取消全选"));
    place(clearAllButton_, 1006, 155, 44, 60, 14);

    paperCombo_ = new QComboBox;
    // The item shows the paper's name but carries its key as data. OnPrintSheet passes that key to
    // FindPaper and uses the result directly, so each item needs a key that FindPaper knows.
    for (const photoexport::Paper& paper : photoexport::Papers()) {
        paperCombo_->addItem(paper.name, paper.key);
        paperCombo_->setItemData(
            paperCombo_->count() - 1,
            QStringLiteral("%1×%2 mm").arg(paper.mm.width(), 0, 'f', 1).arg(paper.mm.height(), 0, 'f', 1),
            Qt::ToolTipRole);
    }
    addLabel(QStringLiteral("相纸"), 155, 74, 60, 8, paperCombo_, Qt::AlignLeft | Qt::AlignVCenter);
    place(paperCombo_, 1068, 155, 84, 60, kComboHeightDu);
    namesCheck_ = new QCheckBox(QStringLiteral("印姓名"));
    place(namesCheck_, 1069, 155, 100, 60, 10);
    printButton_ = new CImageButton(QStringLiteral("打印排版"));
    printButton_->setToolTip(QStringLiteral("把所选班级的照片按方案的实际尺寸排在相纸上，存成 PDF"));
    place(printButton_, 1067, 155, 114, 60, 14);

    addGroupBox(QStringLiteral("照片文件"), 7, 147, 216, 80);
    templateEdit_ = new QLineEdit(photoexport::kDefaultNameTemplate);
    templateEdit_->setToolTip(QStringLiteral("字段 {班级} {序号} {姓名} {图片命名}，“/”分文件夹"));
    addLabel(QStringLiteral("命名模板"), 13, 161, 40, 8, templateEdit_, Qt::AlignLeft | Qt::AlignVCenter);
    place(templateEdit_, 1060, 55, 159, 162, 12);
    presetCombo_ = new QComboBox;
    addLabel(QStringLiteral("预设"), 13, 177, 40, 8, presetCombo_, Qt::AlignLeft | Qt::AlignVCenter);
    place(presetCombo_, 1061, 55, 175, 162, kComboHeightDu);
    sizeEdit_ = new QLineEdit;
    sizeEdit_->setPlaceholderText(QStringLiteral("原样"));
    addLabel(QStringLiteral("像素"), 13, 193, 40, 8, sizeEdit_, Qt::AlignLeft | Qt::AlignVCenter);
    place(sizeEdit_, 1062, 55, 191, 44, 12);
    dpiEdit_ = new QLineEdit;
    dpiEdit_->setPlaceholderText(QStringLiteral("原样"));
    addLabel(QStringLiteral("dpi"), 103, 193, 14, 8, dpiEdit_, Qt::AlignLeft | Qt::AlignVCenter);
    place(dpiEdit_, 1063, 118, 191, 28, 12);
    maxKbEdit_ = new QLineEdit;
    maxKbEdit_->setPlaceholderText(QStringLiteral("不限"));
    maxKbEdit_->setToolTip(QStringLiteral("上限（60）或范围（20-40），单位 KB"));
    addLabel(QStringLiteral("KB上限"), 151, 193, 30, 8, maxKbEdit_, Qt::AlignLeft | Qt::AlignVCenter);
    place(maxKbEdit_, 1064, 183, 191, 34, 12);
    backgroundCombo_ = new QComboBox;
    addLabel(QStringLiteral("背景"), 13, 209, 40, 8, backgroundCombo_, Qt::AlignLeft | Qt::AlignVCenter);
    place(backgroundCombo_, 1065, 55, 207, 90, kComboHeightDu);
    saveProfileButton_ = new CImageButton(QStringLiteral("保存方案"));
    saveProfileButton_->setToolTip(QStringLiteral("把上面的设置存为“预设”框里名称的方案（工作站的 profiles.ini）"));
    place(saveProfileButton_, 1066, 159, 206, 60, 14);
    // Receives pointers to six controls of the group, so it has to come after all of them have
    // been created. From here on it works on the same widgets that ReadOptions reads.
    fields_ =
        new CDeliveryFields(this, {presetCombo_, backgroundCombo_, templateEdit_, sizeEdit_, dpiEdit_, maxKbEdit_});

    folderEdit_ = new QLineEdit;
    // The export uses the folder chosen with the button beside it, so the field only shows it.
    folderEdit_->setReadOnly(true);
    addLabel(QStringLiteral("导出文件路径"), 7, 235, 50, 8, folderEdit_, Qt::AlignLeft | Qt::AlignVCenter);
    place(folderEdit_, 1114, 58, 233, 136, 12);
    browseButton_ = new CImageButton(QStringLiteral("选择…"));
    browseButton_->setAccessibleName(QStringLiteral("选择文件夹"));
    browseButton_->setToolTip(QStringLiteral("选择导出照片的文件夹"));
    place(browseButton_, 1053, 197, 232, 26, 14);
    exportButton_ = new CImageButton(QStringLiteral("导出图片"));
    place(exportButton_, 1054, 163, 251, 60, 14);
    progress_ = new QProgressBar;
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setFormat(kNotStarted);
    progress_->setAccessibleName(QStringLiteral("导出进度"));
    place(progress_, 1121, 7, 252, 88, 12);
    stopButton_ = new CImageButton(QStringLiteral("停止导出"));
    // Nothing is running yet; SetExporting(true) enables the button for the length of a run.
    stopButton_->setEnabled(false);
    place(stopButton_, 1055, 99, 251, 60, 14);

    // activated is sent only when the operator picks an entry, not when code changes the current
    // one. Filling or selecting presets from code therefore does not overwrite the other fields
    // through this connection.
    connect(presetCombo_, &QComboBox::activated, fields_, &CDeliveryFields::OnPresetChosen);
    connect(saveProfileButton_, &QPushButton::clicked, fields_, &CDeliveryFields::OnSave);
    connect(printButton_, &QPushButton::clicked, this, &CExportPhotoDlg::OnPrintSheet);
    connect(selectAllButton_, &QPushButton::clicked, this, &CExportPhotoDlg::OnSelectAll);
    connect(clearAllButton_, &QPushButton::clicked, this, &CExportPhotoDlg::OnClearAll);
    connect(browseButton_, &QPushButton::clicked, this, &CExportPhotoDlg::OnChooseFolder);
    connect(exportButton_, &QPushButton::clicked, this, &CExportPhotoDlg::OnExportPhotos);
    connect(stopButton_, &QPushButton::clicked, this, &CExportPhotoDlg::OnStopExport);
}

CExportPhotoDlg::~CExportPhotoDlg() = default;

// Fills the dialog before it becomes visible, then blocks until it closes and returns the result
// given to done.
int CExportPhotoDlg::DoModal() {
    OnInitDialog();
    return exec();
}

// Runs at each DoModal, so every step has to bear repetition: the column is defined only once, and
// FillClassList clears its rows before adding new ones. The column must exist before its stored
// width is loaded and before rows are added.
bool CExportPhotoDlg::OnInitDialog() {
    clearAllButton_->LoadIconImage(170);
    selectAllButton_->LoadIconImage(162);
    exportButton_->LoadIconImage(162);
    stopButton_->LoadIconImage(170);
    printButton_->LoadIconImage(162);
    saveProfileButton_->LoadIconImage(162);
    classList_->SetExtendedStyle(CRosterListCtrl::GridLines | CRosterListCtrl::CheckBoxes |
                                 CRosterListCtrl::FullRowSelect | CRosterListCtrl::OneClickActivate);
    if (classList_->ColumnCount() == 0) {
        classList_->DefineColumns(QStringLiteral("班级,100"));
    }
    classList_->LoadColumnWidths();
    // The proposal comes from the stored path and the home directory. It is only shown here; the
    // setting is written when the operator chooses a folder or an export starts.
    exportFolder_ = photoexport::ProposedExportFolder(
        platform::ReadProfileString(platform::configPath(), kSection, kPathKey), QDir::homePath());
    folderEdit_->setText(exportFolder_);
    folderEdit_->setToolTip(exportFolder_);
    fields_->Load();
    FillClassList();
    return true;
}

// Reloads the classes from the database. The old rows go first, so a failed class query leaves an
// empty list and not classes from an earlier load. Ticks are lost with the rows.
void CExportPhotoDlg::FillClassList() {
    classList_->ClearRows();
    QStringList classes;
    try {
        classes = photoexport::DistinctClasses(db_);
    } catch (const CDbError&) {
        platform::ShowMessage(this, QStringLiteral("操作失败!"));
        return;
    }
    // A class with photos that failed a check says how many, in its row's tooltip.
    const QHash<QString, int> failed = photo_check::FailedPhotosByClass(db_);
    for (const QString& className : classes) {
        const int row = classList_->AddRow({className});
        // QHash::value gives 0 for a class that is not in the hash, so classes without failed
        // photos get no note and need no separate lookup.
        if (const int n = failed.value(className); n > 0) {
            classList_->SetRowNote(row, QStringLiteral("%1 张照片未通过检查").arg(n));
        }
    }
}

void CExportPhotoDlg::OnSelectAll() {
    for (int row = 0; row < classList_->RowCount(); ++row) {
        classList_->SetRowChecked(row, true);
    }
}

void CExportPhotoDlg::OnClearAll() {
    for (int row = 0; row < classList_->RowCount(); ++row) {
        classList_->SetRowChecked(row, false);
    }
}

void CExportPhotoDlg::OnChooseFolder() {
    const QString folder = platform::BrowseForFolder(this, QStringLiteral("选择文件夹 "), exportFolder_);
    // An empty path means no folder was chosen: the folder in use and the stored setting both stay
    // as they are.
    if (folder.isEmpty()) {
        return;
    }
    exportFolder_ = folder;
    folderEdit_->setText(exportFolder_);
    folderEdit_->setToolTip(exportFolder_);
    // Stored at once, so the choice is kept even when the dialog is closed without an export.
    platform::WriteProfileString(platform::configPath(), kSection, kPathKey, exportFolder_);
}

// Collects class names in row order. Each row is tested once, so one that is both ticked and
// highlighted appears once. With rows 0 and 2 ticked and row 1 highlighted, the result holds all
// three. The message for an empty result is shown here, so callers just return.
QStringList CExportPhotoDlg::ChosenClasses() {
    const int selected = classList_->SelectedRow();
    QStringList chosen;
    for (int row = 0; row < classList_->RowCount(); ++row) {
        if (classList_->IsRowChecked(row) || row == selected) {
            chosen.append(classList_->CellText(row, 0));
        }
    }
    if (chosen.isEmpty()) {
        platform::ShowMessage(this, QStringLiteral("没有选择班级!"));
    }
    return chosen;
}

// Each step can end the export with its own message: the folder, then the classes, then the
// fields. The worker starts only after all of them pass, so a refused value leaves the controls
// enabled and the progress bar untouched.
void CExportPhotoDlg::OnExportPhotos() {
    // The button is disabled during a run, but the method is public and can be called directly; a
    // second run would share the task and the database with the first.
    if (IsExporting()) {
        return;
    }
    if (!photoexport::MakeHomeExportFolder(exportFolder_, QDir::homePath())) {
        platform::ShowMessage(
            this, QStringLiteral("文件夹不存在!\n\n%1\n\n请插好 U 盘或移动硬盘，或按“选择…”另选一个文件夹。")
                      .arg(QDir::toNativeSeparators(exportFolder_)));
        return;
    }
    const QStringList chosen = ChosenClasses();
    if (chosen.isEmpty()) {
        return;
    }
    photoexport::ExportOptions options;
    if (!ReadOptions(&options)) {
        return;
    }
    // The folder used last is the one the next export proposes.
    platform::WriteProfileString(platform::configPath(), kSection, kPathKey, exportFolder_);
    StartExport(chosen, options);
}

// Takes the fields in turn and stops at the first that cannot be used, so the operator sees one
// message at a time. *options may be partly filled by then and must not be used after false. An
// empty size or dpi field leaves the value that options came with.
bool CExportPhotoDlg::ReadOptions(photoexport::ExportOptions* options) {
    // Shows the reason, then puts the cursor in the field with its text selected, ready to be
    // typed over. It returns false so that a caller can refuse and leave in one statement.
    const auto refuse = [this](QLineEdit* field, const QString& text) {
        platform::ShowMessage(this, text, QString(), platform::Buttons::Ok, platform::Icon::Exclamation);
        field->setFocus();
        field->selectAll();
        return false;
    };
    options->nameTemplate = templateEdit_->text();
    QString why;
    // Parsed only to learn whether the template can be used. The options carry the text itself,
    // which StartExport compares with the default and passes on.
    if (!photoexport::NameTemplate::Parse(options->nameTemplate, &why)) {
        return refuse(templateEdit_, why);
    }
    const QString size = sizeEdit_->text().trimmed();
    if (!size.isEmpty()) {
        const std::optional<QSize> parsed = photoexport::ParseSize(size);
        if (!parsed) {
            return refuse(sizeEdit_, QStringLiteral("像素尺寸要写成 宽x高，例如 358x441（1 到 10000）。"));
        }
        options->output.size = *parsed;
    }
    // Accepts whole numbers from 1 to max. toInt would also take a leading plus sign, hence the
    // last test: "300" passes, while "0", "-5", "+300" and "3.5" do not. *value is written even on
    // failure, which is harmless only because the caller then gives up.
    const auto readNumber = [](const QString& text, int max, int* value) {
        bool ok = false;
        *value = text.toInt(&ok);
        return ok && *value >= 1 && *value <= max && !text.startsWith(u'+');
    };
    const QString dpi = dpiEdit_->text().trimmed();
    if (!dpi.isEmpty() && !readNumber(dpi, settings::kMaxDpi, &options->output.dpi)) {
        return refuse(dpiEdit_, QStringLiteral("dpi 要是 1 到 %1 的整数。").arg(settings::kMaxDpi));
    }
    int minKb = 0;
    int maxKb = 0;
    if (!photoexport::ParseKbRange(maxKbEdit_->text(), &minKb, &maxKb)) {
        return refuse(maxKbEdit_, QStringLiteral("KB上限要是 1 到 %1 的整数，或写成范围，例如 20-40。").arg(kMaxKb));
    }
    // One KB counts as 1024 bytes: "20-40" gives 20480 and 40960, and "60" gives 0 and 61440. An
    // empty field gives 0 for both, meaning no limit.
    options->output.maxBytes = qint64(maxKb) * 1024;
    options->output.minBytes = qint64(minKb) * 1024;
    if (!fields_->ReadBackground(&options->output.background)) {
        // lineEdit() is null for a box that is not editable, and refuse uses the pointer at once,
        // so the background box has to be editable by now.
        return refuse(backgroundCombo_->lineEdit(), QStringLiteral("背景颜色要从列表里选，或写成 #RRGGBB。"));
    }
    return true;
}

// Starts the worker and returns while it runs. The worker's function therefore captures copies of
// the classes, folder and options, because the caller's objects are gone before it finishes. The
// callbacks use this and touch widgets, so they depend on the task running them on the dialog's
// thread.
void CExportPhotoDlg::StartExport(const QStringList& chosen, const photoexport::ExportOptions& options) {
    SetExporting(true);
    const auto onStarted = [this](int photos) {
        // A range of 0 to 0 would turn the bar into a busy indicator.
        progress_->setRange(0, qMax(photos, 1));
        progress_->setValue(0);
        // arg fills in the total now, while the progress bar replaces %v with its current value on
        // each change. After 35 of 120 photos the text reads "已导出 35/120".
        progress_->setFormat(QStringLiteral("已导出 %v/%1").arg(photos));
    };
    const auto onProgress = [this](int done) { progress_->setValue(done); };
    // Shared ending for a worker that gave no result. It emits exportEnded itself, because the
    // handlers that normally do so are not called in that case.
    const auto failed = [this](const QString& failure) {
        platform::ShowMessage(
            this, QStringLiteral("导出图片时出错，导出没有完成；已写出的照片都是完整的。\n\n%1").arg(failure),
            QString(), platform::Buttons::Ok, platform::Icon::Error);
        Q_EMIT exportEnded();
    };
    // The worker reaches the database alone until it ends: the dialog makes no database
    // call meanwhile, and closing the dialog stops the worker and waits for it.
    CAdoDatabase* db = &db_;
    const QString folder = exportFolder_;
    // The template is compared as text, so one that differs in any character goes through
    // ExportBatch even if it would give the same names. Both conditions must hold, because
    // ExportPhotos receives neither the template nor the output settings.
    if (options.nameTemplate == photoexport::kDefaultNameTemplate && options.output.IsPlain()) {
        // Today's export: the stored bytes under <class>/<picture name>.jpg.
        exportTask_.RunThenCallback<photoexport::PhotosResult>(
            [db, chosen, folder](platform::TaskControl& control) {
                // Links the export to the task: the stop flag travels in, the total and the
                // running count travel out. The reference to control is used only while this
                // function runs, which is as long as the observer exists.
                photoexport::ExportObserver observer;
                observer.stop = control.StopFlag();
                observer.started = [&control](int photos) { control.Started(photos); };
                observer.photoDone = [&control](int done) { control.Progress(done); };
                return photoexport::ExportPhotos(*db, chosen, folder, observer);
            },
            [this, failed](platform::TaskOutcome<photoexport::PhotosResult>&& outcome) {
                // The controls come back before any message box, on success and failure alike.
                // Without this call in every end callback the dialog would stay disabled until it
                // is closed.
                SetExporting(false);
                if (!outcome.result) {
                    failed(outcome.failure);
                    return;
                }
                OnExportEnded(*outcome.result);
            },
            {onStarted, onProgress});
        return;
    }
    // Kept in a member because OnBatchEnded runs after the options of this call are gone and needs
    // the template for its refusal message.
    templateInUse_ = options.nameTemplate;
    exportTask_.RunThenCallback<photoexport::BatchResult>(
        [db, chosen, folder, options](platform::TaskControl& control) {
            photoexport::ExportObserver observer;
            observer.stop = control.StopFlag();
            observer.started = [&control](int photos) { control.Started(photos); };
            observer.photoDone = [&control](int done) { control.Progress(done); };
            return photoexport::ExportBatch(*db, chosen, folder, options, observer);
        },
        [this, failed](platform::TaskOutcome<photoexport::BatchResult>&& outcome) {
            SetExporting(false);
            if (!outcome.result) {
                failed(outcome.failure);
                return;
            }
            OnBatchEnded(*outcome.result);
        },
        {onStarted, onProgress});
}

// Follows the same course as an export but writes a single PDF. The classes, the profile and the
// file name are settled before SetExporting, so giving up at any of these steps leaves the dialog
// as it was. The export folder plays no part.
void CExportPhotoDlg::OnPrintSheet() {
    if (IsExporting()) {
        return;
    }
    const QStringList chosen = ChosenClasses();
    if (chosen.isEmpty()) {
        return;
    }
    const std::optional<photoexport::DeliveryProfile> profile = fields_->CurrentProfile(false);
    if (!profile) {
        return;
    }
    const QString pdf = platform::GetSaveFileName(this, QStringLiteral("%1 打印排版.pdf").arg(profile->name),
                                                  QStringLiteral("PDF 文件|*.pdf|"), QStringLiteral("pdf"));
    if (pdf.isEmpty()) {
        return;
    }
    photoexport::PrintOptions options;
    options.profile = *profile;
    // The key was stored with the item from Papers() in the constructor; the shown name is not
    // used for the lookup.
    options.paper = *photoexport::FindPaper(paperCombo_->currentData().toString());
    options.names = namesCheck_->isChecked();
    SetExporting(true);
    CAdoDatabase* db = &db_;
    exportTask_.RunThenCallback<photoexport::PrintResult>(
        [db, chosen, pdf, options](platform::TaskControl& control) {
            photoexport::ExportObserver observer;
            observer.stop = control.StopFlag();
            observer.started = [&control](int photos) { control.Started(photos); };
            observer.photoDone = [&control](int done) { control.Progress(done); };
            return photoexport::WritePrintSheets(*db, chosen, pdf, options, observer);
        },
        [this](platform::TaskOutcome<photoexport::PrintResult>&& outcome) {
            SetExporting(false);
            if (!outcome.result) {
                platform::ShowMessage(this, QStringLiteral("打印排版出错：%1").arg(outcome.failure), QString(),
                                      platform::Buttons::Ok, platform::Icon::Error);
                Q_EMIT exportEnded();
                return;
            }
            OnPrintEnded(*outcome.result);
        },
        {[this](int photos) {
             progress_->setRange(0, qMax(photos, 1));
             progress_->setValue(0);
         },
         [this](int done) { progress_->setValue(done); }});
}

// Each status ends with break and not return, so that every outcome reaches the one exportEnded at
// the bottom. A new status needs its own case, or the run would end without a message.
void CExportPhotoDlg::OnPrintEnded(const photoexport::PrintResult& r) {
    using Status = photoexport::PrintResult::Status;
    switch (r.status) {
        case Status::NothingToPrint:
            platform::ShowMessage(this, QStringLiteral("所选班级没有照片，没有写 PDF。"));
            break;
        case Status::DoesNotFit:
        case Status::FileFailed:
        case Status::DatabaseFailed:
            platform::ShowMessage(this, QStringLiteral("打印排版没有完成：%1").arg(r.error), QString(),
                                  platform::Buttons::Ok, platform::Icon::Error);
            break;
        case Status::Stopped:
            platform::ShowMessage(this, QStringLiteral("已停止打印排版，没有写 PDF。"));
            break;
        case Status::Done:
        case Status::DoneWithProblems: {
            QString text = QStringLiteral("打印排版完毕：%1 张照片排在 %2 页上，每页 %3 张。")
                               .arg(r.photos)
                               .arg(r.pages)
                               .arg(r.layout.perPage());
            // Photos listed here are on the sheets, with their original backdrop; those in the
            // next list are missing from the sheets.
            text += ListedPhotos(QStringLiteral("\n\n下列照片保留了原背景："), r.backgroundKept);
            text += ListedPhotos(QStringLiteral("\n\n下列照片没有排入："), r.skipped);
            // Sets the bar to full for a run with problems as well, even if the last count
            // reported was lower.
            progress_->setValue(progress_->maximum());
            platform::ShowMessage(this, text);
            break;
        }
    }
    Q_EMIT exportEnded();
}

// Only asks; the worker may still be finishing a photo. The button goes grey to show that the
// request was taken, and the other controls return when the end callback calls
// SetExporting(false).
void CExportPhotoDlg::OnStopExport() {
    exportTask_.RequestStop();
    stopButton_->setEnabled(false);
}

// QDialog sends accept, reject and the window's close button through done, so this one override
// covers them. The wait comes before the base call because the worker uses the caller's database
// and must have ended before DoModal returns. SetExporting(false) then leaves the controls usable
// if the dialog is shown again.
void CExportPhotoDlg::done(int result) {
    exportTask_.StopAndWait();
    SetExporting(false);
    platform::TemplateDialog::done(result);
}

// Switches between the idle and the running state. A new control that changes what is exported, or
// that reaches the database, belongs in this list. The casts give the braced list a single element
// type. The stop button is left out because it takes the opposite state.
void CExportPhotoDlg::SetExporting(bool exporting) {
    for (QWidget* control :
         {static_cast<QWidget*>(exportButton_), static_cast<QWidget*>(selectAllButton_),
          static_cast<QWidget*>(clearAllButton_), static_cast<QWidget*>(browseButton_),
          static_cast<QWidget*>(classList_), static_cast<QWidget*>(templateEdit_), static_cast<QWidget*>(presetCombo_),
          static_cast<QWidget*>(sizeEdit_), static_cast<QWidget*>(dpiEdit_), static_cast<QWidget*>(maxKbEdit_),
          static_cast<QWidget*>(backgroundCombo_), static_cast<QWidget*>(saveProfileButton_),
          static_cast<QWidget*>(printButton_), static_cast<QWidget*>(paperCombo_),
          static_cast<QWidget*>(namesCheck_)}) {
        control->setEnabled(!exporting);
    }
    stopButton_->setEnabled(exporting);
    // Reset only at the start. At the end the bar keeps its count, so the operator can still see
    // how far a stopped run got.
    if (exporting) {
        progress_->setRange(0, 100);
        progress_->setValue(0);
        progress_->setFormat(QStringLiteral("正在统计照片…"));
    }
}

// Reports an export made by ExportPhotos. Failures are shown class by class, while collisions from
// all the classes are gathered into one message, so the limit on listed lines holds for the whole
// export and not for each class.
void CExportPhotoDlg::OnExportEnded(const photoexport::PhotosResult& result) {
    QList<photoexport::Collision> collisions;
    for (const photoexport::ClassExport& cls : result.classes) {
        collisions += cls.result.collisions;
        switch (cls.result.status) {
            case photoexport::ExportStatus::Done:
            case photoexport::ExportStatus::DoneWithProblems:
            case photoexport::ExportStatus::Stopped:
                break;
            case photoexport::ExportStatus::FileFailed:
                platform::ShowMessage(this, QStringLiteral("无法打开jpg文件!"));
                break;
            case photoexport::ExportStatus::DatabaseFailed:
                platform::ShowMessage(this, QStringLiteral("操作失败!"));
                break;
        }
    }
    if (!collisions.isEmpty()) {
        platform::ShowMessage(this, CollisionMessage(collisions, exportFolder_), QString(), platform::Buttons::Ok,
                              platform::Icon::Exclamation);
    }
    if (result.stopped) {
        platform::ShowMessage(this,
                              QStringLiteral("已停止导出：写出了%1张照片，每张都是完整的。").arg(result.filesWritten));
    } else {
        // Only a run that was not stopped fills the bar; after a stop it stays at the last count.
        progress_->setValue(progress_->maximum());
        platform::ShowMessage(this, QStringLiteral("导出图片完毕!"));
    }
    Q_EMIT exportEnded();
}

// Reports an export made by ExportBatch. A refusal ends here, since no photo was written and the
// lists below would have nothing to add. After a file or database failure the lists still follow,
// because photos handled before it may be in them. Each path emits exportEnded once, after its
// last message.
void CExportPhotoDlg::OnBatchEnded(const photoexport::BatchResult& result) {
    using Status = photoexport::BatchResult::Status;
    if (result.status == Status::Refused) {
        platform::ShowMessage(this, RefusalMessage(result, templateInUse_), QString(), platform::Buttons::Ok,
                              platform::Icon::Exclamation);
        Q_EMIT exportEnded();
        return;
    }
    if (result.status == Status::FileFailed) {
        platform::ShowMessage(this, QStringLiteral("无法打开jpg文件!"));
    } else if (result.status == Status::DatabaseFailed) {
        platform::ShowMessage(this, QStringLiteral("操作失败!"));
    }
    if (!result.skipped.isEmpty()) {
        QString text = QStringLiteral("下列学生的照片没有导出：");
        for (qsizetype i = 0; i < result.skipped.size() && i < kCollisionLines; ++i) {
            const photoexport::SkippedPhoto& s = result.skipped[i];
            // Adds the path each photo would have had, which ListedPhotos leaves out; the limit
            // and the count of the rest work the same way.
            text += QStringLiteral("\n%1（%2）：%3").arg(Describe(s.student), s.path, s.reason);
        }
        if (result.skipped.size() > kCollisionLines) {
            text += QStringLiteral("\n……另有%1位学生。").arg(result.skipped.size() - kCollisionLines);
        }
        platform::ShowMessage(this, text, QString(), platform::Buttons::Ok, platform::Icon::Exclamation);
    }
    // These photos were written, only without the colour asked for, so they are kept apart from
    // the skipped ones above.
    if (!result.backgroundKept.isEmpty()) {
        platform::ShowMessage(
            this, ListedPhotos(QStringLiteral("下列照片的背景不够纯，按原背景导出了："), result.backgroundKept),
            QString(), platform::Buttons::Ok, platform::Icon::Exclamation);
    }
    if (!result.collisions.isEmpty()) {
        platform::ShowMessage(this, CollisionMessage(result.collisions, exportFolder_), QString(),
                              platform::Buttons::Ok, platform::Icon::Exclamation);
    }
    if (result.status == Status::Stopped) {
        platform::ShowMessage(this,
                              QStringLiteral("已停止导出：写出了%1张照片，每张都是完整的。").arg(result.filesWritten));
    } else {
        progress_->setValue(progress_->maximum());
        platform::ShowMessage(this, QStringLiteral("导出图片完毕!"));
    }
    Q_EMIT exportEnded();
}
