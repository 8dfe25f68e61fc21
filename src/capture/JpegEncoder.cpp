#include "capture/JpegEncoder.h"

#include <jpeglib.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

namespace imaging {
namespace {

// libjpeg reports an error by calling error_exit, which must not return: it jumps back to
// EncodeJpeg instead of ending the program, as the library's default does.
struct ErrorManager {
    jpeg_error_mgr base{};
    std::jmp_buf back{};
};

[[noreturn]] void jumpBack(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->back, 1);  // NOLINT(cert-err52-cpp)
}

void silent(j_common_ptr /*info*/, int /*level*/) {}

// The encode itself, free of C++ objects with destructors, since a jump may leave it.
bool encode(const uchar* bits, int width, int height, qsizetype stride, int quality, int dpiX, int dpiY,
            unsigned char** out, unsigned long* size) {
    jpeg_compress_struct info{};
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jumpBack;
    errors.base.emit_message = silent;
    if (setjmp(errors.back) != 0) {  // NOLINT(cert-err52-cpp)
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 4;
    // QImage's 32-bit pixels are 0xAARRGGBB words: B, G, R, A in memory on this machine.
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (dpiX > 0 && dpiX <= 65535 && dpiY > 0 && dpiY <= 65535) {
        info.density_unit = 1;  // dots per inch
        info.X_density = static_cast<UINT16>(dpiX);
        info.Y_density = static_cast<UINT16>(dpiY);
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        auto* row = const_cast<JSAMPROW>(bits + static_cast<qsizetype>(info.next_scanline) * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

QByteArray EncodeJpeg(const QImage& image, int quality) {
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "32-bit pixels are read as B, G, R, X");
    if (image.isNull()) {
        return {};
    }
    const QImage::Format format = image.format();
    const QImage rgb = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
                               format == QImage::Format_ARGB32_Premultiplied
                           ? image
                           : image.convertToFormat(QImage::Format_RGB32);
    const int dpiX = static_cast<int>(std::lround(rgb.dotsPerMeterX() * 0.0254));
    const int dpiY = static_cast<int>(std::lround(rgb.dotsPerMeterY() * 0.0254));
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool ok =
        encode(rgb.constBits(), rgb.width(), rgb.height(), rgb.bytesPerLine(), quality, dpiX, dpiY, &out, &size);
    QByteArray bytes;
    if (ok && out != nullptr && size > 0) {
        bytes = QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
    }
    std::free(out);  // NOLINT(cppcoreguidelines-no-malloc): libjpeg's memory destination allocates with malloc
    return bytes;
}

}  // namespace imaging
