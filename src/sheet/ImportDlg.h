#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "platform/AsyncTask.h"
#include "platform/TemplateDialog.h"
#include "roster/DialogDb.h"

class CAdoDatabase;
class CImageButton;
class CRosterListCtrl;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
struct ImportJob;

namespace roster {
struct ImportResult;
}

// The import dialog "导入数据" (template 149): the operator picks a workbook and its
// sheet "学生信息模板" is added to the roster, row by row, on a worker thread while a
// progress bar moves; afterwards the list shows the first 500 students of the table and
// the status line how many rows were imported. The list is read on the dialog's own
// database worker; while it is on its way the status line says so.
//
// The worker only reads the file and writes rows through a database connection of its
// own (opened on the worker); it reports through the task runner's calls and never
// touches a widget. While it runs the import button is disabled. Closing the dialog
// stops the worker after the row in progress and waits a moment for it, so no call
// reaches a dialog that is gone; the rows stored until then stay. A row a frozen server
// holds is not waited for: the worker is left to end on its own (the program's one
// import stays claimed until it has), and the late change notice tells the caller, who
// reads the roster again then. Otherwise DoModal returns only when no worker uses the
// database any more, and the caller may reload from it at once.
class CImportDlg : public platform::TemplateDialog {
    Q_OBJECT
  public:
    explicit CImportDlg(CAdoDatabase& db, QWidget* parent = nullptr);
    ~CImportDlg() override;

    int DoModal();

    bool OnInitDialog();
    // Handler of the browse button (1113): chooses the workbook.
    void OnBrowse();
    // Handler of the import button (1) and Enter: starts the import and returns at once.
    void OnOK();
    // Reloads the list with the first 500 rows of the table, read on the dialog's
    // worker; returns at once.
    void RefreshList();

    bool IsImporting() const { return task_.IsRunning(); }
    // notice is called on the GUI thread, for context while it exists, when an import
    // left to end on its own by a closing dialog has ended.
    void SetLateChangeNotice(QObject* context, std::function<void()> notice);
    // The list is being read.
    bool IsReading() const { return reader_.Running() > 0; }
    const QString& PathText() const { return pathText_; }
    const QString& StatusText() const { return statusText_; }

    // Every way of closing (Esc, the close box) ends here: a running import is stopped
    // after its current row, and waited for, before the dialog closes.
    void done(int result) override;

  Q_SIGNALS:
    // An import ended and its outcome has been shown (emitted after the message box).
    void importEnded();

  private:
    void StartWorker();
    // Stops a running worker after its current row and waits for it, a moment at most.
    void StopImport();
    // The claim on the program's one import is given up and the button enabled again.
    void EndImport();
    // The button enabled again; the claim stays with a worker that has not ended yet.
    void ForgetImport();
    void OnWorkerEnded(platform::TaskOutcome<roster::ImportResult>&& outcome);
    void ShowImportResult(const roster::ImportResult& result);
    // After a finished import: which rows named a picture that was there already.
    void ShowDuplicates(const roster::ImportResult& result);
    void OnImportFinished(int rowsImported);
    void UpdateControls();

    CAdoDatabase& db_;
    CImageButton* importButton_;
    QLineEdit* pathEdit_;
    CImageButton* browseButton_;
    QProgressBar* progress_;
    CRosterListCtrl* list_;
    // What the import does with rows whose picture name is known already (1131).
    QComboBox* duplicatesBox_;
    QLabel* statusLabel_;
    QString pathText_;
    QString statusText_;
    std::shared_ptr<ImportJob> job_;
    platform::AsyncTask task_;
    roster::DialogDb reader_;
    QPointer<QObject> noticeContext_;
    std::function<void()> notice_;
};
