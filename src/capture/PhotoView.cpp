/*
 * Composes the photo area's picture on a canvas of the area's size, from a record's stored bytes
 * or from an image in memory. Both paths place the photo with FitPhoto, so a picture just taken
 * and the same one read back cover the same rectangle. Nothing is kept between calls, but the
 * record path moves the recordset's cursor.
 */
#include "capture/PhotoView.h"

#include "capture/Imaging.h"
#include "capture/StripGeometry.h"
#include "db/Recordset.h"
#include "db/StudentTable.h"

namespace photoview {

bool RenderPicture(QImage& canvas, const QRect& target, const QByteArray& bytes) {
    const QImage picture = imaging::LoadImageBytes(bytes);
    if (picture.isNull()) {
        return false;
    }
    imaging::DrawStretched(canvas, picture, target);
    return true;
}

QImage RenderRecordPhoto(CRecordset& rs, int index, const QSize& areaSize, int frameWidth, int frameHeight,
                         const QString& placeholderPath) {
    if (index < 0 || index >= rs.RecordCount()) {
        return {};
    }
    QImage canvas = imaging::NewCanvas(areaSize.width(), areaSize.height());
    if (canvas.isNull()) {
        return canvas;
    }
    rs.MoveFirst();
    rs.Move(index);
    CField photo = rs.Fields().Item(student::kPhoto);
    const qint64 size = photo.ActualSize();
    if (size < 1) {
        imaging::DrawStretched(canvas, imaging::LoadImageFile(placeholderPath), QRect(QPoint(0, 0), areaSize));
        return canvas;
    }
    // The result is not looked at: a blank canvas is still a non-null image, so ShowPhoto replaces
    // the earlier student's picture with it.
    RenderPicture(canvas, FitPhoto(areaSize, frameWidth, frameHeight), photo.GetChunk(size));
    return canvas;
}

QImage RenderPhoto(const QImage& photo, const QSize& areaSize, int frameWidth, int frameHeight) {
    if (photo.isNull()) {
        return {};
    }
    QImage canvas = imaging::NewCanvas(areaSize.width(), areaSize.height());
    imaging::DrawStretched(canvas, photo, FitPhoto(areaSize, frameWidth, frameHeight));
    return canvas;
}

}  // namespace photoview
