#pragma once

#include <QString>

#include "platform/TemplateDialog.h"

class CAdoDatabase;
class CImageButton;
class CRosterListCtrl;
class QLineEdit;

// The export photos dialog (template 257): the classes of the roster with check
// boxes, and the folder the photos go to, kept in config.ini ([pho] path). The export
// writes <folder>/<class>/<picture name>.jpg for every student of a chosen class who
// has a photo; a class is chosen when its box is ticked or its row is highlighted.
class CExportPhotoDlg : public platform::TemplateDialog {
    Q_OBJECT
  public:
    explicit CExportPhotoDlg(CAdoDatabase& db, QWidget* parent = nullptr);

    int DoModal();

    bool OnInitDialog();
    void FillClassList();
    void OnSelectAll();
    void OnClearAll();
    void OnChooseFolder();
    void OnExportPhotos();

    const QString& exportFolder() const { return exportFolder_; }
    CRosterListCtrl* classList() const { return classList_; }

  private:
    CAdoDatabase& db_;
    CImageButton* clearAllButton_;
    CImageButton* selectAllButton_;
    CImageButton* exportButton_;
    CImageButton* browseButton_;
    CRosterListCtrl* classList_;
    QLineEdit* folderEdit_;
    // The folder the export uses: the one stored in the settings or last chosen.
    QString exportFolder_;
};
