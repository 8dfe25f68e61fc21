#include "export/PhotoExport.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>

#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "export/NameTemplate.h"
#include "export/PhotoWriter.h"
#include "platform/Profile.h"

namespace photoexport {
namespace {

constexpr char kTemporaryMarker[] = ".quorvel-tmp-";
constexpr qsizetype kMarkerLength = sizeof(kTemporaryMarker) - 1;
constexpr qsizetype kSuffixLength = 6;
// The longest file name of the usual file systems (ext4, FAT and exFAT long names, NTFS).
constexpr qsizetype kNameMax = 255;

bool IsAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// "." + fileName + ".quorvel-tmp-" + six random letters or digits. A name that would
// not fit the file system loses the end of its stem (at a whole UTF-8 character), so
// every photo gets a temporary file however long its picture name is.
QByteArray TemporaryNameFor(QByteArrayView fileName) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr qsizetype room = kNameMax - 1 - kMarkerLength - kSuffixLength;
    qsizetype stem = qMin(fileName.size(), room);
    while (stem > 0 && stem < fileName.size() && (static_cast<uchar>(fileName[stem]) & 0xC0) == 0x80) {
        --stem;
    }
    QByteArray name;
    name.reserve(1 + stem + kMarkerLength + kSuffixLength);
    name += '.';
    name += fileName.first(stem);
    name += kTemporaryMarker;
    // One draw gives all six characters (62^6 < 2^36).
    quint64 bits = QRandomGenerator::global()->generate64();
    for (qsizetype i = 0; i < kSuffixLength; ++i) {
        name += kAlphabet[bits % (sizeof(kAlphabet) - 1)];
        bits /= sizeof(kAlphabet) - 1;
    }
    return name;
}

// The one temporary name that earlier versions of the program used in every class
// folder: ".quorvel-export-<process id>.tmp".
bool IsEarlierTemporaryName(const QByteArray& fileName) {
    static const QByteArray prefix = QByteArrayLiteral(".quorvel-export-");
    static const QByteArray suffix = QByteArrayLiteral(".tmp");
    if (!fileName.startsWith(prefix) || !fileName.endsWith(suffix)) {
        return false;
    }
    const QByteArray digits = fileName.mid(prefix.size(), fileName.size() - prefix.size() - suffix.size());
    return !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Student StudentOf(const CRecordset& rs, const QString& className) {
    return Student{className, rs.CollectText(student::kSerialColumn), rs.CollectText(student::kNameColumn)};
}

// One class's rows, opened before the first photo is written so that the number of
// photos of the whole export is known from the start.
struct OpenedClass {
    QString className;
    RecordsetPtr rs;
    int photos = 0;
    bool failed = false;
};

OpenedClass OpenClass(CAdoDatabase& db, const QString& className) {
    OpenedClass opened{className, nullptr};
    try {
        const student::Statement st = student::SelectClass(className);
        opened.rs = db.OpenQuery(st);
        for (opened.rs->MoveFirst(); !opened.rs->IsEOF(); opened.rs->MoveNext()) {
            if (opened.rs->Fields().Item(student::kPhoto).ActualSize() >= 1) {
                ++opened.photos;
            }
        }
        opened.rs->MoveFirst();
    } catch (const CDbError&) {
        opened.failed = true;
    }
    return opened;
}

void Report(const std::function<void(int)>& callback, int value) {
    if (callback) {
        callback(value);
    }
}

ExportResult ExportOpenedClass(OpenedClass& opened, const QString& exportFolder, const ExportObserver& observer,
                               CPhotoWriter& writer, int& done) {
    ExportResult result;
    if (opened.failed) {
        result.status = ExportStatus::DatabaseFailed;
        return result;
    }
    const QString& className = opened.className;
    // Names as a Windows share or FAT stick keeps them (see WrittenName).
    const QString folderName = WrittenName(className, false);
    const bool classFolderUsable = StaysInFolder(className) && !folderName.isEmpty();
    const QString classFolder = QStringLiteral("%1/%2").arg(exportFolder, folderName);
    if (classFolderUsable) {
        // A folder that cannot be made shows up when its first photo cannot be written.
        QDir().mkdir(classFolder);
        RemoveLeftovers(classFolder);
    }
    QString refusedPath;  // a name no file can hold, where reading stopped
    // The file names already handed to the writer in this class, with their students.
    QHash<QString, Student> taken;
    bool stopped = false;
    try {
        CRecordset& rs = *opened.rs;
        for (; !rs.IsEOF(); rs.MoveNext()) {
            CField photo = rs.Fields().Item(student::kPhoto);
            const qint64 size = photo.ActualSize();
            if (size < 1) {
                continue;
            }
            if (observer.stop != nullptr && observer.stop->load()) {
                stopped = true;
                break;
            }
            const QString imageName = rs.CollectText(student::kImageColumn);
            const QString fileName = WrittenName(imageName + QStringLiteral(".jpg"), true);
            const QString path = QStringLiteral("%1/%2").arg(classFolder, fileName);
            if (!classFolderUsable || !StaysInFolder(imageName)) {
                refusedPath = path;
                break;
            }
            const Student student = StudentOf(rs, className);
            const auto earlier = taken.constFind(fileName);
            if (earlier != taken.constEnd()) {
                result.collisions.append(Collision{path, *earlier, student});
            } else {
                taken.insert(fileName, student);
                if (!writer.Queue(path, photo.GetChunk(size), student)) {
                    break;
                }
            }
            Report(observer.photoDone, ++done);
        }
    } catch (const CDbError&) {
        result.status = ExportStatus::DatabaseFailed;
    }
    const CPhotoWriter::Report written = writer.Flush();
    result.filesWritten = written.filesWritten;
    // Found by the file system (names it takes for one) after those found by name.
    result.collisions += written.collisions;
    // The writer works on earlier students than the reader, so its failure comes first.
    if (written.failed) {
        result.status = ExportStatus::FileFailed;
        result.failedPath = written.failedPath;
    } else if (!refusedPath.isEmpty()) {
        result.status = ExportStatus::FileFailed;
        result.failedPath = refusedPath;
    } else if (result.status == ExportStatus::Done && (stopped || written.stopped)) {
        result.status = ExportStatus::Stopped;
    } else if (result.status == ExportStatus::Done && !result.collisions.isEmpty()) {
        result.status = ExportStatus::DoneWithProblems;
    }
    return result;
}

}  // namespace

QStringList DistinctClasses(CAdoDatabase& db) {
    const student::Statement st = student::SelectOrderedByClass();
    RecordsetPtr rs = db.OpenQuery(st);
    QStringList classes;
    student::ForEachClass(*rs, [&](const QString& cls) { classes.append(cls); });
    return classes;
}

bool FolderExists(const QString& folder) {
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

QString ProposedExportFolder(const QString& stored, const QString& home) {
    QString folder = stored.trimmed();
    if (folder.isEmpty() || folder == QLatin1String(platform::kProfileDefault)) {
        return QDir(home).filePath(QStringLiteral("证件照导出"));
    }
    return folder;
}

bool MakeHomeExportFolder(const QString& folder, const QString& home) {
    if (folder == ProposedExportFolder(QString(), home) && !FolderExists(folder)) {
        QDir().mkpath(folder);
    }
    return FolderExists(folder);
}

bool StaysInFolder(const QString& name) {
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0)) &&
           name != QLatin1String("..");
}

bool IsTemporaryName(const QByteArray& fileName) {
    const qsizetype n = fileName.size();
    if (n < 1 + kMarkerLength + kSuffixLength || !fileName.startsWith('.')) {
        return IsEarlierTemporaryName(fileName);
    }
    const QByteArrayView marker = QByteArrayView(fileName).sliced(n - kSuffixLength - kMarkerLength, kMarkerLength);
    const QByteArrayView suffix = QByteArrayView(fileName).last(kSuffixLength);
    return (marker == QByteArrayView(kTemporaryMarker) && std::all_of(suffix.begin(), suffix.end(), IsAsciiAlnum)) ||
           IsEarlierTemporaryName(fileName);
}

int RemoveLeftovers(const QString& folder) {
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (dir == nullptr) {
        return 0;
    }
    QList<QByteArray> candidates;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (IsTemporaryName(name)) {
            candidates.append(name);
        }
    }
    const int folderFd = ::dirfd(dir);
    int removed = 0;
    for (const QByteArray& name : candidates) {
        // Neither a link, a folder nor a pipe of that name is the program's.
        const int fd = ::openat(folderFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat st {};
        // A running export holds the lock on the file it writes; a file system without
        // locks cannot tell, and then the file is taken for a leftover.
        const bool leftover = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                              (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK);
        if (leftover && ::unlinkat(folderFd, name.constData(), 0) == 0) {
            ++removed;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

WriteOutcome WritePhotoFileAt(int folderFd, QByteArrayView folder, QByteArrayView fileName, const QByteArray& bytes,
                              const std::function<bool(const FileIdentity&)>& taken, FileIdentity* written) {
    QByteArray target;
    target.reserve(folder.size() + fileName.size());
    target.append(folder).append(fileName);
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    QByteArray temporary;
    int fd = -1;
    // A random name that exists already is another export's: take another one.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temporary = folder.toByteArray() + TemporaryNameFor(fileName);
        fd = ::openat(folderFd, temporary.constData(), kFlags, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        return WriteOutcome::Failed;
    }
    // Held while the file is written: the clean-up at the start of another export
    // leaves it alone (a file system without locks refuses, and the write goes on).
    ::flock(fd, LOCK_EX | LOCK_NB);
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        data += n;
        left -= n;
    }
    struct stat own {};
    const bool identified = ::fstat(fd, &own) == 0;
    // close() reports write errors the file system noticed late (quota, NFS).
    const bool complete = ::close(fd) == 0 && left == 0 && identified;
    if (!complete) {
        ::unlinkat(folderFd, temporary.constData(), 0);
        return WriteOutcome::Failed;
    }
    // Into a new name first, which needs no look at what is there; a file under the
    // name (or a name the file system takes for it) is replaced only when this export
    // did not write it. rename() replaces an earlier photo in one step, so the name
    // always holds a whole photo, the old one or the new one.
    bool renamed =
        taken && ::renameat2(folderFd, temporary.constData(), folderFd, target.constData(), RENAME_NOREPLACE) == 0;
    if (!renamed && taken) {
        struct stat existing {};
        if (::fstatat(folderFd, target.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
            taken(FileIdentity{static_cast<quint64>(existing.st_dev), static_cast<quint64>(existing.st_ino)})) {
            ::unlinkat(folderFd, temporary.constData(), 0);
            return WriteOutcome::Taken;
        }
    }
    if (!renamed && ::renameat(folderFd, temporary.constData(), folderFd, target.constData()) != 0) {
        ::unlinkat(folderFd, temporary.constData(), 0);
        return WriteOutcome::Failed;
    }
    if (written != nullptr) {
        *written = FileIdentity{static_cast<quint64>(own.st_dev), static_cast<quint64>(own.st_ino)};
    }
    return WriteOutcome::Written;
}

WriteOutcome WritePhotoFile(const QString& path, const QByteArray& bytes,
                            const std::function<bool(const FileIdentity&)>& taken, FileIdentity* written) {
    const QByteArray native = QFile::encodeName(path);
    const qsizetype slash = native.lastIndexOf('/');
    return WritePhotoFileAt(AT_FDCWD, QByteArrayView(native).first(slash + 1), QByteArrayView(native).sliced(slash + 1),
                            bytes, taken, written);
}

bool WritePhotoFile(const QString& path, const QByteArray& bytes) {
    return WritePhotoFile(path, bytes, {}, nullptr) == WriteOutcome::Written;
}

PhotosResult ExportPhotos(CAdoDatabase& db, const QStringList& classes, const QString& exportFolder,
                          const ExportObserver& observer) {
    PhotosResult out;
    QList<OpenedClass> opened;
    opened.reserve(classes.size());
    for (const QString& className : classes) {
        opened.append(OpenClass(db, className));
        out.photos += opened.last().photos;
    }
    Report(observer.started, out.photos);
    WrittenFiles files;
    // One writer thread for all classes; each class ends with a Flush().
    CPhotoWriter writer(&files, observer.stop);
    int done = 0;
    int handled = 0;  // photos of the classes finished so far
    for (OpenedClass& cls : opened) {
        if (observer.stop != nullptr && observer.stop->load()) {
            out.stopped = true;
            break;
        }
        ClassExport exported{cls.className, ExportOpenedClass(cls, exportFolder, observer, writer, done)};
        out.filesWritten += exported.result.filesWritten;
        out.stopped = exported.result.status == ExportStatus::Stopped;
        out.classes.append(std::move(exported));
        cls.rs.reset();
        if (out.stopped) {
            break;
        }
        // A class that stopped at a failure counts as done with its photos.
        handled += cls.photos;
        if (done != handled) {
            done = handled;
            Report(observer.photoDone, done);
        }
    }
    return out;
}

ExportResult ExportClass(CAdoDatabase& db, const QString& className, const QString& exportFolder,
                         const ExportObserver& observer) {
    PhotosResult all = ExportPhotos(db, {className}, exportFolder, observer);
    if (all.classes.isEmpty()) {
        ExportResult stopped;
        stopped.status = ExportStatus::Stopped;
        return stopped;
    }
    return all.classes.first().result;
}

}  // namespace photoexport
