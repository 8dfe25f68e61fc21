/*
 * Checks how stored JPEGs are turned into export JPEGs of a wanted pixel size, density and byte
 * limit. The single steps come first: reading a size from text, searching for a quality, writing
 * the density into the header. PreparePhoto then runs as a whole on generated pictures, and its
 * output is decoded again, so size, density and proportions are judged from the bytes themselves.
 * In a spec, an empty size or a zero density keeps the stored one, and a zero limit means no
 * limit.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QMap>

#include "ExportFixture.h"
#include "export/PhotoOutput.h"

using photoexport::OutputSpec;
using photoexport::PreparedPhoto;

namespace {

int DpiOf(const QImage& image) {
    // QImage holds whole dots per metre, so the way back needs rounding: 350 dpi becomes 13780 per
    // metre, which gives 350.012 and rounds to 350.
    return qRound(image.dotsPerMeterX() * 0.0254);
}

QByteArray JpegAtDpi(const QByteArray& jpeg, int dpi) {
    QImage image = QImage::fromData(jpeg);
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

}  // namespace

TEST(PhotoOutput, SizesAreReadAsWidthByHeight) {
    const struct {
        const char* text;
        int w, h;  // 0: refused
    } cases[] = {
        {"358x441", 358, 441},
        {"358X441", 358, 441},
        {"358×441", 358, 441},
        {" 1x1 ", 1, 1},
        {"10000x10000", 10000, 10000},
        {"0x441", 0, 0},
        {"358x", 0, 0},
        {"x441", 0, 0},
        {"358", 0, 0},
        {"-358x441", 0, 0},
        {"+358x441", 0, 0},
        {"358x441x2", 0, 0},
        {"10001x10", 0, 0},
        {"3.5x4", 0, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        const auto size = photoexport::ParseSize(QString::fromUtf8(c.text));
        // Zero can mark a refusal because a width of zero is itself refused, as 0x441 shows. 10000
        // is accepted and 10001 is not, so the upper bound is inclusive.
        if (c.w == 0) {
            EXPECT_FALSE(size.has_value()) << c.text;
        } else {
            ASSERT_TRUE(size.has_value()) << c.text;
            EXPECT_EQ(*size, QSize(c.w, c.h)) << c.text;
        }
    }
}

TEST(PhotoOutput, TheSearchFindsTheHighestQualityWithinTheLimitInFewSteps) {
    // size(q) = 1000 * q: the answer is limit / 1000 when it lies in the range.
    const struct {
        qint64 limit;
        int expected;  // -1: none fits
    } cases[] = {
        {89000, 89}, {89999, 89}, {40000, 40}, {39999, -1}, {65500, 65}, {1000000, 89}, {0, -1},
    };
    for (const auto& c : cases) {
        int calls = 0;
        // Both ends of the range can be the answer. A limit of 65500 gives 65, as 65000 fits and
        // 66000 does not; 39999 gives none, as quality 40 already needs 40000. "None" is the 51st
        // possible outcome, and five yes-or-no probes tell only 32 apart, hence six.
        const auto q = photoexport::HighestQualityWithin(
            [&](int quality) {
                ++calls;
                return qint64(1000) * quality;
            },
            40, 89, c.limit);
        EXPECT_EQ(q.value_or(-1), c.expected) << c.limit;
        EXPECT_LE(calls, 6) << c.limit;  // 50 qualities: ceil(log2(51))
    }
}

TEST(PhotoOutput, TheDensityIsWrittenIntoTheJfifHeaderAndNothingElseChanges) {
    const QByteArray jpeg = MakeJpeg(1);
    const QByteArray at350 = photoexport::WithJfifDensity(jpeg, 350);
    ASSERT_EQ(at350.size(), jpeg.size());
    EXPECT_EQ(DpiOf(QImage::fromData(at350)), 350);
    // The JFIF density fields end at byte 17, so everything from byte 18 on must be identical.
    EXPECT_EQ(at350.mid(18), jpeg.mid(18));
    EXPECT_EQ(QImage::fromData(at350).convertToFormat(QImage::Format_RGB32),
              QImage::fromData(jpeg).convertToFormat(QImage::Format_RGB32));
    // At 29 bytes the text is longer than the header fields, so it is refused for its content, not
    // its length.
    EXPECT_TRUE(photoexport::WithJfifDensity(QByteArray("not a jpeg at all, not at all"), 350).isEmpty());
    EXPECT_TRUE(photoexport::WithJfifDensity(jpeg, 0).isEmpty());
    QByteArray shortSegment = jpeg;
    // Byte 5 is the low half of the segment length, which counts from its own first byte at offset
    // 4. A length of 8 ends at offset 11, before the density at 14.
    shortSegment[5] = 8;  // APP0 of 8 bytes: no room for the density
    EXPECT_TRUE(photoexport::WithJfifDensity(shortSegment, 350).isEmpty());
}

TEST(PhotoOutput, APhotoIsResampledStampedAndKeptUnderTheLimit) {
    const QByteArray stored = JpegAtDpi(MakeNoisyJpeg(7, 300, 420), 300);
    struct Case {
        OutputSpec spec;
        QSize size;  // expected
        int dpi;
        bool storedBytes;  // the stored encoding is kept
    };
    const Case cases[] = {
        {{}, {300, 420}, 300, true},
        {{{}, 350, 0}, {300, 420}, 350, true},
        {{{358, 441}, 350, 0}, {358, 441}, 350, false},
        {{{358, 441}, 0, 0}, {358, 441}, 300, false},
        {{{358, 441}, 350, 60 * 1024}, {358, 441}, 350, false},
        {{{}, 0, 60 * 1024}, {300, 420}, 300, false},
        {{{}, 0, stored.size()}, {300, 420}, 300, true},
        {{{100, 100}, 72, 0}, {100, 100}, 72, false},
    };
    for (const Case& c : cases) {
        const PreparedPhoto p = photoexport::PreparePhoto(stored, c.spec);
        const QString what = QStringLiteral("%1x%2 %3 dpi %4 bytes")
                                 .arg(c.spec.size.width())
                                 .arg(c.spec.size.height())
                                 .arg(c.spec.dpi)
                                 .arg(c.spec.maxBytes);
        ASSERT_EQ(p.status, PreparedPhoto::Status::Ready) << what.toStdString();
        const QImage out = QImage::fromData(p.bytes);
        EXPECT_EQ(out.size(), c.size) << what.toStdString();
        EXPECT_EQ(DpiOf(out), c.dpi) << what.toStdString();
        // Quality 0 stands for the stored encoding. It survives a new density and a limit equal to
        // its own size, but not a resize or a smaller limit.
        EXPECT_EQ(p.quality == 0, c.storedBytes) << what.toStdString();
        if (c.spec.maxBytes > 0) {
            EXPECT_LE(p.bytes.size(), c.spec.maxBytes) << what.toStdString();
            EXPECT_GE(p.quality == 0 ? 100 : p.quality, photoexport::kLowestQuality);
        }
    }
}

TEST(PhotoOutput, TheQualityFoundIsTheHighestThatFits) {
    // Same pixels, so the encodings the search compares are of the stored picture itself.
    const QByteArray stored = MakeNoisyJpeg(3, 358, 441);
    const PreparedPhoto p = photoexport::PreparePhoto(stored, {{}, 350, 60 * 1024});
    ASSERT_EQ(p.status, PreparedPhoto::Status::Ready);
    // Strictly between the bounds, the limit really decided the result, and the quality one step
    // up, tried below, is still one the search could have chosen.
    ASSERT_GT(p.quality, photoexport::kLowestQuality);
    ASSERT_LT(p.quality, photoexport::kOutputQuality);
    EXPECT_LE(p.bytes.size(), 60 * 1024);
    const QImage image = QImage::fromData(stored);
    EXPECT_EQ(QImage::fromData(p.bytes).size(), image.size());
    // One step up is over the limit.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImage stamped = image;
    stamped.setDotsPerMeterX(qRound(350 / 0.0254));
    stamped.setDotsPerMeterY(qRound(350 / 0.0254));
    stamped.save(&buffer, "JPG", p.quality + 1);
    EXPECT_GT(bytes.size(), 60 * 1024);
}

TEST(PhotoOutput, AFaceKeepsItsProportionsWhenTheAspectChanges) {
    // A black disc on white: after resampling to another aspect it stays round.
    QImage image(300, 420, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is encoded.
        QPainter painter(&image);
        painter.setBrush(Qt::black);
        painter.drawEllipse(QPoint(150, 210), 100, 100);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    // A plain stretch would scale by 358/300 across and 441/420 down, making the 200-pixel disc
    // about 239 by 210, far outside the tolerance of 3.
    const QImage out = QImage::fromData(photoexport::PreparePhoto(bytes, {{358, 441}, 0, 0}).bytes);
    ASSERT_EQ(out.size(), QSize(358, 441));
    const auto extent = [&](bool horizontal) {
        int n = 0;
        for (int i = 0; i < (horizontal ? out.width() : out.height()); ++i) {
            const QRgb px = horizontal ? out.pixel(i, out.height() / 2) : out.pixel(out.width() / 2, i);
            n += qGray(px) < 128 ? 1 : 0;
        }
        return n;
    };
    EXPECT_NEAR(extent(true), extent(false), 3);
}

TEST(PhotoOutput, PhotosThatCannotBeWrittenAsAskedAreReportedNotWritten) {
    const QByteArray noisy = MakeNoisyJpeg(9, 600, 800);
    const PreparedPhoto over = photoexport::PreparePhoto(noisy, {{}, 0, 20 * 1024});
    EXPECT_EQ(over.status, PreparedPhoto::Status::OverLimit);
    EXPECT_TRUE(over.bytes.isEmpty());
    EXPECT_GT(over.smallest, 20 * 1024);
    for (const OutputSpec& spec : {OutputSpec{{358, 441}, 0, 0}, OutputSpec{{}, 350, 0}, OutputSpec{{}, 0, 1024}}) {
        // The data opens with JPEG markers, so a look at the first bytes is not enough to refuse
        // it. Each spec asks for one change alone: size, density or limit.
        EXPECT_EQ(photoexport::PreparePhoto(QByteArray("\xFF\xD8\xFF\xE0 not really", 16), spec).status,
                  PreparedPhoto::Status::Undecodable);
        EXPECT_EQ(photoexport::PreparePhoto(QByteArray(), spec).status, PreparedPhoto::Status::Undecodable);
    }
}
