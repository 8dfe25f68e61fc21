#pragma once

#include <QMetaType>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "capture/CameraModes.h"
#include "capture/FrameListener.h"

class CPhotoRequests;
class CVideoSurface;

// What a camera operation ended with: one of CCaptureVideo::Result and, when the
// operator is to be told something, the text to show. The graph never shows it itself.
struct CaptureStatus {
    int result = 0;
    QString message;
};
Q_DECLARE_METATYPE(CaptureStatus)

// The live camera: lists the video sources, runs one of them into a video surface (the
// preview) with the crop-frame overlay on top, and hands exactly one frame to a listener
// on request.
//
// Opening does not wait for the source: StartCapture builds and starts the graph and
// returns Opening; the first frame then makes the camera open (captureOpened), while a
// failure of the source, or no frame within the first-frame timeout, stops the graph and
// reports captureFailed. Both arrive on the GUI thread.
//
// Threads: every operation is called on the GUI thread. GStreamer's streaming thread
// delivers each frame to the surface's frame store (a copy, then a queued repaint) and,
// when a grab is armed, to the listener's OnFrame. Bus messages are read by a sync
// handler on whichever thread posts them and reach the GUI thread as queued calls.
class CCaptureVideo : public QObject {
    Q_OBJECT
  public:
    // Results of StartCapture, DrawFrame and the failures reported later.
    enum Result : int {
        Ok = 0,
        NoDevice = 1,  // negative device index: nothing built, nothing shown
        Opening = 2,   // the graph is starting; captureOpened or captureFailed follows
        FailedInterfaces = -1,
        FailedGrabber = -2,  // an element of the graph's own part is not installed
        FailedMediaType = -3,
        FailedAddGrabber = -4,
        FailedBuild = -5,
        FailedConnectedType = -6,
        FailedRun = -7,
        NotOpen = -8,         // DrawFrame without a graph
        FailedSource = -9,    // a configured source names an element that is not installed
        FailedTimeout = -10,  // no frame within the first-frame timeout
        FailedStream = -11,   // a camera that was open stopped delivering
    };

    // How long an opening camera may take to deliver its first frame.
    static constexpr int kFirstFrameTimeoutMs = 4000;

    explicit CCaptureVideo(QObject* parent = nullptr);
    ~CCaptureVideo() override;

    // Ok, or why the camera cannot be used at all on this system (GStreamer did not
    // start); checked once after construction.
    CaptureStatus initStatus() const;

    // Appends the names of the video sources in a stable order (devices, then the sources
    // configured in the settings file) to *names. Returns their number, or -1 when there is
    // none or names is null.
    int EnumDevices(QStringList* names);

    // The crop frame in surface client coordinates (right and bottom exclusive), drawn when
    // the camera opens.
    void SetFrameRect(int left, int top, int right, int bottom);

    // Builds and starts the graph for entry deviceIndex of the list, shown in surface, and
    // returns without waiting for the source:
    // - Opening: captureOpened or captureFailed follows (message, if any, is a side remark
    //   that does not stop the camera);
    // - NoDevice for a negative index, without a message;
    // - a failure with the failing step's message; what was built is left for StopCapture.
    CaptureStatus StartCapture(int deviceIndex, CVideoSurface* surface);
    // Stops and releases the graph, opening or open; the surface turns black. Safe to call
    // when closed.
    void StopCapture();

    // How long the next StartCapture waits for the first frame; at least 1 ms.
    void SetFirstFrameTimeout(int ms);

    // Replaces the overlay with the crop frame at frame (surface client coordinates, right
    // and bottom exclusive). NotOpen when no graph exists or surface is null.
    int DrawFrame(CVideoSurface* surface, const QRect& frame);

    // The layout of the frames handed over while the camera runs; returns false and leaves
    // the outputs unchanged when no format is connected. May be called from OnFrame.
    bool GetFrameFormat(int* width, int* height, FrameFormat* format) const;

    // Asks for one frame: stores the listener, then the flag. The next frame goes to
    // listener->OnFrame on the streaming thread and clears the flag. A request made while
    // the camera is closed is discarded by the next StartCapture.
    void ArmGrab(int flag, CFrameListener* listener);

    // The photo requests of this camera: queued by id, each answered by a frame that
    // comes after it; those waiting when the camera closes or fails end as failed.
    CPhotoRequests& photoRequests();

    // Every frame is also offered to tap (null: none) on the streaming thread, after the
    // preview has its copy. May be called at any time; the graph keeps a reference.
    void SetFrameTap(std::shared_ptr<CFrameTap> tap);

    // The picture modes of entry deviceIndex, best first, as the graph tries them (the
    // [camera] resolution= setting's size first); empty for a configured source, which
    // is used as written.
    std::vector<CameraMode> ListModes(int deviceIndex) const;
    // The mode the open (or opening) camera runs in; empty for a configured source.
    CameraMode currentMode() const;

    // For tests: a source that is listed and built like a device, with the caps it
    // claims to offer; description is a launch line for its source part. Process-wide.
    static void AddDeviceStandIn(const QString& name, const QString& description, const QString& caps);
    static void ClearDeviceStandIns();

    // Started and waiting for the first frame.
    bool IsOpening() const;
    // Open: the first frame came and no failure since.
    bool IsRunning() const;

  Q_SIGNALS:
    // The camera that was opening delivered its first frame.
    void captureOpened();
    // The camera that was opening or open failed; it is closed already, and the surface
    // is black. status.message is the text for the operator.
    void captureFailed(const CaptureStatus& status);

  private:
    class Impl;
    std::unique_ptr<Impl> d;
};
