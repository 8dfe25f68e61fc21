#pragma once

#include <QImage>
#include <QWidget>
#include <atomic>
#include <memory>

#include "capture/ShadedCopy.h"
#include "capture/VideoSurface.h"

// The video area of the main window (control 1003, `previewFrame`): shows the camera's
// latest frame scaled into the client rectangle shrunk by 3 pixels on each side, with the
// crop-frame overlay on top; black while there is no frame or the camera is closed.
//
// Mouse input passes through to the main window, which handles the frame dragging in its
// own coordinates. Frames arrive through frameStore() from the streaming thread; the
// widget itself is used on the GUI thread only.
class CVideoPreview : public QWidget, public CVideoSurface {
    Q_OBJECT
  public:
    explicit CVideoPreview(QWidget* parent = nullptr);
    ~CVideoPreview() override;

    // Margin between the client rectangle and the video.
    static constexpr int kVideoMargin = 3;
    QRect videoRect() const;

    // Replaces the overlay (client size, premultiplied ARGB, drawn at the client origin);
    // a null image removes it.
    void SetOverlay(const QImage& overlay) override;
    const QImage& overlay() const { return overlay_; }

    // Back to black without an overlay: the camera was closed.
    void ClearVideo() override;

    // The frame on screen (null when none), as last painted, at the size it is shown at.
    const QImage& currentFrame() const { return front_; }

    // Distinct frames painted so far, and frames handed in by the camera so far; their
    // difference is the frames that were replaced before the GUI thread painted them.
    quint64 paintedFrames() const { return painted_.load(std::memory_order_relaxed); }
    quint64 deliveredFrames() const;

    // Where the capture graph writes frames for this preview.
    std::shared_ptr<CFrameStore> frameStore() const override { return store_; }
    QSize surfaceSize() const override { return size(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // GUI thread, queued by the store when a frame is waiting.
    void frameArrived();
    // Paints the frame straight into the painter's image, darkened where the overlay
    // is shade, and the overlay only where it is something else; false when the
    // painter does not paint on a 32-bit image without a scale.
    bool paintShaded(QPainter& p, const QRegion& region);

    std::shared_ptr<CFrameStore> store_;
    QImage front_;
    QImage overlay_;
    OverlayShade shade_;
    std::atomic<quint64> painted_{0};
};
