/*
 * Checks the imaging functions on canvases, files and raw pixel buffers. The first test takes a
 * canvas through colour, resolution and JPEG saving, then compares the report of an outside
 * program with what was asked for; exiftool() fetches that report and field() picks single values
 * out of it. The second draws step by step on one canvas in memory, so its checks depend on the
 * order of the calls. The last covers loading pictures from disk and the results for damaged,
 * missing or unwritable files.
 */
#include <gtest/gtest.h>

#include <QImageReader>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "capture/Imaging.h"
#include "support/TempStation.h"

namespace {

// Reads resolution and size back with an independent reader.
QString exiftool(const QString& path) {
    QString out;
    // The -s option prints tag names instead of descriptions, which is the form field() searches
    // for.
    const int rc = RunProgram(QStringLiteral("exiftool"),
                              {QStringLiteral("-s"), QStringLiteral("-XResolution"), QStringLiteral("-YResolution"),
                               QStringLiteral("-ResolutionUnit"), QStringLiteral("-ImageWidth"),
                               QStringLiteral("-ImageHeight"), QStringLiteral("-FileType"), path},
                              &out);
    EXPECT_EQ(rc, 0) << out.toStdString();
    return out;
}

// Finds the report line that starts with the name and returns the text after its colon. A tag that
// is absent gives an empty string, so the caller's comparison fails. The name goes into the
// pattern unescaped and must hold no regex characters.
QString field(const QString& report, const QString& name) {
    const QRegularExpression re(QStringLiteral("^%1\\s*:\\s*(.*)$").arg(name), QRegularExpression::MultilineOption);
    return re.match(report).captured(1).trimmed();
}

}  // namespace

TEST(Imaging, JpegCarriesTheResolutionAndSizeAskedFor) {
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty());
    // An empty string means success. The second call runs only on failure, to print the message.
    ASSERT_TRUE(imaging::Startup().isEmpty()) << imaging::Startup().toStdString();
    const QByteArray encoder = imaging::FindEncoder(QStringLiteral("image/jpeg"));
    ASSERT_FALSE(encoder.isEmpty());
    QTemporaryDir dir;
    struct Case {
        int width, height, dpi;
    };
    for (const Case c : {Case{296, 414, 300}, Case{114, 156, 72}, Case{473, 650, 150}}) {
        QImage canvas = imaging::NewCanvas(c.width, c.height);
        imaging::Clear(canvas, 0xFF336699);
        imaging::SetResolution(canvas, c.dpi, c.dpi);
        const QString path = dir.filePath(QStringLiteral("photo_%1.jpg").arg(c.dpi));
        ASSERT_TRUE(imaging::SaveImage(canvas, path, encoder));
        const QString report = exiftool(path);
        EXPECT_EQ(field(report, QStringLiteral("FileType")), QStringLiteral("JPEG"));
        EXPECT_EQ(field(report, QStringLiteral("XResolution")), QString::number(c.dpi)) << report.toStdString();
        EXPECT_EQ(field(report, QStringLiteral("YResolution")), QString::number(c.dpi));
        EXPECT_EQ(field(report, QStringLiteral("ResolutionUnit")), QStringLiteral("inches"));
        EXPECT_EQ(field(report, QStringLiteral("ImageWidth")), QString::number(c.width));
        EXPECT_EQ(field(report, QStringLiteral("ImageHeight")), QString::number(c.height));
        // Qt keeps the resolution in dots per metre; read back it must round to the same dpi.
        const QImage back = imaging::LoadImageFile(path);
        // For example, 300 dpi is 11811.02 dots per metre; kept as 11811 it converts back to
        // 299.9994, which truncation would turn into 299.
        EXPECT_EQ(imaging::HorizontalResolution(back), c.dpi);
    }
}

TEST(Imaging, CanvasAndDrawingOperations) {
    QImage canvas = imaging::NewCanvas(20, 10);
    ASSERT_EQ(canvas.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(qAlpha(canvas.pixel(5, 5)), 0);  // transparent until drawn on
    EXPECT_TRUE(imaging::NewCanvas(0, 10).isNull());

    // A frame buffer of 3 x 2 RGB pixels with rows padded to 12 bytes, read in place.
    uchar frame[24] = {};
    frame[0] = 255;               // (0,0) red
    // Row 1 starts at byte 12, pixel 2 lies 6 bytes further and blue is its third byte: index 20.
    frame[12 + 3 * 2 + 2] = 255;  // (2,1) blue
    const QImage wrapped = imaging::WrapFrame(frame, 3, 2, 12);
    // The same address proves that no pixels were copied, so the buffer must outlive the image.
    EXPECT_EQ(wrapped.constBits(), frame);
    EXPECT_EQ(wrapped.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(wrapped.pixel(2, 1), qRgb(0, 0, 255));

    imaging::Clear(canvas, 0xFFFFFFFF);
    imaging::DrawPartial(canvas, QPoint(1, 1), wrapped, QRect(2, 1, 1, 1));
    EXPECT_EQ(canvas.pixel(1, 1), qRgb(0, 0, 255));
    EXPECT_EQ(canvas.pixel(2, 1), qRgb(255, 255, 255));
    // Doubles the 3 x 2 frame to 6 x 4, so its red corner lands on (10,0).
    imaging::DrawStretched(canvas, wrapped, QRect(10, 0, 6, 4));
    EXPECT_EQ(canvas.pixel(10, 0), qRgb(255, 0, 0));
    imaging::DrawOutline(canvas, 0xFF00FF00, QRect(4, 4, 5, 5));
    EXPECT_EQ(canvas.pixel(4, 6), qRgb(0, 255, 0));
    EXPECT_EQ(canvas.pixel(6, 6), qRgb(255, 255, 255));  // only the outline
}

TEST(Imaging, LoadsTheStationPicturesAndRefusesGarbage) {
    TempStation station(false);
    const QImage back = imaging::LoadImageFile(station.file(QStringLiteral("data/back.bmp")));
    const QImage hand = imaging::LoadImageFile(station.file(QStringLiteral("data/shou.gif")));
    EXPECT_FALSE(back.isNull());
    EXPECT_EQ(hand.size(), QSize(14, 14));
    // The bytes begin with a JPEG signature, so recognising the format is not enough to pass.
    EXPECT_TRUE(imaging::LoadImageBytes(QByteArray("\xFF\xD8\xFF\xE0 not really a jpeg")).isNull());
    EXPECT_TRUE(imaging::LoadImageFile(station.file(QStringLiteral("data/missing.jpg"))).isNull());
    // The picture loaded above is valid, so the refusal comes from the folder that does not exist.
    EXPECT_FALSE(imaging::SaveImage(back, station.file(QStringLiteral("no/such/dir/x.jpg")),
                                    imaging::FindEncoder(QStringLiteral("image/jpeg"))));
}
