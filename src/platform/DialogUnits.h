#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace platform {

// Dialog base units of a font, in pixels: a horizontal dialog unit is x / 4 pixels,
// a vertical one y / 8 pixels.
struct BaseUnits {
    int x = 0;
    int y = 0;
};

// Base units measured the way Windows measures them (average width of the 52 Latin
// letters, full character height). A Chinese character is two units of x wide in the
// fonts the layouts were drawn for, so x is raised where the CJK font's ideographs
// are wider than that; otherwise Chinese captions would be clipped.
BaseUnits MeasureBaseUnits(const QFont& font);

QRect FromDialogUnits(const BaseUnits& units, int x, int y, int width, int height);
QSize FromDialogUnits(const BaseUnits& units, int width, int height);

// The font of a dialog template given in points ("宋体" 9, "System" 10): a Simplified
// Chinese font of the machine at that size.
QFont DialogFont(int pointSize);

// The family used for Chinese text, or an empty string when the machine has none.
QString ChineseFontFamily();

}  // namespace platform
