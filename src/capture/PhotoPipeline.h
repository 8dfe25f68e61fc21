#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

class CAdoDatabase;
class CRecordset;

// Turning one camera frame into a stored photo.
namespace photo {

// The student a photo is for, fixed when the shutter is pressed: the frame that comes
// later goes to this record whatever the roster shows by then.
struct PhotoTarget {
    qint64 recordId = 0;  // identity of the row in table info; 0 when no row was selected
    // Revision of the row's photo as the roster read it; a photo another station stored
    // since is found by it. Negative: the revision the row has when the photo is stored.
    qint64 revision = -1;
    QString className;    // the class the roster showed
    QString pictureName;  // the picture name field as it was
};

// What a photo request needs to know about the window, taken on the GUI thread when
// the shutter is pressed, so the streaming thread never reads the window's state.
struct GrabRequest {
    QSize previewSize;
    QRect cropRect;
    int photoWidthPx = 1;
    int photoHeightPx = 1;
    int photoDpi = 0;
    PhotoTarget target;
};

// False for the geometry that missing or refused settings give (a 1 x 1 photo at
// 0 dpi), or any photo too small to be one: it is never stored.
bool HasPhotoSize(const GrabRequest& request);

// Cuts the photo out of a frame of 24-bit RGB rows (top-down, stride bytes apart). Runs
// on the streaming thread and copies everything it needs before it returns. A null
// image when the buffer is shorter than the format says.
QImage CutFrame(const uchar* buffer, qsizetype length, int width, int height, int stride, const GrabRequest& request);

enum class EncodeResult {
    Ok,
    CannotOpen,  // the temporary file cannot be opened (also when it could not be written)
    ShortRead,   // fewer bytes came back than the file holds
};

// Encodes the canvas as JPEG at the encoder's default quality with dpi written into
// the file, through the temporary file at tempPath, and reads the bytes back.
EncodeResult EncodeThroughFile(const QImage& canvas, int dpi, const QString& tempPath, QByteArray* jpeg);

// Encodes the canvas as JPEG in memory, at the encoder's default quality with dpi written
// into it (the same bytes EncodeThroughFile gives); empty when it cannot be encoded.
QByteArray EncodePhoto(const QImage& canvas, int dpi);

// Keeps the last stored photo's JPEG in a file of its own (the record of the last
// photo), written on a thread of its own so nobody waits for the disk. Writes keep
// their order; a photo kept while an earlier one waits replaces it. Nothing reads the
// file back: a file that cannot be written costs no photo.
class CLastPhotoFile {
  public:
    CLastPhotoFile();
    // Finishes the write under way and the one waiting.
    ~CLastPhotoFile();
    CLastPhotoFile(const CLastPhotoFile&) = delete;
    CLastPhotoFile& operator=(const CLastPhotoFile&) = delete;

    // Queues the bytes for path (made absolute now, so a later change of the current
    // folder does not move the file).
    void Keep(const QString& path, const QByteArray& jpeg);
    // Waits until everything queued is written; false when the last write failed.
    bool Flush();

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::optional<std::pair<QString, QByteArray>> pending_;  // guarded by mutex_
    bool writing_ = false;                                   // guarded by mutex_
    bool stop_ = false;                                      // guarded by mutex_
    bool lastOk_ = true;                                     // guarded by mutex_
    std::thread thread_;
};

// Stores the photo in the current record of rs and marks it photographed, in one
// update. Throws CDbError; the record is then unchanged.
void StorePhoto(CRecordset& rs, const QByteArray& jpeg);

enum class StoreResult {
    Stored,
    NoRecord,  // the table holds no row with that identity (deleted since the shutter)
    Conflict,  // another station stored a photo of the student since it was read
};

// The photo another station stored first.
struct StoreConflict {
    QString station;
    QString storedAt;  // UTC, ISO 8601
    qint64 revision = 0;
};

// Stores the photo in the row of table info with that identity and marks it
// photographed, in one update; only the identity says which row. When shown (the
// records a window has open) holds that row, it is updated there, which spares a
// query and keeps those records current; otherwise the row is read by its identity.
// The store writes only while the row has revision expectedRevision (negative: the
// revision shown holds, or the row has now); otherwise it writes nothing and returns
// Conflict with who stored the photo found, when, and its revision (to replace it,
// store again with that revision).
// Throws CDbError when the database refuses; the record is then unchanged.
StoreResult StorePhotoInRecord(CAdoDatabase& db, qint64 recordId, const QByteArray& jpeg, CRecordset* shown = nullptr,
                               qint64 expectedRevision = -1, StoreConflict* conflict = nullptr);

// The name of a temporary file in the station's data folder: name itself, or, after
// UsePrivateTempFiles(true), a name of this process's own ("jpg.~tmp" becomes
// "jpg-<pid>.~tmp") for a process that could not take the station for itself, so two
// copies never read each other's photo. Set once at start-up, before any thread runs.
QString TempFileName(const QString& name);
void UsePrivateTempFiles(bool on);

}  // namespace photo
