#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QThread>
#include <cstring>
#include <vector>

#include "WaitFor.h"
#include "capture/FrameOverlay.h"
#include "capture/FrameStore.h"
#include "capture/ShadedCopy.h"
#include "capture/VideoPreview.h"

namespace {

// A frame of one colour in 24-bit RGB rows padded to 4 bytes, as the camera delivers them.
std::vector<uchar> solidFrame(int width, int height, int stride, QRgb color) {
    std::vector<uchar> rows(static_cast<size_t>(stride) * height, 0xEE);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uchar* p = rows.data() + y * stride + x * 3;
            p[0] = static_cast<uchar>(qRed(color));
            p[1] = static_cast<uchar>(qGreen(color));
            p[2] = static_cast<uchar>(qBlue(color));
        }
    }
    return rows;
}

void presentFromAnotherThread(CVideoPreview& preview, const std::vector<uchar>& rows, int w, int h, int stride) {
    std::shared_ptr<CFrameStore> store = preview.frameStore();
    QThread* thread = QThread::create([&] { store->Present(rows.data(), w, h, stride); });
    thread->start();
    thread->wait();
    delete thread;
}

TEST(VideoPreview, BlackUntilAFrameThenVideoInsideTheMarginUnderTheOverlay) {
    CVideoPreview preview;
    preview.resize(360, 270);
    preview.show();
    EXPECT_TRUE(preview.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(preview.videoRect(), QRect(3, 3, 354, 264));

    QImage shot = preview.grab().toImage();
    EXPECT_EQ(shot.pixel(180, 135), qRgb(0, 0, 0));

    const std::vector<uchar> rows = solidFrame(642, 480, 1928, qRgb(200, 100, 50));
    presentFromAnotherThread(preview, rows, 642, 480, 1928);
    ASSERT_TRUE(WaitFor([&] { return preview.paintedFrames() == 1u; }));
    EXPECT_EQ(preview.deliveredFrames(), 1u);
    // The frame is kept at the size it is shown at; the rows' padding bytes never show.
    EXPECT_EQ(preview.currentFrame().size(), QSize(354, 264));
    EXPECT_EQ(preview.currentFrame().pixel(353, 263), qRgb(200, 100, 50));

    preview.SetOverlay(RenderFrameOverlay(preview.size(), QRect(109, 35, 142, 200)));
    shot = preview.grab().toImage();
    EXPECT_EQ(shot.pixel(1, 1), qRgb(0, 0, 0)) << "margin";
    EXPECT_EQ(shot.pixel(180, 135), qRgb(200, 100, 50)) << "inside the frame the video is unchanged";
    const QRgb darkened = shot.pixel(20, 135);
    EXPECT_NEAR(qRed(darkened), 80, 2) << "60 % black over the video";
    EXPECT_NEAR(qGreen(darkened), 40, 2);

    preview.ClearVideo();
    shot = preview.grab().toImage();
    EXPECT_EQ(shot.pixel(180, 135), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(20, 135), qRgb(0, 0, 0));
}

// Several frames before a paint show only the newest; a frame that comes later is painted too.
TEST(VideoPreview, PaintsTheNewestFrame) {
    CVideoPreview preview;
    preview.resize(100, 80);
    preview.show();
    for (QRgb color : {qRgb(10, 10, 10), qRgb(20, 20, 20), qRgb(30, 30, 30)}) {
        presentFromAnotherThread(preview, solidFrame(8, 6, 24, color), 8, 6, 24);
    }
    ASSERT_TRUE(WaitFor([&] { return preview.paintedFrames() == 1u; }));
    EXPECT_EQ(preview.currentFrame().pixel(0, 0), qRgb(30, 30, 30));
    presentFromAnotherThread(preview, solidFrame(8, 6, 24, qRgb(40, 40, 40)), 8, 6, 24);
    ASSERT_TRUE(WaitFor([&] { return preview.paintedFrames() == 2u; }));
    EXPECT_EQ(preview.currentFrame().pixel(7, 5), qRgb(40, 40, 40));
    EXPECT_EQ(preview.deliveredFrames(), 4u);
}

// A preview that goes away while a camera still writes into its store must not be touched.
TEST(VideoPreview, StoreOutlivesThePreview) {
    std::shared_ptr<CFrameStore> store;
    {
        CVideoPreview preview;
        store = preview.frameStore();
    }
    const std::vector<uchar> rows = solidFrame(8, 6, 24, qRgb(1, 2, 3));
    store->Present(rows.data(), 8, 6, 24);
    QCoreApplication::processEvents();
    EXPECT_EQ(store->presentedFrames(), 1u);
}

}  // namespace

namespace {

// Every pixel different: R from the column, G from the row, B from both.
std::vector<uchar> gradientFrame(int width, int height, int stride) {
    std::vector<uchar> rows(static_cast<size_t>(stride) * height, 0xEE);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uchar* p = rows.data() + y * stride + x * 3;
            p[0] = static_cast<uchar>(x);
            p[1] = static_cast<uchar>(y);
            p[2] = static_cast<uchar>(x * 7 + y * 3);
        }
    }
    return rows;
}

// The same pixels as 32-bit 0xxxRRGGBB values with a fourth byte of junk, as the camera
// graph hands them in.
std::vector<uchar> gradientFrame32(int width, int height, int stride) {
    std::vector<uchar> rows(static_cast<size_t>(stride) * height, 0xEE);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const quint32 value = (0x5Au << 24) | (quint32{static_cast<uchar>(x)} << 16) |
                                  (quint32{static_cast<uchar>(y)} << 8) | static_cast<uchar>(x * 7 + y * 3);
            std::memcpy(rows.data() + y * stride + x * 4, &value, sizeof value);
        }
    }
    return rows;
}

struct ScaleCase {
    int width, height, stride;
    QSize target;
};

// Each shown pixel is the source pixel under its centre, at the edges too, whatever the
// ratio, the row padding, or the layout of the rows.
TEST(FrameStore, ResamplesToTheTargetSizeByNearestPixel) {
    const ScaleCase cases[] = {
        {640, 480, 1920, {640, 480}},
        {640, 480, 1920, {634, 474}},
        {640, 480, 1920, {351, 261}},
        {642, 480, 1928, {636, 474}},
        {1280, 720, 3840, {1274, 714}},
        {8, 6, 24, {20, 15}},
        {5, 3, 16, {5, 3}},
        {1, 1, 4, {3, 2}},
    };
    for (const CFrameStore::Layout layout : {CFrameStore::Layout::Rgb24, CFrameStore::Layout::Rgb32}) {
        const bool wide = layout == CFrameStore::Layout::Rgb32;
        for (const ScaleCase& c : cases) {
            SCOPED_TRACE(testing::Message() << (wide ? "32-bit " : "24-bit ") << c.width << "x" << c.height << " -> "
                                            << c.target.width() << "x" << c.target.height());
            const int stride = wide ? c.width * 4 + (c.stride - c.width * 3) : c.stride;
            const int pixelBytes = wide ? 4 : 3;
            // Exactly the frame's bytes, so a read past its end is caught by the sanitizers.
            std::vector<uchar> rows =
                wide ? gradientFrame32(c.width, c.height, stride) : gradientFrame(c.width, c.height, stride);
            rows.resize(static_cast<size_t>(stride) * (c.height - 1) + c.width * pixelBytes);
            CFrameStore store(nullptr);
            store.SetTargetSize(c.target);
            store.Present(rows.data(), c.width, c.height, stride, layout);
            QImage shown;
            ASSERT_TRUE(store.TakeLatest(&shown));
            ASSERT_EQ(shown.size(), c.target);
            for (int y = 0; y < c.target.height(); ++y) {
                const int sy = (2 * y + 1) * c.height / (2 * c.target.height());
                for (int x = 0; x < c.target.width(); ++x) {
                    const int sx = (2 * x + 1) * c.width / (2 * c.target.width());
                    const QRgb expected =
                        qRgb(static_cast<uchar>(sx), static_cast<uchar>(sy), static_cast<uchar>(sx * 7 + sy * 3));
                    ASSERT_EQ(shown.pixel(x, y), expected) << x << "," << y;
                }
            }
        }
    }
}

}  // namespace

namespace {

// A frame whose every pixel differs, in the 32-bit layout the preview keeps.
QImage gradientImage(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            image.setPixel(x, y, qRgb((x * 5) & 255, (y * 3) & 255, (x * 7 + y * 11) & 255));
        }
    }
    return image;
}

// The frame copied and darkened in one pass, with the overlay blended only over its
// spans, is pixel for pixel what a painter makes of the frame with the whole overlay over
// it: the frame inside the picture, at an edge, partly or wholly outside it, tiny, and
// no frame at all.
TEST(ShadedCopy, EqualsTheOverlayPaintedOverTheFrame) {
    const QSize client(120, 90);
    const QPoint at(3, 3);
    const QImage frame = gradientImage(client - QSize(6, 6));
    const QRect frames[] = {{40, 15, 35, 50}, {0, 0, 30, 40}, {100, 60, 40, 40}, {-50, -50, 20, 20},
                            {60, 40, 1, 1},   {60, 40, 2, 3}, {5, 30, 110, 20}};
    for (const QRect& crop : frames) {
        SCOPED_TRACE(testing::Message() << crop.x() << "," << crop.y() << " " << crop.width() << "x" << crop.height());
        const QImage overlay = RenderFrameOverlay(client, crop);
        QImage expected(client, QImage::Format_RGB32);
        expected.fill(Qt::black);
        {
            QPainter p(&expected);
            p.drawImage(at, frame);
            p.drawImage(0, 0, overlay);
        }
        QImage shaded(client, QImage::Format_RGB32);
        shaded.fill(Qt::black);
        const OverlayShade shade = AnalyseOverlay(overlay);
        ASSERT_TRUE(shade.shaded);
        // Only the outline and the ticks are blended, in a few rectangles; not the inside.
        EXPECT_LE(shade.detail.rectCount(), 16);
        if (crop.width() > 4 && crop.height() > 4) {
            EXPECT_FALSE(shade.detail.contains(crop.center()));
        }
        // In two parts, as a paint of two exposed rectangles would do it.
        ASSERT_TRUE(CopyShaded(frame, at, shade, QPoint(0, 0), QRect(0, 0, 120, 40), &shaded));
        ASSERT_TRUE(CopyShaded(frame, at, shade, QPoint(0, 0), QRect(0, 40, 120, 50), &shaded));
        {
            QPainter p(&shaded);
            p.setClipRegion(shade.detail);
            p.drawImage(0, 0, overlay);
        }
        ASSERT_EQ(shaded, expected);
    }
    // Without an overlay the frame is copied as it is, and only inside the clip.
    QImage plain(client, QImage::Format_RGB32);
    plain.fill(Qt::black);
    ASSERT_TRUE(CopyShaded(frame, at, AnalyseOverlay(QImage()), QPoint(0, 0), QRect(10, 10, 20, 5), &plain));
    EXPECT_EQ(plain.pixel(10, 10), frame.pixel(7, 7));
    EXPECT_EQ(plain.pixel(29, 14), frame.pixel(26, 11));
    EXPECT_EQ(plain.pixel(30, 14), qRgb(0, 0, 0));
    EXPECT_EQ(plain.pixel(10, 15), qRgb(0, 0, 0));
    // An overlay that does not cover the frame, or a target of another depth, is refused.
    QImage grey(client, QImage::Format_Grayscale8);
    EXPECT_FALSE(CopyShaded(frame, at, AnalyseOverlay(RenderFrameOverlay(client, frames[0])), QPoint(0, 0),
                            QRect(QPoint(0, 0), client), &grey));
    EXPECT_FALSE(CopyShaded(frame, at, AnalyseOverlay(RenderFrameOverlay({50, 50}, frames[0])), QPoint(0, 0),
                            QRect(QPoint(0, 0), client), &plain));
}

// The preview painted into a window's image at an offset, or grabbed, is exactly what a
// painter makes of the black margins, the frame and the whole overlay over them, and
// nothing outside the preview is touched.
TEST(VideoPreview, PaintsWhatAPainterMakesOfTheFrameAndTheOverlay) {
    CVideoPreview preview;
    preview.resize(160, 120);
    preview.show();
    const QImage frame = gradientImage(preview.videoRect().size());
    preview.frameStore()->Present(frame.constBits(), frame.width(), frame.height(),
                                  static_cast<int>(frame.bytesPerLine()), CFrameStore::Layout::Rgb32);
    for (const QRect& crop : {QRect(50, 20, 60, 80), QRect(0, 0, 160, 10), QRect()}) {
        SCOPED_TRACE(testing::Message() << crop.x() << "," << crop.y() << " " << crop.width() << "x" << crop.height());
        const QImage overlay = crop.isNull() ? QImage() : RenderFrameOverlay(preview.size(), crop);
        preview.SetOverlay(overlay);
        QImage expected(preview.size(), QImage::Format_RGB32);
        expected.fill(Qt::black);
        {
            QPainter p(&expected);
            p.drawImage(preview.videoRect().topLeft(), frame);
            if (!overlay.isNull()) {
                p.drawImage(0, 0, overlay);
            }
        }
        ASSERT_EQ(preview.grab().toImage().convertToFormat(QImage::Format_RGB32), expected);
        QImage window(200, 150, QImage::Format_RGB32);
        window.fill(qRgb(9, 9, 9));
        preview.render(&window, QPoint(17, 11));
        ASSERT_EQ(window.copy(QRect(QPoint(17, 11), preview.size())), expected);
        EXPECT_EQ(window.pixel(16, 10), qRgb(9, 9, 9));
        EXPECT_EQ(window.pixel(17 + 160, 11 + 120), qRgb(9, 9, 9));
    }
    EXPECT_EQ(preview.paintedFrames(), 1u);
}

}  // namespace
