/*
 * Runs a dialog that reads a table of students from the database into a list and writes the same
 * rows to a spreadsheet file. An ExportDlgKind carries what differs between the two concrete
 * dialogs at the end: texts, columns, SQL statement and sheet name. Opening the dialog starts a
 * read whose answer fills both the visible list and rows_, and the export takes its data from
 * rows_, not from the list. The export runs as a task that reports steps and an outcome back to
 * the dialog, while SetExporting switches the buttons. Reading and exporting both disable the
 * export button, so the code that ends one of them checks the other before enabling it.
 */
#include "sheet/ExportDlg.h"

#include <QProgressBar>

#include "controls/ImageButton.h"
#include "controls/RosterListCtrl.h"
#include "db/AdoDatabase.h"
#include "platform/Message.h"
#include "platform/Shell.h"
#include "sheet/ExportInfoDlg.h"
#include "sheet/ExportTemplateDlg.h"
#include "sheet/RosterExport.h"

namespace {

// Steps of a roster export besides its students: opening the workbook and writing it out.
constexpr int kSteps = 2;

// The extension of the chosen name decides the format the sheet is written in.
const QString kFilter = QStringLiteral("Excel 工作簿|*.xlsx|Excel 97-2003 工作簿|*.xls|CSV|*.csv|");

// The sheet name given last has two uses: it names the sheet and is the file name proposed in the
// save dialog.
ExportDlgKind InfoKind() {
    return {256,
            QStringLiteral("导出学生信息"),
            QStringLiteral("学生信息显示"),
            QStringLiteral("班级,50;序号,80;姓名,60;图片命名,180;采集状态,90"),
            student::SelectAllForWriting(),
            QStringLiteral("学生信息")};
}

// Same column titles as InfoKind, but the rows come from another statement and the first column's
// number is 40 instead of 50.
ExportDlgKind TemplateKind() {
    return {255,
            QStringLiteral("导出信息模板"),
            QStringLiteral("学生信息模板"),
            QStringLiteral("班级,40;序号,80;姓名,60;图片命名,180;采集状态,90"),
            student::SelectTemplate(),
            QStringLiteral("学生信息模板")};
}

}  // namespace

CExportDlg::CExportDlg(CAdoDatabase& db, const ExportDlgKind& kind, QWidget* parent)
    : platform::TemplateDialog(parent, kind.templateId, kind.caption, 10, 288, 169)
    , db_(db)
    , kind_(kind)
    , exportTask_(this, QStringLiteral("sheet export"))
    , reader_(db, QStringLiteral("export list")) {
    addGroupBox(QString(), 7, 3, 275, 33);
    addLabel(kind_.label, 12, 17, 52, 9);
    exportButton_ = new CImageButton(QStringLiteral("导出到Excel"));
    place(exportButton_, 1103, 69, 13, 60, 16);
    progress_ = new QProgressBar;
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setFormat(QStringLiteral("未开始导出"));
    progress_->setAccessibleName(QStringLiteral("导出进度"));
    place(progress_, 1121, 142, 14, 80, 13);
    stopButton_ = new CImageButton(QStringLiteral("停止导出"));
    stopButton_->setEnabled(false);
    place(stopButton_, 1104, 226, 13, 52, 16);
    list_ = new CRosterListCtrl;
    list_->setAccessibleName(kind_.label);
    place(list_, 1010, 7, 37, 274, 125);

    connect(exportButton_, &QPushButton::clicked, this, &CExportDlg::OnExportToExcel);
    connect(stopButton_, &QPushButton::clicked, this, &CExportDlg::OnStopExport);
}

CExportDlg::~CExportDlg() = default;

// Initialises before exec(), so the read is already requested when the dialog's event loop starts.
// Each call reads the table again.
int CExportDlg::DoModal() {
    OnInitDialog();
    return exec();
}

bool CExportDlg::OnInitDialog() {
    exportButton_->LoadIconImage(164);
    stopButton_->LoadIconImage(170);
    list_->SetExtendedStyle(0x61);
    // A second DoModal on the same object finds the columns in place and must not define them
    // twice. Widths are loaded after this, when there are columns to apply them to.
    if (list_->ColumnCount() == 0) {
        list_->DefineColumns(kind_.columns);
    }
    list_->LoadColumnWidths();
    list_->ClearRows();
    FillList(kind_.statement);
    exportButton_->setFocus(Qt::OtherFocusReason);
    return true;
}

// Requests the rows and returns at once; the second lambda fills the list when the answer arrives.
// The first lambda holds its own copy of the statement, so it does not depend on the reference
// parameter once this method has returned.
void CExportDlg::FillList(const student::Statement& statement) {
    exportButton_->setEnabled(false);
    progress_->setFormat(QStringLiteral("正在读取…"));
    reader_.Request<roster::TableRead>(
        [statement](CAdoDatabase& db) { return roster::ReadTable(db, statement); },
        [this](roster::DbAnswer<roster::TableRead>&& answer) {
            // With another read still pending or an export running, the button stays disabled and
            // the bar keeps its text.
            if (!IsReading() && !IsExporting()) {
                exportButton_->setEnabled(true);
                progress_->setFormat(QStringLiteral("未开始导出"));
            }
            // Each answer is the whole table: a later one replaces an earlier one.
            list_->ClearRows();
            if (!answer.value) {
                // Dropping the old rows keeps an export from writing data the emptied list no
                // longer shows; OnExportToExcel then reports a failure.
                rows_.reset();
                platform::ShowMessage(this, QStringLiteral("操作失败：学生信息没有读出。\n\n%1").arg(answer.failure));
                return;
            }
            for (const student::ListRow& row : answer.value->list) {
                list_->AddRow(row.texts, row.recordId);
            }
            rows_ = std::move(answer.value->rows);
        });
}

void CExportDlg::OnExportToExcel() {
    if (IsExporting() || IsReading()) {
        return;
    }
    const QString path = platform::GetSaveFileName(this, kind_.sheetName, kFilter, QStringLiteral("xlsx"));
    if (path.isEmpty()) {
        return;
    }
    // The file dialog may have moved the working directory away from the station folder.
    platform::RestoreStartDir();
    // The rows were read when the dialog opened; the worker gets them as a value and
    // touches neither the dialog nor the database.
    if (!rows_) {
        platform::ShowMessage(this, QStringLiteral("导出数据失败!"));
        return;
    }
    const roster::ExchangeRows rows = *rows_;
    SetExporting(true);
    const QString sheetName = kind_.sheetName;
    // The first lambda is the work, the second receives its outcome, and the last pair receives
    // the step total and each finished step.
    exportTask_.RunThenCallback<roster::ExportResult>(
        [path, sheetName, rows](platform::TaskControl& control) {
            roster::ExportObserver observer;
            observer.stop = control.StopFlag();
            observer.started = [&control](int steps) { control.Started(steps); };
            observer.stepDone = [&control](int done) { control.Progress(done); };
            return roster::WriteExchangeSheet(path, sheetName, rows, observer);
        },
        [this](platform::TaskOutcome<roster::ExportResult>&& outcome) {
            SetExporting(false);
            if (!outcome.result) {
                progress_->setValue(0);
                progress_->setFormat(QStringLiteral("没有导出"));
                platform::ShowMessage(this, QStringLiteral("导出数据失败!\n\n%1").arg(outcome.failure), QString(),
                                      platform::Buttons::Ok, platform::Icon::Error);
                Q_EMIT exportEnded();
                return;
            }
            OnExportEnded(*outcome.result);
        },
        {[this](int steps) {
             // At least 1, because a QProgressBar whose minimum and maximum are both 0 shows a
             // busy indicator instead of a value.
             progress_->setRange(0, qMax(steps, 1));
             progress_->setValue(0);
             students_ = qMax(steps - kSteps, 0);
             showStudentsWritten(0);
         },
         [this](int done) {
             progress_->setValue(done);
             showStudentsWritten(done);
         }});
}

// Turns finished steps into finished students. With 30 students there are 32 steps: step 1 opens
// the workbook and shows 0/30, step 11 shows 10/30, and step 32 would give 31 but is held at 30.
void CExportDlg::showStudentsWritten(int stepsDone) {
    // The steps are opening the workbook, one per student, and writing it out.
    const int written = qBound(0, stepsDone - 1, students_);
    progress_->setFormat(QStringLiteral("已导出 %1/%2").arg(written).arg(students_));
}

// Only asks for the stop; the buttons and the bar are reset when the task's outcome arrives.
void CExportDlg::OnStopExport() {
    exportTask_.RequestStop();
    stopButton_->setEnabled(false);
}

void CExportDlg::done(int result) {
    // Waits for the task before the dialog closes, since its callbacks use this object and its
    // widgets.
    exportTask_.StopAndWait();
    SetExporting(false);
    platform::TemplateDialog::done(result);
}

// Ending an export leaves the bar alone, so the caller sets the final value and text. Starting one
// restores the 0 to 100 range, which an earlier run replaced with its own step count.
void CExportDlg::SetExporting(bool exporting) {
    exportButton_->setEnabled(!exporting && !IsReading());
    stopButton_->setEnabled(exporting);
    if (exporting) {
        progress_->setRange(0, 100);
        progress_->setValue(0);
        progress_->setFormat(QStringLiteral("正在准备…"));
    }
}

void CExportDlg::OnExportEnded(const roster::ExportResult& result) {
    using Status = roster::ExportResult::Status;
    if (result.status == Status::Written) {
        progress_->setValue(progress_->maximum());
        // Passing the full step count is enough, because the bound in showStudentsWritten cuts it
        // down to the number of students.
        showStudentsWritten(progress_->maximum());
    } else {
        progress_->setValue(0);
        progress_->setFormat(QStringLiteral("没有导出"));
    }
    switch (result.status) {
        case Status::Written:
            platform::ShowMessage(this, QStringLiteral("导出数据成功!"));
            break;
        case Status::ReadFailed:
        case Status::WriteFailed:
            platform::ShowMessage(this, QStringLiteral("导出数据失败!"));
            break;
        case Status::FileUnusable:
            platform::ShowMessage(
                this, QStringLiteral("无法打开这个工作簿，没有导出任何数据。\n\n%1").arg(result.description), QString(),
                platform::Buttons::Ok, platform::Icon::Exclamation);
            break;
        case Status::Stopped:
            platform::ShowMessage(this, QStringLiteral("已停止导出，工作簿中的学生信息没有改变。"));
            break;
    }
    Q_EMIT exportEnded();
}

CExportInfoDlg::CExportInfoDlg(CAdoDatabase& db, QWidget* parent) : CExportDlg(db, InfoKind(), parent) {}

CExportTemplateDlg::CExportTemplateDlg(CAdoDatabase& db, QWidget* parent) : CExportDlg(db, TemplateKind(), parent) {}
