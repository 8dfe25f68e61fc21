#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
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

// Writes photo files on a thread of its own, in the order they were queued, so that
// the next photo is read from the database while the previous one goes to disk. Stops
// at the first file that cannot be written, and when the stop flag is set: nothing
// queued after that is written (until Flush(), after a failure). A photo whose file
// another student of this export already holds is not written; it is listed in
// Collisions().
class CPhotoWriter {
  public:
    // written is used by the writer's thread alone until Finish() returns; Flush()
    // does not hand it back.
    CPhotoWriter(WrittenFiles* written, const std::atomic<bool>* stop);
    ~CPhotoWriter();
    CPhotoWriter(const CPhotoWriter&) = delete;
    CPhotoWriter& operator=(const CPhotoWriter&) = delete;

    // Hands one file over, waiting while a few are still pending. False once a write
    // has failed or the export was stopped.
    bool Queue(const QString& path, const QByteArray& bytes, const Student& student);
    // Waits until every queued file is written, a write failed or the export stopped.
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
    struct Job {
        QString path;
        QByteArray bytes;
        Student student;
    };
    // The reader hands over photos until kMaxPending are waiting (or kMaxPendingBytes,
    // for large photos), then waits until the writer has taken them down to
    // kResumePending: one wake-up of the reader per batch instead of one per photo,
    // which costs the writer a system call each time. A deeper queue is slower: at the
    // end of each class the memory of the photos it held goes back to the system and
    // is faulted in again for the next class (16 photos of 40 KB: twenty times the
    // page faults of 8).
    static constexpr size_t kMaxPending = 8;
    static constexpr size_t kResumePending = 4;
    static constexpr qsizetype kMaxPendingBytes = 16 * 1024 * 1024;

    void Run();
    WriteOutcome Write(const Job& job, bool reopenFolder, const Student** holder, FileIdentity* id);
    bool Stopping() const { return stop_ != nullptr && stop_->load(); }
    bool Full() const { return jobs_.size() >= kMaxPending || pendingBytes_ >= kMaxPendingBytes; }
    bool Drained() const { return jobs_.size() <= kResumePending && pendingBytes_ <= kMaxPendingBytes / 2; }

    WrittenFiles* files_;
    const std::atomic<bool>* stop_;
    std::mutex mutex_;
    std::condition_variable space_;  // the reader waits on it
    std::condition_variable work_;   // the writer waits on it
    std::deque<Job> jobs_;
    qsizetype pendingBytes_ = 0;
    bool readerWaiting_ = false;  // in Queue() or Flush()
    bool busy_ = false;           // a file taken from the queue is being written
    bool writerWaiting_ = false;
    bool closing_ = false;
    bool failed_ = false;
    bool stopped_ = false;
    int written_ = 0;
    // The folder of the files written last, open on the writer's thread: the files of
    // one class all go into one folder, which is then found once instead of per file.
    QByteArray folder_;
    int folderFd_ = -1;
    // Set by Flush(): the next class opens its folder afresh, even under the same path.
    bool reopenFolder_ = false;
    QString failedPath_;
    QList<Collision> collisions_;
    // Last, so that it starts when everything it uses exists.
    std::thread thread_;
};

}  // namespace photoexport
