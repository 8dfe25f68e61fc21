#include "export/PhotoExport.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "export/PhotoWriter.h"

namespace photoexport {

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

bool StaysInFolder(const QString& name) {
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0)) &&
           name != QLatin1String("..");
}

bool WritePhotoFile(const QString& path, const QByteArray& bytes) {
    const QByteArray target = QFile::encodeName(path);
    // Short and independent of the photo's name, so a name that just fits the file
    // system still gets its temporary file; the process id keeps two stations that
    // export into one folder apart.
    static const QByteArray temporaryName =
        QByteArrayLiteral(".quorvel-export-") + QByteArray::number(static_cast<qint64>(::getpid())) + ".tmp";
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray temporary = (slash < 0 ? QByteArray() : target.left(slash + 1)) + temporaryName;
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    int fd = ::open(temporary.constData(), kFlags, 0666);
    if (fd < 0 && errno == EEXIST) {
        // Left behind by an export that was interrupted.
        ::unlink(temporary.constData());
        fd = ::open(temporary.constData(), kFlags, 0666);
    }
    if (fd < 0) {
        return false;
    }
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            break;
        }
        data += written;
        left -= written;
    }
    // close() reports write errors the file system noticed late (quota, NFS).
    const bool complete = ::close(fd) == 0 && left == 0;
    // rename() replaces an earlier photo in one step, so the name always holds a
    // whole photo, the old one or the new one.
    if (!complete || ::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

ExportResult ExportClass(CAdoDatabase& db, const QString& className, const QString& exportFolder) {
    ExportResult result;
    const bool classFolderUsable = StaysInFolder(className);
    const QString classFolder = QStringLiteral("%1/%2").arg(exportFolder, className);
    if (classFolderUsable) {
        // A folder that cannot be made shows up when its first photo cannot be written.
        QDir().mkdir(classFolder);
    }
    CPhotoWriter writer;
    QString refusedPath;  // a name no file can hold, where reading stopped
    try {
        const student::Statement st = student::SelectClass(className);
        RecordsetPtr rs = db.OpenQuery(st);
        for (; !rs->IsEOF(); rs->MoveNext()) {
            const QString imageName = rs->CollectText(student::kImage);
            CField photo = rs->Fields().Item(student::kPhoto);
            const qint64 size = photo.ActualSize();
            if (size < 1) {
                continue;
            }
            const QString path = QStringLiteral("%1/%2.jpg").arg(classFolder, imageName);
            if (!classFolderUsable || !StaysInFolder(imageName)) {
                refusedPath = path;
                break;
            }
            if (!writer.Queue(path, photo.GetChunk(size))) {
                break;
            }
        }
    } catch (const CDbError&) {
        result.status = ExportStatus::DatabaseFailed;
    }
    writer.Finish();
    result.filesWritten = writer.FilesWritten();
    // The writer works on earlier students than the reader, so its failure comes first.
    if (writer.Failed()) {
        result.status = ExportStatus::FileFailed;
        result.failedPath = writer.FailedPath();
    } else if (!refusedPath.isEmpty()) {
        result.status = ExportStatus::FileFailed;
        result.failedPath = refusedPath;
    }
    return result;
}

}  // namespace photoexport
