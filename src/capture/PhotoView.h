#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

class CRecordset;

// The selected student's stored photo, as the photo area shows it.
namespace photoview {

// The picture of the photo area (areaSize) for record index of rs: the stored photo
// fitted to the crop frame's proportion and centred, or the placeholder stretched over
// the whole area when the record has no photo. A null image when index is not a record
// of rs (nothing is drawn then). A photo that cannot be decoded leaves the area blank.
QImage RenderRecordPhoto(CRecordset& rs, int index, const QSize& areaSize, int frameWidth, int frameHeight,
                         const QString& placeholderPath);

// Draws encoded picture bytes stretched into target; false when they do not decode.
bool RenderPicture(QImage& canvas, const QRect& target, const QByteArray& bytes);

// The picture of the photo area for a photo already in memory (the one just taken):
// fitted and centred as RenderRecordPhoto draws a stored photo. A null image when the
// area or the photo is empty.
QImage RenderPhoto(const QImage& photo, const QSize& areaSize, int frameWidth, int frameHeight);

}  // namespace photoview
