#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include "capture/StripGeometry.h"

class QPainter;

// The drawing of the thumbnail strip of a class: one cell per student in record order,
// showing the stored photo's thumbnail or the placeholder picture, each cell outlined in
// blue; the selected cell outlined in green with the hand mark. Cells are drawn straight
// into the strip control's painter, each on its own, so a thumbnail that arrives
// repaints its own cell only.
class CPhotoStrip {
  public:
    // dataDir holds back.bmp and shou.gif.
    explicit CPhotoStrip(QString dataDir = QStringLiteral("data"));

    enum class CellKind {
        Placeholder,  // the student has no photo
        Photo,        // the thumbnail given
        Waiting,      // a photo whose thumbnail has not come yet: the outline only
    };

    // The cells of a strip control of that size (their height follows the control's).
    void SetStripSize(const QSize& stripSize);
    const StripCell& cell() const { return cell_; }

    // Where cell index is drawn in the strip control scrolled to offset: 5 pixels in and
    // one down, a pitch apart.
    QRect CellRect(int index, int offset) const;
    // The cells of count that can be seen at offset in a control of width stripWidth.
    void VisibleCells(int offset, int count, int stripWidth, int* first, int* last) const;
    // How many cells fit whole into a strip stripWidth wide (at least 1).
    int WholeCells(int stripWidth) const;
    // The cell under a point of the control (the outline included), or -1.
    int CellAt(const QPoint& point, int offset, int count) const;

    // flagged: the photo failed a check (a mark in the cell's corner).
    void PaintCell(QPainter& painter, int index, int offset, CellKind kind, const QImage& thumbnail, bool selected,
                   bool flagged = false) const;

    // The thumbnail of a stored photo for a cell (null when the bytes do not decode).
    // Touches nothing of any strip: safe on any thread.
    static QImage DecodeThumbnail(const QByteArray& bytes, const StripCell& cell);
    // A cell's thumbnail from a photo in memory (the one being stored): the stored
    // photo's thumbnail but for the JPEG's loss.
    static QImage ScaleThumbnail(const QImage& photo, const StripCell& cell);

  private:
    QString dataDir_;
    StripCell cell_;
    mutable QImage placeholder_;
    mutable QImage hand_;
};
