// Exporting into a folder whose file system takes "Ab.jpg" and "aB.jpg" for one file,
// as FAT and exFAT sticks do: a case-folding tmpfs, mounted in a namespace of the
// test's own. The two students' photos collide although their picture names differ.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include "ExportFixture.h"
#include "db/AdoDatabase.h"
#include "export/PhotoExport.h"

namespace {

// A case-folding tmpfs over a temporary folder, or nothing where the kernel or the
// rights do not allow one.
class CaseFoldingDisk {
  public:
    CaseFoldingDisk() {
        const QByteArray where = QFile::encodeName(dir_.path());
        mounted_ =
            dir_.isValid() && ::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8m,mode=0700,casefold") == 0;
    }
    ~CaseFoldingDisk() {
        if (mounted_) {
            ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
        }
    }
    CaseFoldingDisk(const CaseFoldingDisk&) = delete;
    CaseFoldingDisk& operator=(const CaseFoldingDisk&) = delete;

    bool mounted() const { return mounted_; }
    QString path() const { return dir_.path(); }

    // Makes an empty folder whose names are compared without case.
    bool makeFoldingFolder(const QString& name) const {
        const QString folder = dir_.filePath(name);
        if (!QDir().mkdir(folder)) {
            return false;
        }
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                         ::ioctl(fd, FS_IOC_SETFLAGS, (flags |= FS_CASEFOLD_FL, &flags)) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        return set;
    }

  private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};

}  // namespace

TEST(PhotoExportCaseFold, NamesTheFileSystemTakesForOneCollideAndTheFirstIsKept) {
    TempStation station;
    CaseFoldingDisk disk;
    if (!disk.mounted() || !disk.makeFoldingFolder(QStringLiteral("一班"))) {
        GTEST_SKIP() << "no case-folding tmpfs can be mounted here";
    }
    const QByteArray first = MakeJpeg(1), second = MakeJpeg(2), other = MakeJpeg(3);
    station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("Ab"),
                       QStringLiteral("已照"), first);
    station.addStudent(QStringLiteral("一班"), QStringLiteral("2"), QStringLiteral("李四"), QStringLiteral("aB"),
                       QStringLiteral("已照"), second);
    station.addStudent(QStringLiteral("一班"), QStringLiteral("3"), QStringLiteral("王五"), QStringLiteral("c"),
                       QStringLiteral("已照"), other);
    CAdoDatabase db;
    QString error;
    ASSERT_TRUE(db.Open(station.databasePath(), &error)) << error.toStdString();
    const photoexport::ExportResult result = photoexport::ExportClass(db, QStringLiteral("一班"), disk.path());
    EXPECT_EQ(result.status, photoexport::ExportStatus::DoneWithProblems);
    EXPECT_EQ(result.filesWritten, 2);
    ASSERT_EQ(result.collisions.size(), 1);
    EXPECT_EQ(result.collisions[0].path, disk.path() + QStringLiteral("/一班/aB.jpg"));
    EXPECT_EQ(result.collisions[0].written.name, QStringLiteral("张三"));
    EXPECT_EQ(result.collisions[0].skipped.name, QStringLiteral("李四"));
    EXPECT_EQ(result.collisions[0].skipped.serialNo, QStringLiteral("2"));
    EXPECT_EQ(ReadAll(disk.path() + QStringLiteral("/一班/aB.jpg")), first) << "one file under either name";
    EXPECT_EQ(FilesUnder(disk.path()), (QStringList{QStringLiteral("一班/Ab.jpg"), QStringLiteral("一班/c.jpg")}));
}
