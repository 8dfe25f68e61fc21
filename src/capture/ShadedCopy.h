#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <utility>
#include <vector>

// The crop-frame overlay (FrameOverlay.h) is one uniform shade, black at 60 %, except
// inside the frame, on its outline and on the ticks. Blending the whole overlay over
// each frame touches every pixel of the preview a second time; instead the preview
// copies the frame and darkens it as the shade would in one pass, and blends the
// overlay only where it is something else.
//
// The overlay's layout for that: per row, the one span of columns that holds every
// pixel other than the shade (an empty span where the row is all shade).
struct OverlayShade {
    // Whether the overlay darkens at all; false for a null overlay (nothing over the video).
    bool shaded = false;
    // Per overlay row, [first, last) columns.
    std::vector<std::pair<int, int>> spans;
    // Where the overlay itself is to be blended: the pixels in the spans it changes (not
    // the transparent inside of the frame).
    QRegion detail;
    QSize size;
};

// The layout of overlay (premultiplied ARGB, as RenderFrameOverlay makes it).
OverlayShade AnalyseOverlay(const QImage& overlay);

// Writes frame (32-bit, opaque) into *target (32-bit) with its top-left at frameAt, only
// inside clip (target coordinates): outside the spans of shade, whose overlay has its
// origin at overlayAt, each pixel as the shade blended over it would leave it; inside
// them the frame's pixel itself. False, and nothing written, when the images are not
// 32-bit or the overlay does not cover the frame.
bool CopyShaded(const QImage& frame, QPoint frameAt, const OverlayShade& shade, QPoint overlayAt, const QRect& clip,
                QImage* target);
