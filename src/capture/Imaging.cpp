/*
 * Wraps Qt's image classes in free functions that create, draw on, load, encode and save pictures,
 * with no state kept between calls. Drawing functions open a short-lived painter on the target and
 * skip null input, while the outline can also join a painter already in use. Saving goes through
 * FindEncoder's format name, EncodeImage's in-memory bytes and then a file replaced in one step.
 * Failures come back as null images, empty arrays or false.
 */
#include "capture/Imaging.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <cmath>

namespace imaging {

QString Startup() {
    QStringList missing;
    const QList<QByteArray> readable = QImageReader::supportedImageFormats();
    for (const char* format : {"jpeg", "bmp", "gif"}) {
        if (!readable.contains(format)) {
            missing.append(QString::fromLatin1(format));
        }
    }
    // The same lookup supplies the encoder for saving, so a plugin that reads JPEG but cannot
    // write it is reported here.
    if (FindEncoder(QStringLiteral("image/jpeg")).isEmpty()) {
        missing.append(QStringLiteral("JPEG encoder"));
    }
    if (missing.isEmpty()) {
        return {};
    }
    return QStringLiteral("缺少图像格式支持：") + missing.join(QLatin1String(", "));
}

QImage NewCanvas(int width, int height) {
    if (width < 1 || height < 1) {
        return {};
    }
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so without the fill old memory would show through.
    image.fill(Qt::transparent);
    return image;
}

QImage WrapFrame(const uchar* pixels, int width, int height, int stride) {
    // The stride is passed because Qt otherwise assumes rows padded to 4 bytes: 5 pixels take 15
    // bytes, but it would step 16.
    return QImage(pixels, width, height, stride, QImage::Format_RGB888);
}

void Clear(QImage& target, QRgb argb) {
    // fromRgba keeps the alpha, which QColor's plain QRgb constructor ignores; filling with a
    // QColor also converts to the target's pixel format.
    target.fill(QColor::fromRgba(argb));
}

void DrawStretched(QImage& target, const QImage& source, const QRect& rect) {
    if (target.isNull() || source.isNull() || rect.isEmpty()) {
        return;
    }
    QPainter p(&target);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect, source);
}

void DrawPartial(QImage& target, const QPoint& at, const QImage& source, const QRect& sourceRect) {
    if (target.isNull() || source.isNull() || sourceRect.isEmpty()) {
        return;
    }
    QPainter p(&target);
    p.drawImage(at, source, sourceRect);
}

void DrawPlain(QImage& target, const QImage& source, const QPoint& at) {
    if (target.isNull() || source.isNull()) {
        return;
    }
    QPainter p(&target);
    p.drawImage(at, source);
}

void DrawOutline(QImage& target, QRgb argb, const QRect& rect) {
    if (target.isNull()) {
        return;
    }
    QPainter p(&target);
    DrawOutline(p, argb, rect);
}

void DrawOutline(QPainter& p, QRgb argb, const QRect& rect) {
    // Pen and brush stay changed on the caller's painter. With x 10 and width 20, the vertical
    // strokes cover 9 to 11 and 29 to 31.
    QPen pen(QColor::fromRgba(argb));
    pen.setWidthF(2.0);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The pen is centred on the rectangle's edges, as a 2-unit pen of the outline call is.
    p.drawRect(QRectF(rect.x(), rect.y(), rect.width(), rect.height()));
}

QImage LoadImageFile(const QString& path) {
    return LoadImageFile(path, QSize());
}

QImage LoadImageFile(const QString& path, const QSize& decodeSize) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    // A default QSize is invalid, so the overload without a size decodes in full. The scaled size
    // is applied exactly, without preserving proportions.
    if (decodeSize.isValid() && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        reader.setScaledSize(decodeSize);
    }
    return reader.read();
}

QImage LoadImageBytes(const QByteArray& bytes) {
    return LoadImageBytes(bytes, QSize());
}

QImage LoadImageBytes(const QByteArray& bytes, const QSize& decodeSize) {
    QBuffer buffer;
    // The data must be set before opening, and the buffer must outlive the reader that pulls from
    // it.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (decodeSize.isValid() && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        reader.setScaledSize(decodeSize);
    }
    return reader.read();
}

QByteArray FindEncoder(const QString& mimeType) {
    const QList<QByteArray> mimes = QImageWriter::supportedMimeTypes();
    if (!mimes.contains(mimeType.toLatin1())) {
        return {};
    }
    for (const QByteArray& format : QImageWriter::imageFormatsForMimeType(mimeType.toLatin1())) {
        if (QImageWriter::supportedImageFormats().contains(format)) {
            return format;
        }
    }
    return {};
}

QByteArray EncodeImage(const QImage& image, const QByteArray& encoder) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, encoder);
    if (!writer.write(image)) {
        return {};
    }
    return bytes;
}

bool SaveImage(const QImage& image, const QString& path, const QByteArray& encoder) {
    if (image.isNull() || encoder.isEmpty()) {
        return false;
    }
    // Encoding first means a failed encode never touches an existing file.
    const QByteArray bytes = EncodeImage(image, encoder);
    if (bytes.isEmpty()) {
        return false;
    }
    // Writes go to a temporary file that replaces path only on commit, so earlier returns leave
    // the old file in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    // An explicit flush: a failed flush inside commit() would not stop the rename.
    return file.flush() && file.commit();
}

void SetResolution(QImage& image, double dpiX, double dpiY) {
    image.setDotsPerMeterX(static_cast<int>(std::lround(dpiX / 0.0254)));
    image.setDotsPerMeterY(static_cast<int>(std::lround(dpiY / 0.0254)));
}

double HorizontalResolution(const QImage& image) {
    // Rounding undoes the loss from whole dots per metre: 300 dpi is stored as 11811, which gives
    // 299.9994 and rounds to 300.
    return std::round(image.dotsPerMeterX() * 0.0254);
}

double VerticalResolution(const QImage& image) {
    return std::round(image.dotsPerMeterY() * 0.0254);
}

}  // namespace imaging
