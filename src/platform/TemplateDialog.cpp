/*
 * Builds a fixed-size dialog from rectangles in dialog units. The constructor measures the base
 * units from the dialog font; later rectangles are converted with them and their widgets go into
 * client_, the current target. InstallMenuBar and PlaceTemplateIn redirect client_, so they affect
 * only controls added afterwards. Lookup goes by object name, from the dialog downwards.
 */
#include "platform/TemplateDialog.h"

#include <QAbstractButton>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>

namespace platform {

TemplateDialog::TemplateDialog(QWidget* parent, int templateId, const QString& caption, int pointSize, int widthDu,
                               int heightDu)
    : QDialog(parent), templateId_(templateId), client_(this) {
    setObjectName(QString::number(templateId));
    setFont(DialogFont(pointSize));
    // The font must be set before this: the units are measured from it, and the size below is
    // computed from the units.
    units_ = MeasureBaseUnits(font());
    setWindowTitle(caption);
    setFixedSize(FromDialogUnits(units_, widthDu, heightDu));
    setSizeGripEnabled(false);
}

QRect TemplateDialog::duRect(int x, int y, int width, int height) const {
    return FromDialogUnits(units_, x, y, width, height);
}

void TemplateDialog::InstallMenuBar(QMenuBar* menuBar) {
    const QSize clientSize = size();
    menuBar->setParent(this);
    menuBar->setGeometry(0, 0, clientSize.width(), menuBar->sizeHint().height());
    const int top = menuBar->height();
    client_ = new QWidget(this);
    client_->setGeometry(0, top, clientSize.width(), clientSize.height());
    // The dialog grows by the bar: a client area of 400 by 300 under a bar 22 high makes it 400 by
    // 322, so the controls lose no room.
    setFixedSize(clientSize.width(), clientSize.height() + top);
    menuBar->show();
    client_->show();
}

void TemplateDialog::PlaceTemplateIn(QWidget* area, int widthDu, int heightDu) {
    area->setFixedSize(FromDialogUnits(units_, widthDu, heightDu));
    client_ = area;
}

QWidget* TemplateDialog::place(QWidget* widget, int id, int x, int y, int width, int height) {
    widget->setParent(client_);
    if (id != 0) {
        widget->setObjectName(QString::number(id));
    }
    widget->setGeometry(duRect(x, y, width, height));
    if (auto* button = qobject_cast<QAbstractButton*>(widget); button && widget->accessibleName().isEmpty()) {
        // "&Save " becomes "Save"; a name the caller set beforehand is kept.
        widget->setAccessibleName(button->text().remove(QLatin1Char('&')).trimmed());
    }
    widget->show();
    return widget;
}

QLabel* TemplateDialog::addLabel(const QString& text, int x, int y, int width, int height, QWidget* buddy,
                                 Qt::Alignment alignment) {
    auto* label = new QLabel(text, client_);
    label->setAlignment(alignment);
    label->setGeometry(duRect(x, y, width, height));
    if (buddy != nullptr) {
        label->setBuddy(buddy);
        if (buddy->accessibleName().isEmpty()) {
            QString name = text.trimmed();
            // Both the ASCII and the full-width colon go, so "Name：" gives the buddy the name
            // "Name".
            while (name.endsWith(u':') || name.endsWith(u'：')) {
                name.chop(1);
            }
            buddy->setAccessibleName(name);
        }
    }
    label->show();
    return label;
}

QGroupBox* TemplateDialog::addGroupBox(const QString& caption, int x, int y, int width, int height) {
    auto* box = new QGroupBox(caption, client_);
    box->setGeometry(duRect(x, y, width, height));
    // Goes behind its siblings, or a box added after its controls would cover them.
    box->lower();
    box->show();
    return box;
}

QFrame* TemplateDialog::addEtchedFrame(int id, int x, int y, int width, int height) {
    auto* frame = new QFrame(client_);
    frame->setFrameStyle((height <= 1 ? QFrame::HLine : QFrame::Box) | QFrame::Sunken);
    place(frame, id, x, y, width, height);
    if (height <= 1) {
        // Comes after place(), whose converted height it replaces: the line is two pixels high
        // whatever the font.
        frame->setFixedHeight(2);
    }
    return frame;
}

QWidget* TemplateDialog::control(int id) const {
    return FindControl(this, id);
}

QWidget* FindControl(const QWidget* parent, int id) {
    // The search covers all levels, so controls inside a client area or a tab page are found too;
    // the result is null when no child has the id.
    return parent->findChild<QWidget*>(QString::number(id));
}

}  // namespace platform
