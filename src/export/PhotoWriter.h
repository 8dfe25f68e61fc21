#pragma once

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace photoexport {

// Writes photo files on a thread of its own, in the order they were queued, so that
// the next photo is read from the database while the previous one goes to disk. Stops
// at the first file that cannot be written: nothing queued after it is written.
class CPhotoWriter {
  public:
    CPhotoWriter();
    ~CPhotoWriter();
    CPhotoWriter(const CPhotoWriter&) = delete;
    CPhotoWriter& operator=(const CPhotoWriter&) = delete;

    // Hands one file over, waiting while a few are still pending. False once a write
    // has failed.
    bool Queue(const QString& path, const QByteArray& bytes);
    // Waits until every queued file is written or a write failed.
    void Finish();

    // Valid after Finish().
    int FilesWritten() const { return written_; }
    bool Failed() const { return failed_; }
    const QString& FailedPath() const { return failedPath_; }

  private:
    struct Job {
        QString path;
        QByteArray bytes;
    };
    static constexpr size_t kMaxPending = 4;

    void Run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    bool closing_ = false;
    bool failed_ = false;
    int written_ = 0;
    QString failedPath_;
    // Last, so that it starts when everything it uses exists.
    std::thread thread_;
};

}  // namespace photoexport
