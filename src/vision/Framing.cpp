#include "vision/Framing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vision {

namespace {

// Room above the crown for the hair, a share of the head's height, kept where the eye
// band allows.
constexpr double kHairRoom = 0.10;
// Targets the smoother averages: one whole search of the live analysis and the analyses
// that follow the face after it.
constexpr size_t kRecentTargets = 5;
// How far inside each band the frame aims.
constexpr double kInnerMargin = 0.02;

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

namespace {

// The placement of one head: the bands narrowed by the aiming margin, and what a frame of a
// given height can meet inside the room.
class Placement {
  public:
    Placement(const HeadEstimate& head, double aspect, const FramingRules& rules, const FrameRoom& room)
        : head_(head), aspect_(aspect), rules_(rules), picture_(room.picture), bounded_(!room.picture.isEmpty()) {
        // The estimate errs by a few percent: the frame aims that far inside each band.
        const double headMargin = std::min(kInnerMargin, (rules.headMax - rules.headMin) / 4.0);
        const double eyeMargin = std::min(kInnerMargin, (rules.eyeMax - rules.eyeMin) / 4.0);
        headMin_ = rules.headMin + headMargin;
        headMax_ = rules.headMax - headMargin;
        eyeMin_ = rules.eyeMin + eyeMargin;
        eyeMax_ = rules.eyeMax - eyeMargin;
        maxHeight_ =
            bounded_ ? std::min(picture_.height(), picture_.width() / aspect) : std::numeric_limits<double>::infinity();
        minHeight_ = std::min(std::max(0.0, room.minHeight), maxHeight_);
    }

    // The height: the middle of the head's band where the room allows, a smaller frame
    // (down to the band's edge) where that keeps the head centred inside the picture, and
    // the nearest the room allows where the band cannot be met at all.
    double Height() const {
        const double head = head_.height();
        const double smallest = std::max(head / headMax_, minHeight_);
        const double largest = std::min(head / headMin_, maxHeight_);
        const double h = std::clamp(head / ((rules_.headMin + rules_.headMax) / 2.0), minHeight_, maxHeight_);
        if (smallest > largest) {
            return h;
        }
        const double inBand = std::clamp(h, smallest, largest);
        if (fits(inBand)) {
            return inBand;
        }
        if (!fits(smallest)) {
            // Too near an edge for any frame of the rules: the smallest keeps the head
            // nearest the frame's middle.
            return smallest;
        }
        double low = smallest;
        double high = inBand;
        for (int i = 0; i < 40; ++i) {
            const double mid = (low + high) / 2.0;
            (fits(mid) ? low : high) = mid;
        }
        return low;
    }

    // The eye line as near the middle of its band as the head allows, and no higher than
    // leaves the hair its room, or as low as the band allows where it cannot.
    double EyeShare(double h) const {
        const auto [lowest, highestForHead] = eyeRange(h, false);
        const double highest = std::max(lowest, std::min(highestForHead, eyeRange(h, true).second));
        const double middle = (rules_.eyeMin + rules_.eyeMax) / 2.0;
        return lowest <= highestForHead ? std::clamp(middle, lowest, highest) : middle;
    }

  private:
    // The eye line's height above the bottom, as a share of a frame h high, that keeps it
    // in its band, the chin above the bottom edge, the crown (and, with hair, the room for
    // the hair) below the top edge and, in a bounded room, the frame inside the picture.
    std::pair<double, double> eyeRange(double h, bool hair) const {
        const double above = head_.eyeLine - head_.crown + (hair ? kHairRoom * head_.height() : 0.0);
        double lowest = std::max(eyeMin_, (head_.chin - head_.eyeLine) / h);
        double highest = std::min(eyeMax_, 1.0 - above / h);
        if (bounded_) {
            lowest = std::max(lowest, (picture_.top() + h - head_.eyeLine) / h);
            highest = std::min(highest, (picture_.bottom() - head_.eyeLine) / h);
        }
        return {lowest, highest};
    }

    // Whether a frame h high meets the bands with the head centred, inside the room.
    bool fits(double h) const {
        const auto [lowest, highest] = eyeRange(h, false);
        const double half = h * aspect_ / 2.0;
        return lowest <= highest &&
               (!bounded_ || (head_.centreX - half >= picture_.left() && head_.centreX + half <= picture_.right()));
    }

    HeadEstimate head_;
    double aspect_;
    FramingRules rules_;
    QRectF picture_;
    bool bounded_;
    double headMin_;
    double headMax_;
    double eyeMin_;
    double eyeMax_;
    double maxHeight_;
    double minHeight_;
};

}  // namespace

QRect PlaceFrame(const HeadEstimate& head, double aspect, const FramingRules& rules, const FrameRoom& room) {
    const bool finite = std::isfinite(head.centreX) && std::isfinite(head.crown) && std::isfinite(head.chin) &&
                        std::isfinite(head.eyeLine);
    if (!finite || !head.isValid() || !(aspect > 0.0) || !std::isfinite(aspect)) {
        return {};
    }
    const Placement placement(head, aspect, Sanitized(rules), room);
    const double h = placement.Height();
    const double eyeShare = placement.EyeShare(h);
    const int frameHeight = std::max(1, static_cast<int>(std::lround(h)));
    const int frameWidth = std::max(1, static_cast<int>(std::lround(h * aspect)));
    int left = static_cast<int>(std::lround(head.centreX - frameWidth / 2.0));
    int top = static_cast<int>(std::lround(head.eyeLine + eyeShare * h)) - frameHeight;
    if (room.picture.isEmpty()) {
        return QRect(left, top, frameWidth, frameHeight);
    }
    // Whatever could not be met, the frame stays inside the picture.
    const int pictureLeft = static_cast<int>(std::ceil(room.picture.left()));
    const int pictureTop = static_cast<int>(std::ceil(room.picture.top()));
    const int pictureRight = static_cast<int>(std::floor(room.picture.right()));
    const int pictureBottom = static_cast<int>(std::floor(room.picture.bottom()));
    left = std::clamp(left, pictureLeft, std::max(pictureLeft, pictureRight - frameWidth));
    top = std::clamp(top, pictureTop, std::max(pictureTop, pictureBottom - frameHeight));
    return QRect(left, top, std::min(frameWidth, pictureRight - left), std::min(frameHeight, pictureBottom - top));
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
    const QPointF last = QRectF(target).center();
    recent_.push_back({last.x(), last.y(), static_cast<double>(target.height())});
    if (recent_.size() > kRecentTargets) {
        recent_.pop_front();
    }
    std::array<double, 3> mean{};
    for (const auto& r : recent_) {
        for (size_t i = 0; i < mean.size(); ++i) {
            mean[i] += r[i] / static_cast<double>(recent_.size());
        }
    }
    const QPointF centre(mean[0], mean[1]);
    const double height = mean[2];
    const double aspect = static_cast<double>(target.width()) / target.height();
    if (!valid_) {
        valid_ = true;
        moving_ = false;
        centre_ = centre;
        height_ = height;
        aspect_ = aspect;
    } else {
        const QPointF d = centre - centre_;
        const double change = std::max({std::abs(d.x()), std::abs(d.y()), std::abs(height - height_)});
        // Hysteresis: a frame at rest starts to move only for a change beyond the dead band,
        // and a moving frame settles once it is within a quarter of it, or once it stops
        // coming nearer (a target that wavers between a few places inside the band).
        const double band = std::max(deadBand_ * height_, minBand_);
        const bool nearing = change < lastChange_;
        if (change > band || (moving_ && nearing && change > band / 4)) {
            moving_ = true;
            lastChange_ = change;
            centre_ += follow_ * d;
            height_ += follow_ * (height - height_);
            aspect_ = aspect;
        } else {
            moving_ = false;
        }
        // The targets' rounding changes their width by a pixel or two; a new photo size changes
        // their aspect for real.
        if (std::abs(aspect - aspect_) * height_ > 2.0) {
            aspect_ = aspect;
        }
    }
    const int h = std::max(1, static_cast<int>(std::lround(height_)));
    const int w = std::max(1, static_cast<int>(std::lround(height_ * aspect_)));
    return QRect(static_cast<int>(std::lround(centre_.x() - w / 2.0)),
                 static_cast<int>(std::lround(centre_.y() - h / 2.0)), w, h);
}

}  // namespace vision
