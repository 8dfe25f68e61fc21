/*
 * Keeps photo requests in a first-in, first-out queue that the GUI thread fills and the streaming
 * thread empties one frame at a time. A request leaves the queue under the mutex, by being
 * answered, ageing out or being dropped by FailAll, so no two of these can take the same one. The
 * atomic flag repeats whether the queue holds anything and is written only under that mutex.
 */
#include "capture/PhotoRequests.h"

#include <QTimer>
#include <chrono>

#include "platform/PostCall.h"

namespace {

const QString kNoFrame = QStringLiteral("摄像头没有送来画面，照片没有拍成，请重新拍照！");
// How often waiting requests are looked at for their age.
constexpr int kWatchIntervalMs = 100;

}  // namespace

CPhotoRequests::CPhotoRequests(QObject* parent) : QObject(parent), watch_(new QTimer(this)) {
    qRegisterMetaType<photo::CapturedPhoto>();
    watch_->setInterval(kWatchIntervalMs);
    connect(watch_, &QTimer::timeout, this, &CPhotoRequests::watch);
}

CPhotoRequests::~CPhotoRequests() = default;

quint64 CPhotoRequests::Request(photo::PhotoRequest request) {
    const quint64 id = nextId_++;
    Waiting waiting{id, std::move(request), {}};
    waiting.since.start();
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(waiting));
        waiting_.store(true, std::memory_order_release);
    }
    watch_->start();
    return id;
}

bool CPhotoRequests::pending() const {
    std::lock_guard lock(mutex_);
    return !queue_.empty();
}

void CPhotoRequests::FailAll(const QString& message) {
    std::deque<Waiting> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(queue_);
        waiting_.store(false, std::memory_order_release);
    }
    // Stopped before the signals go out, so a slot that makes a new request leaves the timer
    // running.
    watch_->stop();
    for (const Waiting& w : dropped) {
        Q_EMIT failed(w.id, message);
    }
}

void CPhotoRequests::watch() {
    std::deque<Waiting> stale;
    {
        std::lock_guard lock(mutex_);
        // Requests are queued in order of age, so the first one still young enough ends the
        // search. With a check every 100 ms, a request normally fails 3.0 to 3.1 s after it was
        // made.
        while (!queue_.empty() && queue_.front().since.elapsed() > kFrameTimeoutMs) {
            stale.push_back(std::move(queue_.front()));
            queue_.pop_front();
        }
        waiting_.store(!queue_.empty(), std::memory_order_release);
        if (queue_.empty()) {
            watch_->stop();
        }
    }
    // Emitted after the lock is released, because a directly connected slot may call Request or
    // pending, which lock the same mutex.
    for (const Waiting& w : stale) {
        Q_EMIT failed(w.id, kNoFrame);
    }
}

void CPhotoRequests::Answer(const uchar* rows, qsizetype length, int width, int height, int stride) {
    Waiting taken;
    {
        std::lock_guard lock(mutex_);
        // Wanted tests the flag without the lock, so FailAll or watch may have emptied the queue
        // since.
        if (queue_.empty()) {
            return;
        }
        taken = std::move(queue_.front());
        queue_.pop_front();
        waiting_.store(!queue_.empty(), std::memory_order_release);
    }
    photo::CapturedPhoto photo{
        taken.id,
        taken.request.grab,
        {},
        {},
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count()};
    // Nothing may escape into the streaming thread: a failure is a photo without picture.
    try {
        photo.canvas = photo::CutFrame(rows, length, width, height, stride, taken.request.grab);
        if (taken.request.alsoKeep) {
            photo.kept = taken.request.alsoKeep(rows, length, width, height, stride);
        }
    } catch (...) {
        photo.canvas = QImage();
        photo.kept = QImage();
    }
    try {
        platform::PostCall(this, [this, photo] { Q_EMIT captured(photo); });
    } catch (...) {
        // Without the hand-over the request ends by its age.
    }
}
