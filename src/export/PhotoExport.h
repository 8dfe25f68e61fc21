#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class CAdoDatabase;

// Writing the stored photos to disk: <folder>/<class>/<picture name>.jpg, the bytes
// exactly as stored.
namespace photoexport {

enum class ExportStatus {
    Done,
    // A file could not be written: a name no file can hold (one that would leave the
    // folder, among others), a class folder that is missing, or a write that failed.
    FileFailed,
    DatabaseFailed,
};

struct ExportResult {
    ExportStatus status = ExportStatus::Done;
    int filesWritten = 0;
    QString failedPath;  // the file that could not be written
};

// Every distinct class text of the roster once, in ascending order. Throws CDbError.
QStringList DistinctClasses(CAdoDatabase& db);

// True when folder names an existing folder.
bool FolderExists(const QString& folder);

// False for a class text or file name that would lead out of the folder it is put in:
// one with a "/" or "\" in it, "..", or a NUL character.
bool StaysInFolder(const QString& name);

// Makes <exportFolder>/<className> (an existing folder is fine) and writes the photo of
// every student of the class who has one to <picture name>.jpg in it, replacing a file
// of that name. Students without a photo are skipped. Stops at the first file that
// cannot be written or at a database failure; the files written before stay. A file is
// written under a temporary name and renamed when complete, so a failed write never
// leaves a cut-off photo under a student's name. The files are written on a second
// thread while the next photos are read; the call returns when all are written.
ExportResult ExportClass(CAdoDatabase& db, const QString& className, const QString& exportFolder);

// Writes bytes to path as described for ExportClass; false when that failed.
bool WritePhotoFile(const QString& path, const QByteArray& bytes);

}  // namespace photoexport
