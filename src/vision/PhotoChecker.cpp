#include "vision/PhotoChecker.h"

#include <QObject>

#include "platform/PostCall.h"

namespace vision {

CPhotoChecker::CPhotoChecker(QObject* context) : context_(context) {}

CPhotoChecker::~CPhotoChecker() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) {
        worker_.join();
    }
}

QString CPhotoChecker::Start(const QString& cascadeDir) {
    if (worker_.joinable()) {
        return {};
    }
    QString message = CFaceDetector::CheckFiles(cascadeDir);
    if (!message.isEmpty()) {
        return message;
    }
    // The detectors are read where they are used: the worker's before its first photo,
    // the caller's at the first check asked for at once.
    cascadeDir_ = cascadeDir;
    worker_ = std::thread([this] {
        try {
            workerDetector_.Load(cascadeDir_);
        } catch (...) {
            // Unreadable detectors find nothing: the photos are reported unchecked.
        }
        run();
    });
    return {};
}

QualityReport CPhotoChecker::check(const CFaceDetector& detector, const Job& job) {
    const int faces = job.viewGrey.isNull() ? 0 : static_cast<int>(detector.DetectFaces(job.viewGrey).size());
    return CheckPhoto(detector, job.photo, faces, job.rules);
}

void CPhotoChecker::Submit(const QImage& photo, const QImage& viewGrey, const FramingRules& rules, ResultCall done) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({photo, viewGrey, rules, std::move(done)});
    }
    wake_.notify_one();
}

QualityReport CPhotoChecker::CheckNow(const QImage& photo, const QImage& viewGrey, const FramingRules& rules) {
    if (!callerLoaded_) {
        callerLoaded_ = true;
        callerDetector_.Load(cascadeDir_);
    }
    return check(callerDetector_, {photo, viewGrey, rules, {}});
}

void CPhotoChecker::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
            if (stop_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Nothing may leave the worker: a photo whose checks fail to run is reported as
        // unchecked (no check passed or failed).
        QualityReport report;
        try {
            report = check(workerDetector_, job);
        } catch (...) {
            report = QualityReport{};
        }
        try {
            ResultCall done = std::move(job.done);
            platform::PostCall(context_, [done, report] { done(report); });
        } catch (...) {
        }
    }
}

}  // namespace vision
