#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <vector>

// Where the crop frame goes for a detected face: plain geometry, no image and no detector.
namespace vision {

// The school's rules for a portrait, as fractions of the frame height: the head (crown to
// chin) fills between headMin and headMax of it, and the eye line lies between eyeMin and
// eyeMax of it above the frame's bottom edge.
struct FramingRules {
    double headMin = 0.60;
    double headMax = 0.75;
    double eyeMin = 0.55;
    double eyeMax = 0.70;
};

// Rules with every bound in (0, 1) and each pair in order; what cannot be used falls back
// to the defaults.
FramingRules Sanitized(const FramingRules& rules);

// The head as estimated from a frontal-face detector's box, which spans roughly from the
// eyebrows' upper edge to the chin: the crown lies above it, the eye line inside it.
struct HeadEstimate {
    double centreX = 0;
    double crown = 0;
    double chin = 0;
    double eyeLine = 0;
    double height() const { return chin - crown; }
};
HeadEstimate EstimateHead(const QRectF& face);

// The face box a head estimate came from (the inverse of EstimateHead), used to describe
// where a face is expected.
inline constexpr double kCrownAboveFace = 0.42;  // face heights above the box's top
inline constexpr double kChinBelowTop = 1.04;    // face heights below the box's top
inline constexpr double kEyesBelowTop = 0.38;    // face heights below the box's top

// The frame for that face, in the face box's coordinates, with the given aspect (width over
// height): the face centred horizontally, the head filling the middle of the allowed share
// of the height, and the eye line as near the middle of its allowed band as the head allows.
QRect PlaceFrame(const QRectF& face, double aspect, const FramingRules& rules);

// Of several faces, the one to frame: the largest, and of those nearly as large (within a
// fifth of its area) the one nearest the centre. -1 for none.
int ChooseFace(const std::vector<QRectF>& faces, const QPointF& centre);

// Follows a moving target rectangle without jitter: changes smaller than the dead band
// (a share of the frame height, for position and size alike) are ignored, larger ones are
// followed part of the way at each step (a low-pass filter), so a still face gives a still
// frame and a moved face is reached in a few steps.
class FrameSmoother {
  public:
    explicit FrameSmoother(double deadBand = 0.04, double followShare = 0.5)
        : deadBand_(deadBand), follow_(followShare) {}
    // The frame to show after the target moved to target; the first target is taken as is.
    QRect Step(const QRect& target);
    void Reset() { valid_ = false; }
    bool valid() const { return valid_; }

  private:
    double deadBand_;
    double follow_;
    bool valid_ = false;
    bool moving_ = false;
    QPointF centre_;
    double height_ = 0;
    double aspect_ = 1;
};

}  // namespace vision
