#pragma once

#include <QString>

#include "platform/AsyncTask.h"
#include "platform/TemplateDialog.h"

class CAdoDatabase;
class CDeliveryFields;
class CImageButton;
class CRosterListCtrl;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QProgressBar;

namespace photoexport {
struct BatchResult;
struct ExportOptions;
struct PhotosResult;
struct PrintResult;
}  // namespace photoexport

// The export photos dialog (template 257): the classes of the roster with check
// boxes, and the folder the photos go to, kept in config.ini ([pho] path). The export
// writes <folder>/<class>/<picture name>.jpg for every student of a chosen class who
// has a photo; a class is chosen when its box is ticked or its row is highlighted.
//
// The "照片文件" group names the files by a template ({班级}/{图片命名}.jpg by default)
// and can resample them to a pixel size and resolution and keep them under a size in
// KB (a limit, or a range such as 20-40), and put the photos on a background colour, or
// take these from a preset: the size presets and the delivery profiles (built in, and
// the station's in profiles.ini). "保存方案" saves the fields as a profile under the name
// chosen or typed in the preset box. "打印排版" lays the chosen classes' photos out on
// photo paper at the profile's size and writes a PDF. With the default template and nothing else set the
// export writes the stored bytes as it always has; otherwise every name is checked
// before anything is written, and photos that cannot be written as asked are listed.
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
    // Handler of "打印排版": asks for the PDF file and starts writing it.
    void OnPrintSheet();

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
    void OnBatchEnded(const photoexport::BatchResult& result);
    void OnPrintEnded(const photoexport::PrintResult& result);
    // The classes ticked or highlighted; empty after telling the operator.
    QStringList ChosenClasses();
    // Reads the file group into *options; false (after telling the operator) for a value
    // that cannot be used.
    bool ReadOptions(photoexport::ExportOptions* options);
    void StartExport(const QStringList& chosen, const photoexport::ExportOptions& options);

    CAdoDatabase& db_;
    CImageButton* clearAllButton_;
    CImageButton* selectAllButton_;
    CImageButton* exportButton_;
    CImageButton* browseButton_;
    CImageButton* stopButton_;
    CRosterListCtrl* classList_;
    QLineEdit* folderEdit_;
    QProgressBar* progress_;
    QLineEdit* templateEdit_;
    QComboBox* presetCombo_;
    QLineEdit* sizeEdit_;
    QLineEdit* dpiEdit_;
    QLineEdit* maxKbEdit_;
    QComboBox* backgroundCombo_;
    CImageButton* saveProfileButton_;
    CImageButton* printButton_;
    QComboBox* paperCombo_;
    QCheckBox* namesCheck_;
    CDeliveryFields* fields_;
    // The folder the export uses: the one stored in the settings or last chosen.
    QString exportFolder_;
    // The template of the export running or last run, for its messages.
    QString templateInUse_;
    platform::AsyncTask exportTask_;
};
