#pragma once

#include <QImage>
#include <QSize>

// Resampling a photo for an export on the calling thread alone. QImage::scaled with
// smooth transformation splits a large picture over Qt's global thread pool and waits
// on a semaphore for the pieces: when the pool cannot start a thread (memory or
// process limits), that wait never ends. No widgets.
namespace photoexport {

// The picture scaled to cover size (keeping its proportions) and cut evenly on the
// sides that overflow, as Format_RGB32. Scaling down averages every source pixel under
// an output pixel (a triangle filter as wide as the scale), scaling up interpolates
// between the nearest four. Null for a null source or an empty size; throws
// std::bad_alloc when memory runs out.
QImage FillResampled(const QImage& source, const QSize& size);

}  // namespace photoexport
