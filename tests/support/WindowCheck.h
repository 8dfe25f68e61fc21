#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// What an operator would see wrong in a window: a caption of a label, button, check box,
// radio button or group box wider than its control (Chinese text would be clipped), a
// control that leaves its window, and a control of the layout without an accessible
// name. Only controls visible in the window count (a hidden tab page does not).
QStringList clippedTexts(const QWidget* window);

// Shows the window, expects clippedTexts to find nothing, and with QUORVEL_SHOTS_DIR set
// saves the window there as <name>.png, for looking at and for the manual.
void checkAndSave(QWidget* window, const QString& name);
