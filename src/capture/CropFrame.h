#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// The portrait crop frame over the live picture: its rectangle in the video area's
// client coordinates and the state of a drag. The frame keeps the photo's proportion;
// it is 200 pixels high when centred, and the automatic framing and the mouse wheel may
// change its size. It follows the pointer by the offset of the press and is not
// confined to the video area.
class CCropFrame {
  public:
    // Centres a frame of that size in a video area of clientSize (truncating divisions).
    void Centre(const QSize& clientSize, int frameWidth, int frameHeight);

    // A left-button press anywhere in the window: remembers where, and the frame as it was.
    // windowPoint is in the window's coordinates.
    void Press(const QPoint& windowPoint);

    // Pointer movement; videoPoint is the same point in video-area coordinates. Moves the
    // frame when the left button is held, the camera is open and the point is inside the
    // frame; returns true when it moved.
    bool Move(const QPoint& windowPoint, const QPoint& videoPoint, bool leftButtonHeld, bool cameraOpen);

    // Whether the move cursor (and the pointer grab) belongs at this point.
    bool WantsMoveCursor(const QPoint& videoPoint, bool cameraOpen) const;

    // Puts the frame at rect (the automatic framing); its size becomes the frame's size.
    void SetRect(const QRect& rect);
    // Scales the frame about its centre by factor, keeping its proportion, its height
    // kept between minHeight and maxHeight.
    void Scale(double factor, int minHeight, int maxHeight);

    // Left and top inclusive, right and bottom exclusive.
    bool Contains(const QPoint& videoPoint) const;

    const QRect& cropRect() const { return cropRect_; }
    int frameWidth() const { return frameWidth_; }
    int frameHeight() const { return frameHeight_; }

  private:
    QRect cropRect_;
    QRect downRect_;
    QPoint downPoint_;
    int frameWidth_ = 200;
    int frameHeight_ = 200;
};
