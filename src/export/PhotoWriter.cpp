#include "export/PhotoWriter.h"

namespace photoexport {

CPhotoWriter::CPhotoWriter(WrittenFiles* written, const std::atomic<bool>* stop)
    : files_(written), stop_(stop), thread_([this] { Run(); }) {}

CPhotoWriter::~CPhotoWriter() {
    Finish();
}

bool CPhotoWriter::Queue(const QString& path, const QByteArray& bytes, const Student& student) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return failed_ || stopped_ || jobs_.size() < kMaxPending; });
    if (failed_ || stopped_ || closing_) {
        return false;
    }
    jobs_.push_back(Job{path, bytes, student});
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
        // A stop drops what is still queued; the file written last is whole.
        if (Stopping()) {
            stopped_ = true;
            jobs_.clear();
            changed_.notify_all();
            return;
        }
        const Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        FileIdentity id;
        const Student* holder = nullptr;
        const WriteOutcome outcome = WritePhotoFile(
            job.path, job.bytes,
            [&](const FileIdentity& existing) {
                const auto found = files_->find({existing.device, existing.inode});
                holder = found == files_->end() ? nullptr : &found->second;
                return holder != nullptr;
            },
            &id);
        if (outcome == WriteOutcome::Written) {
            files_->insert_or_assign({id.device, id.inode}, job.student);
        }
        lock.lock();
        switch (outcome) {
            case WriteOutcome::Written:
                ++written_;
                break;
            case WriteOutcome::Taken:
                collisions_.append(Collision{job.path, *holder, job.student});
                break;
            case WriteOutcome::Failed:
                failed_ = true;
                failedPath_ = job.path;
                jobs_.clear();
                break;
        }
        changed_.notify_all();
        if (failed_) {
            return;
        }
    }
}

}  // namespace photoexport
