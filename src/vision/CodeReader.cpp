#include "vision/CodeReader.h"

#include <zbar.h>

#include <cstring>
#include <memory>

// The C interface of ZBar is declared in namespace zbar when included from C++.
namespace vision {

namespace {

struct ScannerDeleter {
    void operator()(zbar::zbar_image_scanner_t* s) const { zbar::zbar_image_scanner_destroy(s); }
};
struct ImageDeleter {
    void operator()(zbar::zbar_image_t* i) const { zbar::zbar_image_destroy(i); }
};

}  // namespace

QStringList ReadCodes(const QImage& picture) {
    if (picture.isNull()) {
        return {};
    }
    QImage grey = picture.width() > kMaxCodeSide || picture.height() > kMaxCodeSide
                      ? picture.scaled(kMaxCodeSide, kMaxCodeSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                      : picture;
    grey = grey.convertToFormat(QImage::Format_Grayscale8);
    // ZBar wants the rows packed, without the padding a QImage line may have.
    const int w = grey.width();
    const int h = grey.height();
    QByteArray packed(static_cast<qsizetype>(w) * h, Qt::Uninitialized);
    for (int y = 0; y < h; ++y) {
        std::memcpy(packed.data() + static_cast<qsizetype>(y) * w, grey.constScanLine(y), static_cast<size_t>(w));
    }

    const std::unique_ptr<zbar::zbar_image_scanner_t, ScannerDeleter> scanner(zbar::zbar_image_scanner_create());
    const std::unique_ptr<zbar::zbar_image_t, ImageDeleter> image(zbar::zbar_image_create());
    if (!scanner || !image) {
        return {};
    }
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 1);
    // The bytes as the card carries them: left alone, ZBar guesses a QR code's text
    // encoding and reads the UTF-8 of a Chinese name as Shift JIS.
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_BINARY, 1);
    zbar::zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(image.get(), static_cast<unsigned>(w), static_cast<unsigned>(h));
    // The bytes stay ours: no cleanup handler, and they outlive the image.
    zbar::zbar_image_set_data(image.get(), packed.constData(), static_cast<unsigned long>(packed.size()), nullptr);
    QStringList codes;
    if (zbar::zbar_scan_image(scanner.get(), image.get()) <= 0) {
        return codes;
    }
    for (const zbar::zbar_symbol_t* s = zbar::zbar_image_first_symbol(image.get()); s != nullptr;
         s = zbar::zbar_symbol_next(s)) {
        const char* data = zbar::zbar_symbol_get_data(s);
        const unsigned length = zbar::zbar_symbol_get_data_length(s);
        if (data != nullptr && length > 0) {
            codes.append(QString::fromUtf8(data, static_cast<qsizetype>(length)));
        }
    }
    return codes;
}

}  // namespace vision
