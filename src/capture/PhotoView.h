#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

// The selected student's stored photo, as the photo area shows it.
namespace photoview {

// The picture of the photo area (areaSize) for a stored photo: fitted to the crop
// frame's proportion and centred. A photo that cannot be decoded leaves the area blank.
QImage RenderStoredPhoto(const QByteArray& jpeg, const QSize& areaSize, int frameWidth, int frameHeight);
// The photo area of a student without a photo: the placeholder stretched over it.
QImage RenderPlaceholder(const QSize& areaSize, const QString& placeholderPath);

// Draws encoded picture bytes stretched into target; false when they do not decode.
bool RenderPicture(QImage& canvas, const QRect& target, const QByteArray& bytes);

// The picture of the photo area for a photo already in memory (the one just taken):
// fitted and centred as RenderRecordPhoto draws a stored photo. A null image when the
// area or the photo is empty.
QImage RenderPhoto(const QImage& photo, const QSize& areaSize, int frameWidth, int frameHeight);

}  // namespace photoview
