/*
 * Composes whole images for the photo area on a fresh canvas. The target rectangle for a photo
 * comes from FitPhoto and so follows the crop frame's proportion, not the picture's own, while the
 * placeholder fills the entire area.
 */
#include "capture/PhotoView.h"

#include "capture/Imaging.h"
#include "capture/StripGeometry.h"

namespace photoview {

// Decodes before drawing, so a failure leaves the canvas as it was.
bool RenderPicture(QImage& canvas, const QRect& target, const QByteArray& bytes) {
    const QImage picture = imaging::LoadImageBytes(bytes);
    if (picture.isNull()) {
        return false;
    }
    imaging::DrawStretched(canvas, picture, target);
    return true;
}

QImage RenderStoredPhoto(const QByteArray& jpeg, const QSize& areaSize, int frameWidth, int frameHeight) {
    QImage canvas = imaging::NewCanvas(areaSize.width(), areaSize.height());
    if (!canvas.isNull()) {
        // The result is ignored on purpose: undecodable bytes simply leave the new canvas blank.
        RenderPicture(canvas, FitPhoto(areaSize, frameWidth, frameHeight), jpeg);
    }
    return canvas;
}

QImage RenderPlaceholder(const QSize& areaSize, const QString& placeholderPath) {
    QImage canvas = imaging::NewCanvas(areaSize.width(), areaSize.height());
    if (!canvas.isNull()) {
        imaging::DrawStretched(canvas, imaging::LoadImageFile(placeholderPath), QRect(QPoint(0, 0), areaSize));
    }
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
