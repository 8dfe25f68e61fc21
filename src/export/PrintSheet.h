#pragma once

#include <QLineF>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

// The layout of a print sheet: photos at their exact print size in a grid on the paper,
// with cut marks where they end. Pure geometry in millimetres; no widgets.
namespace photoexport {

struct Paper {
    QString key;   // as the command line takes it: "6inch"
    QString name;  // as the operator reads it: "6 寸"
    QSizeF mm;     // portrait
};
// 6inch (4 x 6 inches), 5inch (3.5 x 5 inches), a4.
const QList<Paper>& Papers();
std::optional<Paper> FindPaper(const QString& key);

struct SheetRules {
    // Between two photos: at least 2 mm, and half a millimetre more for the printer's
    // own placing.
    double gapMm = 2.5;
    double marginMm = 5.0;      // at least this much from the paper's edge (room for the marks)
    double captionMm = 0.0;     // under each photo, for the name; 0: no names
    double markMm = 3.0;        // length of a cut mark
    double markOffsetMm = 1.0;  // cut marks stop this short of the photos
};

struct SheetLayout {
    QSizeF paperMm;  // as it is printed: portrait, or turned when that holds more
    bool landscape = false;
    int columns = 0;
    int rows = 0;
    QList<QRectF> photos;    // per place on a page, row by row, in mm from the top left
    QList<QRectF> captions;  // under each photo (empty without names)
    QList<QLineF> marks;     // cut marks in the margins, on the lines where photos end
    int perPage() const { return columns * rows; }
};

// As many photos of photoMm as fit on the paper (turned when that fits more), spaced
// evenly with at least the gap between them and centred; no places at all when not one
// photo fits.
SheetLayout LayOutSheet(const QSizeF& paperMm, const QSizeF& photoMm, const SheetRules& rules = {});

}  // namespace photoexport
