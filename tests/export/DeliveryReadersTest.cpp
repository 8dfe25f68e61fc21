/*
 * Exports photos and print sheets and checks the results with outside programs, so an error shared
 * by the writing code and Qt's own reader cannot hide. Photos go from the station through
 * ExportBatch to disk and are measured by PIL and exiftool; print sheets go through
 * WritePrintSheets to a PDF that pdftoppm renders, and the rendered page is then measured in
 * pixels and turned back into millimetres. A test that needs exiftool or pdftoppm is skipped where
 * it is not installed.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>

#include "ExportFixture.h"
#include "db/AdoDatabase.h"
#include "export/BatchExport.h"
#include "export/DeliveryProfile.h"
#include "export/PrintSheetJob.h"
#include "vision/MattingComposites.h"

// What delivery files look like to readers of their own: PIL and exiftool for the
// photos, pdftoppm for the print sheets. Apart from the threaded tests, because these
// start processes, which ThreadSanitizer cannot follow once OpenCV's threads run.

using photoexport::DeliveryProfile;
using photoexport::SheetLayout;

namespace {

// QBuffer writes straight into the byte array, so the bytes are complete when save returns,
// without closing the buffer.
QByteArray Jpeg(const QImage& image, int quality = 92) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", quality);
    return bytes;
}

QByteArray StoredPortrait(unsigned seed) {
    composites::CompositeSpec spec;
    spec.width = 520;
    spec.height = 640;
    spec.seed = seed;
    return Jpeg(composites::MakeComposite(spec).photo);
}

// 307 x 378 pixels is 26 x 32 mm at 300 dpi: 26 / 25.4 * 300 = 307.1 and 32 / 25.4 * 300 = 378.0.
// The photo thus has the shape of the print profile used below and needs no real cropping.
QByteArray FlatJpeg(const QColor& colour) {
    QImage image(307, 378, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    return bytes;
}

// What PIL, a reader of its own, sees in each file: size, dpi, bytes, and the mean
// colour of the border strips (top, and the sides above the shoulders).
QJsonArray PilRead(const QStringList& paths) {
    // One process reads all the files. The paths follow the script as arguments, and the answer
    // has one object for each path, in the same order. The border is the top four rows plus four
    // columns at each side, down to two fifths of the height.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral("-c"),
                        QStringLiteral("import sys, os, json\n"
                                       "from PIL import Image\n"
                                       "out = []\n"
                                       "for path in sys.argv[1:]:\n"
                                       "    im = Image.open(path); w, h = im.size; px = im.convert('RGB').load()\n"
                                       "    pts = [(x, y) for y in range(4) for x in range(w)]\n"
                                       "    pts += [(x, y) for y in range(h * 2 // 5) for x in list(range(4)) + "
                                       "list(range(w - 4, w))]\n"
                                       "    mean = [sum(px[x, y][c] for x, y in pts) / len(pts) for c in range(3)]\n"
                                       "    out.append({'w': w, 'h': h, 'dpi': list(im.info.get('dpi', (0, 0))),\n"
                                       "                'bytes': os.path.getsize(path), 'format': im.format, "
                                       "'border': mean})\n"
                                       "print(json.dumps(out))\n")} +
                paths);
    // If Python or PIL is missing there is no JSON on the output, and the array comes back empty.
    // The caller therefore checks the number of entries before it reads any.
    p.waitForFinished(60000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

class DeliveryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(outside.isValid());
        ASSERT_TRUE(db.Connect());
    }
    // The target folder is made first because each profile exports into one of its own. Template
    // and output settings both come from the profile, so what is tested is the profile as a whole.
    photoexport::BatchResult Export(const DeliveryProfile& profile, const QString& folder) {
        QDir().mkpath(folder);
        photoexport::ExportOptions options;
        options.nameTemplate = profile.NameTemplate();
        options.output = profile.Output();
        return photoexport::ExportBatch(db, {QStringLiteral("高一1班")}, folder, options);
    }

    TempStation station;
    CAdoDatabase db;
    QTemporaryDir outside;
};

}  // namespace

TEST_F(DeliveryTest, EveryBuiltInProfileMakesFilesThatMeetItsRule) {
    if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty()) {
        GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed";
    }
    for (int i = 0; i < 3; ++i) {
        station.addStudent(QStringLiteral("高一1班"), QString::number(i + 1), QStringLiteral("学生%1").arg(i),
                           QStringLiteral("4401%1").arg(i), {}, StoredPortrait(static_cast<unsigned>(i + 1)));
    }
    // The backdrop of the generated portraits, expected in the output when a profile does not
    // replace it.
    const QColor original(100, 197, 255);
    for (const DeliveryProfile& profile : photoexport::BuiltInProfiles()) {
        SCOPED_TRACE(profile.name.toStdString());
        // A folder for each profile keeps the count of three files below true for that profile
        // alone.
        const QString folder = outside.filePath(profile.name);
        const photoexport::BatchResult r = Export(profile, folder);
        ASSERT_EQ(r.status, photoexport::BatchResult::Status::Done);
        QStringList paths;
        for (const QString& f : FilesUnder(folder)) {
            // FilesUnder gives paths relative to the folder, and the outside readers need full
            // ones.
            paths.append(QDir(folder).filePath(f));
        }
        ASSERT_EQ(paths.size(), 3);
        // 学籍照 goes into grade and class folders, named by the picture name (the ID number).
        if (profile.name == QStringLiteral("学籍照")) {
            // The grade folder 高一 is taken from the class name 高一1班, and the first student's
            // picture name is 4401 followed by 0.
            EXPECT_EQ(FilesUnder(folder)[0], QStringLiteral("高一/高一1班/44010.jpg"));
        }
        const QJsonArray read = PilRead(paths);
        ASSERT_EQ(read.size(), 3);
        for (qsizetype i = 0; i < read.size(); ++i) {
            const QJsonObject o = read[i].toObject();
            EXPECT_EQ(o[QStringLiteral("format")].toString(), QStringLiteral("JPEG"));
            EXPECT_EQ(QSize(o[QStringLiteral("w")].toInt(), o[QStringLiteral("h")].toInt()), profile.PixelSize());
            EXPECT_EQ(qRound(o[QStringLiteral("dpi")].toArray()[0].toDouble()), profile.dpi);
            const double kb = o[QStringLiteral("bytes")].toDouble() / 1024;
            // A maxKb of 0 means no upper limit and has to be left out of the check. minKb needs
            // no such guard, since any file size passes a lower limit of 0.
            if (profile.maxKb > 0) {
                EXPECT_LE(kb, profile.maxKb);
            }
            EXPECT_GE(kb, profile.minKb);
            const QJsonArray border = o[QStringLiteral("border")].toArray();
            // An invalid background colour means that the photo keeps its own backdrop.
            const QColor want = profile.background.isValid() ? profile.background : original;
            // The chosen colour exactly, less JPEG's rounding; the kept backdrop within its shading.
            const double tolerance = profile.background.isValid() ? 3 : 25;
            EXPECT_NEAR(border[0].toDouble(), want.red(), tolerance);
            EXPECT_NEAR(border[1].toDouble(), want.green(), tolerance);
            EXPECT_NEAR(border[2].toDouble(), want.blue(), tolerance);
        }
        // exiftool reads the same resolution from the JFIF header.
        QProcess exif;
        // With -n exiftool prints raw values, so the unit comes as the number 1 and not as a word.
        exif.start(QStringLiteral("exiftool"),
                   {QStringLiteral("-j"), QStringLiteral("-n"), QStringLiteral("-XResolution"),
                    QStringLiteral("-ResolutionUnit"), paths[0]});
        ASSERT_TRUE(exif.waitForFinished(30000));
        const QJsonObject e = QJsonDocument::fromJson(exif.readAllStandardOutput()).array().at(0).toObject();
        EXPECT_EQ(e[QStringLiteral("XResolution")].toInt(), profile.dpi);
        EXPECT_EQ(e[QStringLiteral("ResolutionUnit")].toInt(), 1);  // inches
    }
}

TEST(PrintSheet, TheRenderedPdfHasThePhotosAtTheirSizeWithGapsAndCutMarks) {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()) {
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    }
    TempStation station;
    CAdoDatabase db;
    ASSERT_TRUE(db.Connect());
    // Fourteen photos of distinct colours: two pages of 5 x 2 (the paper turned) with names.
    for (int i = 0; i < 14; ++i) {
        // Hues run from 0 to 13 * 25 = 325, short of the full circle of 360, so no two photos
        // share a colour. With a brightness of 200 no channel goes above about 200, well under the
        // 235 that counts as paper below.
        station.addStudent(QStringLiteral("一班"), QString::number(i + 1), QStringLiteral("学生%1").arg(i + 1),
                           QStringLiteral("p%1").arg(i), {}, FlatJpeg(QColor::fromHsv(i * 25, 255, 200)));
    }
    // This student has no photo: reported in withoutPhoto, but given no place on a sheet, so the
    // photos stay at 14.
    station.addStudent(QStringLiteral("一班"), QStringLiteral("99"), QStringLiteral("没照"), QStringLiteral("x"));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("sheet.pdf"));
    photoexport::PrintOptions options;
    options.profile = photoexport::BuiltInProfiles()[0];  // 26 x 32 mm
    // Without a background colour the flat photos keep their own colours.
    options.profile.background = QColor();
    options.paper = *photoexport::FindPaper(QStringLiteral("6inch"));
    options.names = true;
    const photoexport::PrintResult r = photoexport::WritePrintSheets(db, {QStringLiteral("一班")}, pdf, options);
    ASSERT_EQ(r.status, photoexport::PrintResult::Status::Done) << r.error.toStdString();
    EXPECT_EQ(r.photos, 14);
    EXPECT_EQ(r.withoutPhoto.size(), 1);
    const SheetLayout& l = r.layout;
    ASSERT_EQ(l.perPage(), 10);
    EXPECT_TRUE(l.landscape);
    // Ten places on a page and 14 photos make two pages, the second with four.
    EXPECT_EQ(r.pages, 2);

    QProcess render;
    // pdftoppm adds the page number to the prefix, which gives page-1.png and page-2.png. The
    // number has one digit only while there are fewer than ten pages.
    render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"), pdf,
                                              dir.filePath(QStringLiteral("page"))});
    ASSERT_TRUE(render.waitForFinished(60000));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    const QImage page(dir.filePath(QStringLiteral("page-1.png")));
    ASSERT_FALSE(page.isNull());
    EXPECT_FALSE(QImage(dir.filePath(QStringLiteral("page-2.png"))).isNull());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("page-3.png"))));
    // About 11.8 pixels to the millimetre, so the tolerance of 0.2 mm used below is a little over
    // two pixels.
    const double pxPerMm = 300 / 25.4;
    EXPECT_NEAR(page.width() / pxPerMm, l.paperMm.width(), 0.2);
    EXPECT_NEAR(page.height() / pxPerMm, l.paperMm.height(), 0.2);

    // The scans below look one pixel past their position, so coordinates are clamped to the page.
    // The threshold of 235 lets slightly grey pixels pass as paper.
    const auto isPaper = [&](int x, int y) {
        const QRgb c = page.pixel(std::clamp(x, 0, page.width() - 1), std::clamp(y, 0, page.height() - 1));
        return qRed(c) > 235 && qGreen(c) > 235 && qBlue(c) > 235;
    };
    // Unlike isPaper this does not clamp, so it may be asked only about points on the page.
    const auto isInk = [&](int x, int y) { return qGray(page.pixel(x, y)) < 100; };
    // Each photo's extent along the lines through its centre, where the paper begins.
    QList<QRectF> found;
    for (const QRectF& expected : l.photos) {
        const int cx = static_cast<int>(expected.center().x() * pxPerMm);
        const int cy = static_cast<int>(expected.center().y() * pxPerMm);
        // The scans walk outwards from the centre until they meet paper, so the centre itself has
        // to lie on a photo.
        ASSERT_FALSE(isPaper(cx, cy));
        int left = cx;
        int right = cx;
        int top = cy;
        int bottom = cy;
        while (!isPaper(left - 1, cy))
            --left;
        while (!isPaper(right + 1, cy))
            ++right;
        while (!isPaper(cx, top - 1))
            --top;
        while (!isPaper(cx, bottom + 1))
            ++bottom;
        // Both end pixels belong to the photo, hence the + 1. From 100 to 406 is 307 pixels, which
        // is 307 / 11.81 = 26.0 mm.
        const QRectF mm(left / pxPerMm, top / pxPerMm, (right - left + 1) / pxPerMm, (bottom - top + 1) / pxPerMm);
        EXPECT_NEAR(mm.width(), 26.0, 0.2);
        EXPECT_NEAR(mm.height(), 32.0, 0.2);
        EXPECT_NEAR(mm.left(), expected.left(), 0.2);
        EXPECT_NEAR(mm.top(), expected.top(), 0.2);
        found.append(mm);
        // The name under the photo.
        const QRect caption(static_cast<int>(l.captions[found.size() - 1].left() * pxPerMm),
                            static_cast<int>(l.captions[found.size() - 1].top() * pxPerMm),
                            static_cast<int>(l.captions[0].width() * pxPerMm),
                            static_cast<int>(l.captions[0].height() * pxPerMm));
        int ink = 0;
        for (int y = caption.top(); y <= caption.bottom(); ++y) {
            for (int x = caption.left(); x <= caption.right(); ++x) {
                ink += isInk(x, y) ? 1 : 0;
            }
        }
        // Enough dark pixels show that text was drawn there; what it says is not checked.
        EXPECT_GT(ink, 20);
    }
    for (qsizetype i = 0; i + 1 < found.size(); ++i) {
        // The last photo of a row has no neighbour to its right. With five columns, i = 4 gives 5
        // % 5 = 0 and is left out, since photo 5 starts the next row.
        if ((i + 1) % l.columns != 0) {
            EXPECT_GE(found[i + 1].left() - found[i].right(), 2.0);
        }
    }
    // Cut marks above the top row and left of the first column, on the photos' edges.
    const double markY = (found[0].top() - 2.5) * pxPerMm;
    for (int c = 0; c < l.columns; ++c) {
        for (const double edge : {found[c].left(), found[c].right()}) {
            const int x = static_cast<int>(std::lround(edge * pxPerMm));
            bool inked = false;
            // A mark may land a pixel or two off after rounding, so two pixels on either side are
            // tried as well.
            for (int dx = -2; dx <= 2; ++dx) {
                inked = inked || isInk(x + dx, static_cast<int>(markY));
            }
            EXPECT_TRUE(inked) << "column " << c << " edge " << edge;
            // Twelve pixels, about 1 mm, to the right the paper has to be clear. This tells a thin
            // mark from a dark band along the whole row.
            EXPECT_FALSE(isInk(x + 12, static_cast<int>(markY)));
        }
    }
    // The same for the marks at the left, here for the top and bottom edges of the first photo
    // only.
    const double markX = (found[0].left() - 2.5) * pxPerMm;
    for (const double edge : {found[0].top(), found[0].bottom()}) {
        const int y = static_cast<int>(std::lround(edge * pxPerMm));
        bool inked = false;
        for (int dy = -2; dy <= 2; ++dy) {
            inked = inked || isInk(static_cast<int>(markX), y + dy);
        }
        EXPECT_TRUE(inked) << "row edge " << edge;
    }
}

// With QUORVEL_SCREENSHOT_DIR set: a 6 inch sheet of 学籍照 portraits with names, as
// pdftoppm renders it.
TEST(PrintSheet, Screenshot) {
    if (!qEnvironmentVariableIsSet("QUORVEL_SCREENSHOT_DIR") ||
        QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()) {
        GTEST_SKIP() << "QUORVEL_SCREENSHOT_DIR not set, or no pdftoppm";
    }
    TempStation station;
    CAdoDatabase db;
    ASSERT_TRUE(db.Connect());
    const QStringList names{QStringLiteral("张三"), QStringLiteral("李四"), QStringLiteral("王五"),
                            QStringLiteral("赵六"), QStringLiteral("钱七"), QStringLiteral("孙八"),
                            QStringLiteral("周九"), QStringLiteral("吴十"), QStringLiteral("郑一"),
                            QStringLiteral("冯二")};
    for (int i = 0; i < names.size(); ++i) {
        composites::CompositeSpec spec;
        spec.width = 420;
        spec.height = 520;
        spec.seed = static_cast<unsigned>(i + 1);
        // A light grey backdrop in place of the usual one. The profile's background is left as it
        // is here, unlike in the test above.
        spec.backdrop = QColor(235, 235, 235);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        composites::MakeComposite(spec).photo.save(&buffer, "JPG", 92);
        station.addStudent(QStringLiteral("一班"), QString::number(i + 1), names[i], QStringLiteral("p%1").arg(i), {},
                           bytes);
    }
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("sheet.pdf"));
    photoexport::PrintOptions options;
    options.profile = photoexport::BuiltInProfiles()[0];
    options.paper = *photoexport::FindPaper(QStringLiteral("6inch"));
    options.names = true;
    ASSERT_EQ(photoexport::WritePrintSheets(db, {QStringLiteral("一班")}, pdf, options).status,
              photoexport::PrintResult::Status::Done);
    QProcess render;
    // With -singlefile the page number is left out of the name, so the picture is page.png.
    render.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                  pdf, dir.filePath(QStringLiteral("page"))});
    ASSERT_TRUE(render.waitForFinished(60000));
    const QString out = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
    QDir().mkpath(out);
    // QFile::copy does not overwrite and returns false if the target exists, so the picture of an
    // earlier run has to go first.
    QFile::remove(out + QStringLiteral("/print-sheet-6inch.png"));
    EXPECT_TRUE(QFile::copy(dir.filePath(QStringLiteral("page.png")), out + QStringLiteral("/print-sheet-6inch.png")));
}
