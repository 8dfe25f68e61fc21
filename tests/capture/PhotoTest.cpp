#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>

#include "capture/Imaging.h"
#include "capture/PhotoCut.h"
#include "capture/PhotoPipeline.h"
#include "capture/PhotoStrip.h"
#include "capture/PhotoView.h"
#include "capture/StripGeometry.h"
#include "support/TempStation.h"

namespace {

QByteArray jpegOf(QRgb colour, int width = 60, int height = 80) {
    QImage canvas = imaging::NewCanvas(width, height);
    imaging::Clear(canvas, colour);
    return imaging::EncodeImage(canvas, imaging::FindEncoder(QStringLiteral("image/jpeg")));
}

bool near(QRgb a, QRgb b, int tolerance = 24) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

}  // namespace

TEST(PhotoCut, PlansTheCutAtPhotoScale) {
    struct Case {
        QSize preview;
        QRect frame;
        int photoW, photoH;
        QSize scaled;
        QPoint origin;
    };
    const Case cases[] = {
        {{353, 264}, QRect(105, 32, 142, 200), 296, 414, {730, 546}, {217, 66}},
        {{353, 264}, QRect(0, 0, 200, 200), 1, 1, {1, 1}, {0, 0}},                   // settings missing: a 1 x 1 photo
        {{353, 264}, QRect(-50, -10, 142, 200), 296, 414, {730, 546}, {-103, -20}},  // truncates toward zero
        {{640, 480}, QRect(300, 100, 137, 200), 260, 378, {1209, 907}, {567, 189}},
        {{353, 264}, QRect(100, 20, 71, 100), 296, 414, {1461, 1092}, {414, 82}},  // a frame resized to 100 high
    };
    for (const Case& c : cases) {
        const CutPlan plan = PlanCut(c.preview, c.frame, c.photoW, c.photoH);
        EXPECT_EQ(plan.scaledSize, c.scaled);
        EXPECT_EQ(plan.origin, c.origin);
        EXPECT_EQ(plan.photoSize, QSize(c.photoW, c.photoH));
    }
}

TEST(PhotoCut, CutsWhatTheVideoAreaShowsUnderTheFrameAndFillsTheRestWhite) {
    // A 100 x 100 frame: left half red, right half blue; shown in a 100 x 100 area, the
    // crop frame's height of 200 maps to a photo height of 200, so the scale is 1:1.
    std::vector<uchar> rgb(100 * 100 * 3);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            uchar* p = &rgb[(static_cast<size_t>(y) * 100 + static_cast<size_t>(x)) * 3];
            p[0] = x < 50 ? 255 : 0;
            p[2] = x < 50 ? 0 : 255;
        }
    }
    photo::GrabRequest request{QSize(100, 100), QRect(40, 60, 30, 200), 30, 200, 300, {}};
    const QImage photo = photo::CutFrame(rgb.data(), static_cast<qsizetype>(rgb.size()), 100, 100, 300, request);
    ASSERT_EQ(photo.size(), QSize(30, 200));
    EXPECT_TRUE(near(photo.pixel(5, 10), qRgb(255, 0, 0)));   // frame x 45: red
    EXPECT_TRUE(near(photo.pixel(25, 10), qRgb(0, 0, 255)));  // frame x 65: blue
    EXPECT_EQ(photo.pixel(15, 150), qRgb(255, 255, 255));     // below the camera picture: white
    EXPECT_EQ(qAlpha(photo.pixel(15, 150)), 255);
    // A buffer shorter than its format is refused rather than read past its end.
    EXPECT_TRUE(photo::CutFrame(rgb.data(), 1000, 100, 100, 300, request).isNull());
}

TEST(StripGeometry, CellsScrollingHitsAndFit) {
    const StripCell cell = StripCellFor(60);
    EXPECT_EQ(cell.width, 39);
    EXPECT_EQ(cell.height, 56);
    EXPECT_EQ(cell.pitch, 49);
    EXPECT_EQ(3 * cell.pitch, 147);
    EXPECT_EQ(BlockOffset(11, cell), 10 * 49);
    EXPECT_EQ(BlockOffset(9, cell), 0);
    EXPECT_EQ(StripScrollMax(3, cell, 390), 0);
    EXPECT_EQ(StripScrollMax(20, cell, 390), 20 * 49 - 390);

    struct Hit {
        QPoint point;
        int offset;
        bool found;
        int left;
    };
    const Hit hits[] = {
        {{10, 10}, 0, true, 0},  {{40, 10}, 0, false, 0},   // the gap after cell 0
        {{60, 10}, 0, true, 49}, {{0, 10}, 0, false, 0},    // on the edge: not inside
        {{10, 0}, 0, false, 0},  {{5, 10}, 20, true, -20},  // the first cell cut by the offset
        {{10, 56}, 0, false, 0},
    };
    for (const Hit& h : hits) {
        int left = 12345;
        EXPECT_EQ(HoverCellAt(h.point, h.offset, cell, &left), h.found) << h.point.x() << "," << h.offset;
        if (h.found) {
            EXPECT_EQ(left, h.left);
            EXPECT_EQ(CellIndexFor(left, h.offset, cell), (h.left + h.offset) / 49);
        }
    }
    // Fitted to the frame's proportion, centred.
    EXPECT_EQ(FitPhoto(QSize(117, 152), 142, 200), QRect(QPoint(4, 0), QPoint(110, 151)));
    EXPECT_EQ(FitPhoto(QSize(117, 152), 200, 100), QRect(QPoint(0, 46), QPoint(116, 103)));

    EXPECT_EQ(ScrollPosition(5, ScrollAction::LineLeft, 0), 4);
    EXPECT_EQ(ScrollPosition(5, ScrollAction::PageRight, 0), 15);
    EXPECT_EQ(ScrollPosition(5, ScrollAction::Track, 77), 77);
    EXPECT_EQ(ScrollPosition(0, ScrollAction::PageLeft, 0), -10);  // the drawing offset is not clamped
    EXPECT_EQ(ScrollPosition(5, ScrollAction::Other, 77), 5);
}

// The picture of a strip control of that size with its cells of those kinds (the
// thumbnails given for the photo cells), as the strip view paints it.
QImage paintStrip(const CPhotoStrip& strip, const QSize& size, int offset,
                  const std::vector<std::pair<CPhotoStrip::CellKind, QImage>>& cells, int selected) {
    QImage view(size, QImage::Format_ARGB32_Premultiplied);
    view.fill(Qt::white);
    QPainter p(&view);
    for (int i = 0; i < static_cast<int>(cells.size()); ++i) {
        strip.PaintCell(p, i, offset, cells[static_cast<size_t>(i)].first, cells[static_cast<size_t>(i)].second,
                        i == selected);
    }
    return view;
}

class PhotoStripTest : public ::testing::Test {
  protected:
    TempStation station;
};

// Each cell alone: the thumbnail of its photo, the placeholder for a student without
// one, only the blue outline while the thumbnail is on its way (or does not decode); the
// selected cell outlined in green with the hand. Cells begin 5 pixels in and one down.
TEST_F(PhotoStripTest, PaintsEachCellOfItsKind) {
    CPhotoStrip strip;
    strip.SetStripSize(QSize(390, 60));
    ASSERT_EQ(strip.cell().pitch, 49);
    EXPECT_EQ(strip.CellRect(1, 0), QRect(5 + 49, 1, 39, 56));
    EXPECT_EQ(strip.CellRect(1, 49), QRect(5, 1, 39, 56));
    const QImage red = CPhotoStrip::DecodeThumbnail(jpegOf(0xFFFF0000), strip.cell());
    ASSERT_FALSE(red.isNull());
    EXPECT_TRUE(CPhotoStrip::DecodeThumbnail(QByteArray("\xFF\xD8\xFF garbage", 12), strip.cell()).isNull());
    const QImage view = paintStrip(strip, QSize(390, 60), 0,
                                   {{CPhotoStrip::CellKind::Photo, red},
                                    {CPhotoStrip::CellKind::Placeholder, {}},
                                    {CPhotoStrip::CellKind::Waiting, {}}},
                                   1);
    EXPECT_TRUE(near(view.pixel(25, 29), qRgb(255, 0, 0)));  // the photo
    const QImage back = imaging::LoadImageFile(station.file(QStringLiteral("data/back.bmp")));
    EXPECT_TRUE(near(view.pixel(5 + 49 + 3, 4), back.pixel(4, 4), 40));  // the placeholder
    EXPECT_EQ(view.pixel(5 + 98 + 20, 29), qRgb(255, 255, 255));         // waiting: empty
    EXPECT_TRUE(near(view.pixel(5 + 98, 29), qRgb(55, 55, 255), 40));    // but outlined in blue
    EXPECT_EQ(view.pixel(5 + 44, 29), qRgb(255, 255, 255));              // the gap stays clear
    EXPECT_EQ(view.pixel(5 + 49, 30), qRgb(0, 255, 0));                  // the selected cell
    EXPECT_NE(view.pixel(5, 30), qRgb(0, 255, 0));
    // Thumbnails decode in memory: nothing is written next to the pictures.
    EXPECT_EQ(QDir(station.file(QStringLiteral("data"))).entryList({QStringLiteral("*.~tmp")}), QStringList());
    // Scrolled by a cell, the second one is the first in view.
    const QImage scrolled = paintStrip(
        strip, QSize(390, 60), 49, {{CPhotoStrip::CellKind::Photo, red}, {CPhotoStrip::CellKind::Placeholder, {}}}, -1);
    EXPECT_TRUE(near(scrolled.pixel(8, 4), back.pixel(4, 4), 40));
}

TEST_F(PhotoStripTest, FindsTheCellUnderThePointAndThoseInView) {
    CPhotoStrip strip;
    strip.SetStripSize(QSize(390, 60));
    struct Hit {
        QPoint point;
        int offset;
        int cell;
    };
    const Hit hits[] = {
        {{10, 10}, 0, 0},
        {{5 + 40, 10}, 0, -1},  // the gap after cell 0
        {{5 + 49, 10}, 0, 1},
        {{4, 10}, 0, -1},  // left of the first cell
        {{10, 0}, 0, -1},
        {{10, 10}, 49, 1},              // scrolled by a cell
        {{5 + 49 * 3 + 2, 10}, 0, -1},  // past the last of three cells
        {{10, 57}, 0, -1},              // below the cells
    };
    for (const Hit& h : hits) {
        EXPECT_EQ(strip.CellAt(h.point, h.offset, 3), h.cell) << h.point.x() << "," << h.offset;
    }
    int first = 0;
    int last = 0;
    strip.VisibleCells(0, 30, 390, &first, &last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 7);  // eight cells of 49 pixels in 390, the last one cut
    strip.VisibleCells(490, 30, 390, &first, &last);
    EXPECT_EQ(first, 9);
    EXPECT_EQ(last, 17);
    strip.VisibleCells(0, 0, 390, &first, &last);
    EXPECT_GT(first, last);  // nothing to paint
}

TEST_F(PhotoStripTest, PhotoAreaShowsPhotoOrPlaceholder) {
    const QString back = station.file(QStringLiteral("data/back.bmp"));
    const QImage photo = photoview::RenderStoredPhoto(jpegOf(0xFFFF0000), QSize(117, 152), 142, 200);
    ASSERT_EQ(photo.size(), QSize(117, 152));
    EXPECT_TRUE(near(photo.pixel(58, 76), qRgb(255, 0, 0)));
    EXPECT_EQ(qAlpha(photo.pixel(1, 76)), 0);  // outside the fitted target
    const QImage placeholder = photoview::RenderPlaceholder(QSize(117, 152), back);
    EXPECT_EQ(qAlpha(placeholder.pixel(1, 76)), 255);  // stretched over the whole area
    const QImage broken =
        photoview::RenderStoredPhoto(QByteArray("\xFF\xD8\xFF garbage", 12), QSize(117, 152), 142, 200);
    EXPECT_EQ(qAlpha(broken.pixel(58, 76)), 0);
}

TEST(PhotoPipeline, OnlyARealPhotoSizeIsTaken) {
    struct Case {
        int widthPx, heightPx, dpi;
        bool taken;
    };
    const Case cases[] = {
        {296, 414, 300, true},  // 25 x 35 mm at 300 dpi
        {114, 156, 72, true},   // 40 x 55 mm at 72 dpi
        {1, 1, 0, false},       // what missing or refused settings give
        {1, 1, 1, false},       // 1 x 1 mm at 1 dpi: valid settings, but no photo
        {296, 414, 0, false},   // no resolution to write into the file
    };
    for (const Case& c : cases) {
        photo::GrabRequest request;
        request.photoWidthPx = c.widthPx;
        request.photoHeightPx = c.heightPx;
        request.photoDpi = c.dpi;
        EXPECT_EQ(photo::HasPhotoSize(request), c.taken) << c.widthPx << "x" << c.heightPx << "@" << c.dpi;
    }
}

// The photo's encoder hands the canvas's rows to libjpeg-turbo itself; what it writes must
// be what Qt's JPEG writer wrote for the same canvas before, resolution included, for
// photos of every size the settings allow (odd widths, a row stride with padding).
TEST(PhotoPipeline, EncodesTheBytesOfQtsJpegWriter) {
    for (const QSize size : {QSize(296, 414), QSize(114, 156), QSize(601, 827), QSize(7, 5)}) {
        QImage canvas = imaging::NewCanvas(size.width(), size.height());
        {
            // Detail the encoder must keep: a gradient, a face-coloured ellipse, a dark edge.
            QPainter p(&canvas);
            QLinearGradient wall(0, 0, size.width(), size.height());
            wall.setColorAt(0, QColor(0xE8, 0xF0, 0xFF));
            wall.setColorAt(1, QColor(0x70, 0x90, 0xC0));
            p.fillRect(canvas.rect(), wall);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(QColor(0xE0, 0xB0, 0x90));
            p.setPen(QPen(QColor(0x30, 0x20, 0x10), 3));
            p.drawEllipse(QRect(size.width() / 4, size.height() / 6, size.width() / 2, size.height() / 2));
        }
        for (const int dpi : {300, 72}) {
            QImage expected = canvas;
            imaging::SetResolution(expected, dpi, dpi);
            const QByteArray qt = imaging::EncodeImage(expected, imaging::FindEncoder(QStringLiteral("image/jpeg")));
            const QByteArray ours = photo::EncodePhoto(canvas, dpi);
            ASSERT_FALSE(ours.isEmpty());
            EXPECT_EQ(ours, qt) << size.width() << "x" << size.height() << " at " << dpi << " dpi";
        }
    }
    // A canvas of another format is converted, not misread.
    QImage rgb888(31, 17, QImage::Format_RGB888);
    rgb888.fill(QColor(0x10, 0x80, 0xF0));
    const QImage back = QImage::fromData(photo::EncodePhoto(rgb888, 300), "JPEG");
    ASSERT_EQ(back.size(), rgb888.size());
    EXPECT_TRUE(near(back.pixel(15, 8), qRgb(0x10, 0x80, 0xF0), 8));
    EXPECT_TRUE(photo::EncodePhoto(QImage(), 300).isEmpty());
}

TEST(PhotoPipeline, TemporaryFilesOfAnUnlockedProcessAreItsOwn) {
    EXPECT_EQ(photo::TempFileName(QStringLiteral("jpg.~tmp")), QStringLiteral("jpg.~tmp"));
    photo::UsePrivateTempFiles(true);
    const QString pid = QString::number(QCoreApplication::applicationPid());
    EXPECT_EQ(photo::TempFileName(QStringLiteral("jpg.~tmp")), QStringLiteral("jpg-%1.~tmp").arg(pid));
    EXPECT_EQ(photo::TempFileName(QStringLiteral("jpg0.~tmp")), QStringLiteral("jpg0-%1.~tmp").arg(pid));

    photo::UsePrivateTempFiles(false);
}
