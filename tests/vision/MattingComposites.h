#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <vector>

// Portraits made by compositing a drawn subject over a drawn backdrop, so the subject's
// alpha and colour at every pixel are known exactly: the truth a background replacement
// is measured against. Shared by the matting tests and benchmark.
namespace composites {

enum class Backdrop {
    Plain,     // one colour, lit unevenly, with camera noise
    Textured,  // blotches and stripes: no plain backdrop
};

struct CompositeSpec {
    int width = 358;
    int height = 441;
    QColor backdrop = QColor(100, 197, 255);
    Backdrop kind = Backdrop::Plain;
    double noise = 3.0;      // per channel standard deviation
    double shading = 0.10;   // darkening towards the corners, and a left-to-right slope
    double spill = 0.0;      // share of the backdrop's hue cast onto the subject's rim
    double headScale = 1.0;  // >1 makes the head fill the frame to its border
    unsigned seed = 1;
};

struct Composite {
    CompositeSpec spec;
    QImage photo;                       // Format_RGB888: what the camera would have stored
    std::vector<float> alpha;           // the subject's coverage, 0..1, row by row
    std::vector<float> subject;         // the subject's own colour (without spill), 3 per pixel, 0..255
    std::vector<float> backdrop;        // the backdrop without noise, 3 per pixel
    std::vector<unsigned char> strand;  // 1 where a fine strand of hair lies outside the head
    std::vector<unsigned char> band;    // 1 on and next to a partly covered pixel
    std::vector<unsigned char> rim;     // 1 on the subject's opaque edge (where spill is cast)
    QRect face;                         // the face, as a detector would box it

    int size() const { return spec.width * spec.height; }
    // The photo as it should come out on colour: alpha * subject + (1 - alpha) * colour.
    std::vector<float> Truth(const QColor& colour) const;
};

Composite MakeComposite(const CompositeSpec& spec);

// Figures of a background replacement against the truth.
struct MatteErrors {
    double alphaMean = 0;       // mean |alpha - truth| over the photo
    double alphaBand = 0;       // the same in the boundary band
    double strandCoverage = 0;  // mean estimated alpha on the strands / mean true alpha there
    double showThrough = 0;     // band, mostly transparent side: share of old colour left
    double spillLeft = 0;       // rim: the backdrop's hue left, in 0..255 units along it
    double backgroundMax = 0;   // largest channel difference from the colour, clear backdrop
    double subjectMax = 0;      // largest channel change of subject pixels away from the edge
    double colourBand = 0;      // mean channel difference from the truth in the band
};

// photo and alpha as the replacement returned them (alpha Format_Grayscale8).
MatteErrors Measure(const Composite& c, const QImage& photo, const QImage& alpha, const QColor& colour);

}  // namespace composites
