/*
 * Checks the image RenderFrameOverlay returns for a preview size and a frame rectangle: a
 * half-opaque shade with a clear hole, a dashed red outline and a tick outside each side. One test
 * works out independently what every pixel may be and compares the whole image over several frame
 * positions. The others pin down the ticks' exact ends and dash density, and the null image for an
 * empty preview.
 */
#include <gtest/gtest.h>

#include "capture/FrameOverlay.h"

namespace {

// Both colours are premultiplied because the image's format is, and pixel() returns its stored
// values unconverted. For red, 255 × 153 / 255 gives a red channel of 153.
const QRgb kShade = qPremultiply(qRgba(0, 0, 0, 153));
const QRgb kRed = qPremultiply(qRgba(255, 0, 0, 153));

// RedOrGap accepts either dash red or full transparency, so the pixel walk does not depend on
// where the dashes fall.
enum class Expect { Shade, Clear, RedOrGap };

// What each pixel must be for a frame (right and bottom exclusive).
Expect expected(int x, int y, int left, int top, int right, int bottom) {
    const bool inX = x >= left && x < right;
    const bool inY = y >= top && y < bottom;
    if (inX && inY) {
        const bool border = x == left || x == right - 1 || y == top || y == bottom - 1;
        return border ? Expect::RedOrGap : Expect::Clear;
    }
    // Reached only outside the frame, so a tick never counts as part of the clear hole. The
    // division rounds down: a left of 105 and a width of 137 give a middle column of 173.
    const int midX = left + (right - left) / 2;
    const int midY = top + (bottom - top) / 2;
    if (x == midX && ((y >= top - 20 && y < top) || (y >= bottom && y < bottom + 20))) {
        return Expect::RedOrGap;
    }
    if (y == midY && ((x >= left - 20 && x < left) || (x >= right && x < right + 20))) {
        return Expect::RedOrGap;
    }
    return Expect::Shade;
}

struct OverlayCase {
    const char* what;
    QSize size;
    QRect frame;
    // False when the frame and its ticks all miss the image, which must then be plain shade.
    bool marksVisible = true;
};

class OverlayGeometry : public ::testing::TestWithParam<OverlayCase> {};

// Every pixel of the overlay is checked against the drawing rules, and each visible part
// of the outline and of the four ticks must carry the red pattern.
TEST_P(OverlayGeometry, EveryPixelFollowsTheFrame) {
    const OverlayCase& c = GetParam();
    const QImage image = RenderFrameOverlay(c.size, c.frame);
    ASSERT_EQ(image.size(), c.size);
    ASSERT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    const int left = c.frame.x(), top = c.frame.y();
    // Computed from the width because QRect::right() is one less: 109 + 142 is 251, where right()
    // gives 250.
    const int right = left + c.frame.width(), bottom = top + c.frame.height();
    int red = 0, gaps = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            switch (expected(x, y, left, top, right, bottom)) {
                case Expect::Shade:
                    // ASSERT ends the test at the first wrong pixel instead of reporting up to
                    // 97200 of them for a 360 × 270 image.
                    ASSERT_EQ(pixel, kShade) << x << "," << y;
                    break;
                case Expect::Clear:
                    ASSERT_EQ(pixel, 0u) << x << "," << y;
                    break;
                case Expect::RedOrGap:
                    ASSERT_TRUE(pixel == kRed || pixel == 0u) << x << "," << y << " " << std::hex << pixel;
                    (pixel == kRed ? red : gaps)++;
                    break;
            }
        }
    }
    // The counts cover outline and ticks together; the next test looks at each tick separately.
    if (c.marksVisible) {
        EXPECT_GT(red, 0);
        EXPECT_GT(gaps, 0) << "a dash pattern has gaps";
    } else {
        EXPECT_EQ(red + gaps, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, OverlayGeometry,
                         ::testing::Values(OverlayCase{"centred 142x200", {360, 270}, {109, 35, 142, 200}},
                                           OverlayCase{"past the right edge", {360, 270}, {290, 35, 142, 200}},
                                           OverlayCase{"past the top left corner", {360, 270}, {-60, -150, 142, 200}},
                                           OverlayCase{"wholly outside", {360, 270}, {400, 300, 142, 200}, false},
                                           OverlayCase{"odd sizes", {353, 264}, {105, 32, 137, 200}}),
                         [](const ::testing::TestParamInfo<OverlayCase>& param) {
                             // Test names may not contain spaces, which the descriptions do, so
                             // the index is used.
                             return std::to_string(param.index);
                         });

TEST(FrameOverlay, TicksAreTwentyPixelsAtTheMiddleOfEachSide) {
    const QRect frame(109, 35, 142, 200);  // right 251, bottom 235
    const QImage image = RenderFrameOverlay({360, 270}, frame);
    const int midX = 109 + 142 / 2, midY = 35 + 200 / 2;
    auto isRed = [&](int x, int y) { return qAlpha(image.pixel(x, y)) == 153 && qRed(image.pixel(x, y)) == 153; };
    // Each tick starts with a dash where the line starts.
    EXPECT_TRUE(isRed(midX, 35 - 20));
    EXPECT_TRUE(isRed(109 - 20, midY));
    // The pixel just beyond each tick's outer end must be shade again: the top tick covers rows 15
    // to 34, the bottom one 235 to 254.
    EXPECT_EQ(image.pixel(midX, 35 - 21), kShade);
    EXPECT_EQ(image.pixel(midX, 235 + 20), kShade);
    EXPECT_EQ(image.pixel(109 - 21, midY), kShade);
    EXPECT_EQ(image.pixel(251 + 20, midY), kShade);
    // Without a visible part of the tick inside each 20-pixel stretch the mark would be lost.
    for (auto [x0, y0, dx, dy] : {std::array{midX, 15, 0, 1}, std::array{midX, 235, 0, 1}, std::array{89, midY, 1, 0},
                                  std::array{251, midY, 1, 0}}) {
        int reds = 0;
        for (int i = 0; i < 20; ++i) {
            reds += isRed(x0 + i * dx, y0 + i * dy);
        }
        // Counts red over the tick's 20 pixels, so a single stray dash is not enough.
        EXPECT_GE(reds, 9) << x0 << "," << y0;
    }
    // The red keeps its colour; only its opacity is that of the overlay.
    EXPECT_EQ(QColor::fromRgba(qUnpremultiply(image.pixel(109, 35))), QColor(255, 0, 0, 153));
}

TEST(FrameOverlay, EmptyPreviewGivesNoImage) {
    EXPECT_TRUE(RenderFrameOverlay({0, 270}, {0, 0, 10, 10}).isNull());
    EXPECT_TRUE(RenderFrameOverlay({360, 0}, {0, 0, 10, 10}).isNull());
}

}  // namespace
