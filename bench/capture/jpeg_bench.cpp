// Time to encode and save one 296 x 414 photo (25 x 35 mm at 300 dpi) as JPEG.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTemporaryDir>

#include "capture/Imaging.h"

namespace {

// Fills the canvas with a fixed pattern that varies from pixel to pixel, so every run encodes the
// same picture. At x = 10, y = 5 the pixel is red 75, green 15, blue 15.
QImage photo() {
    QImage canvas = imaging::NewCanvas(296, 414);
    for (int y = 0; y < canvas.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(canvas.scanLine(y));
        for (int x = 0; x < canvas.width(); ++x) {
            line[x] = qRgb((x * 7 + y) & 255, (y * 3) & 255, (x ^ y) & 255);
        }
    }
    imaging::SetResolution(canvas, 300, 300);
    return canvas;
}

// The picture and the encoder lookup stay outside the timed loop, so an iteration costs only the
// save, to one path that all iterations reuse.
void BM_SavePhotoJpeg(benchmark::State& state) {
    const QImage canvas = photo();
    const QByteArray encoder = imaging::FindEncoder(QStringLiteral("image/jpeg"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("jpg.~tmp"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(imaging::SaveImage(canvas, path, encoder));
    }
}
BENCHMARK(BM_SavePhotoJpeg)->Unit(benchmark::kMillisecond);

// Same picture and encoder but no file, to set beside BM_SavePhotoJpeg.
void BM_EncodePhotoJpegInMemory(benchmark::State& state) {
    const QImage canvas = photo();
    const QByteArray encoder = imaging::FindEncoder(QStringLiteral("image/jpeg"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(imaging::EncodeImage(canvas, encoder));
    }
}
BENCHMARK(BM_EncodePhotoJpegInMemory)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
