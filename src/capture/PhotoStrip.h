#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <vector>

#include "capture/StripGeometry.h"

class CRecordset;

// The thumbnail strip of the current class: one cell per record, in record order,
// showing the stored photo or the placeholder picture, each cell outlined in blue.
// The strip bitmap is rebuilt from the records; painting composes the visible part
// with the hand mark and the green outline of the selected cell.
//
// Thumbnails are decoded from the record's bytes in memory at cell size. A build may
// leave that to someone else (a worker thread): LayOut() draws the cells without their
// photos and hands out the bytes to decode; each DecodeThumbnail() result is then put in
// place with PlaceThumbnail(), which gives the same pixels as Rebuild().
class CPhotoStrip {
  public:
    // dataDir holds back.bmp and shou.gif.
    explicit CPhotoStrip(QString dataDir = QStringLiteral("data"));

    enum class BuildResult {
        Built,
        Empty,  // no records: the bitmap keeps its earlier content
    };

    // Rebuilds the bitmap from every record of rs, for a strip control of stripSize,
    // decoding every thumbnail now. Leaves rs at its end.
    BuildResult Rebuild(CRecordset& rs, const QSize& stripSize);
    // Draws cell index again from its record (after a photo), giving the same pixels
    // as a full rebuild. A thumbnail still to come for that cell is no longer taken.
    // Leaves rs on that record.
    BuildResult RedrawCell(CRecordset& rs, int index);

    // A photo of the strip that waits for its thumbnail.
    struct PendingPhoto {
        int index = 0;
        QByteArray bytes;
    };
    // Rebuilds the bitmap like Rebuild, but the cells of records with a photo stay empty
    // (outlined) and their bytes are appended to *photos, in record order. Leaves rs at
    // its end.
    BuildResult LayOut(CRecordset& rs, const QSize& stripSize, std::vector<PendingPhoto>* photos);
    // The thumbnail of a stored photo for a cell (null when the bytes do not decode).
    // Touches nothing of any strip: safe on any thread.
    static QImage DecodeThumbnail(const QByteArray& bytes, const StripCell& cell);
    // Puts a thumbnail decoded for cell index of build number build in place. False
    // (nothing drawn) when that build was replaced, or the cell was drawn since.
    bool PlaceThumbnail(int build, int index, const QImage& thumbnail);
    // Counts the builds; a thumbnail names the build it was decoded for.
    int buildNumber() const { return build_; }
    // Cells of the current build that still wait for their thumbnail.
    int waitingCount() const { return waiting_; }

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
    // The same with the photo decoded already, as DecodeThumbnail() gives it (a null
    // picture: it did not decode, the cell stays empty). A thumbnail still to come for
    // that cell is no longer taken.
    bool DrawCellPicture(int index, const QImage& picture);

  private:
    // Starts a build of rs's records for stripSize; false (and nothing changed) when rs
    // has no records.
    bool begin(CRecordset& rs, const QSize& stripSize);
    // Draws the cell of the current record; a photo is decoded now unless photos takes
    // its bytes.
    void drawCell(CRecordset& rs, int index, std::vector<PendingPhoto>* photos);
    void drawThumbnail(int index, const QImage& thumbnail);
    QRect cellRect(int index) const;

    QString dataDir_;
    StripCell cell_;
    int cellCount_ = 0;
    QImage bitmap_;
    QImage placeholder_;
    mutable QImage hand_;
    int build_ = 0;
    // Per cell of the current build: its thumbnail is still to come.
    std::vector<bool> waitingCells_;
    int waiting_ = 0;
};
