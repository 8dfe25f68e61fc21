#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <optional>

#include "export/DeliveryProfile.h"

class QComboBox;
class QLineEdit;
class QWidget;

// The delivery part of the export dialog's file group: the preset list (the plain
// size presets, then the delivery profiles), the background colour, and saving what the
// fields say as a profile of the station. The dialog lays the controls out; this fills
// and reads them.
class CDeliveryFields : public QObject {
    Q_OBJECT
  public:
    struct Controls {
        QComboBox* preset = nullptr;      // editable: a new name is typed into it
        QComboBox* background = nullptr;  // editable: "#RRGGBB" may be typed
        QLineEdit* nameTemplate = nullptr;
        QLineEdit* size = nullptr;
        QLineEdit* dpi = nullptr;
        QLineEdit* kb = nullptr;
    };
    CDeliveryFields(QWidget* owner, const Controls& controls);

    // Fills the lists from the presets and the station's profiles.ini (whose problems
    // are told once).
    void Load();
    // Puts a preset's or profile's values into the fields.
    void OnPresetChosen(int index);
    // The colour chosen, an invalid one for the backdrop as taken; false for a text that
    // is no colour.
    bool ReadBackground(QColor* colour) const;
    // The profile the fields make, named after the preset box; nullopt after telling the
    // operator what cannot be used. Without needName a plain preset gives a profile
    // named after its size (for a print sheet, which needs no name).
    std::optional<photoexport::DeliveryProfile> CurrentProfile(bool needName = true);
    // Handler of "保存方案": writes CurrentProfile() to profiles.ini and lists it.
    void OnSave();

    const QList<photoexport::DeliveryProfile>& profiles() const { return profiles_; }

  private:
    // The profile of the preset box's item, if it is one.
    std::optional<photoexport::DeliveryProfile> ChosenProfile() const;
    void Refuse(QWidget* field, const QString& text);
    void SelectBackground(const QColor& colour);

    QWidget* owner_;
    Controls c_;
    QList<photoexport::DeliveryProfile> profiles_;
    int firstProfile_ = 0;  // index of the first profile in the preset box
};
