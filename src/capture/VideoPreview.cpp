#include "capture/VideoPreview.h"

#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>

#include "capture/FrameStore.h"

CVideoPreview::CVideoPreview(QWidget* parent)
    : QWidget(parent), store_(std::make_shared<CFrameStore>(this, [this] { frameArrived(); })) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Every pixel is painted on each update, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    store_->SetTargetSize(videoRect().size());
}

CVideoPreview::~CVideoPreview() {
    store_->Detach();
}

QRect CVideoPreview::videoRect() const {
    return rect().adjusted(kVideoMargin, kVideoMargin, -kVideoMargin, -kVideoMargin);
}

void CVideoPreview::SetOverlay(const QImage& overlay) {
    overlay_ = overlay;
    shade_ = AnalyseOverlay(overlay_);
    update();
}

void CVideoPreview::ClearVideo() {
    store_->Clear();
    front_ = QImage();
    overlay_ = QImage();
    shade_ = {};
    update();
}

quint64 CVideoPreview::deliveredFrames() const {
    return store_->presentedFrames();
}

void CVideoPreview::resizeEvent(QResizeEvent*) {
    store_->SetTargetSize(videoRect().size());
}

// Painted at once rather than through an update request: one pass of the event loop per
// frame, and only the video's own rectangle (the margins stay as they were painted).
void CVideoPreview::frameArrived() {
    repaint(videoRect());
}

void CVideoPreview::paintEvent(QPaintEvent* event) {
    if (store_->TakeLatest(&front_)) {
        painted_.fetch_add(1, std::memory_order_relaxed);
    }
    QPainter p(this);
    const QRect video = videoRect();
    if (front_.isNull() || video.isEmpty()) {
        p.fillRect(rect(), Qt::black);
    } else {
        if (front_.size() == video.size() && (overlay_.isNull() || shade_.shaded) && paintShaded(p, event->region())) {
            return;
        }
        const QRegion margin = QRegion(rect()).subtracted(video);
        for (const QRect& r : margin) {
            p.fillRect(r, Qt::black);
        }
        if (front_.size() == video.size()) {
            p.drawImage(video.topLeft(), front_);
        } else {
            // A frame scaled for the size before a resize, until the next one comes.
            p.drawImage(video, front_);
        }
    }
    if (!overlay_.isNull()) {
        p.drawImage(0, 0, overlay_);
    }
}

bool CVideoPreview::paintShaded(QPainter& p, const QRegion& region) {
    QPaintEngine* engine = p.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    const QTransform toDevice = p.deviceTransform();
    if (!device || device->devType() != QInternal::Image || toDevice.type() > QTransform::TxTranslate) {
        return false;
    }
    auto* target = static_cast<QImage*>(device);
    const QPoint offset(qRound(toDevice.dx()), qRound(toDevice.dy()));
    if (target->devicePixelRatio() != 1.0 || QPointF(offset) != QPointF(toDevice.dx(), toDevice.dy())) {
        return false;
    }
    // Only what Qt asked to be painted, and nothing a widget above this one covers.
    QRegion allowed = region.translated(offset);
    if (const QRegion system = engine->systemClip(); !system.isEmpty()) {
        allowed &= system;
    }
    const QRect video = videoRect().translated(offset);
    for (const QRect& r : allowed& video) {
        if (!CopyShaded(front_, video.topLeft(), shade_, offset, r, target)) {
            return false;
        }
    }
    // The margins are black, which the shade leaves black.
    for (const QRect& r : region.subtracted(videoRect())) {
        p.fillRect(r, Qt::black);
    }
    // Rectangle by rectangle: a clip region would make the painter blend span by span,
    // which it spreads over a thread pool.
    if (!overlay_.isNull()) {
        for (const QRect& r : shade_.detail& region) {
            p.drawImage(r.topLeft(), overlay_, r);
        }
    }
    return true;
}
