#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QMetaType>
#include <QObject>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

#include "capture/PhotoPipeline.h"

class QTimer;

namespace photo {

// A photo wanted from the camera's next frame: the student it is for and the geometry,
// fixed at the shutter (photo::GrabRequest), and what else the request wants of the
// same frame.
struct PhotoRequest {
    GrabRequest grab;
    // Runs on the streaming thread with the whole frame (24-bit RGB rows, as FrameFormat
    // describes them) and returns what the request keeps of it besides the photo (for
    // example a small grey copy for the checks); may be empty.
    std::function<QImage(const uchar* rows, qsizetype length, int width, int height, int stride)> alsoKeep;
};

// The answer to a request, by its id.
struct CapturedPhoto {
    quint64 id = 0;
    GrabRequest grab;
    QImage canvas;          // null: the frame gave no picture
    QImage kept;            // what alsoKeep returned
    qint64 answeredNs = 0;  // when the frame answered (steady clock), for timing the way after it
};

}  // namespace photo

Q_DECLARE_METATYPE(photo::CapturedPhoto)

// The photo requests of one camera, queued in the camera engine: each request gets an id,
// and the next frame answers the oldest one by that id, cut on the streaming thread before
// the frame's memory is given back. A request no frame answers in time, or that the
// camera closing or failing leaves, ends as failed. Requests and their answers live on
// the GUI thread; the streaming thread only asks Wanted() and calls Answer().
class CPhotoRequests : public QObject {
    Q_OBJECT
  public:
    // A running camera sends a frame every few tens of milliseconds; one that has sent
    // none this long after a request has stalled.
    static constexpr int kFrameTimeoutMs = 3000;

    explicit CPhotoRequests(QObject* parent = nullptr);
    ~CPhotoRequests() override;

    // Queues the request; returns its id (never 0).
    quint64 Request(photo::PhotoRequest request);
    // Ends every request not answered yet with failed(id, message).
    void FailAll(const QString& message);
    bool pending() const;

    // Streaming thread: whether a request waits for a frame (one flag test).
    bool Wanted() const { return waiting_.load(std::memory_order_acquire); }
    // Streaming thread: the frame answers the oldest request. Copies what it needs.
    void Answer(const uchar* rows, qsizetype length, int width, int height, int stride);

  Q_SIGNALS:
    void captured(const photo::CapturedPhoto& photo);
    // A request that no frame answered: the camera closed (message empty), failed, or
    // sent no frame in time (message for the operator).
    void failed(quint64 id, const QString& message);

  private:
    struct Waiting {
        quint64 id;
        photo::PhotoRequest request;
        QElapsedTimer since;
    };
    void watch();

    mutable std::mutex mutex_;
    std::deque<Waiting> queue_;  // guarded by mutex_
    std::atomic<bool> waiting_{false};
    quint64 nextId_ = 1;
    QTimer* watch_ = nullptr;
};
