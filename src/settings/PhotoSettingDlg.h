#pragma once

#include <QList>

#include "platform/TemplateDialog.h"

class COperatorSettingsPage;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

// The photo settings dialog (template 136): the print size from six presets or as
// width and height in millimetres, the resolution from five presets or in dpi, on the
// page "照片"; the operator's shutter, framing, check and scanner settings on the page
// "拍照操作". Every showing starts from config.ini; OK stores width, height and dpi in
// [pho], the camera resolution in [camera] resolution=, and the operator's settings in
// [shutter], [vision] and [scanner]; Cancel stores nothing.
class CPhotoSettingDlg : public platform::TemplateDialog {
    Q_OBJECT
  public:
    explicit CPhotoSettingDlg(QWidget* parent = nullptr);

    // Rebuilds the controls from the settings file and runs the dialog modally:
    // QDialog::Accepted after OK stored the values, QDialog::Rejected otherwise.
    int DoModal();

    // Puts the controls into their starting state and then into the state the settings
    // file describes. Stored values are looked up in the preset lists by prefix; a value
    // that matches no preset turns on the custom fields with the value in them.
    bool OnInitDialog();
    // Stores the chosen values and closes the dialog; refuses, with a message, values
    // that are no usable photo size and resolution, and keeps the dialog open.
    void OnOK();
    void OnPresetSize();
    void OnCustomSize();
    void OnPresetResolution();
    void OnCustomResolution();

    // The camera's picture sizes to offer under "摄像头分辨率" ("1280x720" each, with a
    // text to show), best first; the first entry is always the automatic choice.
    struct Resolution {
        QString value;  // as stored in [camera] resolution=
        QString text;
    };
    void SetCameraResolutions(const QList<Resolution>& resolutions) { resolutions_ = resolutions; }
    QComboBox* resolutionCombo() const { return resolutionCombo_; }
    QTabWidget* pages() const { return tabs_; }
    COperatorSettingsPage* operatorPage() const { return operatorPage_; }

    // The settings file the last initialisation chose.
    QString ConfigPath() const { return configPath_; }

  private:
    QRadioButton* presetSize_;
    QRadioButton* customSize_;
    QComboBox* sizeCombo_;
    QLineEdit* widthEdit_;
    QLineEdit* heightEdit_;
    QRadioButton* presetDpi_;
    QRadioButton* customDpi_;
    QComboBox* dpiCombo_;
    QLineEdit* dpiEdit_;
    QComboBox* resolutionCombo_;
    QList<Resolution> resolutions_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
    QTabWidget* tabs_;
    COperatorSettingsPage* operatorPage_;
    QString configPath_;
};
