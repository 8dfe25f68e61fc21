#include "export/PhotoWriter.h"

#include "export/PhotoExport.h"

namespace photoexport {

CPhotoWriter::CPhotoWriter() : thread_([this] { Run(); }) {}

CPhotoWriter::~CPhotoWriter() {
    Finish();
}

bool CPhotoWriter::Queue(const QString& path, const QByteArray& bytes) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return failed_ || jobs_.size() < kMaxPending; });
    if (failed_ || closing_) {
        return false;
    }
    jobs_.push_back(Job{path, bytes});
    changed_.notify_all();
    return true;
}

void CPhotoWriter::Finish() {
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

void CPhotoWriter::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
        if (jobs_.empty()) {
            return;
        }
        const Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        const bool written = WritePhotoFile(job.path, job.bytes);
        lock.lock();
        if (written) {
            ++written_;
        } else {
            failed_ = true;
            failedPath_ = job.path;
            jobs_.clear();
        }
        changed_.notify_all();
        if (failed_) {
            return;
        }
    }
}

}  // namespace photoexport
