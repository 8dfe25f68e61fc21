#pragma once

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/FrameListener.h"
#include "vision/FaceDetector.h"

class QObject;

namespace vision {

// One analysed frame: what was found, in the pixels of grey (the frame scaled down to
// the analysis width), and the camera frame's own size.
struct FrameScanResult {
    FaceScan scan;
    QImage grey;
    QSize frameSize;
};

// Looks at the live picture on a worker of its own, at most once per interval while a
// face is in view, and less often (the search interval) while none is.
//
// The streaming thread offers every frame; the offer costs a flag test and a clock read,
// and only when the analysis is wanted, the worker is idle and the interval has passed a
// copy of the rows. The
// worker makes the grey, scaled-down picture, detects and hands the result to the GUI
// thread through context (dropped when context is gone). A frame offered while the worker
// is busy is not kept: the preview never waits for the analysis, and the analysis never
// falls behind.
class CFrameAnalyzer : public CFrameTap {
  public:
    using ResultCall = std::function<void(const FrameScanResult&)>;
    using FailureCall = std::function<void(const QString&)>;

    // Analysis width of the grey copy.
    static constexpr int kAnalysisWidth = 320;
    static constexpr int kDefaultIntervalMs = 100;
    // A view without a face is searched a few times a second: a student sitting down is
    // found soon enough, and the search of a whole picture is the dearest analysis.
    static constexpr int kDefaultSearchIntervalMs = 300;
    // OpenCV's worker threads for detection. The count is one setting for the whole
    // process, made when the analyzer starts: on a picture of this size more threads buy
    // little time and cost more CPU in handing out and waiting for work.
    static constexpr int kDetectionThreads = 1;
    // Analyses that follow the face near its last place between two whole searches (about
    // every two seconds: a whole search costs nine follows). A followed face that stays
    // keeps its eyes until the next whole search looks for them again (an eye search
    // costs three follows); one that moves has them searched where it is.
    static constexpr int kFollowedScans = 19;
    static constexpr int kEyesKeptScans = kFollowedScans;
    // The smallest face a search of a view without one looks for, as a share of the
    // picture's shorter side (CFaceDetector::Scan's default).
    static constexpr double kSmallestFaceShare = 0.1;

    CFrameAnalyzer(QObject* context, ResultCall onResult, FailureCall onFailure = {});
    ~CFrameAnalyzer() override;
    CFrameAnalyzer(const CFrameAnalyzer&) = delete;
    CFrameAnalyzer& operator=(const CFrameAnalyzer&) = delete;

    // Starts the worker, which reads the detectors before it takes a frame. Returns the
    // operator's message at once when a detector file is missing; a file that is there
    // but cannot be read is reported later, through onFailure, with the analyzer stopped.
    QString Start(const QString& cascadeDir);
    bool IsRunning() const { return running_.load(); }
    // While paused, offers are refused at once.
    void SetPaused(bool paused) { paused_.store(paused); }
    void SetIntervalMs(int ms) { intervalMs_.store(ms < 1 ? 1 : ms); }
    void SetSearchIntervalMs(int ms) { searchIntervalMs_.store(ms < 1 ? 1 : ms); }
    // Whether anything uses the results (the automatic framing or the live checks). While
    // nothing does, no frame is taken: the camera makes no copy and the worker sleeps.
    void SetWanted(bool wanted) { wanted_.store(wanted); }
    bool IsWanted() const { return wanted_.load(); }

    // Streaming thread.
    bool WantsFrame() const override;
    void OfferFrame(const uchar* rows, int width, int height, int stride) override;

    quint64 analysedFrames() const { return analysed_.load(); }

  private:
    bool load(const QString& cascadeDir);
    void run();
    // Any thread: whether the interval since the last frame taken has passed.
    bool due(qint64 now) const;

    QPointer<QObject> context_;
    ResultCall onResult_;
    FailureCall onFailure_;
    CFaceDetector detector_;  // worker thread only once started
    std::atomic<bool> running_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> wanted_{true};
    // Set by the worker: the last analysis found a face, which is followed at the shorter interval.
    std::atomic<bool> faceInView_{false};
    std::atomic<int> searchIntervalMs_{kDefaultSearchIntervalMs};
    std::atomic<bool> busy_{false};
    std::atomic<int> intervalMs_{kDefaultIntervalMs};
    std::atomic<qint64> lastTakenMs_{-1000000};
    std::atomic<quint64> analysed_{0};

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;                        // guarded by mutex_
    bool pending_ = false;                     // guarded by mutex_
    std::vector<uchar> rows_;                  // guarded by mutex_ until handed to the worker
    int width_ = 0, height_ = 0, stride_ = 0;  // guarded by mutex_
    std::thread worker_;
};

}  // namespace vision
