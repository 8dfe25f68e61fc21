#include "vision/HeadEstimate.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace vision {

namespace {

// Crown to chin against the face box's height and against the distance between the eye
// centres, by the box's height in detector pixels. Measured with bench/vision/head_factors
// on a portrait placed at some 300 sizes and positions in 640x480, 960x540 and 1280x720
// pictures analysed 320 pixels wide, and in photos checked 160 pixels high: the detector's
// boxes then measure 24 to 195 pixels, and sit lower on small faces than on large ones.
// The figures are the measured means smoothed to rise with the box: between the steps of
// the detector's image pyramid they waver by some 4 % around them, and a table that
// followed every step would turn the box's waver between two analyses of one face (27 and
// 29 pixels) into a larger waver of the head. Between two rows the factors are
// interpolated; beyond the last the last holds.
struct Factors {
    double box;
    double headPerBox;
    double headPerEyes;
};
constexpr Factors kFactors[] = {
    {26, 1.470, 3.250}, {54, 1.490, 3.260}, {62, 1.530, 3.310},
    {70, 1.560, 3.340}, {78, 1.585, 3.375}, {82, 1.585, 3.385},
};

// The eye line against the box height below its top, where no pair of eyes was found;
// it does not change with the box's size.
constexpr double kEyesBelowTop = 0.37;

Factors factorsFor(double box) {
    const Factors* first = std::begin(kFactors);
    const Factors* last = std::end(kFactors) - 1;
    if (box <= first->box) {
        return *first;
    }
    if (box >= last->box) {
        return *last;
    }
    const Factors* upper = std::upper_bound(first, last + 1, box, [](double b, const Factors& f) { return b < f.box; });
    const Factors* lower = upper - 1;
    const double t = (box - lower->box) / (upper->box - lower->box);
    return {box, lower->headPerBox + t * (upper->headPerBox - lower->headPerBox),
            lower->headPerEyes + t * (upper->headPerEyes - lower->headPerEyes)};
}

// Two eyes of this face: one each side of the box's middle, in its upper part, about as
// far apart as eyes are in a face of that size, and nearly level.
bool eyePair(const QRectF& face, const std::vector<QRect>& eyes, QPointF* left, QPointF* right) {
    if (eyes.size() != 2) {
        return false;
    }
    QPointF a = QRectF(eyes[0]).center();
    QPointF b = QRectF(eyes[1]).center();
    if (a.x() > b.x()) {
        std::swap(a, b);
    }
    const double middle = face.center().x();
    const double apart = b.x() - a.x();
    const bool plausible = a.x() < middle && b.x() > middle && apart >= 0.25 * face.width() &&
                           apart <= 0.65 * face.width() && std::abs(b.y() - a.y()) <= 0.15 * face.height() &&
                           a.y() > face.top() && b.y() > face.top() &&
                           std::max(a.y(), b.y()) < face.top() + 0.6 * face.height();
    if (plausible) {
        *left = a;
        *right = b;
    }
    return plausible;
}

}  // namespace

HeadEstimate HeadEstimate::Scaled(double sx, double sy) const {
    return {centreX * sx, crown * sy, chin * sy, eyeLine * sy};
}

HeadEstimate HeadEstimate::Translated(double dx, double dy) const {
    return {centreX + dx, crown + dy, chin + dy, eyeLine + dy};
}

HeadEstimate EstimateHead(const QRectF& face, const std::vector<QRect>& eyes) {
    HeadEstimate h;
    if (face.isEmpty() || !std::isfinite(face.width()) || !std::isfinite(face.height())) {
        return h;
    }
    const Factors f = factorsFor(face.height());
    double height = f.headPerBox * face.height();
    h.centreX = face.center().x();
    h.eyeLine = face.top() + kEyesBelowTop * face.height();
    QPointF left;
    QPointF right;
    if (eyePair(face, eyes, &left, &right)) {
        // The box and the eyes err apart from each other: their mean is steadier than
        // either, and the eye detector places the eye line closer than the box does.
        const QPointF apart = right - left;
        height = (height + f.headPerEyes * std::hypot(apart.x(), apart.y())) / 2.0;
        h.eyeLine = (left.y() + right.y()) / 2.0;
    }
    h.crown = h.eyeLine - height / 2.0;
    h.chin = h.eyeLine + height / 2.0;
    return h;
}

}  // namespace vision
