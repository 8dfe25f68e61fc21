/*
 * Encodes the text with libqrencode and paints the resulting square of modules into an image,
 * block by block.
 */
#include "web/QrCode.h"

#include <qrencode.h>

#include <QPainter>
#include <memory>

namespace web {
namespace {

constexpr int kQuietZone = 4;

struct QrDeleter {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

QImage QrCodeImage(const QString& text, int scale) {
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library pick the smallest code that holds the text.
    const std::unique_ptr<QRcode, QrDeleter> code(QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_M));
    // The encoder returns null on failure.
    if (!code || scale < 1) {
        return {};
    }
    const int modules = code->width;
    // The quiet zone counts on both sides: 25 modules at scale 4 make (25 + 8) * 4 = 132 pixels.
    const int side = (modules + 2 * kQuietZone) * scale;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // The lowest bit of each module says black.
            if ((code->data[y * modules + x] & 1) != 0) {
                painter.fillRect((x + kQuietZone) * scale, (y + kQuietZone) * scale, scale, scale, Qt::black);
            }
        }
    }
    return image;
}

}  // namespace web
