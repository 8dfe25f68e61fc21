#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "edit/StudentPages.h"
#include "platform/TemplateDialog.h"
#include "roster/DialogDb.h"

class CAdoDatabase;
class CImageButton;
class CRosterListCtrl;
class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;

// The edit student dialog (template 150): searches the roster, shows the result thirty
// rows a page, loads a row into the four fields with a double click, and adds, changes
// or deletes students. Enter searches in the search field and moves on to the next
// control everywhere else, so it never closes the dialog; only "退     出", Escape and
// the close box do.
//
// Six texts are held apart from their controls (totals, page, class, picture name,
// serial number, name): Pull copies the controls into them, Push the other way, at the
// moments the operations name.
//
// Every search, page, save and delete runs on the dialog's own database worker: the
// totals line says "正在读取…" (or "正在保存…", "正在删除…") meanwhile, and the buttons
// that would start another request are disabled until the answer is shown. The search's
// result set lives on the worker. A dialog closed meanwhile drops the answer; a change
// already sent is still stored.
class CEditStudentDlg : public platform::TemplateDialog {
    Q_OBJECT
  public:
    explicit CEditStudentDlg(CAdoDatabase& db, QWidget* parent = nullptr);
    ~CEditStudentDlg() override;

    // OnInitDialog, then the modal loop; QDialog::Rejected when the dialog closes.
    int DoModal();

    // The state of a dialog that has just opened: empty list, search text "(全部)".
    bool OnInitDialog();
    void OnSearch();
    void OnPrevPage();
    void OnNextPage();
    // The page chosen in the page combo (its entry index).
    void OnPageSelected(int index);
    void OnListDblClk();
    void OnSave();
    void OnDeleteRecord();
    void OnClearFields();

    int currentPage() const { return currentPage_; }
    int pageCount() const { return pageCount_; }
    int pageSize() const { return edit::CStudentPages::kPageSize; }
    // A request is on its way.
    bool IsBusy() const { return !busyText_.isEmpty(); }
    // notice is called on the GUI thread, for context while it exists, when a change
    // (save or delete) still on its way when the dialog went has ended: the roster
    // should be read again then.
    void SetLateChangeNotice(QObject* context, std::function<void()> notice) {
        worker_.SetLateChangeNotice(context, std::move(notice));
    }
    CRosterListCtrl* list() const { return list_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Runs the search; after a delete a search that finds nothing also empties the list,
    // which would otherwise still show the student just deleted.
    void Search(bool afterDelete);
    void ShowPage(int page);
    void ShowRows(const QList<edit::PageRow>& rows, bool complete);
    // Overwrites the student found by the save's lookup, after the operator said yes.
    void Overwrite(const QString& serial);
    // After a stored change: the students of that serial number are listed.
    void ListSaved(const QString& serial);
    // A request starts (the text the totals line shows meanwhile) or, with an empty
    // text, its answer has come.
    void SetBusy(const QString& text);
    void Pull();
    void Push();
    void ShowListTip();

    // What the requests keep on the worker between them: the search's pages and the
    // student a save found. Touched on the worker's thread only.
    struct Work;
    std::shared_ptr<Work> work_;
    roster::DialogDb worker_;
    int currentPage_ = 0;
    int pageCount_ = 0;
    QString busyText_;
    QString idleTotals_;  // the totals line before the request

    QString heldTotals_;
    QString heldPage_;
    QString heldClass_;
    QString heldImage_;
    QString heldSerial_;
    QString heldName_;

    QLineEdit* classEdit_;
    QLineEdit* nameEdit_;
    QLineEdit* serialEdit_;
    QLineEdit* imageEdit_;
    CImageButton* saveButton_;
    CImageButton* deleteButton_;
    CImageButton* clearButton_;
    CImageButton* exitButton_;
    CRosterListCtrl* list_;
    QLineEdit* searchEdit_;
    CImageButton* searchButton_;
    CImageButton* prevButton_;
    QComboBox* pageCombo_;
    CImageButton* nextButton_;
    QLabel* totalsLabel_;
    QTimer* tipTimer_;
};
