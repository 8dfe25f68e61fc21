#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "export/PhotoExport.h"

namespace photoexport {

// The files one export has written so far, by file identity (device and inode), with
// the student each holds. A folder on a case-insensitive file system (a FAT or exFAT
// stick) gives "A.jpg" and "a.jpg" one file: the identity shows it where comparing the
// names would not.
using WrittenFiles = std::map<std::pair<quint64, quint64>, Student>;

// A photo written whole, not yet under its name, still open: an unnamed file in the
// folder (O_TMPFILE), which the open descriptor keeps, or a file under a temporary name
// beside it, whose lock (held by the open file) keeps another export's clean-up away.
struct TemporaryPhoto {
    QByteArray temporary;  // the temporary name relative to the folder's descriptor; empty: unnamed
    int fd = -1;
    FileIdentity identity;
};
// The two halves of WritePhotoFileAt. The first writes bytes to a new temporary file for
// fileName, unnamed where the file system allows it and unnamed is true (false, and
// nothing left behind, when it cannot be written whole); the second gives it its name as
// WritePhotoFileAt does, and closes it. A temporary photo that is not committed is
// discarded: removed and closed.
bool MakeTemporaryPhoto(int folderFd, QByteArrayView folder, QByteArrayView fileName, const QByteArray& bytes,
                        TemporaryPhoto* made, bool unnamed = true);
WriteOutcome CommitTemporaryPhoto(int folderFd, QByteArrayView folder, QByteArrayView fileName, TemporaryPhoto* made,
                                  const std::function<bool(const FileIdentity&)>& taken, FileIdentity* written);
void DiscardTemporaryPhoto(int folderFd, TemporaryPhoto* made);

// Writes photo files in the order they were queued, two threads sharing the work so that
// an export of many photos takes about as long as copying their files: a thread of the
// writer's own writes each photo under a temporary name (the larger part of the work),
// and the thread that queues them (reading the next photos from the database meanwhile)
// gives the written ones their names, in order, in Queue(), Flush() and Finish(). Stops
// at the first file that cannot be written, and when the stop flag is set: nothing
// queued after that gets its name (until Flush(), after a failure) and its temporary file
// is removed. A photo whose file another student of this export already holds is not
// written; it is listed in Collisions().
class CPhotoWriter {
  public:
    // written is used by the thread that calls Queue(), Flush() and Finish() only.
    CPhotoWriter(WrittenFiles* written, const std::atomic<bool>* stop);
    ~CPhotoWriter();
    CPhotoWriter(const CPhotoWriter&) = delete;
    CPhotoWriter& operator=(const CPhotoWriter&) = delete;

    // Hands one file over, waiting while a few are still to be written. False once a
    // write has failed or the export was stopped.
    bool Queue(const QString& path, const QByteArray& bytes, const Student& student);
    // Waits until every queued file is written and named, a write failed or the export
    // stopped, and ends the writer's thread.
    void Finish();

    // What the writer did since it started or since the last Flush.
    struct Report {
        int filesWritten = 0;
        bool failed = false;
        bool stopped = false;
        QString failedPath;
        QList<Collision> collisions;
    };
    // Waits as Finish() does but keeps the thread for the files queued next (those of
    // the next class): returns what was done since the last Flush and starts counting
    // again; after a failure the writer takes files again, after a stop it takes none.
    Report Flush();

    // Valid after Finish(), for what was done since the last Flush().
    int FilesWritten() const { return written_; }
    bool Failed() const { return failed_; }
    // The stop flag dropped files that were queued.
    bool Stopped() const { return stopped_; }
    const QString& FailedPath() const { return failedPath_; }
    const QList<Collision>& Collisions() const { return collisions_; }

  private:
    // A folder the files of a class go to, open while a file in it waits for its name.
    struct Folder {
        explicit Folder(QByteArray path);
        ~Folder();
        Folder(const Folder&) = delete;
        Folder& operator=(const Folder&) = delete;
        QByteArray path;
        int fd = -1;
    };
    enum class State { Queued, Writing, Written, Failed };
    struct Job {
        QString path;
        QByteArray bytes;  // released once written
        Student student;
        State state = State::Queued;
        // Set by the writer's thread while the job is Writing.
        std::shared_ptr<Folder> folder;
        QByteArray fileName;
        TemporaryPhoto photo;
    };
    // The reader hands over photos until kMaxPending are waiting to be written (or
    // kMaxPendingBytes, for large photos), then waits until the writer has taken them
    // down to kResumePending: one wake-up of the reader per batch instead of one per
    // photo. A deeper queue is slower: at the end of each class the memory of the
    // photos it held goes back to the system and is faulted in again for the next class
    // (16 photos of 40 KB: twenty times the page faults of 8).
    static constexpr size_t kMaxPending = 8;
    static constexpr size_t kResumePending = 4;
    static constexpr qsizetype kMaxPendingBytes = 16 * 1024 * 1024;

    void Run();
    // On the writer's thread, outside the lock: the job's temporary file.
    bool WriteTemporary(Job& job, bool reopenFolder);
    // On the caller's thread, with the lock held (released while a file is renamed):
    // names the written jobs at the front of the queue, in order, and handles a failure
    // or a stop that reached the front. True when the queue is empty afterwards.
    bool CommitReady(std::unique_lock<std::mutex>& lock);
    // Removes the temporary files of every job still queued, once the writer's thread
    // holds none of them, and empties the queue.
    void DropQueued(std::unique_lock<std::mutex>& lock);
    // Commits and waits until the queue is empty (everything named, or dropped).
    void Drain(std::unique_lock<std::mutex>& lock);
    bool Stopping() const { return stop_ != nullptr && stop_->load(); }
    size_t Unwritten() const { return jobs_.size() - nextToWrite_; }
    bool Full() const { return Unwritten() >= kMaxPending || pendingBytes_ >= kMaxPendingBytes; }
    bool Drained() const { return Unwritten() <= kResumePending && pendingBytes_ <= kMaxPendingBytes / 2; }

    WrittenFiles* files_;
    const std::atomic<bool>* stop_;
    std::mutex mutex_;
    std::condition_variable progress_;  // the caller waits on it: a job written, or the writer halted
    std::condition_variable work_;      // the writer waits on it
    // In queue order; the writer's thread keeps a reference to the job it writes, which a
    // deque keeps valid while jobs are added at the back and taken from the front.
    std::deque<Job> jobs_;
    size_t nextToWrite_ = 0;      // index in jobs_ of the first Queued job
    qsizetype pendingBytes_ = 0;  // of the Queued jobs
    bool queueWaiting_ = false;   // the caller waits in Queue() for room
    bool drainWaiting_ = false;   // the caller waits for every written job (or for the writer to let go of one)
    bool writerWaiting_ = false;
    bool writing_ = false;  // the writer's thread holds a job
    // The writer takes no more jobs: a write failed (until Flush()) or the export stopped.
    bool halted_ = false;
    bool closing_ = false;
    bool failed_ = false;
    bool stopped_ = false;
    int written_ = 0;
    // The folder of the files written last, on the writer's thread: the files of one
    // class all go into one folder, which is then found once instead of per file.
    std::shared_ptr<Folder> folder_;
    // Set by Flush(): the next class opens its folder afresh, even under the same path.
    bool reopenFolder_ = false;
    QString failedPath_;
    QList<Collision> collisions_;
    // Last, so that it starts when everything it uses exists.
    std::thread thread_;
};

}  // namespace photoexport
