/*
 * Writes queued photos to disk on one background thread and reports the results batch by batch.
 * Queue() appends a job under mutex_; Run() takes the oldest, lets go of the lock while Write()
 * does the disk work, then locks again to record the outcome. Flush() waits for a batch to end and
 * resets its results, while Finish() ends the thread itself.
 */
#include "export/PhotoWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QScopeGuard>
#include <utility>

namespace photoexport {

CPhotoWriter::CPhotoWriter(WrittenFiles* written, const std::atomic<bool>* stop)
    : files_(written), stop_(stop), thread_([this] { Run(); }) {}

CPhotoWriter::~CPhotoWriter() {
    Finish();
}

bool CPhotoWriter::Queue(const QString& path, const QByteArray& bytes, const Student& student) {
    std::unique_lock lock(mutex_);
    // Full() is tested before the new photo is added, so one photo above the byte limit still gets
    // in when nothing is pending. With 8 small photos pending, the next call sleeps until 4 are
    // left.
    if (Full()) {
        readerWaiting_ = true;
        space_.wait(lock, [this] { return failed_ || stopped_ || Drained(); });
        readerWaiting_ = false;
    }
    if (failed_ || stopped_ || closing_) {
        return false;
    }
    jobs_.push_back(Job{path, bytes, student});
    pendingBytes_ += bytes.size();
    // The flag changes only under mutex_, so a writer about to sleep is seen here and a busy one
    // costs no wake-up.
    if (writerWaiting_) {
        work_.notify_one();
    }
    return true;
}

void CPhotoWriter::Finish() {
    {
        const std::lock_guard lock(mutex_);
        // Run() tests closing_ only once the queue is empty, so files already queued are still
        // written. The destructor may repeat this call, hence the joinable() test.
        closing_ = true;
        work_.notify_one();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

CPhotoWriter::Report CPhotoWriter::Flush() {
    std::unique_lock lock(mutex_);
    readerWaiting_ = true;
    // busy_ is needed because the file being written has already left jobs_.
    space_.wait(lock, [this] { return failed_ || stopped_ || (jobs_.empty() && !busy_); });
    readerWaiting_ = false;
    Report report{written_, failed_, stopped_, failedPath_, collisions_};
    // stopped_ is not reset: Run() has returned by then and nothing would take further jobs.
    written_ = 0;
    failed_ = false;
    failedPath_.clear();
    collisions_.clear();
    reopenFolder_ = true;
    return report;
}

WriteOutcome CPhotoWriter::Write(const Job& job, bool reopenFolder, const Student** holder, FileIdentity* id) {
    const QByteArray native = QFile::encodeName(job.path);
    const qsizetype slash = native.lastIndexOf('/');
    // "out/a/1.jpg" splits into "out/a/" and "1.jpg". Without a slash lastIndexOf() gives -1, so
    // the folder is empty and the whole path is the name.
    const QByteArrayView folder = QByteArrayView(native).first(slash + 1);
    if (folderFd_ < 0 || reopenFolder || folder != folder_) {
        if (folderFd_ >= 0) {
            ::close(folderFd_);
        }
        folder_ = folder.toByteArray();
        // A folder that is missing (or no folder) fails the write as the file would.
        folderFd_ = ::open(folder_.isEmpty() ? "." : folder_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd_ < 0) {
            return WriteOutcome::Failed;
        }
    }
    return WritePhotoFileAt(
        folderFd_, {}, QByteArrayView(native).sliced(slash + 1), job.bytes,
        [&](const FileIdentity& existing) {
            // The pointer leads into a map node, which stays put, so Run() can still read the
            // student after Write() returns.
            const auto found = files_->find({existing.device, existing.inode});
            *holder = found == files_->end() ? nullptr : &found->second;
            return *holder != nullptr;
        },
        id);
}

void CPhotoWriter::Run() {
    std::unique_lock lock(mutex_);
    // The folder is the writer thread's alone; it is closed when the thread ends.
    const auto closeFolder = qScopeGuard([this] {
        if (folderFd_ >= 0) {
            ::close(folderFd_);
            folderFd_ = -1;
        }
    });
    for (;;) {
        if (jobs_.empty() && !closing_) {
            writerWaiting_ = true;
            work_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
            writerWaiting_ = false;
        }
        // An empty queue here means closing_ is set.
        if (jobs_.empty()) {
            return;
        }
        // A stop drops what is still queued; the file written last is whole.
        if (Stopping()) {
            stopped_ = true;
            jobs_.clear();
            pendingBytes_ = 0;
            space_.notify_one();
            return;
        }
        const Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // Bytes leave the count when the job is taken, so the limits cover waiting photos and not
        // the one being written.
        pendingBytes_ -= job.bytes.size();
        if (readerWaiting_ && Drained()) {
            space_.notify_one();
        }
        busy_ = true;
        // Taken under the lock, so one Flush() causes one reopening.
        const bool reopenFolder = std::exchange(reopenFolder_, false);
        lock.unlock();
        FileIdentity id;
        const Student* holder = nullptr;
        const WriteOutcome outcome = Write(job, reopenFolder, &holder, &id);
        if (outcome == WriteOutcome::Written) {
            // Recorded before the next job starts, so a later photo that lands on the same file
            // finds this student.
            files_->insert_or_assign({id.device, id.inode}, job.student);
        }
        lock.lock();
        busy_ = false;
        switch (outcome) {
            case WriteOutcome::Written:
                ++written_;
                break;
            case WriteOutcome::Taken:
                collisions_.append(Collision{job.path, *holder, job.student});
                break;
            case WriteOutcome::Failed:
                // Nothing queued after a failed file is written; Queue() refuses more
                // until Flush().
                failed_ = true;
                failedPath_ = job.path;
                jobs_.clear();
                pendingBytes_ = 0;
                break;
        }
        // An empty queue is what Flush() waits for; a failure also releases Queue().
        if (readerWaiting_ && (failed_ || jobs_.empty())) {
            space_.notify_one();
        }
    }
}

}  // namespace photoexport
