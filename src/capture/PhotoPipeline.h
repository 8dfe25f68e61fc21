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

// Turning one camera frame into a stored photo.
namespace photo {

// The student a photo is for, fixed when the shutter is pressed: the frame that comes
// later goes to this record whatever the roster shows by then.
struct PhotoTarget {
    qint64 recordId = 0;  // identity of the row in table info; 0 when no row was selected
    // Revision of the row's photo as the roster showed it; a photo another station stored
    // since is found by it.
    qint64 revision = 0;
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

// Encodes the canvas as JPEG in memory, at the encoder's default quality with dpi written
// into it; empty when it cannot be encoded.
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

// The name of a temporary file in the station's data folder: name itself, or, after
// UsePrivateTempFiles(true), a name of this process's own ("jpg.~tmp" becomes
// "jpg-<pid>.~tmp") for a process that could not take the station for itself, so two
// copies never read each other's photo. Set once at start-up, before any thread runs.
QString TempFileName(const QString& name);
void UsePrivateTempFiles(bool on);

}  // namespace photo
