#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <array>
#include <deque>
#include <vector>

#include "vision/HeadEstimate.h"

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

// Where the frame may go: inside picture (anywhere when it is empty) and at least
// minHeight high.
struct FrameRoom {
    QRectF picture;
    double minHeight = 0;
};

// The frame for that head with the given aspect (width over height): the head centred
// across, filling the middle of its allowed share of the height, with room above the crown
// for the hair, and the eye line as near the middle of its band as that allows. Where the
// room is too small for that (a head too near an edge, too large or too small for the
// picture), the frame is made as small as the rules allow to stay centred, and otherwise
// goes as near as it can inside the room: the checks of the photo then say what is wrong.
QRect PlaceFrame(const HeadEstimate& head, double aspect, const FramingRules& rules, const FrameRoom& room = {});

// Of several faces, the one to frame: the largest, and of those nearly as large (within a
// fifth of its area) the one nearest the centre. -1 for none.
int ChooseFace(const std::vector<QRectF>& faces, const QPointF& centre);

// Follows a moving target rectangle without jitter: changes smaller than the dead band
// (a share of the frame height, for position and size alike, and at least minBand
// pixels) are ignored, larger ones are followed part of the way at each step (a low-pass
// filter), so a still face gives a still frame and a moved face is reached in a few steps.
// The floor is for small faces, whose detector boxes waver by a whole pixel of the
// analysed picture, several percent of such a frame. The target followed is the mean of
// the last few, which the detector's boxes waver around from one analysis to the next.
class FrameSmoother {
  public:
    explicit FrameSmoother(double deadBand = 0.04, double followShare = 0.5, double minBand = 4.0)
        : deadBand_(deadBand), follow_(followShare), minBand_(minBand) {}
    // The frame to show after the target moved to target; the first target is taken as is.
    QRect Step(const QRect& target);
    void Reset() {
        valid_ = false;
        recent_.clear();
    }
    bool valid() const { return valid_; }

  private:
    double deadBand_;
    double follow_;
    double minBand_;
    bool valid_ = false;
    bool moving_ = false;
    double lastChange_ = 0;
    // The last targets' centres and heights (x, y, height), oldest first.
    std::deque<std::array<double, 3>> recent_;  // the change that set the frame moving, or its last step
    QPointF centre_;
    double height_ = 0;
    double aspect_ = 1;
};

}  // namespace vision
