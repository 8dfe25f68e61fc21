#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

// The picture laid over the live video to show the crop frame: black at 60 % opacity
// outside the frame, fully transparent inside it, a red dash-dot-dot outline and red
// dash-dot-dot ticks 20 pixels long at the middle of each side. Like the rest of the
// overlay the red is drawn at 60 % opacity, and the gaps of the pattern are fully
// transparent, so the video shows through them undarkened.
//
// The result has the preview's client size (premultiplied ARGB); frame is in the same
// client coordinates, right and bottom exclusive (x() + width(), y() + height()). Parts
// of the frame outside the area are clipped. A null image when the size is empty.
QImage RenderFrameOverlay(QSize previewSize, QRect frame);

namespace overlay {

// Opacity of everything the overlay draws (0.6 × 255).
inline constexpr int kAlpha = 153;
// Length of the tick marks outside each side.
inline constexpr int kTickLength = 20;
// The dash-dot-dot pen pattern, alternating drawn and gap runs in pixels.
inline constexpr int kPattern[] = {9, 3, 3, 3, 3, 3};

}  // namespace overlay
