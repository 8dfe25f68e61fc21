#pragma once

#include <QtGlobal>

// How the rows of a handed-over frame are laid out: 24-bit RGB (bytes R, G, B), rows
// padded to a multiple of 4 bytes, the first row at the top.
struct FrameFormat {
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes from one row to the next
    int bitCount = 24;
    bool topDown = true;
};

// Receives the one frame asked for with CCaptureVideo::ArmGrab.
class CFrameListener {
  public:
    virtual ~CFrameListener() = default;

    // Called on the capture graph's streaming thread with one requested frame of 24-bit RGB
    // rows (FrameFormat describes them); the buffer is valid only during the call. The
    // sample time is the frame's presentation time in seconds. The implementation must copy
    // what it needs and return promptly: it must never wait for the GUI thread, because
    // closing the camera there waits for this call to end.
    virtual void OnFrame(double sampleTime, const uchar* buffer, int length) = 0;
};

// Sees every frame the camera delivers, on the streaming thread, next to the preview:
// the frame analysis. It must return at once and may at most copy the rows, which are
// valid only during the call: the whole frame in 32-bit pixels as QImage::Format_RGB32
// holds them (0xxxRRGGBB in the machine's byte order, the fourth byte undefined), stride
// bytes apart, as the camera's graph makes them (no conversion for the tap).
class CFrameTap {
  public:
    virtual ~CFrameTap() = default;
    // Asked first for every frame: whether OfferFrame would take this one. The frame is
    // only mapped for a tap that wants it, so this must be cheap (a few flag tests).
    virtual bool WantsFrame() const { return true; }
    virtual void OfferFrame(const uchar* rows, int width, int height, int stride) = 0;
};
