#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>

#include "capture/Imaging.h"
#include "capture/PhotoCut.h"
#include "capture/PhotoPipeline.h"
#include "capture/PhotoStrip.h"
#include "capture/PhotoView.h"
#include "capture/StripGeometry.h"
#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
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

class PhotoStripTest : public ::testing::Test {
  protected:
    void SetUp() override {
        station.addStudent(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("红"), QStringLiteral("r"),
                           QStringLiteral("已照"), jpegOf(0xFFFF0000));
        station.addStudent(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("无"), QStringLiteral("n"));
        station.addStudent(QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("坏"), QStringLiteral("b"),
                           QStringLiteral("已照"), QByteArray("\xFF\xD8\xFF garbage", 12));
        ASSERT_TRUE(db.Open(station.databasePath(), &error));
        rs = db.OpenQuery(student::SelectClass(QStringLiteral("1")));
    }
    TempStation station;
    CAdoDatabase db;
    QString error;
    RecordsetPtr rs;
};

TEST_F(PhotoStripTest, BuildsOneOutlinedCellPerRecord) {
    CPhotoStrip strip;
    ASSERT_EQ(strip.Rebuild(*rs, QSize(390, 60)), CPhotoStrip::BuildResult::Built);
    EXPECT_EQ(strip.bitmap().size(), QSize(147, 60));
    const QImage& b = strip.bitmap();
    EXPECT_TRUE(near(b.pixel(20, 28), qRgb(255, 0, 0)));  // the stored photo
    const QImage back = imaging::LoadImageFile(station.file(QStringLiteral("data/back.bmp")));
    EXPECT_TRUE(near(b.pixel(49 + 3, 3), back.pixel(4, 4)));        // the placeholder
    EXPECT_EQ(qAlpha(b.pixel(98 + 20, 28)), 0);                     // undecodable: left empty
    EXPECT_EQ(b.pixelColor(98, 28), QColor::fromRgba(0xC80000FF));  // but outlined in blue
    EXPECT_EQ(qAlpha(b.pixel(44, 28)), 0);                          // the gap stays clear
    // Thumbnails decode in memory: nothing is written next to the pictures.
    EXPECT_EQ(QDir(station.file(QStringLiteral("data"))).entryList({QStringLiteral("*.~tmp")}), QStringList());

    // The picture of the control: white, the strip one pixel down, the selected cell
    // marked with the green outline and the hand.
    const QImage view = strip.Paint(0, 1, 3, QSize(390, 60));
    ASSERT_EQ(view.size(), QSize(390, 60));
    EXPECT_EQ(view.pixel(200, 30), qRgb(255, 255, 255));
    EXPECT_TRUE(near(view.pixel(20, 29), qRgb(255, 0, 0)));
    EXPECT_EQ(view.pixel(49, 30), qRgb(0, 255, 0));
    const QImage none = strip.Paint(0, 3, 3, QSize(390, 60));  // selection past the end: no mark
    EXPECT_NE(none.pixel(49, 30), qRgb(0, 255, 0));
    const QImage scrolled = strip.Paint(49, 0, 3, QSize(390, 60));
    EXPECT_TRUE(near(scrolled.pixel(3, 4), back.pixel(4, 4), 40));
}

TEST_F(PhotoStripTest, RedrawingOneCellGivesWhatAFullRebuildGives) {
    CPhotoStrip strip;
    ASSERT_EQ(strip.Rebuild(*rs, QSize(390, 60)), CPhotoStrip::BuildResult::Built);
    RecordsetPtr again = db.OpenQuery(student::SelectClass(QStringLiteral("1")));
    again->Move(1);
    photo::StorePhoto(*again, jpegOf(0xFF0000FF));
    again = db.OpenQuery(student::SelectClass(QStringLiteral("1")));
    ASSERT_EQ(strip.RedrawCell(*again, 1), CPhotoStrip::BuildResult::Built);
    CPhotoStrip full;
    full.Rebuild(*again, QSize(390, 60));
    EXPECT_EQ(strip.bitmap(), full.bitmap());
}

TEST_F(PhotoStripTest, ACellDrawnFromTheJpegInMemoryIsWhatARebuildDraws) {
    // The photo's own JPEG, bytes that do not decode (the cell stays empty), and no
    // photo at all (the placeholder): each cell as a rebuild from the stored records
    // draws it.
    const QByteArray cases[] = {jpegOf(0xFF00FF00), QByteArray("\xFF\xD8\xFF nothing", 12), QByteArray()};
    for (const QByteArray& jpeg : cases) {
        CPhotoStrip strip;
        ASSERT_EQ(strip.Rebuild(*rs, QSize(390, 60)), CPhotoStrip::BuildResult::Built);
        RecordsetPtr again = db.OpenQuery(student::SelectClass(QStringLiteral("1")));
        photo::StorePhoto(*again, jpeg);  // the first record
        ASSERT_TRUE(strip.DrawCellPhoto(0, jpeg));
        CPhotoStrip full;
        again = db.OpenQuery(student::SelectClass(QStringLiteral("1")));
        ASSERT_EQ(full.Rebuild(*again, QSize(390, 60)), CPhotoStrip::BuildResult::Built);
        EXPECT_EQ(strip.bitmap(), full.bitmap()) << jpeg.size();
        EXPECT_FALSE(strip.DrawCellPhoto(3, jpeg));
        EXPECT_FALSE(strip.DrawCellPhoto(-1, jpeg));
        EXPECT_EQ(strip.bitmap(), full.bitmap());
    }
    EXPECT_FALSE(CPhotoStrip().DrawCellPhoto(0, jpegOf(0xFF00FF00)));  // never built

    // The old photo's thumbnail, still on its way from a worker when the new photo is
    // drawn, is not taken.
    CPhotoStrip later;
    std::vector<CPhotoStrip::PendingPhoto> photos;
    ASSERT_EQ(later.LayOut(*rs, QSize(390, 60), &photos), CPhotoStrip::BuildResult::Built);
    ASSERT_FALSE(photos.empty());
    ASSERT_EQ(photos.front().index, 0);
    const int waiting = later.waitingCount();
    ASSERT_TRUE(later.DrawCellPicture(0, CPhotoStrip::DecodeThumbnail(jpegOf(0xFF0000FF), later.cell())));
    EXPECT_EQ(later.waitingCount(), waiting - 1);
    EXPECT_FALSE(
        later.PlaceThumbnail(later.buildNumber(), 0, CPhotoStrip::DecodeThumbnail(photos.front().bytes, later.cell())));
    EXPECT_TRUE(near(later.bitmap().pixel(20, 28), qRgb(0, 0, 255)));
}

// Thumbnails decoded elsewhere and put in place later, in any order, give the strip a
// build that decodes them at once gives; a cell drawn again after a photo keeps the new
// photo when the thumbnail of the old one comes after it, and a later build takes none
// of the earlier build's thumbnails.
TEST_F(PhotoStripTest, ThumbnailsPlacedLaterGiveTheSamePixelsAndOnlyForTheirBuild) {
    station.addStudent(QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("绿"), QStringLiteral("g"),
                       QStringLiteral("已照"), jpegOf(0xFF00FF00));
    rs = db.OpenQuery(student::SelectClass(QStringLiteral("1")));
    CPhotoStrip full;
    ASSERT_EQ(full.Rebuild(*rs, QSize(390, 60)), CPhotoStrip::BuildResult::Built);

    CPhotoStrip later;
    std::vector<CPhotoStrip::PendingPhoto> photos;
    ASSERT_EQ(later.LayOut(*rs, QSize(390, 60), &photos), CPhotoStrip::BuildResult::Built);
    ASSERT_EQ(photos.size(), 3U);  // the red, the undecodable and the green photo
    EXPECT_EQ(later.waitingCount(), 3);
    EXPECT_EQ(qAlpha(later.bitmap().pixel(20, 28)), 0);  // empty until its thumbnail comes
    const int build = later.buildNumber();
    for (auto p = photos.rbegin(); p != photos.rend(); ++p) {
        EXPECT_TRUE(later.PlaceThumbnail(build, p->index, CPhotoStrip::DecodeThumbnail(p->bytes, later.cell())));
    }
    EXPECT_EQ(later.waitingCount(), 0);
    EXPECT_EQ(later.bitmap(), full.bitmap());
    EXPECT_FALSE(later.PlaceThumbnail(build, 0, QImage()));  // placed already

    // A photo is stored in the first record while its old thumbnail is still on its way.
    photos.clear();
    later.LayOut(*rs, QSize(390, 60), &photos);
    RecordsetPtr again = db.OpenQuery(student::SelectClass(QStringLiteral("1")));
    photo::StorePhoto(*again, jpegOf(0xFF0000FF));
    again = db.OpenQuery(student::SelectClass(QStringLiteral("1")));
    ASSERT_EQ(later.RedrawCell(*again, 0), CPhotoStrip::BuildResult::Built);
    EXPECT_EQ(later.waitingCount(), 2);
    const int second = later.buildNumber();
    EXPECT_NE(second, build);
    for (const CPhotoStrip::PendingPhoto& p : photos) {
        EXPECT_EQ(later.PlaceThumbnail(second, p.index, CPhotoStrip::DecodeThumbnail(p.bytes, later.cell())),
                  p.index != 0);
    }
    full.Rebuild(*again, QSize(390, 60));
    EXPECT_EQ(later.bitmap(), full.bitmap());
    EXPECT_TRUE(near(later.bitmap().pixel(20, 28), qRgb(0, 0, 255)));

    // Thumbnails of a build that was replaced are not taken.
    photos.clear();
    later.LayOut(*again, QSize(390, 60), &photos);
    const int third = later.buildNumber();
    later.Rebuild(*again, QSize(390, 60));
    for (const CPhotoStrip::PendingPhoto& p : photos) {
        EXPECT_FALSE(later.PlaceThumbnail(third, p.index, imaging::LoadImageBytes(jpegOf(0xFFFFFF00))));
    }
    EXPECT_EQ(later.bitmap(), full.bitmap());
}

TEST_F(PhotoStripTest, BuildsWithoutAWritableFolderAndKeepsTheStripForAnEmptyClass) {
    // A folder that does not exist: no placeholder to draw, but every photo is shown.
    CPhotoStrip strip(station.file(QStringLiteral("no-such-dir")));
    ASSERT_EQ(strip.Rebuild(*rs, QSize(390, 60)), CPhotoStrip::BuildResult::Built);
    EXPECT_TRUE(near(strip.bitmap().pixel(20, 28), qRgb(255, 0, 0)));
    EXPECT_EQ(qAlpha(strip.bitmap().pixel(49 + 20, 28)), 0);
    RecordsetPtr empty = db.OpenQuery(student::SelectClass(QStringLiteral("none")));
    CPhotoStrip ok;
    ok.Rebuild(*rs, QSize(390, 60));
    const QImage before = ok.bitmap();
    EXPECT_EQ(ok.Rebuild(*empty, QSize(390, 60)), CPhotoStrip::BuildResult::Empty);
    EXPECT_EQ(ok.bitmap(), before);  // an empty class keeps the earlier strip
}

TEST_F(PhotoStripTest, PhotoAreaShowsPhotoPlaceholderOrNothing) {
    const QString back = station.file(QStringLiteral("data/back.bmp"));
    const QImage photo = photoview::RenderRecordPhoto(*rs, 0, QSize(117, 152), 142, 200, back);
    ASSERT_EQ(photo.size(), QSize(117, 152));
    EXPECT_TRUE(near(photo.pixel(58, 76), qRgb(255, 0, 0)));
    EXPECT_EQ(qAlpha(photo.pixel(1, 76)), 0);  // outside the fitted target
    const QImage placeholder = photoview::RenderRecordPhoto(*rs, 1, QSize(117, 152), 142, 200, back);
    EXPECT_EQ(qAlpha(placeholder.pixel(1, 76)), 255);  // stretched over the whole area
    const QImage broken = photoview::RenderRecordPhoto(*rs, 2, QSize(117, 152), 142, 200, back);
    EXPECT_EQ(qAlpha(broken.pixel(58, 76)), 0);
    EXPECT_TRUE(photoview::RenderRecordPhoto(*rs, 3, QSize(117, 152), 142, 200, back).isNull());
    EXPECT_TRUE(photoview::RenderRecordPhoto(*rs, -1, QSize(117, 152), 142, 200, back).isNull());
}

TEST(PhotoPipeline, EncodesThroughTheTemporaryFileAndStores) {
    TempStation station;
    station.addStudent(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("甲"), QStringLiteral("a"));
    QImage canvas = imaging::NewCanvas(296, 414);
    imaging::Clear(canvas, 0xFF808080);
    QByteArray jpeg;
    const QString temp = station.file(QStringLiteral("data/jpg.~tmp"));
    ASSERT_EQ(photo::EncodeThroughFile(canvas, 300, temp, &jpeg), photo::EncodeResult::Ok);
    const QImage back = imaging::LoadImageBytes(jpeg);
    EXPECT_EQ(back.size(), QSize(296, 414));
    EXPECT_EQ(imaging::HorizontalResolution(back), 300);
    EXPECT_EQ(imaging::HorizontalResolution(canvas), imaging::HorizontalResolution(imaging::NewCanvas(1, 1)));

    // Encoded in memory: the same bytes, the canvas's own resolution untouched.
    EXPECT_EQ(photo::EncodePhoto(canvas, 300), jpeg);
    EXPECT_EQ(imaging::HorizontalResolution(canvas), imaging::HorizontalResolution(imaging::NewCanvas(1, 1)));
    EXPECT_TRUE(photo::EncodePhoto(QImage(), 300).isEmpty());

    // When the file cannot be written, the previous photo's file is not taken instead.
    QByteArray second;
    EXPECT_EQ(photo::EncodeThroughFile(QImage(), 300, temp, &second), photo::EncodeResult::CannotOpen);
    EXPECT_TRUE(second.isEmpty());
    EXPECT_EQ(photo::EncodeThroughFile(canvas, 300, station.file(QStringLiteral("gone/jpg.~tmp")), &second),
              photo::EncodeResult::CannotOpen);

    CAdoDatabase db;
    QString error;
    ASSERT_TRUE(db.Open(station.databasePath(), &error));
    RecordsetPtr rs = db.OpenQuery(student::SelectAll());
    photo::StorePhoto(*rs, jpeg);
    RecordsetPtr check = db.OpenQuery(student::SelectAll());
    EXPECT_EQ(check->Fields().Item(student::kPhoto).GetChunk(jpeg.size() + 10), jpeg);
    EXPECT_EQ(check->CollectText(student::kStatusColumn), student::kPhotographed);
}

TEST(PhotoPipeline, StoresIntoTheRecordOfItsIdentityWhateverElseIsShown) {
    TempStation station;
    station.addStudent(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("同名"), QStringLiteral("a"));
    station.addStudent(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("同名"), QStringLiteral("b"));
    station.addStudent(QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("乙"), QStringLiteral("c"),
                       QStringLiteral("未照"), jpegOf(0xFF00FF00));
    CAdoDatabase db;
    QString error;
    ASSERT_TRUE(db.Open(station.databasePath(), &error));
    RecordsetPtr all = db.OpenQuery(student::SelectAll());
    std::vector<qint64> ids;
    for (; !all->IsEOF(); all->MoveNext()) {
        ids.push_back(all->RecordId());
    }
    ASSERT_EQ(ids.size(), 3U);
    // A record set of another class stands open, as the window's would after the class changed.
    RecordsetPtr shown = db.OpenQuery(student::SelectClass(QStringLiteral("2")));

    const QByteArray jpeg = jpegOf(0xFF0000FF);
    ASSERT_EQ(photo::StorePhotoInRecord(db, ids[1], jpeg, shown.get()), photo::StoreResult::Stored);
    RecordsetPtr check = db.OpenQuery(student::SelectAll());
    const QByteArray before[] = {QByteArray(), jpeg, jpegOf(0xFF00FF00)};
    const QString status[] = {QString(), student::kPhotographed, QStringLiteral("未照")};
    for (int k = 0; k < 3; ++k, check->MoveNext()) {
        CField f = check->Fields().Item(student::kPhoto);
        EXPECT_EQ(f.GetChunk(f.ActualSize()), before[k]) << k;
        EXPECT_EQ(check->CollectText(student::kStatusColumn), status[k]) << k;
    }

    // A record deleted since the shutter, or none chosen, takes nothing.
    station.exec(QStringLiteral("DELETE FROM info WHERE 序号 = '1' AND 班级 = '1'"));
    for (const qint64 id : {ids[0], qint64{0}, qint64{-5}, ids[2] + 100}) {
        EXPECT_EQ(photo::StorePhotoInRecord(db, id, jpeg), photo::StoreResult::NoRecord) << id;
    }
    // Also when records read before the deletion still hold the row.
    EXPECT_EQ(photo::StorePhotoInRecord(db, ids[0], jpeg, all.get()), photo::StoreResult::NoRecord);
    EXPECT_EQ(db.OpenQuery(student::SelectAll())->RecordCount(), 2);
    // The database refusing the update leaves the record as it was, in the table and in
    // the records shown.
    station.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON info BEGIN SELECT RAISE(ABORT, 'full'); END"));
    EXPECT_THROW(photo::StorePhotoInRecord(db, ids[2], jpeg, shown.get()), CDbError);
    EXPECT_EQ(shown->CollectText(student::kStatusColumn), QStringLiteral("未照"));
    EXPECT_THROW(photo::StorePhotoInRecord(db, ids[2], jpeg), CDbError);
    RecordsetPtr after = db.OpenQuery(student::SelectClass(QStringLiteral("2")));
    EXPECT_EQ(after->CollectText(student::kStatusColumn), QStringLiteral("未照"));
    EXPECT_EQ(after->Fields().Item(student::kPhoto).GetChunk(1 << 20), jpegOf(0xFF00FF00));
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

TEST(PhotoPipeline, TemporaryFilesOfAnUnlockedProcessAreItsOwn) {
    EXPECT_EQ(photo::TempFileName(QStringLiteral("jpg.~tmp")), QStringLiteral("jpg.~tmp"));
    photo::UsePrivateTempFiles(true);
    const QString pid = QString::number(QCoreApplication::applicationPid());
    EXPECT_EQ(photo::TempFileName(QStringLiteral("jpg.~tmp")), QStringLiteral("jpg-%1.~tmp").arg(pid));
    EXPECT_EQ(photo::TempFileName(QStringLiteral("jpg0.~tmp")), QStringLiteral("jpg0-%1.~tmp").arg(pid));

    // The strip writes no file under either name.
    TempStation station;
    station.addStudent(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("红"), QStringLiteral("r"),
                       QStringLiteral("已照"), jpegOf(0xFFFF0000));
    CAdoDatabase db;
    QString error;
    ASSERT_TRUE(db.Open(station.databasePath(), &error));
    RecordsetPtr rs = db.OpenQuery(student::SelectAll());
    CPhotoStrip strip;
    EXPECT_EQ(strip.Rebuild(*rs, QSize(390, 60)), CPhotoStrip::BuildResult::Built);
    photo::UsePrivateTempFiles(false);
    EXPECT_FALSE(QFile::exists(station.file(QStringLiteral("data/jpg0-%1.~tmp").arg(pid))));
    EXPECT_FALSE(QFile::exists(station.file(QStringLiteral("data/jpg0.~tmp"))));
}
