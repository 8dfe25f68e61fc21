/*
 * Analyses offered camera frames on a worker thread and posts each result through
 * platform::PostCall with the context object. busy_ is the gate between the threads: OfferFrame
 * refuses frames while it is set and sets it after copying one, and the worker clears it after
 * each analysis. Start also closes the gate until the detectors are read. The copied rows and
 * their size pass under mutex_, with wake_ announcing a frame or the stop. The worker keeps its
 * last scan, so that most frames need only a search around the known face.
 */
#include "vision/FrameAnalyzer.h"

#include <QObject>
#include <algorithm>
#include <chrono>
#include <new>
#include <opencv2/core.hpp>

#include "platform/PostCall.h"

namespace vision {

namespace {

// The steady clock does not jump when the system time is set, so intervals stay true.
qint64 nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CFrameAnalyzer::CFrameAnalyzer(QObject* context, ResultCall onResult, FailureCall onFailure)
    : context_(context), onResult_(std::move(onResult)), onFailure_(std::move(onFailure)) {}

CFrameAnalyzer::~CFrameAnalyzer() {
    {
        // Set under the lock, so the worker cannot miss it between testing its condition and
        // falling asleep.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // Waits for an analysis in progress, so the members the worker uses outlive it. A worker never
    // started is not joinable.
    if (worker_.joinable()) {
        worker_.join();
    }
}

QString CFrameAnalyzer::Start(const QString& cascadeDir) {
    if (running_.load()) {
        return {};
    }
    QString message = CFaceDetector::CheckFiles(cascadeDir);
    if (!message.isEmpty()) {
        return message;
    }
    // Reading the detectors takes tens of milliseconds: the worker does it, and takes no
    // frame until it is done.
    busy_.store(true, std::memory_order_release);
    // Set before the thread exists; otherwise a quick failure in load could clear it first and be
    // overwritten.
    running_.store(true);
    worker_ = std::thread([this, cascadeDir] {
        if (load(cascadeDir)) {
            run();
        }
    });
    return {};
}

bool CFrameAnalyzer::load(const QString& cascadeDir) {
    QString message;
    try {
        cv::setNumThreads(kDetectionThreads);
        message = detector_.Load(cascadeDir);
    } catch (...) {
        message = QStringLiteral("人脸检测文件“%1”无法读取，自动取景和照片检查已关闭。").arg(cascadeDir);
    }
    if (message.isEmpty()) {
        busy_.store(false, std::memory_order_release);
        return true;
    }
    // busy_ stays set on this path, and the thread ends after the message is posted.
    running_.store(false);
    try {
        if (onFailure_) {
            // The posted call carries its own copy of the callback, so it does not reach into an
            // analyzer that may be gone by then.
            FailureCall call = onFailure_;
            platform::PostCall(context_, [call, message] { call(message); });
        }
    } catch (...) {
    }
    return false;
}

bool CFrameAnalyzer::due(qint64 now) const {
    int interval = intervalMs_.load(std::memory_order_relaxed);
    if (!faceInView_.load(std::memory_order_relaxed)) {
        // With the defaults a frame is due after 100 ms with a face in view and after 300 ms
        // without. A search interval shorter than the normal one has no effect.
        interval = std::max(interval, searchIntervalMs_.load(std::memory_order_relaxed));
    }
    return now - lastTakenMs_.load(std::memory_order_relaxed) >= interval;
}

bool CFrameAnalyzer::WantsFrame() const {
    return wanted_.load(std::memory_order_relaxed) && running_.load(std::memory_order_relaxed) &&
           !paused_.load(std::memory_order_relaxed) && !busy_.load(std::memory_order_acquire) && due(nowMs());
}

void CFrameAnalyzer::OfferFrame(const uchar* rows, int width, int height, int stride) {
    // The flags are tested again, as they can change after WantsFrame was asked.
    if (!wanted_.load(std::memory_order_relaxed) || !running_.load(std::memory_order_relaxed) ||
        paused_.load(std::memory_order_relaxed) || busy_.load(std::memory_order_acquire)) {
        return;
    }
    const qint64 now = nowMs();
    if (!due(now)) {
        return;
    }
    // Four bytes per pixel, because the worker reads the rows as Format_RGB32.
    if (!rows || width <= 0 || height <= 0 || stride < width * 4) {
        return;
    }
    try {
        std::lock_guard lock(mutex_);
        const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
        rows_.assign(rows, rows + bytes);
        width_ = width;
        height_ = height;
        stride_ = stride;
        pending_ = true;
    } catch (const std::bad_alloc&) {
        return;  // no copy this time; the preview is not affected
    }
    // The interval runs from the taking of a frame, not from the end of its analysis. A failed
    // copy does not get here, so the next offer may try again at once.
    lastTakenMs_.store(now, std::memory_order_relaxed);
    busy_.store(true, std::memory_order_release);
    wake_.notify_one();
}

void CFrameAnalyzer::run() {
    std::vector<uchar> rows;
    bool reported = false;
    FaceScan last;
    // Starts at the limit, so the first frame gets a whole search.
    int followed = kFollowedScans;
    int eyesKept = 0;
    for (;;) {
        int width = 0;
        int height = 0;
        int stride = 0;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || pending_; });
            if (stop_) {
                return;
            }
            // Swapping keeps the lock short, and the two buffers change places, so their memory is
            // used again.
            rows.swap(rows_);
            width = width_;
            height = height_;
            stride = stride_;
            pending_ = false;
        }
        // Nothing may leave the worker: a failure is reported once, and the next frame is
        // tried again.
        try {
            FrameScanResult result;
            QString error;
            result.frameSize = QSize(width, height);
            // The QImage only wraps rows; the grey copy owns its pixels and can travel with the
            // result after the buffer is reused.
            result.grey =
                GreyCopy(QImage(rows.data(), width, height, stride, QImage::Format_RGB32), kAnalysisWidth, &error);
            if (!result.grey.isNull()) {
                // The face is followed near its last place, and the whole picture is
                // searched every two seconds (and whenever the face is lost there) for
                // faces that came or went.
                if (followed < kFollowedScans) {
                    // With both limits at 19, the nineteenth follow normally sees eyesKept at 18,
                    // so the whole search comes before this turns true.
                    const bool findEyes = eyesKept >= kEyesKeptScans;
                    result.scan = detector_.Follow(result.grey, last, findEyes);
                    eyesKept = findEyes ? 0 : eyesKept + 1;
                }
                // chosen is -1 both when Follow was skipped and when it lost the face, so a lost
                // face is searched for in this same frame.
                if (result.scan.chosen >= 0) {
                    ++followed;
                } else {
                    // After a face, the search is for faces at least half its size: anyone
                    // smaller stands far behind, and the smallest sizes are the dearest
                    // part of a search.
                    const int shorter = std::min(result.grey.width(), result.grey.height());
                    // A last face of 80 pixels in a 320 by 180 picture gives 0.5 * 80 / 180, about
                    // 0.22, so faces under about 40 pixels are passed over. If that search finds
                    // none, last holds no face and the next one goes back to kSmallestFaceShare.
                    const double share =
                        last.chosen >= 0 ? 0.5 * std::max(last.face().width(), last.face().height()) / shorter : 0.0;
                    result.scan = detector_.Scan(result.grey, std::max(kSmallestFaceShare, share));
                    followed = 0;
                    eyesKept = 0;
                }
                last = result.scan;
                faceInView_.store(result.scan.chosen >= 0, std::memory_order_relaxed);
                analysed_.fetch_add(1);
                if (onResult_) {
                    ResultCall call = onResult_;
                    platform::PostCall(context_, [call, result] { call(result); });
                }
            } else if (!reported && onFailure_) {
                reported = true;
                FailureCall call = onFailure_;
                platform::PostCall(context_, [call, error] { call(error); });
            }
        } catch (...) {
            if (!reported && onFailure_) {
                reported = true;
                try {
                    FailureCall call = onFailure_;
                    platform::PostCall(context_, [call] { call(QStringLiteral("画面分析失败")); });
                } catch (...) {
                }
            }
        }
        // Reached after a failed analysis too; with the flag left set, no further frame would be
        // accepted.
        busy_.store(false, std::memory_order_release);
    }
}

}  // namespace vision
