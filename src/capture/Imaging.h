#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

class QPainter;

// The drawing, scaling and encoding operations the photo pipeline, the photo view and
// the strip are built from. Canvases are 32-bit ARGB, premultiplied.
namespace imaging {

// Checks that the image formats the program needs (JPEG, BMP, GIF) can be read and
// JPEG written. Returns a description of what is missing, or an empty string.
QString Startup();

// A canvas of that size, fully transparent. Sizes below 1 give a null image.
QImage NewCanvas(int width, int height);

// A bitmap that reads a frame of 24-bit RGB rows in place, without a copy. The frame
// must outlive the image and every copy made of it.
QImage WrapFrame(const uchar* pixels, int width, int height, int stride);

void Clear(QImage& target, QRgb argb);
// The whole source scaled into the rectangle (smooth filter).
void DrawStretched(QImage& target, const QImage& source, const QRect& rect);
// The source rectangle copied unscaled to the point; source pixels outside the
// source image leave the target as it was.
void DrawPartial(QImage& target, const QPoint& at, const QImage& source, const QRect& sourceRect);
// The image at its own size.
void DrawPlain(QImage& target, const QImage& source, const QPoint& at);
// A rectangle outline of that colour with a pen 2 units wide.
void DrawOutline(QImage& target, QRgb argb, const QRect& rect);
// The same on a painter that is already drawing (with its own clip and translation).
void DrawOutline(QPainter& painter, QRgb argb, const QRect& rect);

// Loads a BMP, GIF or JPEG file; a null image when it cannot be decoded.
QImage LoadImageFile(const QString& path);
// The same, decoded at about that size where the decoder can scale while it decodes
// (JPEG can), which makes a strip of thumbnails cheap; other formats decode whole.
QImage LoadImageFile(const QString& path, const QSize& decodeSize);
QImage LoadImageBytes(const QByteArray& bytes);
// The same from memory, at about decodeSize where the decoder can scale (as above).
QImage LoadImageBytes(const QByteArray& bytes, const QSize& decodeSize);

// The writer format of the installed encoder for that MIME type, or an empty array.
QByteArray FindEncoder(const QString& mimeType);

// Saves at the encoder's default quality with the image's resolution written into the
// file. Returns false when the file cannot be written completely (its contents are
// then undefined).
bool SaveImage(const QImage& image, const QString& path, const QByteArray& encoder);
// Encodes into memory instead of a file.
QByteArray EncodeImage(const QImage& image, const QByteArray& encoder);

// Resolution in dots per inch, kept by the image as dots per metre.
void SetResolution(QImage& image, double dpiX, double dpiY);
double HorizontalResolution(const QImage& image);
double VerticalResolution(const QImage& image);

}  // namespace imaging
