#pragma once

#include <QImage>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class QObject;

// Hands the newest video frame from the streaming thread to whatever shows it (the preview).
//
// Three buffers: the streaming thread copies a frame into the one it alone owns, then
// swaps it with the "ready" one under a short lock; the preview swaps "ready" with the one
// it paints. Neither side ever waits for the other's copy or paint, and buffers are reused,
// so a frame costs one copy and no allocation. The streaming thread asks for a repaint by
// queueing frameArrived on the GUI thread, at most one outstanding at a time; the call is
// tied to view, so it is dropped when the view is gone.
//
// The copy has the size the preview shows it at, in 32-bit pixels, so that it is painted
// with a plain blit. The camera graph has GStreamer's scaler make its frames that size
// (targetSize() tells it which) and hands in 32-bit rows, which are then only copied;
// rows of another size (24-bit ones, or the few frames around a resize) are resampled
// here by the nearest pixel.
class CFrameStore {
  public:
    explicit CFrameStore(QObject* view = nullptr, std::function<void()> frameArrived = {})
        : view_(view), frameArrived_(std::move(frameArrived)) {}
    CFrameStore(const CFrameStore&) = delete;
    CFrameStore& operator=(const CFrameStore&) = delete;

    // How the rows handed in are laid out: 24-bit (bytes R, G, B), or 32-bit pixels
    // 0xxxRRGGBB in the machine's byte order (what QImage::Format_RGB32 holds, the fourth
    // byte ignored).
    enum class Layout { Rgb24, Rgb32 };

    // Streaming thread: copies the rows, scaled to the target size, and schedules a
    // repaint of the preview.
    void Present(const uchar* rows, int width, int height, int stride, Layout layout = Layout::Rgb24);

    // GUI thread: the size frames are scaled to; empty means their own size.
    void SetTargetSize(QSize size);
    // Any thread: the size set last.
    QSize targetSize();

    // GUI thread: when a frame arrived since the last call, swaps it into *front and
    // returns true.
    bool TakeLatest(QImage* front);
    // GUI thread: forgets the waiting frame (the camera was closed).
    void Clear();
    // GUI thread, from the view's destructor: no more repaint requests.
    void Detach();
    // GUI thread: false once the view detached (or when there never was one).
    bool IsAttached();

    // Frames handed in so far.
    quint64 presentedFrames() const { return presented_.load(std::memory_order_relaxed); }
    // Frames handed in at another size than the target, which had to be resampled here.
    quint64 resampledFrames() const { return resampled_.load(std::memory_order_relaxed); }

  private:
    std::mutex mutex_;
    QObject* view_;  // guarded by mutex_
    std::function<void()> frameArrived_;
    QImage ready_;                // guarded by mutex_
    bool fresh_ = false;          // guarded by mutex_
    bool repaintQueued_ = false;  // guarded by mutex_
    QSize target_;                // guarded by mutex_
    // Streaming thread only.
    QImage back_;
    // The byte offset in a source row of each target column's pixel, for the frame width
    // and layout it was made for.
    std::vector<int> columns_;
    int columnsSourceWidth_ = 0;
    Layout columnsLayout_ = Layout::Rgb24;
    int fastColumns_ = 0;
    void resample(const uchar* rows, int width, int height, int stride, Layout layout, QImage& out);
    std::atomic<quint64> presented_{0};
    std::atomic<quint64> resampled_{0};
};
