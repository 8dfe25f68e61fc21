// libFuzzer target: the bytes of a stored photo on their way to the screen, as the
// photo area and the thumbnail strip decode and draw them. The image decoders are
// Qt's plugins (not instrumented), so coverage grows mostly in our code; what this
// finds are crashes and memory errors on the way, and decoders that take too long or
// allocate too much for a picture from the database.
#include <QGuiApplication>
#include <QImage>
#include <QRect>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "capture/Imaging.h"
#include "capture/PhotoView.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Painting needs a GUI application; no display is used.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);
    // The decoders' complaints about broken pictures would drown the fuzzer's output.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzzsupport::Bytes(data, size);
    const QImage decoded = imaging::LoadImageBytes(bytes);
    if (!decoded.isNull() && (decoded.width() < 1 || decoded.height() < 1)) {
        __builtin_trap();
    }
    // The photo area (fitted) and one strip cell.
    QImage area = imaging::NewCanvas(120, 150);
    photoview::RenderPicture(area, QRect(10, 5, 100, 140), bytes);
    QImage cell = imaging::NewCanvas(40, 56);
    photoview::RenderPicture(cell, QRect(0, 0, 40, 56), bytes);
    return 0;
}
