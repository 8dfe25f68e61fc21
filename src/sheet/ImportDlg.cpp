#include "sheet/ImportDlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include "controls/ImageButton.h"
#include "controls/RosterListCtrl.h"
#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "platform/AsyncTask.h"
#include "platform/Message.h"
#include "platform/Shell.h"
#include "sheet/ImportJob.h"
#include "sheet/RosterImport.h"

namespace {

constexpr int kListLimit = 500;
const QString kColumns = QStringLiteral("班级,40;序号,80;姓名,60;图片命名,180;采集状态,90");
// Every format the import reads first, then each on its own; the extension decides how
// the file is read.
const QString kFilter =
    QStringLiteral("表格文件|*.xlsx;*.xls;*.csv|Excel 工作簿|*.xlsx|Excel 97-2003 工作簿|*.xls|CSV|*.csv|");
// The duplicate policies in the order of the choice box.
const roster::DuplicatePolicy kPolicies[] = {roster::DuplicatePolicy::Add, roster::DuplicatePolicy::Skip,
                                             roster::DuplicatePolicy::Update};
// The duplicates message lists this many rows and counts the rest.
constexpr int kListedDuplicates = 20;
// How long a closing dialog waits for the row in progress (on a healthy database a row
// takes far less); longer, and the worker is left to end on its own.
constexpr int kCloseWaitMs = 50;

}  // namespace

CImportDlg::CImportDlg(CAdoDatabase& db, QWidget* parent)
    : platform::TemplateDialog(parent, 149, QStringLiteral("导入数据"), 10, 273, 192)
    , db_(db)
    , task_(this, QStringLiteral("import worker"))
    , reader_(db, QStringLiteral("import list")) {
    importButton_ = new CImageButton(QStringLiteral("导入数据"));
    place(importButton_, 1, 140, 14, 58, 14);
    importButton_->setDefault(true);
    importButton_->setAutoDefault(true);
    pathEdit_ = new QLineEdit;
    pathEdit_->setEnabled(false);
    place(pathEdit_, 1114, 64, 16, 56, 12);
    addLabel(QStringLiteral("导入文件路径"), 11, 17, 49, 8, pathEdit_);
    browseButton_ = new CImageButton;
    browseButton_->setAccessibleName(QStringLiteral("选择文件"));
    browseButton_->setToolTip(QStringLiteral("选择要导入的表格文件（.xlsx、.xls 或 .csv）"));
    browseButton_->setAutoDefault(false);
    place(browseButton_, 1113, 122, 12, 17, 17);
    progress_ = new QProgressBar;
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setFormat(QStringLiteral("未开始导入"));
    progress_->setAccessibleName(QStringLiteral("导入进度"));
    place(progress_, 1121, 201, 14, 55, 13);
    addGroupBox(QString(), 7, 3, 258, 32);
    duplicatesBox_ = new QComboBox;
    duplicatesBox_->addItems({QStringLiteral("仍然添加为新学生"), QStringLiteral("跳过这些行"),
                              QStringLiteral("更新原有学生的班级、序号和姓名")});
    place(duplicatesBox_, 1131, 72, 38, 150, 12);
    addLabel(QStringLiteral("图片命名重复的行"), 11, 40, 60, 8, duplicatesBox_);
    // What the file must hold, before the operator looks for it.
    QLabel* expected = addLabel(roster::ExpectedSheetText(), 11, 53, 254, 18);
    expected->setObjectName(QStringLiteral("expectedSheet"));
    expected->setWordWrap(true);
    list_ = new CRosterListCtrl;
    list_->setAccessibleName(QStringLiteral("学生信息"));
    place(list_, 1010, 7, 75, 258, 90);
    statusLabel_ = new QLabel;
    place(statusLabel_, 1130, 28, 174, 206, 10);
    addEtchedFrame(0, 8, 169, 257, 1);

    connect(importButton_, &QPushButton::clicked, this, &CImportDlg::OnOK);
    connect(browseButton_, &QPushButton::clicked, this, &CImportDlg::OnBrowse);
}

// Covers a dialog destroyed during an import without passing through done().
CImportDlg::~CImportDlg() {
    StopImport();
}

int CImportDlg::DoModal() {
    OnInitDialog();
    return exec();
}

bool CImportDlg::OnInitDialog() {
    importButton_->LoadIconImage(162);
    browseButton_->LoadIconImage(149);
    list_->SetExtendedStyle(0x61);
    if (list_->ColumnCount() == 0) {
        list_->DefineColumns(kColumns);
    }
    list_->LoadColumnWidths();
    list_->ClearRows();
    UpdateControls();
    importButton_->setFocus(Qt::OtherFocusReason);
    return true;
}

// Copies one way, from pathText_ and statusText_ to the widgets, so it has to be called after
// either changes.
void CImportDlg::UpdateControls() {
    pathEdit_->setText(pathText_);
    pathEdit_->setToolTip(pathText_);
    statusLabel_->setText(statusText_);
}

void CImportDlg::OnBrowse() {
    const QString path = platform::GetOpenFileName(this, kFilter, QStringLiteral("xlsx"));
    // Cancelling keeps the path chosen before.
    if (path.isEmpty()) {
        return;
    }
    pathText_ = path;
    UpdateControls();
    // The file dialog may have moved the working directory away from the station folder.
    platform::RestoreStartDir();
}

void CImportDlg::OnOK() {
    if (IsImporting()) {
        return;
    }
    if (pathText_.isEmpty()) {
        platform::ShowMessage(this, QStringLiteral("请确认导入文件路径!"));
        return;
    }
    if (!ImportJob::TryClaim()) {
        platform::ShowMessage(this, QStringLiteral("另一个导入正在进行，请等它结束后再导入。"));
        return;
    }
    job_ = std::make_shared<ImportJob>();
    job_->path = pathText_;
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setFormat(QStringLiteral("正在读取…"));
    importButton_->setEnabled(false);
    StartWorker();
}

void CImportDlg::StartWorker() {
    // The worker writes through a connection of its own, so neither it nor this dialog
    // ever waits on the other's statements or shares the connection's state. It opens
    // that connection itself: connecting to a server that does not answer takes seconds.
    CAdoDatabase::Opener open = db_.AnotherOpener();
    const QString path = job_->path;
    const roster::DuplicatePolicy duplicates = kPolicies[qBound(0, duplicatesBox_->currentIndex(), 2)];
    platform::AsyncTask::Progress progress;
    progress.started = [this](int rows) {
        // A range of 0 to 0 would turn the bar into a busy indicator.
        progress_->setRange(0, qMax(rows, 1));
        progress_->setValue(0);
        progress_->setFormat(QStringLiteral("已导入 %v/%1").arg(rows));
    };
    progress.progress = [this](int done) { progress_->setValue(done); };
    const bool started = task_.RunThenCallback<roster::ImportResult>(
        [open, path, duplicates](platform::TaskControl& control) {
            QString error = QStringLiteral("没有连接数据库");
            const std::unique_ptr<CAdoDatabase> workerDb = open ? open(&error) : nullptr;
            if (!workerDb) {
                roster::ImportResult result;
                result.status = roster::ImportResult::Status::TableUnusable;
                result.description = error;
                return result;
            }
            roster::ImportObserver observer;
            observer.duplicates = duplicates;
            observer.stop = control.StopFlag();
            observer.started = [&control](int rows) { control.Started(rows); };
            observer.rowDone = [&control](int done) { control.Progress(done); };
            return roster::ImportRoster(*workerDb, path, observer);
        },
        [this](platform::TaskOutcome<roster::ImportResult>&& outcome) { OnWorkerEnded(std::move(outcome)); }, progress);
    if (!started) {
        EndImport();
    }
}

void CImportDlg::StopImport() {
    if (!IsImporting()) {
        return;
    }
    // The rows stored until the stop stay; the outcome is not shown to a closing dialog.
    const QPointer<QObject> context = noticeContext_;
    const std::function<void()> notice = notice_;
    // Set once the worker is left: an import that ends while the dialog waits needs no
    // notice, the caller reads the roster once the dialog has gone.
    auto left = std::make_shared<bool>(false);
    if (task_.StopAndLeave(kCloseWaitMs, [context, notice, left] {
            ImportJob::Release();
            if (*left && context && notice) {
                notice();
            }
        })) {
        EndImport();
        return;
    }
    *left = true;
    ForgetImport();
}

void CImportDlg::ForgetImport() {
    job_.reset();
    importButton_->setEnabled(true);
}

void CImportDlg::SetLateChangeNotice(QObject* context, std::function<void()> notice) {
    noticeContext_ = context;
    notice_ = std::move(notice);
}

// Release takes no owner, so call this only while this dialog holds the claim; otherwise it could
// free that of another import.
void CImportDlg::EndImport() {
    job_.reset();
    ImportJob::Release();
    importButton_->setEnabled(true);
}

void CImportDlg::done(int result) {
    // The worker's callbacks use this dialog, so the worker has to end before the base class
    // closes it.
    StopImport();
    platform::TemplateDialog::done(result);
}

void CImportDlg::OnWorkerEnded(platform::TaskOutcome<roster::ImportResult>&& outcome) {
    // Before the messages: they wait for the operator, and the claim and the button should not
    // wait with them.
    EndImport();
    roster::ImportResult result;
    if (outcome.result) {
        result = std::move(*outcome.result);
    } else {
        // ImportRoster catches everything itself; this is what reaches the task runner.
        result.status = roster::ImportResult::Status::Aborted;
        result.description = outcome.failure;
    }
    ShowImportResult(result);
}

void CImportDlg::ShowImportResult(const roster::ImportResult& result) {
    using Status = roster::ImportResult::Status;
    if (result.status == Status::Finished) {
        progress_->setValue(progress_->maximum());
    } else if (result.status != Status::RowFailed && result.status != Status::Aborted) {
        // Nothing was read into the roster; the bar says so rather than "reading".
        progress_->setFormat(QStringLiteral("没有导入"));
    }

    switch (result.status) {
        case Status::Finished:
            OnImportFinished(result.stored);
            ShowDuplicates(result);
            if (!result.formulasWithoutValue.isEmpty()) {
                platform::ShowMessage(this, roster::DescribeFormulaCells(result.formulasWithoutValue), QString(),
                                      platform::Buttons::Ok, platform::Icon::Exclamation);
            }
            break;
        case Status::RowFailed:
            platform::ShowMessage(this, QStringLiteral("操作失败!"));
            break;
        case Status::FileMissing:
            platform::ShowMessage(this, QStringLiteral("找不到导入文件 %1，没有导入任何记录。").arg(result.description),
                                  QString(), platform::Buttons::Ok, platform::Icon::Exclamation);
            break;
        case Status::FileUnusable:
            platform::ShowMessage(this,
                                  QStringLiteral("无法读取导入文件，没有导入任何记录。\n\n%1").arg(result.description),
                                  QString(), platform::Buttons::Ok, platform::Icon::Exclamation);
            break;
        case Status::TableUnusable:
            platform::ShowMessage(
                this, QStringLiteral("无法打开学生信息表，没有导入任何记录。\n\n%1").arg(result.description), QString(),
                platform::Buttons::Ok, platform::Icon::Error);
            break;
        case Status::SheetMissing:
            platform::ShowMessage(this, QStringLiteral("%1\n\n没有导入任何记录。").arg(result.description), QString(),
                                  platform::Buttons::Ok, platform::Icon::Exclamation);
            break;
        case Status::Aborted:
            platform::ShowMessage(
                this, QStringLiteral("导入意外中断，已导入%1条记录。\n\n%2").arg(result.stored).arg(result.description),
                QString(), platform::Buttons::Ok, platform::Icon::Error);
            break;
        case Status::Stopped:
            break;
    }
    Q_EMIT importEnded();
}

void CImportDlg::ShowDuplicates(const roster::ImportResult& result) {
    if (result.duplicates.isEmpty()) {
        return;
    }
    QString text = QStringLiteral("导入文件中有%1行的图片命名已经存在").arg(result.duplicates.size());
    // The counts, not the choice box, decide the wording, since the box may have changed during
    // the import.
    if (result.skipped > 0) {
        text += QStringLiteral("，这些行已跳过：\n");
    } else if (result.updated > 0) {
        text += QStringLiteral("，已用这些行更新原有学生的班级、序号和姓名：\n");
    } else {
        text += QStringLiteral("，这些行仍已作为新学生添加：\n");
    }
    // With 25 duplicates, 20 rows are listed and the closing line gives the full count of 25, not
    // the 5 left out.
    for (qsizetype i = 0; i < result.duplicates.size() && i < kListedDuplicates; ++i) {
        const roster::DuplicateRow& row = result.duplicates[i];
        // The two-text arg() replaces both places in one pass, so a %3 inside an image name stays
        // as it is.
        text += QStringLiteral("\n第%1行  %2（%3）")
                    .arg(row.row)
                    .arg(row.imageName, row.inRoster ? QStringLiteral("名单中已有") : QStringLiteral("文件中重复"));
    }
    if (result.duplicates.size() > kListedDuplicates) {
        text += QStringLiteral("\n……共%1行").arg(result.duplicates.size());
    }
    platform::ShowMessage(this, text, QString(), platform::Buttons::Ok, platform::Icon::Information);
}

void CImportDlg::OnImportFinished(int rowsImported) {
    statusText_ = QStringLiteral("共导入%1条记录,本页面只是显示一部分数据！").arg(rowsImported);
    UpdateControls();
    // Before the message box, so the new rows are already in the list behind it.
    RefreshList();
    platform::ShowMessage(this, QStringLiteral("学生信息导入成功!"));
}

void CImportDlg::RefreshList() {
    // Another import may start meanwhile: it writes on a connection of its own.
    statusLabel_->setText(QStringLiteral("正在读取学生信息…"));
    reader_.Request<std::vector<student::ListRow>>(
        [](CAdoDatabase& db) { return student::ReadListRows(db, student::SelectAll(), kListLimit); },
        [this](roster::DbAnswer<std::vector<student::ListRow>>&& answer) {
            if (!IsReading()) {
                statusLabel_->setText(statusText_);
            }
            // Each answer is a whole list: a later one replaces an earlier one.
            list_->ClearRows();
            if (!answer.value) {
                platform::ShowMessage(this, QStringLiteral("操作失败：学生信息没有读出。\n\n%1").arg(answer.failure));
                return;
            }
            for (const student::ListRow& row : *answer.value) {
                list_->AddRow(row.texts, row.recordId);
            }
        });
}
