#pragma once

#include <QDialog>
#include <QString>

#include "platform/DialogUnits.h"

class QGroupBox;
class QLabel;
class QFrame;
class QMenuBar;

namespace platform {

// A dialog whose controls sit at rectangles given in dialog units, converted with the
// dialog font's base units. Each control with an id carries it, in decimal, as its
// object name, so code and tests find controls by the ids of the layout.
class TemplateDialog : public QDialog {
    Q_OBJECT
  public:
    // pointSize is the template font's size; width and height are the client size in
    // dialog units.
    TemplateDialog(QWidget* parent, int templateId, const QString& caption, int pointSize, int widthDu, int heightDu);

    int templateId() const { return templateId_; }
    const BaseUnits& units() const { return units_; }
    QRect duRect(int x, int y, int width, int height) const;

    // Puts a control at its rectangle. An id of 0 means the control has no id.
    // Buttons get their text as accessible name.
    QWidget* place(QWidget* widget, int id, int x, int y, int width, int height);

    // Static text; a buddy (an edit or combo box) takes the label's text as its accessible name.
    QLabel* addLabel(const QString& text, int x, int y, int width, int height, QWidget* buddy = nullptr,
                     Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop);
    QGroupBox* addGroupBox(const QString& caption, int x, int y, int width, int height);
    // Etched frame or etched horizontal line.
    QFrame* addEtchedFrame(int id, int x, int y, int width, int height);

    // Gives the dialog a menu bar above its client area (the rectangles stay relative
    // to the client area). Call before placing controls.
    void InstallMenuBar(QMenuBar* menuBar);
    // The widget the controls are placed in: the dialog itself, or the area below the
    // menu bar.
    QWidget* clientArea() const { return client_; }
    // Places the controls from now on in another widget (a page of a tab widget, for a
    // dialog that has grown pages), which gets the given size in dialog units.
    void PlaceTemplateIn(QWidget* area, int widthDu, int heightDu);

    QWidget* control(int id) const;
    template <class T>
    T* controlAs(int id) const {
        return qobject_cast<T*>(control(id));
    }

  private:
    int templateId_;
    BaseUnits units_;
    QWidget* client_;
};

// Finds the child of parent whose object name is the decimal id.
QWidget* FindControl(const QWidget* parent, int id);

}  // namespace platform
