/*
 * Computes where the crop rectangle lies when it is centred, dragged or resized. Press must come
 * before Move, because it takes the snapshot each movement is measured from. Centre and SetRect
 * store the size along with the rectangle, and Move rebuilds the rectangle from that size.
 */
#include "capture/CropFrame.h"

#include <algorithm>
#include <cmath>

void CCropFrame::Centre(const QSize& clientSize, int frameWidth, int frameHeight) {
    frameWidth_ = frameWidth;
    frameHeight_ = frameHeight;
    // Negative when the frame is wider than the area: (100 - 150) / 2 gives -25.
    const int left = (clientSize.width() - frameWidth) / 2;
    const int top = (clientSize.height() - frameHeight) / 2;
    cropRect_ = QRect(left, top, frameWidth, frameHeight);
}

void CCropFrame::Press(const QPoint& windowPoint) {
    downPoint_ = windowPoint;
    downRect_ = cropRect_;
}

bool CCropFrame::Contains(const QPoint& videoPoint) const {
    return videoPoint.x() >= cropRect_.left() && videoPoint.x() < cropRect_.left() + cropRect_.width() &&
           videoPoint.y() >= cropRect_.top() && videoPoint.y() < cropRect_.top() + cropRect_.height();
}

bool CCropFrame::Move(const QPoint& windowPoint, const QPoint& videoPoint, bool leftButtonHeld, bool cameraOpen) {
    if (!leftButtonHeld || !cameraOpen || !Contains(videoPoint)) {
        return false;
    }
    // Measured from the press, not from the previous movement, so repeated calls accumulate no
    // offset.
    const QPoint delta = windowPoint - downPoint_;
    cropRect_ = QRect(downRect_.topLeft() + delta, QSize(frameWidth_, frameHeight_));
    return true;
}

bool CCropFrame::WantsMoveCursor(const QPoint& videoPoint, bool cameraOpen) const {
    return cameraOpen && Contains(videoPoint);
}

void CCropFrame::SetRect(const QRect& rect) {
    if (rect.isEmpty()) {
        return;
    }
    cropRect_ = rect;
    frameWidth_ = rect.width();
    frameHeight_ = rect.height();
}

void CCropFrame::Scale(double factor, int minHeight, int maxHeight) {
    // The negated test also refuses NaN; the height test prevents a division by zero below.
    if (!(factor > 0.0) || frameHeight_ <= 0) {
        return;
    }
    const double aspect = static_cast<double>(frameWidth_) / frameHeight_;
    // std::clamp needs ordered bounds, hence the inner max. With limits permitting, 150 x 200
    // scaled by 1.1 becomes 220 high and 165 wide.
    const int h =
        std::clamp(static_cast<int>(std::lround(frameHeight_ * factor)), minHeight, std::max(minHeight, maxHeight));
    const int w = std::max(1, static_cast<int>(std::lround(h * aspect)));
    const QPoint c = cropRect_.center();
    SetRect(QRect(c.x() - w / 2, c.y() - h / 2, w, h));
}
