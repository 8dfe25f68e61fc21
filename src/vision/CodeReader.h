#pragma once

#include <QImage>
#include <QStringList>

namespace vision {

// The codes that can be read in a picture (QR codes and the common barcodes), in the
// order ZBar reports them, their bytes read as UTF-8. A picture larger than
// kMaxCodeSide on a side is read scaled down, so one reading costs a bounded time
// whatever the camera sends. An empty list when there is no code or no picture.
inline constexpr int kMaxCodeSide = 1600;
QStringList ReadCodes(const QImage& picture);

}  // namespace vision
