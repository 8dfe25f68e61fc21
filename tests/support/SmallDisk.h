#pragma once

#include <sys/resource.h>

#include <QString>
#include <QTemporaryDir>

// A small disk for full-disk tests: a tmpfs of the given size mounted over a temporary
// folder, in a mount namespace of the test's own (the calling thread's and the threads
// it starts afterwards), so that no one else sees it and it goes away with the process.
// Mounting needs CAP_SYS_ADMIN; without it the disk falls back to a file size limit
// (RLIMIT_FSIZE with SIGXFSZ ignored) while it is full, which fails writes past the
// limit much as a full disk does. Only one SmallDisk may exist at a time.
class SmallDisk {
  public:
    explicit SmallDisk(qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool isTmpfs() const { return mounted_; }
    QString path() const { return dir_.path(); }
    QString file(const QString& relative) const { return dir_.filePath(relative); }

    // Takes up all the space that is left: a filler file on the tmpfs, else a file size
    // limit of limitBytes (every file already larger than it cannot grow any more).
    void fill(qint64 limitBytes = 0);
    // Frees the space again.
    void release();
    bool full() const { return full_; }

  private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    bool full_ = false;
    rlimit savedLimit_{};
    void (*savedHandler_)(int) = nullptr;
};
