#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

// The preset lists of the photo settings and the rules for what the dialog may store.
namespace settings {

// Items of the preset-size combo, in this order.
QStringList SizePresetItems();
// Items of the preset-resolution combo, in this order ("  72dpi" has two leading blanks;
// the last, 350dpi, with the size 26×32 gives the education office's ID photo).
QStringList DpiPresetItems();

// Width and height texts stored for a preset-size index; any other index, including
// none (-1), stands for 40 x 55.
struct SizeTexts {
    QString width;
    QString height;
};
SizeTexts SizeTextsForPreset(int index);
// Resolution text stored for a preset index; any other index, including none, is "300".
QString DpiTextForPreset(int index);

// A photo form that a receiver (the education office) asks for: the print size, the
// resolution, and the pixel size its rule names, which is the print size at that
// resolution rounded to the nearest pixel (26 mm at 350 dpi is 358.3 pixels: 358).
// The photo export resamples to it.
struct OutputPreset {
    QString name;
    int widthMm = 0;
    int heightMm = 0;
    int dpi = 0;
    QSize pixels;
};
// The output presets, in the order the export offers them.
QList<OutputPreset> OutputPresets();
// millimetres x dpi / 25.4, rounded to the nearest pixel.
int RoundedPixels(int millimetres, int dpi);

// A combo box's prefix search from the top: the first item that begins with text,
// ignoring case; -1 when none does or when text is empty.
int FindItemWithPrefix(const QStringList& items, const QString& text);

// Checks what the dialog is about to store. Returns an empty text when the values are
// acceptable, otherwise the message for the operator; *field is then 0 (width),
// 1 (height) or 2 (resolution) for a value that is no whole number in its range, or 3
// for values that together make too large a photo.
QString CheckPhotoSetting(const QString& width, const QString& height, const QString& dpi, int* field);

}  // namespace settings
