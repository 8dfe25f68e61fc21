/*
 * Each photo passes through jobs_ in queue order: Run() turns it into a temporary file on the
 * writer's thread, and CommitReady() names it on the caller's. mutex_ guards the queue and its
 * flags and is released around the file work of both threads. Names are given from the front only,
 * so a failed job keeps the later ones from being named. Flush() closes one batch and allows
 * another; after Finish(), Queue() refuses every photo.
 */
#include "export/PhotoWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <utility>

namespace photoexport {

CPhotoWriter::Folder::Folder(QByteArray folderPath) : path(std::move(folderPath)) {
    // A folder that is missing (or no folder) fails the write as the file would.
    fd = ::open(path.isEmpty() ? "." : path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

CPhotoWriter::Folder::~Folder() {
    if (fd >= 0) {
        ::close(fd);
    }
}

CPhotoWriter::CPhotoWriter(WrittenFiles* written, const std::atomic<bool>* stop)
    : files_(written), stop_(stop), thread_([this] { Run(); }) {}

CPhotoWriter::~CPhotoWriter() {
    Finish();
}

bool CPhotoWriter::Queue(const QString& path, const QByteArray& bytes, const Student& student) {
    std::unique_lock lock(mutex_);
    CommitReady(lock);
    // The wait and CommitReady() both release the lock, so room, failure and stop are tested
    // afresh each round. A failed write reaches failed_ only through CommitReady().
    while (Full() && !failed_ && !stopped_) {
        queueWaiting_ = true;
        progress_.wait(lock);
        queueWaiting_ = false;
        CommitReady(lock);
    }
    if (failed_ || stopped_ || closing_) {
        return false;
    }
    Job& job = jobs_.emplace_back();
    job.path = path;
    job.bytes = bytes;
    job.student = student;
    pendingBytes_ += bytes.size();
    // writerWaiting_ changes under the mutex, so a writer that is not waiting sees the new job
    // before it sleeps.
    if (writerWaiting_) {
        work_.notify_one();
    }
    return true;
}

void CPhotoWriter::Finish() {
    {
        std::unique_lock lock(mutex_);
        if (closing_) {
            return;
        }
        // Set before draining: the writer still works through the queue and leaves Run() once
        // nothing is left or it is halted. A second call, such as the destructor's, returns above.
        closing_ = true;
        work_.notify_one();
        Drain(lock);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    folder_.reset();
}

CPhotoWriter::Report CPhotoWriter::Flush() {
    std::unique_lock lock(mutex_);
    Drain(lock);
    // The queue is empty and the writer idle here, so resetting the flags cannot let a job of a
    // failed batch through.
    Report report{written_, failed_, stopped_, failedPath_, collisions_};
    written_ = 0;
    failed_ = false;
    failedPath_.clear();
    collisions_.clear();
    // After a failure the next class is written; after a stop nothing more is.
    halted_ = stopped_;
    reopenFolder_ = true;
    return report;
}

void CPhotoWriter::Drain(std::unique_lock<std::mutex>& lock) {
    while (!CommitReady(lock)) {
        drainWaiting_ = true;
        progress_.wait(lock);
        drainWaiting_ = false;
    }
}

bool CPhotoWriter::CommitReady(std::unique_lock<std::mutex>& lock) {
    while (!jobs_.empty()) {
        Job& front = jobs_.front();
        if (front.state == State::Queued && halted_) {
            // Stopped: the writer takes no more jobs (a failure halts it after the
            // failed job, which is named or dropped first).
            DropQueued(lock);
            return true;
        }
        if (front.state != State::Written && front.state != State::Failed) {
            return false;
        }
        // Moved out so that it can be named without the lock. The writer has already passed it, so
        // nextToWrite_ is at least 1 and shifts with the front: index 3 of 5 jobs becomes index 2
        // of 4, the same job.
        Job job = std::move(front);
        jobs_.pop_front();
        --nextToWrite_;
        lock.unlock();
        WriteOutcome outcome = WriteOutcome::Failed;
        const Student* holder = nullptr;
        FileIdentity id;
        if (job.state == State::Written) {
            outcome = CommitTemporaryPhoto(
                job.folder->fd, {}, job.fileName, &job.photo,
                [&](const FileIdentity& existing) {
                    const auto found = files_->find({existing.device, existing.inode});
                    holder = found == files_->end() ? nullptr : &found->second;
                    return holder != nullptr;
                },
                &id);
        }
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
                // Nothing queued after a failed file gets its name; Queue() refuses more
                // until Flush().
                failed_ = true;
                failedPath_ = job.path;
                // Set before DropQueued(), which may wait without the lock; otherwise the writer
                // would take the next job meanwhile.
                halted_ = true;
                DropQueued(lock);
                return true;
        }
    }
    return true;
}

void CPhotoWriter::DropQueued(std::unique_lock<std::mutex>& lock) {
    // The writer uses its job through a reference into jobs_, so the queue must not be cleared
    // until it lets go.
    while (writing_) {
        drainWaiting_ = true;
        progress_.wait(lock);
        drainWaiting_ = false;
    }
    for (Job& job : jobs_) {
        if (job.state == State::Written) {
            DiscardTemporaryPhoto(job.folder->fd, &job.photo);
        }
    }
    jobs_.clear();
    nextToWrite_ = 0;
    pendingBytes_ = 0;
}

bool CPhotoWriter::WriteTemporary(Job& job, bool reopenFolder) {
    const QByteArray native = QFile::encodeName(job.path);
    const qsizetype slash = native.lastIndexOf('/');
    // The slash stays with the folder, so a file in the root gives "/". "/a/b.jpg" splits into
    // "/a/" and "b.jpg"; for "b.jpg" the index is -1, the folder is empty and Folder opens ".".
    const QByteArrayView folder = QByteArrayView(native).first(slash + 1);
    // Jobs share ownership of their folder: replacing folder_ leaves the old descriptor open until
    // the last job using it is named or dropped.
    if (!folder_ || reopenFolder || folder != folder_->path) {
        folder_ = std::make_shared<Folder>(folder.toByteArray());
    }
    job.folder = folder_;
    job.fileName = native.sliced(slash + 1);
    const bool written = folder_->fd >= 0 && MakeTemporaryPhoto(folder_->fd, {}, job.fileName, job.bytes, &job.photo);
    // The photo's memory goes back while its file waits for its name.
    job.bytes = QByteArray();
    return written;
}

void CPhotoWriter::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        while (!closing_ && (halted_ || nextToWrite_ >= jobs_.size())) {
            writerWaiting_ = true;
            work_.wait(lock);
            writerWaiting_ = false;
        }
        if (halted_ || nextToWrite_ >= jobs_.size()) {
            return;  // closing, with nothing more to write
        }
        // A stop drops what is still queued; the files written before it are whole.
        if (Stopping()) {
            stopped_ = true;
            halted_ = true;
            progress_.notify_one();
            continue;
        }
        Job& job = jobs_[nextToWrite_];
        ++nextToWrite_;
        pendingBytes_ -= job.bytes.size();
        job.state = State::Writing;
        writing_ = true;
        // Read and cleared under the lock, so a request from Flush() applies to one job, the first
        // of the next batch.
        const bool reopenFolder = std::exchange(reopenFolder_, false);
        // Signalled before the slow write, so that new photos arrive during it. From 8 waiting
        // jobs this happens when the fourth is taken, provided at most 8 MiB are still pending.
        if (queueWaiting_ && Drained()) {
            progress_.notify_one();
        }
        lock.unlock();
        const bool written = WriteTemporary(job, reopenFolder);
        lock.lock();
        // State and writing_ change under one lock, so the caller never finds a Written job that
        // the writer still holds.
        job.state = written ? State::Written : State::Failed;
        writing_ = false;
        // A failed file stops the writing until the caller has seen it (Flush()).
        halted_ = halted_ || !written;
        if (drainWaiting_ || (queueWaiting_ && (halted_ || Drained()))) {
            progress_.notify_one();
        }
    }
}

}  // namespace photoexport
