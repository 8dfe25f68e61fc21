#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class CAdoDatabase;
class CRecordset;

// Writing the stored photos to disk: <folder>/<class>/<picture name>.jpg, the bytes
// exactly as stored. No widgets: the export dialog runs it on a worker thread, the
// benchmark calls it directly.
namespace photoexport {

enum class ExportStatus {
    Done,
    // Every photo was written except those of students whose file another student had
    // taken already (ExportResult::collisions).
    DoneWithProblems,
    // A file could not be written: a name no file can hold (one that would leave the
    // folder, among others), a class folder that is missing, or a write that failed.
    FileFailed,
    DatabaseFailed,
    // The stop flag was set; the files written until then are whole.
    Stopped,
};

// A student as the operator knows them, for reports.
struct Student {
    QString className;
    QString serialNo;
    QString name;
};

// Two students whose photos go to one file: the first one's photo is written, the
// second one's is not.
struct Collision {
    QString path;
    Student written;
    Student skipped;
};

struct ExportResult {
    ExportStatus status = ExportStatus::Done;
    int filesWritten = 0;
    QString failedPath;  // the file that could not be written
    QList<Collision> collisions;
};

// What the caller learns while an export runs; every member may be empty. The
// callbacks run on the exporting thread.
struct ExportObserver {
    // Tested before each photo.
    const std::atomic<bool>* stop = nullptr;
    // Once, before the first photo: how many photos the chosen classes hold.
    std::function<void(int photos)> started;
    // After each photo (handed to writing or skipped): how many of them are done.
    std::function<void(int done)> photoDone;
};

struct ClassExport {
    QString className;
    ExportResult result;
};

struct PhotosResult {
    // The classes exported, in the order given; after a stop, those not reached are missing.
    QList<ClassExport> classes;
    int photos = 0;  // photos of the chosen classes
    int filesWritten = 0;
    bool stopped = false;
};

// Every distinct class text of the roster once, in ascending order. Throws CDbError.
QStringList DistinctClasses(CAdoDatabase& db);

// One student met by WalkClasses.
struct WalkedStudent {
    int cls = 0;           // the class's index in the classes walked
    int position = 0;      // 1-based, in the class's record set
    qint64 photoSize = 0;  // 0: no photo
    Student student;
    QString imageName;
};
// Walks the students of each class in record order. Each class's record set is kept in
// *sets, a snapshot the photos are fetched from later by position. Throws CDbError.
void WalkClasses(CAdoDatabase& db, const QStringList& classes, std::vector<std::shared_ptr<CRecordset>>* sets,
                 const std::function<void(const WalkedStudent&)>& visit);

// True when folder names an existing folder.
bool FolderExists(const QString& folder);

// The folder the export proposes: the one used last ([pho] path), else the folder
// 证件照导出 in the operator's home. An empty value and "default" (what the settings
// file gives for a missing one) mean that no folder was used yet.
QString ProposedExportFolder(const QString& stored, const QString& home);
// Makes the folder in the home that ProposedExportFolder offers when it is missing; any
// other folder is the operator's and is left as it is. True when folder exists afterwards.
bool MakeHomeExportFolder(const QString& folder, const QString& home);

// False for a class text or file name that would lead out of the folder it is put in:
// one with a "/" or "\" in it, "..", or a NUL character.
bool StaysInFolder(const QString& name);

// Exports the classes in order into exportFolder, as ExportClass does for each; a
// failure stops its class and the export goes on with the next one. Of two students
// whose photos would go to one file (same class and picture name, or names that the
// folder's file system takes for one), the first in the class's order is written and
// the other listed as a collision, never written over it.
PhotosResult ExportPhotos(CAdoDatabase& db, const QStringList& classes, const QString& exportFolder,
                          const ExportObserver& observer = {});

// Makes <exportFolder>/<className> (an existing folder is fine), removes the temporary
// files that an interrupted export left in it, and writes the photo of every student
// of the class who has one to <picture name>.jpg in it, replacing a file of that name
// from an earlier export. Students without a photo are skipped. Stops at the first
// file that cannot be written or at a database failure; the files written before stay.
// A file is written under a temporary name and renamed when complete, so a failed write
// never leaves a cut-off photo under a student's name. The files are written on a
// second thread while the next photos are read; the call returns when all are written.
ExportResult ExportClass(CAdoDatabase& db, const QString& className, const QString& exportFolder,
                         const ExportObserver& observer = {});

// Temporary files of an export are named "." + the photo's file name (cut to fit) +
// ".quorvel-tmp-" + six letters or digits, beside the file they become.
bool IsTemporaryName(const QByteArray& fileName);
// Removes the temporary files in folder that no running export is writing (each is
// locked while it is written); nothing else is touched. Returns how many were removed.
int RemoveLeftovers(const QString& folder);

struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
};

enum class WriteOutcome { Written, Failed, Taken };

// Writes bytes to path as described for ExportClass. When a file exists at path and
// taken(its identity) is true, nothing is written (Taken). *written gets the identity
// of the file written.
WriteOutcome WritePhotoFile(const QString& path, const QByteArray& bytes,
                            const std::function<bool(const FileIdentity&)>& taken, FileIdentity* written);
// The same without the check; false when the write failed.
bool WritePhotoFile(const QString& path, const QByteArray& bytes);
// WritePhotoFile for <folder><fileName>, both relative to the open folder folderFd (or
// AT_FDCWD): a writer that writes many files into one folder opens it once and saves
// the walk of the whole path for each file. folder is empty or ends in "/"; fileName has
// no "/".
WriteOutcome WritePhotoFileAt(int folderFd, QByteArrayView folder, QByteArrayView fileName, const QByteArray& bytes,
                              const std::function<bool(const FileIdentity&)>& taken, FileIdentity* written);

}  // namespace photoexport
