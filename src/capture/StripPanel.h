#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <vector>

#include "capture/PhotoStrip.h"
#include "db/Recordset.h"

class CAdoDatabase;
class CPictureFrame;
class QScrollBar;
class QWidget;

// The photo area and the thumbnail strip of the main window: rebuilding the strip from
// the selected class, painting it, scrolling, hover and click, and showing one
// student's photo. The class's records (`currentRs`, shared with the roster and the
// photo pipeline) are replaced by every rebuild.
class CStripPanel : public QObject {
    Q_OBJECT
  public:
    CStripPanel(CAdoDatabase& db, RecordsetPtr& currentRs, CPictureFrame* stripFrame, QScrollBar* scrollBar,
                CPictureFrame* photoFrame, QWidget* owner);

    // The crop frame's size, whose proportion the photo area keeps.
    void SetFrameSize(int frameWidth, int frameHeight);

    // Queries the class into currentRs and rebuilds the strip. When changedRecordId names
    // a record and the class still has the same records in the same order, only that
    // record's cell is drawn again (the strip then looks exactly as after a full rebuild).
    void RebuildStrip(const QString& className, qint64 changedRecordId = 0);
    void PaintStrip(int offset, int selected);
    // Draws record index of currentRs in the photo area; nothing when it is no record.
    void ShowPhoto(int index);

    // A scroll bar action (QAbstractSlider::SliderAction).
    void OnScrollAction(int action);
    // Pointer movement over the window, in strip client coordinates.
    void OnPointerMove(const QPoint& stripPoint);
    // A left-button press; returns the record index the click selected, or -1.
    int OnClick(const QPoint& stripPoint);

    // Shows the block of ten cells holding blockIndex, marks selected, and moves the
    // scroll bar there.
    void ScrollToBlock(int blockIndex, int selected);

    CPhotoStrip& strip() { return strip_; }
    int recordCount() const;

    // After a photo of the record was stored: its cell is drawn again from the photo in
    // memory, decoded from its JPEG at strip().cellSize() (see CPhotoStrip::
    // DrawCellPicture), without reading the class again. False when the strip has no
    // cell of that record or was laid out for another size (then RebuildStrip is needed).
    bool UpdateCell(qint64 recordId, const QImage& cellPicture);

  private:
    QSize stripSize() const;

    CAdoDatabase& db_;
    RecordsetPtr& currentRs_;
    CPictureFrame* stripFrame_;
    QScrollBar* scrollBar_;
    CPictureFrame* photoFrame_;
    QWidget* owner_;
    CPhotoStrip strip_;
    std::vector<qint64> cellIds_;
    int frameWidth_ = 200;
    int frameHeight_ = 200;
};
