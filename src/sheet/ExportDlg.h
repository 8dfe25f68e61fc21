#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "db/StudentTable.h"
#include "platform/AsyncTask.h"
#include "platform/TemplateDialog.h"
#include "roster/DialogDb.h"
#include "sheet/RosterExport.h"

class CAdoDatabase;
class CImageButton;
class CRosterListCtrl;
class QProgressBar;

namespace roster {
struct ExportResult;
}

// What tells the two export dialogs apart.
struct ExportDlgKind {
    int templateId;
    QString caption;
    QString label;
    QString columns;               // column-spec text of the list
    student::Statement statement;  // the table's statement
    QString sheetName;             // also the file name the save dialog proposes
};

// The export dialogs (templates 255 and 256): the whole table in a list, and
// "导出到Excel", which writes it to the exchange sheet of a workbook the operator
// chooses. CExportInfoDlg exports the roster, CExportTemplateDlg the template table.
//
// The table is read once, when the dialog opens, on the dialog's own database worker
// ("正在读取…" on the progress bar meanwhile, the export button disabled); that read
// fills the list and is what every export of this dialog writes. The workbook is
// written on a worker thread while the progress bar moves. "停止导出" stops it before
// the sheet is written out, and every way of closing the dialog does the same and
// waits for the worker.
class CExportDlg : public platform::TemplateDialog {
    Q_OBJECT
  public:
    CExportDlg(CAdoDatabase& db, const ExportDlgKind& kind, QWidget* parent = nullptr);
    ~CExportDlg() override;

    int DoModal();

    // Starts reading the table, which fills the list; returns at once.
    bool OnInitDialog();
    // Reads every row of the statement's result on the worker into the list (and the
    // rows an export writes); returns at once.
    void FillList(const student::Statement& statement);
    // The table is being read.
    bool IsReading() const { return reader_.Running() > 0; }
    // Handler of button 1103: asks for the file and starts the export.
    void OnExportToExcel();
    // Handler of the stop button.
    void OnStopExport();

    const ExportDlgKind& Kind() const { return kind_; }
    bool IsExporting() const { return exportTask_.IsRunning(); }
    // Tests pause the worker at a chosen step through it.
    platform::AsyncTask& exportTask() { return exportTask_; }

    void done(int result) override;

  Q_SIGNALS:
    // An export ended and its outcome has been shown.
    void exportEnded();

  private:
    void SetExporting(bool exporting);
    // The progress bar's text: how many students of the export are written.
    void showStudentsWritten(int stepsDone);
    void OnExportEnded(const roster::ExportResult& result);

    CAdoDatabase& db_;
    ExportDlgKind kind_;
    CImageButton* exportButton_;
    QProgressBar* progress_;
    int students_ = 0;  // students of the export running or last run
    CImageButton* stopButton_;
    CRosterListCtrl* list_;
    // What the read at set-up found, until the dialog goes; missing when it failed.
    std::optional<roster::ExchangeRows> rows_;
    platform::AsyncTask exportTask_;
    roster::DialogDb reader_;
};
