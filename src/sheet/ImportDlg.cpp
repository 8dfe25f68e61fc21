#include "sheet/ImportDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QThread>

#include "controls/ImageButton.h"
#include "controls/RosterListCtrl.h"
#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "platform/Message.h"
#include "platform/PostCall.h"
#include "platform/Shell.h"
#include "sheet/ImportJob.h"
#include "sheet/RosterImport.h"

namespace {

constexpr int kListLimit = 500;
const QString kColumns = QStringLiteral("班级,40;序号,80;姓名,60;图片命名,180;采集状态,90");
const QString kFilter = QStringLiteral("Excel文件(*.xls)|*.xls|");

}  // namespace

CImportDlg::CImportDlg(CAdoDatabase& db, QWidget* parent)
    : platform::TemplateDialog(parent, 149, QStringLiteral("导入数据"), 10, 273, 170), db_(db) {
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
    // The worker holds the job and reaches the dialog only through calls queued to it.
    // The dialog outlives the worker (StopImport waits for it), and a call still queued
    // when the dialog is deleted is dropped with it.
    std::shared_ptr<ImportJob> job = job_;
    CAdoDatabase* db = &db_;
    worker_.reset(QThread::create([this, job, db] {
        // An exception leaving this thread would end the program: whatever is thrown here
        // (ImportRoster itself throws nothing) ends the import as aborted.
        roster::ImportResult result;
        try {
            roster::ImportObserver observer;
            observer.stop = &job->stop;
            observer.started = [this, job](int rows) {
                platform::PostCall(this, [this, job, rows] { OnImportStarted(job.get(), rows); });
            };
            observer.rowDone = [this, job](int done) {
                job->rowsDone.store(done);
                if (!job->progressQueued.exchange(true)) {
                    platform::PostCall(this, [this, job] { OnImportProgress(job.get()); });
                }
            };
            // The worker is done with the sheet and the database when this call returns, so
            // the dialog may use the database as soon as it learns the end: no call needs to
            // block this thread while the dialog reloads its list.
            result = roster::ImportRoster(*db, job->path, observer);
        } catch (...) {
            result.status = roster::ImportResult::Status::Aborted;
            try {
                result.description = roster::DescribeFailure(std::current_exception());
            } catch (...) {
            }
        }
        try {
            platform::PostCall(this, [this, job, result] { OnWorkerEnded(job.get(), result); });
        } catch (...) {
        }
    }));
    worker_->setObjectName(QStringLiteral("import worker"));
    worker_->start();
}

void CImportDlg::StopImport() {
    if (!worker_) {
        return;
    }
    job_->stop.store(true);
    worker_->wait();
    worker_.reset();
    job_.reset();
    ImportJob::Release();
    importButton_->setEnabled(true);
}

void CImportDlg::done(int result) {
    StopImport();
    platform::TemplateDialog::done(result);
}

void CImportDlg::OnImportStarted(const ImportJob* job, int rows) {
    if (job != job_.get()) {
        return;  // a stopped import
    }
    // A range of 0 to 0 would turn the bar into a busy indicator.
    progress_->setRange(0, qMax(rows, 1));
    progress_->setValue(0);
}

void CImportDlg::OnImportProgress(ImportJob* job) {
    if (job != job_.get()) {
        return;
    }
    job->progressQueued.store(false);
    progress_->setValue(job->rowsDone.load());
}

void CImportDlg::OnWorkerEnded(const ImportJob* job, const roster::ImportResult& result) {
    if (job != job_.get()) {
        return;
    }
    // The worker has posted its last call and only returns now.
    worker_->wait();
    worker_.reset();
    job_.reset();
    ImportJob::Release();
    using Status = roster::ImportResult::Status;
    if (result.status == Status::Finished) {
        progress_->setValue(progress_->maximum());
    }
    importButton_->setEnabled(true);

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
