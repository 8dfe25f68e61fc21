/*
 * Turns a detected face box into a crop rectangle and steadies that rectangle from frame to frame.
 * PlaceFrame cleans the rules with Sanitized, takes the head's extent from EstimateHead, sizes the
 * frame by the head and then sets its height by the eye line. ChooseFace picks the box to frame,
 * and FrameSmoother::Step damps a series of target rectangles. Only the smoother keeps state
 * between calls. Coordinates have y growing downwards, so the crown has a smaller y than the chin.
 */
#include "vision/Framing.h"

#include <algorithm>
#include <cmath>

namespace vision {

namespace {

bool usable(double v) {
    return std::isfinite(v) && v > 0.0 && v < 1.0;
}

}  // namespace

FramingRules Sanitized(const FramingRules& rules) {
    const FramingRules defaults;
    FramingRules r = rules;
    // One bad bound resets the pair: headMin 0.9 with headMax 0 becomes 0.60 and 0.75, not a mix
    // of 0.9 and 0.75. Positive bounds also keep PlaceFrame's divisor above zero.
    if (!usable(r.headMin) || !usable(r.headMax)) {
        r.headMin = defaults.headMin;
        r.headMax = defaults.headMax;
    }
    if (!usable(r.eyeMin) || !usable(r.eyeMax)) {
        r.eyeMin = defaults.eyeMin;
        r.eyeMax = defaults.eyeMax;
    }
    if (r.headMin > r.headMax) {
        std::swap(r.headMin, r.headMax);
    }
    if (r.eyeMin > r.eyeMax) {
        std::swap(r.eyeMin, r.eyeMax);
    }
    return r;
}

HeadEstimate EstimateHead(const QRectF& face) {
    HeadEstimate h;
    h.centreX = face.center().x();
    h.crown = face.top() - kCrownAboveFace * face.height();
    h.chin = face.top() + kChinBelowTop * face.height();
    h.eyeLine = face.top() + kEyesBelowTop * face.height();
    return h;
}

QRect PlaceFrame(const QRectF& face, double aspect, const FramingRules& rulesIn) {
    // Written as a negated comparison so that a NaN aspect is refused too.
    if (face.isEmpty() || !(aspect > 0.0) || !std::isfinite(aspect)) {
        return {};
    }
    const FramingRules rules = Sanitized(rulesIn);
    const HeadEstimate head = EstimateHead(face);
    const double headShare = (rules.headMin + rules.headMax) / 2.0;
    const double frameHeight = head.height() / headShare;
    // The eye line's height above the bottom, as a share of the frame: the chin must stay
    // above the bottom edge and the crown below the top edge.
    const double eyesInHead = (head.eyeLine - head.crown) / head.height();
    // With the default rules and a head of 146 pixels, the frame is 216.3 high and the band
    // becomes 0.55 to 0.63; the middle, 0.625, fits, which leaves the crown about one pixel below
    // the top edge.
    const double lowest = std::max(rules.eyeMin, (1.0 - eyesInHead) * headShare);
    const double highest = std::min(rules.eyeMax, 1.0 - eyesInHead * headShare);
    const double middle = (rules.eyeMin + rules.eyeMax) / 2.0;
    const double eyeShare = lowest <= highest ? std::clamp(middle, lowest, highest) : middle;
    const double bottom = head.eyeLine + eyeShare * frameHeight;
    const double width = frameHeight * aspect;
    const int h = std::max(1, static_cast<int>(std::lround(frameHeight)));
    const int w = std::max(1, static_cast<int>(std::lround(width)));
    const int left = static_cast<int>(std::lround(head.centreX - w / 2.0));
    const int top = static_cast<int>(std::lround(bottom)) - h;
    return QRect(left, top, w, h);
}

int ChooseFace(const std::vector<QRectF>& faces, const QPointF& centre) {
    double largest = 0;
    for (const QRectF& f : faces) {
        largest = std::max(largest, f.width() * f.height());
    }
    int best = -1;
    double bestDistance = 0;
    for (size_t i = 0; i < faces.size(); ++i) {
        const QRectF& f = faces[i];
        // With areas 10000, 8500 and 7000 the first two compete on distance and the third is
        // skipped. On equal distance the earlier face stays.
        if (f.isEmpty() || f.width() * f.height() < 0.8 * largest) {
            continue;
        }
        const QPointF d = f.center() - centre;
        const double distance = std::hypot(d.x(), d.y());
        if (best < 0 || distance < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
    }
    return best;
}

QRect FrameSmoother::Step(const QRect& target) {
    if (target.isEmpty()) {
        return {};
    }
    // QRectF keeps the half pixel that QRect's integer centre would drop.
    const QPointF centre = QRectF(target).center();
    const double height = target.height();
    const double aspect = static_cast<double>(target.width()) / target.height();
    if (!valid_) {
        valid_ = true;
        moving_ = false;
        centre_ = centre;
        height_ = height;
        aspect_ = aspect;
    } else {
        const QPointF d = centre - centre_;
        // Width is left out, since the aspect is taken over at once below.
        const double change = std::max({std::abs(d.x()), std::abs(d.y()), std::abs(height - height_)});
        // Hysteresis: a frame at rest starts to move only for a change beyond the dead band,
        // and a moving frame settles once it is within a quarter of it.
        const double band = deadBand_ * height_;
        // With the default settings and height 200 the band is 8: a sideways shift of 10 leaves
        // gaps of 5, 2.5 and 1.25 over three steps, then the frame rests, as 1.25 is under 2.
        if (change > band || (moving_ && change > band / 4)) {
            moving_ = true;
            centre_ += follow_ * d;
            height_ += follow_ * (height - height_);
        } else {
            moving_ = false;
        }
        aspect_ = aspect;
    }
    // Only the returned rectangle is rounded; the stored centre and height stay fractional, so
    // rounding errors don't add up over the steps.
    const int h = std::max(1, static_cast<int>(std::lround(height_)));
    const int w = std::max(1, static_cast<int>(std::lround(height_ * aspect_)));
    return QRect(static_cast<int>(std::lround(centre_.x() - w / 2.0)),
                 static_cast<int>(std::lround(centre_.y() - h / 2.0)), w, h);
}

}  // namespace vision
