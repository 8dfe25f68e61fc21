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

QRect PlaceFrame(const HeadEstimate& head, double aspect, const FramingRules& rulesIn, const FrameRoom& room) {
    const bool finite = std::isfinite(head.centreX) && std::isfinite(head.crown) && std::isfinite(head.chin) &&
                        std::isfinite(head.eyeLine);
    if (!finite || !head.isValid() || !(aspect > 0.0) || !std::isfinite(aspect)) {
        return {};
    }
    const FramingRules rules = Sanitized(rulesIn);
    const QRectF picture = room.picture;
    const bool bounded = !picture.isEmpty();
    const double height = head.height();
    // The estimate errs by a few percent: the frame aims that far inside each band.
    const double headMargin = std::min(kInnerMargin, (rules.headMax - rules.headMin) / 4.0);
    const double eyeMargin = std::min(kInnerMargin, (rules.eyeMax - rules.eyeMin) / 4.0);
    const double headMin = rules.headMin + headMargin;
    const double headMax = rules.headMax - headMargin;
    const double eyeMin = rules.eyeMin + eyeMargin;
    const double eyeMax = rules.eyeMax - eyeMargin;
    const double above = head.eyeLine - head.crown;
    const double below = head.chin - head.eyeLine;

    // The eye line's height above the bottom, as a share of a frame h high, that keeps it
    // in its band, the chin above the bottom edge, the crown (and, with hair, the room for
    // the hair) below the top edge and, in a bounded room, the frame inside the picture.
    const auto eyeRange = [&](double h, bool hair) {
        double lowest = std::max(eyeMin, below / h);
        double highest = std::min(eyeMax, 1.0 - (above + (hair ? kHairRoom * height : 0.0)) / h);
        if (bounded) {
            lowest = std::max(lowest, (picture.top() + h - head.eyeLine) / h);
            highest = std::min(highest, (picture.bottom() - head.eyeLine) / h);
        }
        return std::pair(lowest, highest);
    };
    const auto fits = [&](double h) {
        const auto [lowest, highest] = eyeRange(h, false);
        const double half = h * aspect / 2.0;
        return lowest <= highest &&
               (!bounded || (head.centreX - half >= picture.left() && head.centreX + half <= picture.right()));
    };

    // The height: the middle of the head's band where the room allows, a smaller frame
    // (down to the band's edge) where that keeps the head centred inside the picture.
    const double maxHeight =
        bounded ? std::min(picture.height(), picture.width() / aspect) : std::numeric_limits<double>::infinity();
    const double minHeight = std::min(std::max(0.0, room.minHeight), maxHeight);
    const double smallest = std::max(height / headMax, minHeight);
    const double largest = std::min(height / headMin, maxHeight);
    double h = std::clamp(height / ((rules.headMin + rules.headMax) / 2.0), minHeight, maxHeight);
    if (smallest <= largest) {
        h = std::clamp(h, smallest, largest);
        if (!fits(h)) {
            if (fits(smallest)) {
                double low = smallest;
                double high = h;
                for (int i = 0; i < 40; ++i) {
                    const double mid = (low + high) / 2.0;
                    (fits(mid) ? low : high) = mid;
                }
                h = low;
            } else {
                // Too near an edge for any frame of the rules: the smallest keeps the head
                // nearest the frame's middle.
                h = smallest;
            }
        }
    }

    // The eye line as near the middle of its band as the head allows, and no higher than
    // leaves the hair its room, or as low as the band allows where it cannot.
    const auto [lowest, highestForHead] = eyeRange(h, false);
    const double highest = std::max(lowest, std::min(highestForHead, eyeRange(h, true).second));
    const double middle = (rules.eyeMin + rules.eyeMax) / 2.0;
    const double eyeShare = lowest <= highestForHead ? std::clamp(middle, lowest, highest) : middle;
    const int frameHeight = std::max(1, static_cast<int>(std::lround(h)));
    const int frameWidth = std::max(1, static_cast<int>(std::lround(h * aspect)));
    int left = static_cast<int>(std::lround(head.centreX - frameWidth / 2.0));
    int top = static_cast<int>(std::lround(head.eyeLine + eyeShare * h)) - frameHeight;
    if (bounded) {
        // Whatever could not be met, the frame stays inside the picture.
        const int pictureLeft = static_cast<int>(std::ceil(picture.left()));
        const int pictureTop = static_cast<int>(std::ceil(picture.top()));
        const int pictureRight = static_cast<int>(std::floor(picture.right()));
        const int pictureBottom = static_cast<int>(std::floor(picture.bottom()));
        left = std::clamp(left, pictureLeft, std::max(pictureLeft, pictureRight - frameWidth));
        top = std::clamp(top, pictureTop, std::max(pictureTop, pictureBottom - frameHeight));
        return QRect(left, top, std::min(frameWidth, pictureRight - left), std::min(frameHeight, pictureBottom - top));
    }
    return QRect(left, top, frameWidth, frameHeight);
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
