#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

class CRecordset;

// Turning one camera frame into a stored photo.
namespace photo {

// What a photo request needs to know about the window, taken on the GUI thread when
// the shutter is pressed, so the streaming thread never reads the window's state.
struct GrabRequest {
    QSize previewSize;
    QRect cropRect;
    int photoWidthPx = 1;
    int photoHeightPx = 1;
    int photoDpi = 0;
};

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

// Stores the photo in the current record of rs and marks it photographed, in one
// update. Throws CDbError; the record is then unchanged.
void StorePhoto(CRecordset& rs, const QByteArray& jpeg);

}  // namespace photo
