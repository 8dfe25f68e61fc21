#pragma once

#include <QObject>
#include <QRect>
#include <QStringList>
#include <memory>

#include "capture/FrameListener.h"

class CVideoPreview;
class QWidget;

// The live camera: lists the video sources, runs one of them into the preview widget with
// the crop-frame overlay on top, and hands exactly one frame to a listener on request.
//
// Threads: every operation is called on the GUI thread. GStreamer's streaming thread
// delivers each frame to the preview (a copy, then a queued repaint) and, when a grab is
// armed, to the listener's OnFrame. Bus messages are read by a sync handler on whichever
// thread posts them; failures of a running camera reach the GUI thread as captureError
// through a queued call.
class CCaptureVideo : public QObject {
    Q_OBJECT
  public:
    // Results of StartCapture and DrawFrame.
    enum Result : int {
        Ok = 0,
        NoDevice = 1,  // negative device index: nothing built, nothing shown
        FailedInterfaces = -1,
        FailedGrabber = -2,
        FailedMediaType = -3,
        FailedAddGrabber = -4,
        FailedBuild = -5,
        FailedConnectedType = -6,
        FailedRun = -7,
        NotOpen = -8,  // DrawFrame without a graph
    };

    // How long StartCapture waits for the source's first frame before giving up.
    static constexpr int kFirstFrameTimeoutMs = 4000;

    explicit CCaptureVideo(QObject* parent = nullptr);
    ~CCaptureVideo() override;

    // Appends the names of the video sources in a stable order (devices, then the sources
    // configured in the settings file) to *names. Returns their number, or -1 when there is
    // none or names is null.
    int EnumDevices(QStringList* names);

    // The crop frame in preview client coordinates (right and bottom exclusive), drawn when
    // the camera opens.
    void SetFrameRect(int left, int top, int right, int bottom);

    // Builds and runs the graph for entry deviceIndex of the list and shows it in window.
    // Returns Ok; NoDevice for a negative index, without a message; otherwise a negative
    // Result after showing the failing step's message. A failed start leaves what it built
    // for StopCapture.
    int StartCapture(int deviceIndex, CVideoPreview* window);
    // Stops and releases the graph; the preview turns black. Safe to call when closed.
    void StopCapture();

    // Replaces the overlay with the crop frame at frame (preview client coordinates, right
    // and bottom exclusive). NotOpen when no graph exists or window is null.
    int DrawFrame(CVideoPreview* window, const QRect& frame);

    // The layout of the frames handed over while the camera runs; returns false and leaves
    // the outputs unchanged when no format is connected. May be called from OnFrame.
    bool GetFrameFormat(int* width, int* height, FrameFormat* format) const;

    // Asks for one frame: stores the listener, then the flag. The next frame goes to
    // listener->OnFrame on the streaming thread and clears the flag. A request made while
    // the camera is closed is discarded by the next StartCapture.
    void ArmGrab(int flag, CFrameListener* listener);

    bool IsRunning() const;

  Q_SIGNALS:
    // A running camera failed (device unplugged, stream ended); delivered on the GUI thread.
    void captureError(const QString& message);

  private:
    class Impl;
    void reportFailure(int generation, const QString& message);
    static int fail(int result, const char* message, QWidget* owner);

    std::unique_ptr<Impl> d;
};
