#include "capture/VideoPreview.h"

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
    update();
}

void CVideoPreview::ClearVideo() {
    store_->Clear();
    front_ = QImage();
    overlay_ = QImage();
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

void CVideoPreview::paintEvent(QPaintEvent*) {
    if (store_->TakeLatest(&front_)) {
        painted_.fetch_add(1, std::memory_order_relaxed);
    }
    QPainter p(this);
    const QRect video = videoRect();
    if (front_.isNull() || video.isEmpty()) {
        p.fillRect(rect(), Qt::black);
    } else {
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
