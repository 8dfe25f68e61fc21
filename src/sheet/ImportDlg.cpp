#include "sheet/ImportDlg.h"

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
const QString kFilter = QStringLiteral("Excel文件(*.xls)|*.xls|");

}  // namespace

CImportDlg::CImportDlg(CAdoDatabase& db, QWidget* parent)
    : platform::TemplateDialog(parent, 149, QStringLiteral("导入数据"), 10, 273, 170)
    , db_(db)
    , task_(this, QStringLiteral("import worker")) {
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
    browseButton_->setToolTip(QStringLiteral("选择文件"));
    browseButton_->setAutoDefault(false);
    place(browseButton_, 1113, 122, 12, 17, 17);
    progress_ = new QProgressBar;
    progress_->setTextVisible(false);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    place(progress_, 1121, 201, 14, 55, 13);
    addGroupBox(QString(), 7, 3, 258, 32);
    list_ = new CRosterListCtrl;
    list_->setAccessibleName(QStringLiteral("学生信息"));
    place(list_, 1010, 7, 38, 258, 100);
    statusLabel_ = new QLabel;
    place(statusLabel_, 1130, 28, 152, 206, 10);
    addEtchedFrame(0, 8, 147, 257, 1);

    connect(importButton_, &QPushButton::clicked, this, &CImportDlg::OnOK);
    connect(browseButton_, &QPushButton::clicked, this, &CImportDlg::OnBrowse);
}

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

void CImportDlg::UpdateControls() {
    pathEdit_->setText(pathText_);
    pathEdit_->setToolTip(pathText_);
    statusLabel_->setText(statusText_);
}

void CImportDlg::OnBrowse() {
    const QString path = platform::GetOpenFileName(this, kFilter, QStringLiteral("xls"));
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
    importButton_->setEnabled(false);
    StartWorker();
}

void CImportDlg::StartWorker() {
    // The worker writes through a connection of its own, so neither it nor this dialog
    // ever waits on the other's statements or shares the connection's state.
    QString error;
    std::shared_ptr<CAdoDatabase> workerDb = db_.OpenAnother(&error);
    if (!workerDb) {
        EndImport();
        roster::ImportResult result;
        result.status = roster::ImportResult::Status::TableUnusable;
        result.description = error;
        ShowImportResult(result);
        return;
    }
    const QString path = job_->path;
    platform::AsyncTask::Progress progress;
    progress.started = [this](int rows) {
        // A range of 0 to 0 would turn the bar into a busy indicator.
        progress_->setRange(0, qMax(rows, 1));
        progress_->setValue(0);
    };
    progress.progress = [this](int done) { progress_->setValue(done); };
    const bool started = task_.RunThenCallback<roster::ImportResult>(
        [workerDb, path](platform::TaskControl& control) {
            roster::ImportObserver observer;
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
    task_.StopAndWait();
    EndImport();
}

void CImportDlg::EndImport() {
    job_.reset();
    ImportJob::Release();
    importButton_->setEnabled(true);
}

void CImportDlg::done(int result) {
    StopImport();
    platform::TemplateDialog::done(result);
}

void CImportDlg::OnWorkerEnded(platform::TaskOutcome<roster::ImportResult>&& outcome) {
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
    }

    switch (result.status) {
        case Status::Finished:
            OnImportFinished(result.stored);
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

void CImportDlg::OnImportFinished(int rowsImported) {
    statusText_ = QStringLiteral("共导入%1条记录,本页面只是显示一部分数据！").arg(rowsImported);
    UpdateControls();
    RefreshList();
    platform::ShowMessage(this, QStringLiteral("学生信息导入成功!"));
}

void CImportDlg::RefreshList() {
    list_->ClearRows();
    try {
        const student::Statement st = student::SelectAll();
        const RecordsetPtr rs = db_.OpenQuery(st);
        for (int n = 0; n < kListLimit && !rs->IsEOF(); ++n) {
            list_->AddRow(student::TextColumns(*rs), rs->RecordId());
            rs->MoveNext();
        }
    } catch (const CDbError&) {
        platform::ShowMessage(this, QStringLiteral("操作失败"));
    }
}
