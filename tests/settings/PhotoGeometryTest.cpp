#include <gtest/gtest.h>

#include <QFile>

#include "settings/PhotoGeometry.h"
#include "settings/PhotoPresets.h"
#include "support/TempStation.h"

namespace {

struct GeometryCase {
    int widthMm;
    int heightMm;
    int dpi;
    int photoWidth;
    int photoHeight;
    int frameWidth;
};

void expectGeometry(const PhotoGeometry& g, const GeometryCase& c, int dpi) {
    EXPECT_EQ(g.photoWidthPx, c.photoWidth) << c.widthMm << "x" << c.heightMm << "@" << c.dpi;
    EXPECT_EQ(g.photoHeightPx, c.photoHeight) << c.widthMm << "x" << c.heightMm << "@" << c.dpi;
    EXPECT_EQ(g.frameWidth, c.frameWidth) << c.widthMm << "x" << c.heightMm << "@" << c.dpi;
    EXPECT_EQ(g.frameHeight, 200);
    EXPECT_EQ(g.photoDpi, dpi);
}

void writeConfig(const QString& text) {
    QFile f(QStringLiteral("config.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

}  // namespace

TEST(PhotoGeometry, IntegerFormulasTruncateThenAddOne) {
    const GeometryCase cases[] = {
        {22, 32, 300, 260, 378, 137},  // identity card
        {40, 55, 72, 114, 156, 146},
        // The six presets at 300 dpi.
        {25, 35, 300, 296, 414, 142},
        {26, 32, 300, 308, 378, 162},
        {27, 38, 300, 319, 449, 142},
        {33, 48, 300, 390, 567, 137},
        {40, 55, 300, 473, 650, 145},
        // Other resolutions.
        {26, 32, 150, 154, 189, 162},
        {27, 38, 250, 266, 375, 141},
        {33, 48, 72, 94, 137, 137},
        {40, 55, 200, 315, 434, 145},
        {127, 127, 100, 501, 501, 200},  // 500 exactly before the 1 is added
        {1, 1, 1, 1, 1, 200},
        {1000, 1000, 253, 9961, 9961, 200},  // the largest photo allowed
    };
    for (const GeometryCase& c : cases) {
        expectGeometry(DerivePhotoGeometry(c.widthMm, c.heightMm, c.dpi), c, c.dpi);
    }
}

TEST(PhotoGeometry, SettingsThatMakeNoUsablePhotoGiveTheDefault) {
    // Missing values read as 0; hand-edited files may hold anything. None of these may
    // make a zero-height photo (a division by zero for the frame) or an absurd canvas.
    const int cases[][3] = {
        {0, 0, 0},       {22, 32, 0},       {0, 32, 300},      {22, 0, 300},
        {22, -1, 26},    {1000, 1000, 254}, {-22, 32, 300},    {22, 32, -300},
        {1001, 32, 300}, {22, 32, 2401},    {1000, 1000, 300}, {22, 2000000000, 2000000000},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(IsValidPhotoSetting(c[0], c[1], c[2])) << c[0] << "x" << c[1] << "@" << c[2];
        expectGeometry(DerivePhotoGeometry(c[0], c[1], c[2]), {c[0], c[1], c[2], 1, 1, 200}, 0);
    }
    // 10001 pixels a side is one too many.
    EXPECT_FALSE(IsValidPhotoSetting(1000, 1000, 254));
    EXPECT_FALSE(IsValidPhotoSetting(1, 1000, 254));
    EXPECT_TRUE(IsValidPhotoSetting(1000, 1000, 253));
    EXPECT_TRUE(IsValidPhotoSetting(1, 1, 2400));
    // A strip of a photo would make a crop frame far wider than the video area.
    EXPECT_FALSE(IsValidPhotoSetting(1000, 1, 200));
    EXPECT_TRUE(IsValidPhotoSetting(10, 1, 300));  // 119 x 12 pixels: just within ten to one
}

TEST(PhotoGeometry, LoadReadsSectionPhoLikeAtoi) {
    TempStation station(false);
    // No file at all.
    expectGeometry(LoadPhotoGeometry(QStringLiteral("config.ini")), {0, 0, 0, 1, 1, 200}, 0);

    writeConfig(QStringLiteral("[pho]\r\nwidth=22\r\nheight=32\r\ndpi=300\r\npath=D:\\photos\r\n"));
    expectGeometry(LoadPhotoGeometry(QStringLiteral("config.ini")), {22, 32, 300, 260, 378, 137}, 300);

    writeConfig(QStringLiteral("[PHO]\nWidth= 40mm\nheight=+55\ndpi=72dpi\n"));
    expectGeometry(LoadPhotoGeometry(QStringLiteral("config.ini")), {40, 55, 72, 114, 156, 146}, 72);

    writeConfig(QStringLiteral("[pho]\nwidth=22\nheight=-5\ndpi=300\n"));
    expectGeometry(LoadPhotoGeometry(QStringLiteral("config.ini")), {22, -5, 300, 1, 1, 200}, 0);

    writeConfig(QStringLiteral("[pho]\nwidth=default\nheight=32\ndpi=300\n"));
    expectGeometry(LoadPhotoGeometry(QStringLiteral("config.ini")), {0, 32, 300, 1, 1, 200}, 0);
}

TEST(PhotoPresets, TheIdPhotoPresetGivesThePixelSizeTheOfficeNames) {
    const QList<settings::OutputPreset> presets = settings::OutputPresets();
    ASSERT_EQ(presets.size(), 1);
    EXPECT_EQ(presets[0].name, QStringLiteral("证件照 26×32 mm 350 dpi"));
    EXPECT_EQ(presets[0].dpi, 350);
    EXPECT_EQ(presets[0].pixels, QSize(358, 441));
    // The capture geometry adds 1 after truncating (359 x 441 here); the office's rule rounds.
    EXPECT_EQ(settings::PhotoPixels(26, 350), 359);
    const struct {
        int mm, dpi, px;
    } cases[] = {{26, 350, 358},   {32, 350, 441}, {25, 300, 295}, {35, 300, 413},
                 {254, 100, 1000}, {1, 72, 3},     {0, 300, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(settings::RoundedPixels(c.mm, c.dpi), c.px) << c.mm << " mm at " << c.dpi;
    }
}
