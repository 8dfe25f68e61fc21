/*
 * Lets a test run out of disk space and get it back. The constructor tries to mount a tmpfs, and
 * mounted_ then decides how fill and release work: with a filler file, or with the process's file
 * size limit. full_ pairs the two calls, so repeating either does nothing.
 */
#include "support/SmallDisk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QFile>
#include <csignal>
#include <vector>

SmallDisk::SmallDisk(qint64 bytes) {
    if (!dir_.isValid()) {
        ADD_FAILURE() << "cannot create a temporary directory";
        return;
    }
    const QByteArray where = QFile::encodeName(dir_.path());
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    // A namespace of our own whose mounts do not propagate back to the machine's.
    mounted_ = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
}

// The limit is lifted and the tmpfs detached before dir_ is destroyed, which then removes the bare
// folder. MNT_DETACH succeeds even while files on it are open.
SmallDisk::~SmallDisk() {
    release();
    if (mounted_) {
        // Whatever the test left is on the tmpfs; QTemporaryDir removes the folder.
        umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
}

void SmallDisk::fill(qint64 limitBytes) {
    // A second pass would save the lowered limit as the one to restore.
    if (full_) {
        return;
    }
    full_ = true;
    if (mounted_) {
        const QByteArray filler = QFile::encodeName(dir_.filePath(QStringLiteral(".filler")));
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::vector<char> block(64 * 1024, 'x');
        // Big blocks first, then single bytes, until not one more byte fits.
        for (size_t size = block.size(); size >= 1; size /= 2) {
            while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
            }
        }
        ::close(fd);
        return;
    }
    getrlimit(RLIMIT_FSIZE, &savedLimit_);
    savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = savedLimit_;
    // Only the soft limit drops; the untouched hard limit lets release raise it again.
    limit.rlim_cur = static_cast<rlim_t>(limitBytes);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

void SmallDisk::release() {
    if (!full_) {
        return;
    }
    full_ = false;
    if (mounted_) {
        QFile::remove(dir_.filePath(QStringLiteral(".filler")));
        return;
    }
    // The limit goes back first, while SIGXFSZ is still ignored, so no write in between can end
    // the process.
    setrlimit(RLIMIT_FSIZE, &savedLimit_);
    std::signal(SIGXFSZ, savedHandler_);
}
