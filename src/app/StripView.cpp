/*
 * Paints a scrolling row of student cells for one class and keeps their thumbnails in step with
 * the roster. Roster signals lead to rebuild() when rows come or go, and to onRowsChanged() when
 * their data changes. Painting drives the loading: paintCells() notes which thumbnails are
 * lacking, askForThumbnails() requests them from the event loop, and each arrival repaints its
 * cell. The list of ids turns a record into a cell index, and offset_ turns that index into a
 * place on screen; both must be current before a cell is painted or hit-tested.
 */
#include "app/StripView.h"

#include <QFrame>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "roster/PhotoService.h"
#include "roster/RosterModel.h"

namespace {

constexpr int kFlashMs = 350;
// A thumbnail that takes longer than this to come shows its cell as waiting meanwhile.
constexpr int kUnpaintedMs = 250;
// Thumbnails kept of other classes, for the way back to them.
constexpr int kKeptThumbnails = 600;

}  // namespace

// The strip control itself: a white box whose cells the view paints.
class CStripView::Area : public QFrame {
  public:
    explicit Area(CStripView* view) : view_(view) {
        setObjectName(QStringLiteral("1040"));
        setAccessibleName(QStringLiteral("缩略图"));
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setStyleSheet(QStringLiteral("QFrame#1040 { color: white; background: white; }"));
        // Without tracking, Qt sends move events only while a button is held down.
        setMouseTracking(true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        // The frame and background go first, so that the cells are painted on top of them.
        QFrame::paintEvent(event);
        QPainter p(this);
        p.setClipRect(event->rect());
        view_->paintCells(p, event->rect());
    }
    void mouseMoveEvent(QMouseEvent* event) override { view_->pointerMoved(event->position().toPoint()); }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            view_->pressed(event->position().toPoint());
        }
    }
    void resizeEvent(QResizeEvent* event) override {
        QFrame::resizeEvent(event);
        // The width decides how far the strip can scroll, so the bar's range is worked out again.
        view_->updateScroll();
    }

  private:
    CStripView* view_;
};

CStripView::CStripView(roster::RosterModel& roster, roster::PhotoService& photos, int stripHeight, QWidget* parent)
    : QWidget(parent), roster_(roster), photos_(photos) {
    area_ = new Area(this);
    area_->setFixedHeight(stripHeight);
    strip_.SetStripSize(QSize(1, stripHeight));
    scroll_ = new QScrollBar(Qt::Horizontal);
    scroll_->setObjectName(QStringLiteral("1038"));
    scroll_->setAccessibleName(QStringLiteral("缩略图滚动条"));
    scroll_->setSingleStep(1);
    scroll_->setPageStep(10);
    scroll_->setRange(0, 0);
    // actionTriggered comes from the user's actions on the bar, not from setValue(), so the calls
    // in SetSelected() and updateScroll() do not come back through scrollAction().
    connect(scroll_, &QScrollBar::actionTriggered, this, &CStripView::scrollAction);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(area_);
    layout->addWidget(scroll_);

    flash_ = new QWidget(area_);
    flash_->setObjectName(QStringLiteral("flash"));
    // The flash covers a cell for a moment; clicks go through it to the strip beneath.
    flash_->setAttribute(Qt::WA_TransparentForMouseEvents);
    flash_->setStyleSheet(QStringLiteral("background: rgba(255, 255, 160, 110); border: 3px solid rgb(255, 190, 0);"));
    flash_->hide();

    connect(&roster_, &QAbstractItemModel::modelReset, this, &CStripView::rebuild);
    connect(&roster_, &QAbstractItemModel::rowsInserted, this, &CStripView::rebuild);
    connect(&roster_, &QAbstractItemModel::rowsRemoved, this, &CStripView::rebuild);
    connect(&roster_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) { onRowsChanged(from.row(), to.row()); });
}

CStripView::~CStripView() {
    // The flag is null until the first rebuild(). It is raised here so that reads still under way
    // learn that their result has no use.
    if (cancel_) {
        cancel_->store(true);
    }
}

void CStripView::SetClass(const QString& className) {
    // An empty class is not skipped: it is built again, in case it has students by now.
    if (className == class_ && !ids_.empty()) {
        return;
    }
    class_ = className;
    // A new class starts at its first block; the selection moves it where it belongs.
    offset_ = 0;
    rebuild();
}

// Makes the cell list anew from the roster's rows of this class. All that depends on cell
// positions is then reset or worked out again, while the thumbnails, which are held by record id,
// survive.
void CStripView::rebuild() {
    const roster::RosterModel::Range r = roster_.RangeOf(class_);
    std::vector<qint64> ids;
    ids.reserve(static_cast<size_t>(r.count));
    for (int row = r.first; row < r.first + r.count; ++row) {
        ids.push_back(roster_.At(row).recordId);
    }
    if (ids == ids_ && !ids_.empty()) {
        return;  // the same cells: rows elsewhere came or went
    }
    ids_ = std::move(ids);
    // What a cell of another class had waits no longer.
    if (cancel_) {
        cancel_->store(true);
    }
    // Each build gets a flag of its own. Lowering the old one again instead would revive the
    // requests just cancelled.
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    loading_.clear();
    paints_ = 0;
    // The selection is remembered by record id, because its index may shift when rows come or go;
    // it becomes -1 if the student is not in this class.
    selected_ = CellOf(selectedId_);
    if (thumbs_.size() > kKeptThumbnails) {
        // Other classes' thumbnails go; this class's stay.
        const QSet<qint64> here(ids_.begin(), ids_.end());
        // With 650 thumbnails held and 40 of them in this class, 40 remain. erase() returns the
        // next entry, so the iterator is advanced in one branch only.
        for (auto it = thumbs_.begin(); it != thumbs_.end();) {
            it = here.contains(it.key()) ? std::next(it) : thumbs_.erase(it);
        }
    }
    // The thumbnails are asked for when the cells are first painted, those in view first:
    // by then the selection has chosen the block on screen.
    prefetch_ = true;
    waitingShown_ = false;
    built_.start();
    updateScroll();
    area_->update();
}

// A student already being read is not wanted, whatever the revision under way. A held thumbnail of
// another revision still counts as wanted, though it goes on being shown meanwhile.
bool CStripView::wanted(qint64 recordId) const {
    const roster::Student* s = roster_.Find(recordId);
    if (s == nullptr || !s->hasPhoto() || loading_.contains(recordId)) {
        return false;
    }
    const auto held = thumbs_.constFind(recordId);
    return held == thumbs_.constEnd() || held->revision != s->revision;
}

void CStripView::askForThumbnails(const std::vector<qint64>& inView) {
    // This must come first: it enters the cells in view in loading_, so wanted() leaves them out
    // below. With 45 photos lacking a thumbnail and 12 of them in view, the second request holds
    // the other 33.
    requestThumbnails(inView);
    if (prefetch_) {
        prefetch_ = false;
        std::vector<qint64> rest;
        for (const qint64 id : ids_) {
            if (wanted(id)) {
                rest.push_back(id);
            }
        }
        requestThumbnails(rest);
    }
}

// Handles changed data in a range of rows that may reach into other classes; rows without a cell
// here are passed over. A photo that is gone drops its thumbnail, and a new revision is requested
// at once, without waiting for a paint.
void CStripView::onRowsChanged(int first, int last) {
    std::vector<qint64> wanted;
    for (int row = first; row <= last && row < roster_.rowCount(); ++row) {
        const roster::Student& s = roster_.At(row);
        const int index = CellOf(s.recordId);
        if (index < 0) {
            continue;
        }
        const auto held = thumbs_.constFind(s.recordId);
        if (!s.hasPhoto()) {
            thumbs_.remove(s.recordId);
        } else if ((held == thumbs_.constEnd() || held->revision != s.revision) &&
                   loading_.value(s.recordId, -1) != s.revision) {
            wanted.push_back(s.recordId);
        }
        updateCell(index);
    }
    requestThumbnails(wanted);
}

void CStripView::requestThumbnails(const std::vector<qint64>& ids) {
    if (ids.empty()) {
        return;
    }
    // Marked before the request goes out, so that a paint in the meantime does not ask for the
    // same thumbnails again.
    for (const qint64 id : ids) {
        if (const roster::Student* s = roster_.Find(id)) {
            loading_.insert(id, s->revision);
        }
    }
    // Copied for the decoding function, which then needs nothing from the view.
    const StripCell cell = strip_.cell();
    photos_.LoadPictures(
        ids, [cell](const QByteArray& jpeg) { return CPhotoStrip::DecodeThumbnail(jpeg, cell); }, this,
        [this](std::vector<roster::PhotoService::Picture> pictures) {
            for (roster::PhotoService::Picture& picture : pictures) {
                loading_.remove(picture.recordId);
                const roster::Student* s = roster_.Find(picture.recordId);
                // A thumbnail older than what the strip shows already is not taken.
                if (s == nullptr || thumbs_.value(picture.recordId).revision > picture.revision) {
                    continue;
                }
                thumbs_.insert(picture.recordId, {picture.revision, std::move(picture.image)});
                updateCell(CellOf(picture.recordId));
            }
        },
        cancel_);
}

void CStripView::ShowThumbnail(qint64 recordId, qint64 revision, const QImage& thumbnail) {
    // Stored with its revision, so wanted() finds nothing to read once the roster's row carries
    // the same one.
    thumbs_.insert(recordId, {revision, thumbnail});
    loading_.remove(recordId);
    updateCell(CellOf(recordId));
}

int CStripView::CellOf(qint64 recordId) const {
    const auto at = std::find(ids_.begin(), ids_.end(), recordId);
    // Record id 0 stands for no student and has no cell.
    return recordId == 0 || at == ids_.end() ? -1 : static_cast<int>(at - ids_.begin());
}

int CStripView::waitingThumbnails() const {
    int first = 0;
    int last = -1;
    strip_.VisibleCells(offset_, cellCount(), area_->width(), &first, &last);
    int waiting = 0;
    for (int index = std::max(0, first); index <= last && index < cellCount(); ++index) {
        const qint64 id = ids_[static_cast<size_t>(index)];
        const roster::Student* s = roster_.Find(id);
        // An outdated thumbnail does not count as waiting, since the cell has a picture to show.
        if (s != nullptr && s->hasPhoto() && !thumbs_.contains(id)) {
            ++waiting;
        }
    }
    return waiting;
}

void CStripView::updateCell(int index) {
    // Callers pass the result of CellOf() unchecked; -1 means there is no cell to repaint.
    if (index >= 0) {
        // The outline reaches a pixel beyond the cell on each side.
        area_->update(strip_.CellRect(index, offset_).adjusted(-2, -2, 2, 2));
    }
}

void CStripView::SetSelected(qint64 recordId) {
    const int before = selected_;
    // Kept even when the student has no cell yet, so that a later rebuild() can mark it.
    selectedId_ = recordId;
    selected_ = CellOf(recordId);
    if (selected_ >= 0) {
        // The block of ten cells that holds the student, kept within the bar's range: near
        // the end of a class the last cells stay in view.
        const int wanted = std::clamp(BlockOffset(selected_, strip_.cell()), 0, scroll_->maximum());
        if (wanted != offset_) {
            offset_ = wanted;
            scroll_->setValue(offset_);
            area_->update();
            // The whole strip is repainted already, which covers both the old and the new outline.
            return;
        }
    }
    updateCell(before);
    updateCell(selected_);
}

void CStripView::updateScroll() {
    scroll_->setRange(0, StripScrollMax(cellCount(), strip_.cell(), area_->width()));
    // A wider strip or a smaller class can lower the maximum, so the offset is pulled back into
    // range before the bar takes it.
    offset_ = std::clamp(offset_, 0, scroll_->maximum());
    scroll_->setValue(offset_);
}

void CStripView::scrollAction(int action) {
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
    offset_ = std::clamp(ScrollPosition(scroll_->value(), a, scroll_->sliderPosition()), scroll_->minimum(),
                         scroll_->maximum());
    hover_ = -1;
    area_->update();
}

// Paints the cells that touch the dirty area. A photo without a thumbnail is left blank at first
// and drawn as waiting only after kUnpaintedMs, which avoids a flicker when thumbnails come
// quickly. No request is made during the paint itself; the ids are collected and handed on
// afterwards.
void CStripView::paintCells(QPainter& painter, const QRect& dirty) {
    int first = 0;
    int last = -1;
    strip_.VisibleCells(offset_, cellCount(), area_->width(), &first, &last);
    painter.setClipRect(dirty.intersected(area_->contentsRect()));
    // Only whole cells: one the control's edge would cut waits for the next block.
    const int right = area_->contentsRect().right();
    std::vector<qint64> missing;
    bool skipped = false;
    const bool showWaiting = waitingShown_ || built_.elapsed() >= kUnpaintedMs;
    for (int index = first; index <= last; ++index) {
        const QRect cellRect = strip_.CellRect(index, offset_);
        const QRect at = cellRect.adjusted(-2, -2, 2, 2);
        if (!at.intersects(dirty) || cellRect.right() + 1 > right || cellRect.left() < 1) {
            continue;
        }
        const roster::Student* s = roster_.Find(ids_[static_cast<size_t>(index)]);
        CPhotoStrip::CellKind kind = CPhotoStrip::CellKind::Placeholder;
        QImage thumbnail;
        if (s != nullptr && s->hasPhoto()) {
            const auto held = thumbs_.constFind(s->recordId);
            kind = held == thumbs_.constEnd() ? CPhotoStrip::CellKind::Waiting : CPhotoStrip::CellKind::Photo;
            if (held != thumbs_.constEnd()) {
                thumbnail = held->image;
            }
            if (wanted(s->recordId)) {
                // This includes cells that show an outdated thumbnail: they are painted with it
                // now and again when the new one arrives.
                missing.push_back(s->recordId);
            }
            if (kind == CPhotoStrip::CellKind::Waiting && !showWaiting) {
                skipped = true;
                continue;  // painted once, when its thumbnail comes
            }
        }
        strip_.PaintCell(painter, index, offset_, kind, thumbnail, index == selected_,
                         s != nullptr && s->hasPhoto() && !s->failedChecks.isEmpty());
        ++paints_;
    }
    // prefetch_ alone is enough, since cells out of view may lack thumbnails when those in view
    // have theirs.
    if (!missing.empty() || prefetch_) {
        // Asked for after the paint, from the event loop.
        QTimer::singleShot(0, this, [this, missing = std::move(missing)] { askForThumbnails(missing); });
    }
    if (skipped) {
        // A thumbnail that does not come in time: its cell shows it is waiting.
        QTimer::singleShot(kUnpaintedMs + 10, area_, [this] {
            // From here on waiting cells are drawn at once, until the next rebuild(). A paint 40
            // ms after the build skips them, and this timer brings them up about 260 ms later if
            // their thumbnails have not come.
            waitingShown_ = true;
            area_->update();
        });
    }
}

void CStripView::pointerMoved(const QPoint& at) {
    hover_ = strip_.CellAt(at, offset_, cellCount());
}

void CStripView::pressed(const QPoint& at) {
    const int index = strip_.CellAt(at, offset_, cellCount());
    // A press outside the cells gives a negative index and selects nothing.
    if (index >= 0) {
        Q_EMIT studentClicked(ids_[static_cast<size_t>(index)]);
    }
}

void CStripView::Flash(qint64 recordId) {
    const int index = CellOf(recordId);
    if (index < 0) {
        return;
    }
    // The place is taken from the present offset, so a student scrolled out of view flashes
    // outside the visible strip.
    flash_->setGeometry(strip_.CellRect(index, offset_));
    flash_->raise();
    flash_->show();
    QTimer::singleShot(kFlashMs, flash_, &QWidget::hide);
}
