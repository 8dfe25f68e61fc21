#pragma once

#include <QString>
#include <memory>

#include "db/StudentTable.h"
#include "platform/TemplateDialog.h"

class CAdoDatabase;
class CImageButton;
class CRecordset;
class CRosterListCtrl;
class QProgressBar;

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
class CExportDlg : public platform::TemplateDialog {
    Q_OBJECT
  public:
    CExportDlg(CAdoDatabase& db, const ExportDlgKind& kind, QWidget* parent = nullptr);
    ~CExportDlg() override;

    int DoModal();

    // Opens the dialog's result set on the table and fills the list.
    bool OnInitDialog();
    // Loads every row of the statement's result into the list.
    void FillList(const student::Statement& statement);
    // Handler of button 1103.
    void OnExportToExcel();

    const ExportDlgKind& Kind() const { return kind_; }

  private:
    CAdoDatabase& db_;
    ExportDlgKind kind_;
    CImageButton* exportButton_;
    QProgressBar* progress_;
    CRosterListCtrl* list_;
    // Held from set-up until the dialog goes; each export reads it from its start.
    std::shared_ptr<CRecordset> rs_;
};
