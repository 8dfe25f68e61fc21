#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <vector>

#include "capture/PhotoStrip.h"
#include "db/Recordset.h"
#include "platform/AsyncTask.h"

class CAdoDatabase;
class CPictureFrame;
class QScrollBar;
class QWidget;

// The photo area and the thumbnail strip of the main window: rebuilding the strip from
// the selected class, painting it, scrolling, hover and click, and showing one
// student's photo. The class's records (`currentRs`, shared with the roster and the
// photo pipeline) are replaced by every rebuild.
//
// A class with many photos has its thumbnails decoded on a worker thread: the strip
// shows at once with those cells empty, and each cell is painted as its thumbnail
// arrives. The worker gets copies of the photo bytes only (never a record set or the
// connection); a newer rebuild stops it and drops what it had not delivered.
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
    // A class with more photos than this has its thumbnails decoded on the worker.
    static constexpr int kWorkerThreshold = 40;
    // Waits until the worker has delivered every thumbnail (for tools and tests: the
    // strip's events are handled meanwhile); false when it did not within timeoutMs.
    bool WaitForThumbnails(int timeoutMs);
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
    // memory, decoded from its JPEG for strip().cell() (CPhotoStrip::DecodeThumbnail),
    // without reading the class again. False when the strip has no cell of that record
    // or was laid out for another size (then RebuildStrip is needed).
    bool UpdateCell(qint64 recordId, const QImage& cellPicture);

  private:
    QSize stripSize() const;
    // Stops the worker; its undelivered thumbnails are dropped.
    void stopThumbnails();
    void decodeOnWorker(std::vector<CPhotoStrip::PendingPhoto> photos);
    struct Delivery;
    void placeThumbnails(Delivery& delivery, int build);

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
    // Last: stopped and joined before anything its callbacks use goes away.
    platform::AsyncTask decoder_;
};
