#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

// Where the photo comes from in a camera frame. The frame is scaled as the video area
// shows it, so that the crop frame's height (200 pixels unless it was resized) becomes
// the photo's height, and
// the photo is the part of that picture under the frame.
struct CutPlan {
    QSize scaledSize;  // the whole frame at photo scale
    QPoint origin;     // top-left of the photo in the scaled picture
    QSize photoSize;
};

// All in 32-bit integers with truncating division, so the same frame position gives the
// same cut on every machine.
CutPlan PlanCut(const QSize& previewSize, const QRect& cropRect, int photoWidthPx, int photoHeightPx);

// The photo as a 32-bit ARGB canvas of plan.photoSize. Parts of the frame that lie
// outside the camera picture (a frame dragged past the edge) are white.
QImage CutUnderFrame(const QImage& frame, const CutPlan& plan);
