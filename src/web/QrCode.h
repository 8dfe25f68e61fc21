#pragma once

#include <QImage>
#include <QString>

namespace web {

// The text as a QR code (error correction M), black on white with the quiet zone of four
// modules, each module scale pixels; a null image when the text does not fit.
QImage QrCodeImage(const QString& text, int scale);

}  // namespace web
