// The export's own resampler against Qt's smooth scaling, which it replaces because
// that one waits on Qt's thread pool, and against geometry known by construction.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <cmath>

#include "export/Resample.h"

namespace {

// A photo-like picture: smooth gradients, a few hard edges and some noise.
QImage Scene(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator noise(7);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int n = static_cast<int>(noise.bounded(12));
            line[x] = qRgb((x * 255 / w + n) % 256, (y * 255 / h + n) % 256, ((x + y) * 128 / (w + h)) + n);
        }
    }
    QPainter p(&image);
    p.setBrush(Qt::black);
    p.drawEllipse(QPoint(w / 2, h / 2), w / 4, h / 5);
    p.fillRect(w / 10, h / 10, w / 8, h / 2, Qt::white);
    return image;
}

// Qt's smooth scaling to cover the size, cut evenly: what the export did before.
QImage QtFill(const QImage& source, const QSize& size) {
    const QImage scaled = source.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return scaled.copy((scaled.width() - size.width()) / 2, (scaled.height() - size.height()) / 2, size.width(),
                       size.height());
}

double MeanDifference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * a.width() * a.height());
}

}  // namespace

TEST(Resample, ThePictureMatchesQtsSmoothScalingDownAndUp) {
    const struct {
        QSize source;
        QSize output;
        double within;  // mean difference per channel, of 255
    } cases[] = {
        {{1280, 1600}, {358, 441}, 1.5},  // a camera crop to the ID photo size
        {{1920, 1080}, {358, 441}, 1.5},  // a landscape picture cut to a portrait
        {{300, 420}, {1200, 1680}, 1.5},  // scaled up
        {{358, 441}, {358, 441}, 0.01},   // the same size: the same pixels
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source.width() << "x" << c.source.height() << " -> " << c.output.width()
                                        << "x" << c.output.height());
        const QImage source = Scene(c.source.width(), c.source.height());
        const QImage ours = photoexport::FillResampled(source, c.output);
        ASSERT_EQ(ours.size(), c.output);
        EXPECT_EQ(ours.format(), QImage::Format_RGB32);
        EXPECT_LT(MeanDifference(ours, QtFill(source, c.output)), c.within);
    }
}

TEST(Resample, WhatOverflowsIsCutEvenlyAndOtherFormatsAreRead) {
    // A white picture with a black frame one tenth wide on the left and right only: cut
    // to a square, the overflowing sides go and no black is left.
    QImage wide(1000, 400, QImage::Format_RGB32);
    wide.fill(Qt::white);
    QPainter(&wide).fillRect(0, 0, 100, 400, Qt::black);
    QPainter(&wide).fillRect(900, 0, 100, 400, Qt::black);
    const QImage square = photoexport::FillResampled(wide, {200, 200});
    ASSERT_EQ(square.size(), QSize(200, 200));
    EXPECT_EQ(qGray(square.pixel(0, 100)), 255);
    EXPECT_EQ(qGray(square.pixel(199, 100)), 255);

    // A grey-scale picture (JPEG's own format for grey photos) reads as its colours.
    QImage grey(64, 64, QImage::Format_Grayscale8);
    grey.fill(100);
    const QImage out = photoexport::FillResampled(grey, {32, 32});
    EXPECT_EQ(out.pixel(10, 10), qRgb(100, 100, 100));

    EXPECT_TRUE(photoexport::FillResampled(QImage(), {10, 10}).isNull());
    EXPECT_TRUE(photoexport::FillResampled(grey, {0, 10}).isNull());
}
