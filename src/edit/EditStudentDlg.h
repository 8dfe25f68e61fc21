#pragma once

#include <QString>

#include "edit/StudentPages.h"
#include "platform/TemplateDialog.h"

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
    int pageCount() const { return pages_.PageCount(); }
    int pageSize() const { return pages_.PageSize(); }
    CRosterListCtrl* list() const { return list_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Runs the search; after a delete a search that finds nothing also empties the list,
    // which would otherwise still show the student just deleted.
    void Search(bool afterDelete);
    void ShowPage(int page);
    void Pull();
    void Push();
    void ShowListTip();

    CAdoDatabase& db_;
    edit::CStudentPages pages_;
    int currentPage_ = 0;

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
