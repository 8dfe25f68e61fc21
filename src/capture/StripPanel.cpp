/*
 * Drives the strip and the photo area from the recordset of the open class. RebuildStrip runs the
 * class query and fills the strip bitmap, either at once or through a worker whose thumbnails come
 * back in a Delivery and are put in place by placeThumbnails. The pointer, click and scroll
 * handlers change the offset, hovered cell and selection kept in strip_, and PaintStrip composes
 * the view from them. A click relies on the cell an earlier pointer move found. cellIds_ ties
 * cells to records; while it is empty, the next build is a full one.
 */
#include "capture/StripPanel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QScrollBar>
#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

#include "capture/PhotoView.h"
#include "capture/PictureFrame.h"
#include "db/AdoDatabase.h"
#include "db/StudentTable.h"

namespace {

// Position i in the list is cell i of the strip, because both follow record order. The cursor ends
// on the first record.
std::vector<qint64> recordIds(CRecordset& rs) {
    std::vector<qint64> ids;
    ids.reserve(static_cast<size_t>(rs.RecordCount()));
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        ids.push_back(rs.RecordId());
    }
    rs.MoveFirst();
    return ids;
}

// Goes by the stored size alone and fetches no photo bytes. The count decides whether decoding is
// left to the worker.
int photoCount(CRecordset& rs) {
    int n = 0;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        n += rs.Fields().Item(student::kPhoto).ActualSize() > 0 ? 1 : 0;
    }
    rs.MoveFirst();
    return n;
}

}  // namespace

// Thumbnails the worker has decoded and the GUI thread has not placed yet.
struct CStripPanel::Delivery {
    // Guards ready, which the worker appends to and placeThumbnails empties.
    std::mutex mutex;
    std::vector<std::pair<int, QImage>> ready;
};

CStripPanel::CStripPanel(CAdoDatabase& db, RecordsetPtr& currentRs, CPictureFrame* stripFrame, QScrollBar* scrollBar,
                         CPictureFrame* photoFrame, QWidget* owner)
    : QObject(owner)
    , db_(db)
    , currentRs_(currentRs)
    , stripFrame_(stripFrame)
    , scrollBar_(scrollBar)
    , photoFrame_(photoFrame)
    , owner_(owner)
    , decoder_(this, QStringLiteral("strip thumbnails")) {
    scrollBar_->setSingleStep(1);
    scrollBar_->setPageStep(10);
    scrollBar_->setRange(0, 0);
    connect(scrollBar_, &QScrollBar::actionTriggered, this, &CStripPanel::OnScrollAction);
}

void CStripPanel::SetFrameSize(int frameWidth, int frameHeight) {
    frameWidth_ = frameWidth;
    frameHeight_ = frameHeight;
}

QSize CStripPanel::stripSize() const {
    return stripFrame_->size();
}

// A count that cannot be read becomes 0, so painting and clicks treat the class as empty instead
// of having to handle a database error.
int CStripPanel::recordCount() const {
    try {
        return currentRs_ ? currentRs_->RecordCount() : 0;
    } catch (const CDbError&) {
        return 0;
    }
}

void CStripPanel::RebuildStrip(const QString& className, qint64 changedRecordId) {
    const student::Statement query = student::SelectClass(className);
    currentRs_ = db_.OpenQuery(query);
    try {
        if (currentRs_->RecordCount() == 0) {
            // The bitmap keeps its old cells here, but PaintStrip passes a count of 0 and so shows
            // none of them.
            stopThumbnails();
            return;
        }
        std::vector<qint64> ids = recordIds(*currentRs_);
        CPhotoStrip::BuildResult result = CPhotoStrip::BuildResult::Built;
        const auto changed = std::find(ids.begin(), ids.end(), changedRecordId);
        // One cell may be redrawn alone only if the same records stand in the same order and the
        // cell height still suits the control; otherwise index or size would not match the bitmap.
        // With ids 7, 9, 12 and record 9 changed, cell 1 is redrawn. The 4 is what StripCellFor
        // takes off the height.
        if (changedRecordId != 0 && ids == cellIds_ && changed != ids.end() &&
            strip_.cell().height == stripSize().height() - 4) {
            result = strip_.RedrawCell(*currentRs_, static_cast<int>(changed - ids.begin()));
        } else {
            // Ends decoding for the build about to be replaced. A thumbnail of it that still
            // arrives carries the old build number, and PlaceThumbnail refuses it.
            stopThumbnails();
            std::vector<CPhotoStrip::PendingPhoto> photos;
            const bool onWorker = photoCount(*currentRs_) > kWorkerThreshold;
            result = strip_.LayOut(*currentRs_, stripSize(), onWorker ? &photos : nullptr);
            if (!photos.empty()) {
                decodeOnWorker(std::move(photos));
            }
        }
        // The iterator changed points into ids, so the list may be moved away only after the
        // redraw has used it.
        cellIds_ = result == CPhotoStrip::BuildResult::Built ? std::move(ids) : std::vector<qint64>{};
        const int n = currentRs_->RecordCount();
        // With 30 records, pitch 80 and a strip 800 wide, the range ends at 1600.
        scrollBar_->setRange(0, std::max(0, n * strip_.cell().pitch - stripSize().width()));
    } catch (const CDbError&) {
        // An unreadable class leaves the strip as it was; the roster reports the failure.
        cellIds_.clear();
    }
}

// Events are processed during the wait, so other handlers of this panel can run before it returns.
// True says only that the worker is no longer running, not that each cell got its thumbnail.
bool CStripPanel::WaitForThumbnails(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (decoder_.IsRunning()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void CStripPanel::stopThumbnails() {
    if (decoder_.IsRunning()) {
        decoder_.StopAndWait();
    }
    if (strip_.waitingCount() > 0) {
        // The strip lacks thumbnails that will not come: the next build draws it whole.
        cellIds_.clear();
    }
}

void CStripPanel::decodeOnWorker(std::vector<CPhotoStrip::PendingPhoto> photos) {
    auto delivery = std::make_shared<Delivery>();
    // Shared, so copying the work function does not copy the photos, and they live as long as the
    // worker needs them.
    auto pending = std::make_shared<const std::vector<CPhotoStrip::PendingPhoto>>(std::move(photos));
    // Must be read after LayOut, which sets both the build number and the cell. The worker gets
    // its own copy of the cell and never touches strip_.
    const int build = strip_.buildNumber();
    const StripCell cell = strip_.cell();
    auto work = [pending, delivery, cell](platform::TaskControl& control) {
        control.Started(static_cast<int>(pending->size()));
        int done = 0;
        for (const CPhotoStrip::PendingPhoto& photo : *pending) {
            // Checked between photos, so a stop request waits for at most the one being decoded.
            if (control.StopRequested()) {
                break;
            }
            // Decoded before the lock is taken, so placeThumbnails is held up only for the short
            // append.
            QImage thumbnail = CPhotoStrip::DecodeThumbnail(photo.bytes, cell);
            {
                const std::lock_guard lock(delivery->mutex);
                delivery->ready.emplace_back(photo.index, std::move(thumbnail));
            }
            // Reported after the append, so the progress callback can already find this thumbnail.
            control.Progress(++done);
        }
        return done;
    };
    auto finished = [this, delivery, build](platform::TaskOutcome<int>&& outcome) {
        // Collects whatever the progress calls have not taken, also after a failure, so that
        // finished thumbnails are not lost.
        placeThumbnails(*delivery, build);
        if (!outcome.failure.isEmpty()) {
            // The cells still waiting stay empty, as for a photo that does not decode.
            qWarning("strip thumbnails: %s", qUtf8Printable(outcome.failure));
        }
    };
    platform::AsyncTask::Progress progress;
    progress.progress = [this, delivery, build](int) { placeThumbnails(*delivery, build); };
    decoder_.RunThenCallback<int>(std::move(work), std::move(finished), progress);
}

void CStripPanel::placeThumbnails(Delivery& delivery, int build) {
    std::vector<std::pair<int, QImage>> ready;
    {
        const std::lock_guard lock(delivery.mutex);
        // Swapping empties the shared list under the lock; the drawing below then runs without it.
        ready.swap(delivery.ready);
    }
    bool placed = false;
    for (const auto& [index, thumbnail] : ready) {
        // PlaceThumbnail has to stand on the left: with placed first, the || would skip each
        // thumbnail after the first one placed.
        placed = strip_.PlaceThumbnail(build, index, thumbnail) || placed;
    }
    if (placed) {
        PaintStrip(strip_.stripOffset, strip_.stripSelected);
    }
}

void CStripPanel::PaintStrip(int offset, int selected) {
    stripFrame_->SetPicture(strip_.Paint(offset, selected, recordCount(), stripSize()), QPoint(5, 0));
}

void CStripPanel::ShowPhoto(int index) {
    if (!currentRs_) {
        return;
    }
    try {
        const QImage picture = photoview::RenderRecordPhoto(*currentRs_, index, photoFrame_->contentsRect().size(),
                                                            frameWidth_, frameHeight_, QStringLiteral("data/back.bmp"));
        // A null picture, as for an index outside the records, leaves the photo shown before.
        if (!picture.isNull()) {
            photoFrame_->SetPicture(picture);
        }
    } catch (const CDbError&) {
        // A photo that cannot be read is not drawn.
    }
}

// Qt emits actionTriggered when sliderPosition is already set but value is not, so steps are
// reckoned from the old value and only tracking uses the new position. A line step left from 0
// gives -1, which is clamped to 0.
void CStripPanel::OnScrollAction(int action) {
    ScrollAction a = ScrollAction::Other;
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            a = ScrollAction::LineLeft;
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            a = ScrollAction::LineRight;
            break;
        case QAbstractSlider::SliderPageStepSub:
            a = ScrollAction::PageLeft;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            a = ScrollAction::PageRight;
            break;
        case QAbstractSlider::SliderMove:
            a = ScrollAction::Track;
            break;
        default:
            break;
    }
    // The drawing offset stays within the bar's range, so stepping past either end never
    // scrolls the cells out of view.
    const int position = std::clamp(ScrollPosition(scrollBar_->value(), a, scrollBar_->sliderPosition()),
                                    scrollBar_->minimum(), scrollBar_->maximum());
    strip_.stripOffset = position;
    // The cells have moved, so the remembered left edge no longer fits one.
    strip_.hoverCellX = -1;
    PaintStrip(strip_.stripOffset, strip_.stripSelected);
}

void CStripPanel::OnPointerMove(const QPoint& stripPoint) {
    int left = 0;
    if (!HoverCellAt(stripPoint, strip_.stripOffset, strip_.cell(), &left)) {
        // Between cells the last hovered cell is kept, and a click in the gap selects it.
        return;
    }
    // Repainting shows nothing new while the pointer stays on the same cell.
    const bool changed = left != strip_.hoverCellX;
    strip_.hoverCellX = left;
    if (changed && strip_.stripSelected < recordCount()) {
        PaintStrip(strip_.stripOffset, strip_.stripSelected);
    }
}

int CStripPanel::OnClick(const QPoint& stripPoint) {
    if (!QRect(QPoint(0, 0), stripSize()).contains(stripPoint) || strip_.cell().pitch <= 0) {
        return -1;
    }
    // With the hovered cell's left edge at -40, offset 200 and pitch 80, this gives 160 / 80, cell
    // 2.
    const int index = CellIndexFor(strip_.hoverCellX, strip_.stripOffset, strip_.cell());
    strip_.stripSelected = index;
    if (index >= recordCount()) {
        return -1;
    }
    PaintStrip(strip_.stripOffset, index);
    ShowPhoto(index);
    return index;
}

// For index 23 and pitch 80 the block starts at 1600; if the bar ends at 1200, the offset becomes
// 1200.
void CStripPanel::ScrollToBlock(int blockIndex, int selected) {
    strip_.stripSelected = selected;
    // Kept within the bar's range: near the end of a class the last cells stay in view
    // instead of a strip scrolled past them.
    strip_.stripOffset = std::clamp(BlockOffset(blockIndex, strip_.cell()), 0, scrollBar_->maximum());
    // setValue does not emit actionTriggered, so OnScrollAction does not run and the strip is
    // painted here.
    scrollBar_->setValue(strip_.stripOffset);
    PaintStrip(strip_.stripOffset, strip_.stripSelected);
}

// Changes the strip bitmap only, without reading a record; the new picture shows at the next
// PaintStrip. On false the bitmap is untouched.
bool CStripPanel::UpdateCell(qint64 recordId, const QImage& cellPicture) {
    const auto cell = std::find(cellIds_.begin(), cellIds_.end(), recordId);
    if (recordId == 0 || cell == cellIds_.end() || strip_.cell().height != stripSize().height() - 4) {
        return false;
    }
    return strip_.DrawCellPicture(static_cast<int>(cell - cellIds_.begin()), cellPicture);
}
