#pragma once

#include <QByteArray>
#include <QImage>

namespace imaging {

// A baseline JPEG of the image, encoded in memory by libjpeg-turbo at the quality Qt's
// writer uses (75) and with the image's resolution in its JFIF header; the bytes of Qt's
// writer for the same opaque image, in about half its time, because the rows go to the
// library as they are (its own SIMD colour conversion) instead of pixel by pixel through
// a buffer device. Images other than 32-bit RGB are converted first. Empty on failure.
QByteArray EncodeJpeg(const QImage& image, int quality = 75);

}  // namespace imaging
