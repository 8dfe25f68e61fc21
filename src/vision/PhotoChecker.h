#pragma once

#include <QImage>
#include <QPointer>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "vision/FaceDetector.h"
#include "vision/QualityChecks.h"

class QObject;

namespace vision {

// Checks stored photos on a worker of its own, one after the other, so the shutter does
// not wait for them: each result reaches the GUI thread through context (dropped when
// context is gone), in the order the photos were handed in.
class CPhotoChecker {
  public:
    using ResultCall = std::function<void(const QualityReport&)>;

    explicit CPhotoChecker(QObject* context);
    ~CPhotoChecker();
    CPhotoChecker(const CPhotoChecker&) = delete;
    CPhotoChecker& operator=(const CPhotoChecker&) = delete;

    // Starts the worker; the operator's message when a detector file is missing.
    QString Start(const QString& cascadeDir);
    bool IsRunning() const { return worker_.joinable(); }

    // The photo and a grey copy of the whole camera picture (for the face count).
    void Submit(const QImage& photo, const QImage& viewGrey, const FramingRules& rules, ResultCall done);

    // The same checks at once, on the calling thread (to ask the operator before storing).
    QualityReport CheckNow(const QImage& photo, const QImage& viewGrey, const FramingRules& rules);

  private:
    struct Job {
        QImage photo;
        QImage viewGrey;
        FramingRules rules;
        ResultCall done;
    };
    void run();
    static QualityReport check(const CFaceDetector& detector, const Job& job);

    QPointer<QObject> context_;
    CFaceDetector workerDetector_;  // worker thread only
    CFaceDetector callerDetector_;  // the calling thread only, read at its first use
    bool callerLoaded_ = false;
    QString cascadeDir_;  // set before the worker starts
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;  // guarded by mutex_
    bool stop_ = false;     // guarded by mutex_
    std::thread worker_;
};

}  // namespace vision
