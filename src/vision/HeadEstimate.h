#pragma once

#include <QRect>
#include <QRectF>
#include <vector>

// Where the head is, from what a frontal-face detector and an eye detector found: plain
// geometry with factors measured on the detectors, no image.
namespace vision {

// The head as estimated from what the detector found: crown, chin and eye line across,
// the head's middle down. The crown is the top of the skull, taken as far above the eye
// line as the chin is below it (a hairstyle adds to that, and the frame leaves room for it).
struct HeadEstimate {
    double centreX = 0;
    double crown = 0;
    double chin = 0;
    double eyeLine = 0;
    double height() const { return chin - crown; }
    bool isValid() const { return chin > crown; }
    // The same head in a picture scaled by sx across and sy down.
    HeadEstimate Scaled(double sx, double sy) const;
    HeadEstimate Translated(double dx, double dy) const;
};

// The head for a frontal-face detector's box and, where two were found, the eyes inside
// it, in the pixels of the picture they were detected in: the factors depend on the box's
// size in those pixels, because the detector's boxes change in steps with its image pyramid
// and sit differently on small and large faces. Eyes that do not look like a pair of eyes
// of that face are left out.
HeadEstimate EstimateHead(const QRectF& face, const std::vector<QRect>& eyes = {});

}  // namespace vision
