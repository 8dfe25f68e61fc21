#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include "capture/StripGeometry.h"

class CRecordset;

// The thumbnail strip of the current class: one cell per record, in record order,
// showing the stored photo or the placeholder picture, each cell outlined in blue.
// The strip bitmap is rebuilt from the records; painting composes the visible part
// with the hand mark and the green outline of the selected cell.
class CPhotoStrip {
  public:
    // dataDir holds back.bmp, shou.gif and the temporary file jpg0.~tmp.
    explicit CPhotoStrip(QString dataDir = QStringLiteral("data"));

    enum class BuildResult {
        Built,
        Empty,           // no records: the bitmap keeps its earlier content
        TempFileFailed,  // the temporary file could not be created; later cells stay empty
    };

    // Rebuilds the bitmap from every record of rs, for a strip control of stripSize.
    // Leaves rs at its end.
    BuildResult Rebuild(CRecordset& rs, const QSize& stripSize);
    // Draws cell index again from its record (after a photo), giving the same pixels
    // as a full rebuild. Leaves rs on that record.
    BuildResult RedrawCell(CRecordset& rs, int index);

    // The picture of the strip control (stripSize) for count records at offset, with
    // the selected cell marked when it is below count.
    QImage Paint(int offset, int selected, int count, const QSize& stripSize) const;

    const StripCell& cell() const { return cell_; }
    int cellCount() const { return cellCount_; }
    const QImage& bitmap() const { return bitmap_; }

    // Shared with the roster and the photo pipeline (record positions of the class).
    int stripOffset = 0;
    int stripSelected = 0;
    int hoverCellX = -1;

    // Draws cell index again from the photo's JPEG in memory (after a photo was stored),
    // giving the same pixels as a rebuild from the records; no record and no file is
    // read. False when index is no cell of the bitmap.
    bool DrawCellPhoto(int index, const QByteArray& jpeg);
    // The same with the photo decoded already, at cellSize() as
    // imaging::LoadImageBytes(jpeg, cellSize()) gives it (a null picture: it did not
    // decode, the cell stays empty).
    bool DrawCellPicture(int index, const QImage& picture);
    QSize cellSize() const { return {cell_.width, cell_.height}; }

  private:
    bool drawCell(CRecordset& rs, int index);

    QString dataDir_;
    StripCell cell_;
    int cellCount_ = 0;
    QImage bitmap_;
    QImage placeholder_;
    mutable QImage hand_;
};
