#include "station/Station.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "db/AdoDatabase.h"
#include "platform/Profile.h"
#include "platform/Resources.h"

namespace station {
namespace {

bool writeResource(const QString& name, const QString& target, QString* error) {
    if (QFileInfo::exists(target)) {
        return true;
    }
    const QByteArray bytes = platform::StationResource(name);
    if (bytes.isEmpty()) {
        // The manual is optional in builds without it; the pictures are not.
        if (name == QLatin1String("help.mht")) {
            return true;
        }
        *error = QStringLiteral("程序资源中缺少 %1").arg(name);
        return false;
    }
    QFile f(target);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush()) {
        *error = QStringLiteral("无法写入 %1：%2").arg(target, f.errorString());
        f.remove();
        return false;
    }
    return true;
}

}  // namespace

QString LockPath(const QString& dir) {
    return QDir(dir).filePath(QStringLiteral("data/.lock"));
}

Lock::~Lock() {
    Release();
}

void Lock::Release() {
    if (fd_ >= 0) {
        ::close(fd_);  // closing the only descriptor of the open file ends its lock
        fd_ = -1;
    }
}

Lock::Result Lock::Acquire(const QString& dir, QString* error, const QString& holder) {
    Release();
    const QByteArray path = QFile::encodeName(LockPath(dir));
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        // A lock file that exists in a folder this user cannot write still locks.
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    }
    if (fd < 0) {
        if (error != nullptr) {
            *error = QStringLiteral("%1: %2").arg(QFile::decodeName(path), QString::fromLocal8Bit(strerror(errno)));
        }
        return Result::Unavailable;
    }
    int rc = 0;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int cause = errno;
        ::close(fd);
        if (cause == EWOULDBLOCK) {
            return Result::Busy;
        }
        if (error != nullptr) {
            *error = QStringLiteral("%1: %2").arg(QFile::decodeName(path), QString::fromLocal8Bit(strerror(cause)));
        }
        return Result::Unavailable;
    }
    fd_ = fd;
    if (!holder.isEmpty()) {
        // "pid<TAB>holder": read back by HolderOf, which checks that the process lives.
        const QByteArray line = QByteArray::number(::getpid()) + '\t' + holder.toUtf8() + '\n';
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, line.constData(), static_cast<size_t>(line.size()), 0) < 0) {
            // A lock file this user cannot write (opened read-only) still locks.
        }
    }
    return Result::Acquired;
}

QString Lock::HolderOf(const QString& dir) {
    QFile file(LockPath(dir));
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    const QByteArray line = file.read(512).trimmed();
    const qsizetype tab = line.indexOf('\t');
    bool ok = false;
    const qint64 pid = line.left(tab).toLongLong(&ok);
    // The text of a holder that has gone (and whose successor has not written yet)
    // would name the wrong one.
    if (tab < 0 || !ok || pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)) {
        return QString();
    }
    return QStringLiteral("%1（进程 %2）").arg(QString::fromUtf8(line.mid(tab + 1)).left(100)).arg(pid);
}

namespace {

// What an initialisation made that was not there before, so that a failure can take
// it away again: files in the order made, and folders (removed only when empty).
class Made {
  public:
    // Call before the path may come into being.
    void Expect(const QString& path) {
        if (!QFileInfo::exists(path)) {
            paths_.append(path);
        }
    }
    void Undo() {
        for (auto it = paths_.crbegin(); it != paths_.crend(); ++it) {
            if (QFileInfo(*it).isDir()) {
                QDir().rmdir(*it);
            } else {
                QFile::remove(*it);
            }
        }
        paths_.clear();
    }
    void Keep() { paths_.clear(); }

  private:
    QStringList paths_;
};

bool WriteDefaultConfig(const QString& config, const QString& databaseUrl) {
    if (!QFileInfo::exists(config)) {
        const QString pho = QStringLiteral("pho");
        if (!platform::WriteProfileString(config, pho, QStringLiteral("width"), QStringLiteral("25")) ||
            !platform::WriteProfileString(config, pho, QStringLiteral("height"), QStringLiteral("35")) ||
            !platform::WriteProfileString(config, pho, QStringLiteral("dpi"), QStringLiteral("300"))) {
            return false;
        }
    }
    return databaseUrl.isEmpty() ||
           platform::WriteProfileString(config, QStringLiteral("database"), QStringLiteral("url"), databaseUrl);
}

bool Build(const QString& dir, const QString& databaseUrl, Made& made, QString* error) {
    QDir root(dir);
    const QString dataDir = root.filePath(QStringLiteral("data"));
    const QString dbPath = root.filePath(CAdoDatabase::DefaultPath());
    const bool onServer = !databaseUrl.isEmpty();
    if (onServer && !IsServerAddress(databaseUrl)) {
        *error = QStringLiteral("数据库地址 %1 无法识别：它应当以 postgresql:// 开头。")
                     .arg(AddressForMessages(databaseUrl));
        return false;
    }
    if (!onServer && QFileInfo::exists(dbPath)) {
        *error = QStringLiteral("数据库 %1 已经存在，不会覆盖它。").arg(QDir::toNativeSeparators(dbPath));
        return false;
    }
    // The folders on the way, outermost first.
    QStringList folders;
    for (QString d = QDir::cleanPath(root.absolutePath()); !QFileInfo::exists(d); d = QFileInfo(d).path()) {
        folders.prepend(d);
    }
    for (const QString& d : folders) {
        made.Expect(d);
    }
    made.Expect(dataDir);
    if (!root.mkpath(QStringLiteral("data"))) {
        *error = QStringLiteral("无法建立文件夹 %1").arg(QDir::toNativeSeparators(dataDir));
        return false;
    }
    QFile::setPermissions(dataDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A program starting in this folder holds it before it opens the database: the new
    // database is never made under a running program.
    made.Expect(LockPath(dir));
    Lock lock;
    if (lock.Acquire(dir, nullptr, QStringLiteral("命令 --init-station")) == Lock::Result::Busy) {
        *error = QStringLiteral("工作站 %1 正在被打开的程序使用，不能在这里建立新的工作站。")
                     .arg(QDir::toNativeSeparators(root.absolutePath()));
        return false;
    }
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        made.Expect(dbPath + QLatin1String(suffix));
    }
    // On a server the tables are made where they are missing and kept where other
    // stations made them already.
    if (onServer ? !CreateServerTables(databaseUrl, error) : !CreateStudentDatabase(dbPath, error)) {
        return false;
    }
    for (const char* name : {"data/back.bmp", "data/shou.gif", "help.mht"}) {
        const QString target = root.filePath(QLatin1String(name));
        made.Expect(target);
        if (!writeResource(QFileInfo(target).fileName(), target, error)) {
            return false;
        }
    }
    const QString config = root.filePath(QStringLiteral("config.ini"));
    made.Expect(config);
    if (!WriteDefaultConfig(config, databaseUrl)) {
        *error = QStringLiteral("无法写入 %1").arg(QDir::toNativeSeparators(config));
        return false;
    }
    return true;
}

}  // namespace

bool Initialize(const QString& dir, QString* error, const QString& databaseUrl) {
    Made made;
    if (Build(dir, databaseUrl, made, error)) {
        made.Keep();
        return true;
    }
    // Whatever this made goes again (tables made on a server stay: other stations may
    // use them already); what was there before is kept.
    made.Undo();
    return false;
}

}  // namespace station
