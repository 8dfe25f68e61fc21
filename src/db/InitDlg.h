#pragma once

#include "platform/TemplateDialog.h"

class CAdoDatabase;
class CImageButton;
class QCheckBox;

// The system initialisation dialog (template 184): empties the roster, photos
// included, after a tick and a warning. The template table and the settings stay as
// they are. Ends with Accepted after the roster was emptied and with Rejected when it
// is closed without that.
class CInitDlg : public platform::TemplateDialog {
    Q_OBJECT
  public:
    explicit CInitDlg(CAdoDatabase& db, QWidget* parent = nullptr);

    int DoModal();

    bool OnInitDialog();
    // Handler of "确定": asks, deletes every student and closes with Accepted.
    void OnInitOk();

  private:
    CAdoDatabase& db_;
    int clearStudents_ = 0;
    QCheckBox* studentsCheck_;
    CImageButton* okButton_;
    CImageButton* exitButton_;
};
