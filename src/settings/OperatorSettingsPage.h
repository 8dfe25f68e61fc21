#pragma once

#include <QWidget>

#include "settings/ShutterSettings.h"
#include "vision/VisionSettings.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QSpinBox;

// The settings dialog's page "拍照操作": the operator's settings of [shutter], [vision]
// and [scanner], each with a line that says what it does. The page only shows and reads
// values; loading and saving them is the settings engine's (LoadShutterSettings,
// vision::LoadVisionSettings and their savers).
class COperatorSettingsPage : public QWidget {
    Q_OBJECT
  public:
    explicit COperatorSettingsPage(QWidget* parent = nullptr);

    // Shows the settings; the problems the loaders found are listed at the foot of the page.
    void Show(const ShutterSettings& shutter, const vision::VisionSettings& vision);

    // The values on the page, on top of the settings last shown (the keys the page does
    // not show keep theirs). False, with the reason in *problem and the control to fix in
    // *culprit, when a key name cannot be used.
    bool Read(ShutterSettings* shutter, vision::VisionSettings* vision, QString* problem, QWidget** culprit) const;

  private:
    // Adds a row: the caption (none for a check box, which carries its own), the control,
    // and the explanation under the control.
    void addRow(QGridLayout* grid, const QString& caption, QWidget* field, const QString& explanation);
    void updateEnabled();

    QComboBox* shutterKey_;
    QSpinBox* countdown_;
    QCheckBox* sound_;
    QComboBox* retake_;
    QComboBox* retakeKey_;
    QCheckBox* autoFrame_;
    QCheckBox* autoShutter_;
    QSpinBox* autoHold_;
    QCheckBox* checks_;
    QComboBox* onFail_;
    QCheckBox* cameraCodes_;
    QLabel* problems_;
    ShutterSettings shownShutter_;
    vision::VisionSettings shownVision_;
};
