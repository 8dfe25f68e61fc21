#pragma once

#include <QImage>
#include <QSize>
#include <memory>

class CFrameStore;

// What the capture graph shows its picture in, as the graph sees it: the preview widget
// implements it, so the graph itself never needs a widget. Every operation is called on
// the GUI thread; the streaming thread only writes into frameStore().
class CVideoSurface {
  public:
    virtual ~CVideoSurface() = default;

    // The client size; the overlay has this size and frame coordinates are relative to it.
    virtual QSize surfaceSize() const = 0;
    // Replaces the overlay (client size, premultiplied ARGB); a null image removes it.
    virtual void SetOverlay(const QImage& overlay) = 0;
    // Back to black without an overlay: the camera was closed.
    virtual void ClearVideo() = 0;
    // Where the streaming thread writes the frames. The surface detaches it when it is
    // destroyed, which tells the graph not to touch the surface any more.
    virtual std::shared_ptr<CFrameStore> frameStore() const = 0;
};
