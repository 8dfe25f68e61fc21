#pragma once

#include <QString>

#include "platform/AsyncTask.h"
#include "platform/TemplateDialog.h"

class CAdoDatabase;
class CImageButton;
class CRosterListCtrl;
class QLineEdit;
class QProgressBar;

namespace photoexport {
struct PhotosResult;
}

// The export photos dialog (template 257): the classes of the roster with check
// boxes, and the folder the photos go to, kept in config.ini ([pho] path). The export
// writes <folder>/<class>/<picture name>.jpg for every student of a chosen class who
// has a photo; a class is chosen when its box is ticked or its row is highlighted.
//
// The photos are written on a worker thread while a progress bar counts them; "停止导出"
// stops the export after the photo in progress, and every way of closing the dialog
// does the same and waits for the worker. While the worker runs, the dialog's controls
// are disabled and the dialog makes no database call.
class CExportPhotoDlg : public platform::TemplateDialog {
    Q_OBJECT
  public:
    explicit CExportPhotoDlg(CAdoDatabase& db, QWidget* parent = nullptr);
    ~CExportPhotoDlg() override;

    int DoModal();

    bool OnInitDialog();
    void FillClassList();
    void OnSelectAll();
    void OnClearAll();
    void OnChooseFolder();
    // Starts the export and returns at once.
    void OnExportPhotos();
    // Handler of the stop button: the export ends after the photo in progress.
    void OnStopExport();

    bool IsExporting() const { return exportTask_.IsRunning(); }
    const QString& exportFolder() const { return exportFolder_; }
    CRosterListCtrl* classList() const { return classList_; }
    // Tests pause the worker at a chosen photo through it.
    platform::AsyncTask& exportTask() { return exportTask_; }

    void done(int result) override;

  Q_SIGNALS:
    // An export ended and its outcome has been shown (emitted after the last message box).
    void exportEnded();

  private:
    void SetExporting(bool exporting);
    void OnExportEnded(const photoexport::PhotosResult& result);

    CAdoDatabase& db_;
    CImageButton* clearAllButton_;
    CImageButton* selectAllButton_;
    CImageButton* exportButton_;
    CImageButton* browseButton_;
    CImageButton* stopButton_;
    CRosterListCtrl* classList_;
    QLineEdit* folderEdit_;
    QProgressBar* progress_;
    // The folder the export uses: the one stored in the settings or last chosen.
    QString exportFolder_;
    platform::AsyncTask exportTask_;
};
