/*
 * Checks vision::ReplaceBackground against composites whose alpha and colours are known. Most
 * quality tests build a composite, replace its backdrop and hold the figures from
 * composites::Measure to limits, while the refusal tests check the reported outcome and that the
 * photo comes back unchanged. TruthEstimator passes the true or a deliberately spoilt alpha
 * through the estimator hook, which shows that the limits really tell a good matte from a poor
 * one. The last test writes a picture sheet for viewing and runs only on request.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "MattingComposites.h"
#include "vision/BackgroundMatting.h"

using composites::CompositeSpec;
using composites::MatteErrors;
using vision::BackgroundReport;

namespace composites {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to live in the namespace of
// MatteErrors. It gives the limit checks below readable figures in place of raw bytes.
void PrintTo(const MatteErrors& e, std::ostream* os);
void PrintTo(const MatteErrors& e, std::ostream* os) {
    *os << "alpha " << e.alphaMean << " band " << e.alphaBand << " strands " << e.strandCoverage << " show "
        << e.showThrough << " spill " << e.spillLeft << " bg " << e.backgroundMax << " subject " << e.subjectMax
        << " colour " << e.colourBand;
}
}  // namespace composites

namespace {

// Runs the replacement without a face or an estimator and returns its figures. It uses EXPECT
// because GoogleTest's ASSERT macros work only in functions returning void. The size check matters
// because Measure indexes the result by the composite's own size.
MatteErrors Replaced(const composites::Composite& c, const QColor& colour, BackgroundReport* report = nullptr) {
    const vision::BackgroundResult r = vision::ReplaceBackground(c.photo, colour);
    if (report != nullptr) {
        *report = r.report;
    }
    EXPECT_TRUE(r.report.replaced()) << r.report.reason.toStdString();
    EXPECT_EQ(r.photo.size(), c.photo.size());
    return composites::Measure(c, r.photo, r.alpha, colour);
}

// The limits every replacement must keep. A halo (old colour round the head), a hard
// cut (partial pixels made 0 or 1) and colour spill each break one; the band's limits
// are tighter than the benchmark's targets (0.03 over the photo, 0.10 in the band),
// since a hard cut of these strands stays just under 0.10.
void ExpectClean(const MatteErrors& e) {
    EXPECT_LE(e.alphaMean, 0.03) << testing::PrintToString(e);
    EXPECT_LE(e.alphaBand, 0.05) << testing::PrintToString(e);
    EXPECT_LE(e.colourBand, 6.0) << testing::PrintToString(e);
    // Bounded on both sides: a low ratio means strands were cut away, a high one that backdrop
    // round them was taken for hair.
    EXPECT_GE(e.strandCoverage, 0.75) << testing::PrintToString(e);
    EXPECT_LE(e.strandCoverage, 1.25) << testing::PrintToString(e);
    EXPECT_LE(e.showThrough, 0.06) << testing::PrintToString(e);
    EXPECT_LE(std::abs(e.spillLeft), 5.0) << testing::PrintToString(e);
    // One level of difference leaves room for rounding in the flat new backdrop.
    EXPECT_LE(e.backgroundMax, 1.0) << testing::PrintToString(e);
    // Exactly zero: more than 4 pixels inside the subject, the photo must come back byte for byte,
    // noise included.
    EXPECT_EQ(e.subjectMax, 0.0) << testing::PrintToString(e);
}

}  // namespace

TEST(BackgroundMatting, EveryColourOnEveryBackdropMeetsTheTruth) {
    struct Case {
        QColor backdrop;
        QColor colour;
        double noise;
        double shading;
    };
    // The grey and near-white backdrops have equal channels and so no hue, which makes spillLeft 0
    // for them. In those two cases the other limits do the work.
    const Case cases[] = {
        {QColor(100, 197, 255), QColor(255, 255, 255), 3, 0.10},  // light blue to white
        {QColor(100, 197, 255), QColor(255, 0, 0), 3, 0.10},      // light blue to red
        {QColor(240, 240, 240), QColor(67, 142, 219), 2, 0.15},   // light grey to blue
        {QColor(250, 250, 250), QColor(100, 197, 255), 4, 0.08},  // white to light blue
        {QColor(67, 142, 219), QColor(240, 240, 240), 3, 0.20},   // blue, strongly shaded, to grey
    };
    unsigned seed = 1;
    for (const Case& k : cases) {
        CompositeSpec spec;
        spec.backdrop = k.backdrop;
        spec.noise = k.noise;
        spec.shading = k.shading;
        // A new seed per case gives each its own strands and noise.
        spec.seed = seed++;
        const composites::Composite c = composites::MakeComposite(spec);
        SCOPED_TRACE(k.backdrop.name().toStdString() + " to " + k.colour.name().toStdString());
        BackgroundReport report;
        ExpectClean(Replaced(c, k.colour, &report));
        // The noise the replacement reports may exceed the real deviation by half at most, such as
        // 4.5 for a true 3.
        EXPECT_LE(report.noise, k.noise * 1.5);
    }
}

TEST(BackgroundMatting, TheBackdropsHueCastOnTheRimIsTakenOut) {
    CompositeSpec spec;
    // The default backdrop's hue has a length of about 111, so before shading an untreated rim
    // would measure about 20 at distance 1 and 10 at distance 2. Both are well above the limit of
    // 4.
    spec.spill = 0.35;
    spec.seed = 11;
    const composites::Composite c = composites::MakeComposite(spec);
    const MatteErrors e = Replaced(c, QColor(255, 0, 0));
    EXPECT_LE(std::abs(e.spillLeft), 4.0) << testing::PrintToString(e);
    EXPECT_LE(e.showThrough, 0.06) << testing::PrintToString(e);
}

namespace {

// Estimators that stand in for a learned model: the truth itself, or the truth spoilt the
// way a poor cut-out spoils it.
class TruthEstimator final : public vision::CAlphaEstimator {
  public:
    enum class Spoil { None, HardCut, Halo, Nothing };
    // Keeps a reference, so the composite must outlive the estimator.
    TruthEstimator(const composites::Composite& c, Spoil spoil) : c_(c), spoil_(spoil) {}
    QImage EstimateAlpha(const vision::MatteInput& input) const override {
        if (spoil_ == Spoil::Nothing) {
            // A null image is how this estimator says that it found no subject.
            return {};
        }
        EXPECT_EQ(input.photo.size(), c_.photo.size());
        EXPECT_EQ(input.backdrop.size(), c_.photo.size());
        const int w = c_.spec.width;
        QImage out(w, c_.spec.height, QImage::Format_Grayscale8);
        for (int y = 0; y < out.height(); ++y) {
            uchar* line = out.scanLine(y);
            for (int x = 0; x < w; ++x) {
                float a = c_.alpha[static_cast<size_t>(y) * w + x];
                if (spoil_ == Spoil::HardCut) {
                    // Every partial pixel becomes 0 or 1, which loses the soft edge and the thin
                    // strands.
                    a = a >= 0.5f ? 1.0f : 0.0f;
                } else if (spoil_ == Spoil::Halo) {
                    // Two pixels of old backdrop kept round the subject.
                    for (int dy = -2; dy <= 2; ++dy) {
                        for (int dx = -2; dx <= 2; ++dx) {
                            // Clamping repeats the border pixels, so the search never reads
                            // outside the alpha plane. Taking the largest alpha in a 5 x 5 window
                            // widens the subject by two pixels each way.
                            const int xx = std::clamp(x + dx, 0, w - 1);
                            const int yy = std::clamp(y + dy, 0, out.height() - 1);
                            a = std::max(a, c_.alpha[static_cast<size_t>(yy) * w + xx]);
                        }
                    }
                }
                line[x] = static_cast<uchar>(std::lround(a * 255));
            }
        }
        return out;
    }

  private:
    const composites::Composite& c_;
    Spoil spoil_;
};

}  // namespace

TEST(BackgroundMatting, AnEstimatorCanTakeTheKnownBackdropsPlaceAndTheLimitsCatchAPoorOne) {
    CompositeSpec spec;
    spec.seed = 21;
    const composites::Composite c = composites::MakeComposite(spec);
    const QColor white(255, 255, 255);
    // Builds the estimator for one call only; the empty third argument means no face is given.
    const auto with = [&](TruthEstimator::Spoil spoil) {
        const TruthEstimator estimator(c, spoil);
        return vision::ReplaceBackground(c.photo, white, {}, &estimator);
    };
    // The true alpha composites within the noise of the truth.
    vision::BackgroundResult r = with(TruthEstimator::Spoil::None);
    ASSERT_TRUE(r.report.replaced());
    MatteErrors e = composites::Measure(c, r.photo, r.alpha, white);
    // Rounding alpha to 8 bits can already be off by 0.5 / 255 = 0.00196, so the limit allows for
    // little more than that.
    EXPECT_LE(e.alphaBand, 0.002);
    // Noise of deviation 3 has a mean absolute value of about 2.4, which fits under 4.
    EXPECT_LE(e.colourBand, 4.0);

    r = with(TruthEstimator::Spoil::HardCut);
    e = composites::Measure(c, r.photo, r.alpha, white);
    // The thresholds here and for the halo are those of ExpectClean, turned round: each spoilt
    // matte must break them. If a limit changes there, change it here too, or this test no longer
    // proves that the limit catches anything.
    EXPECT_GT(e.alphaBand, 0.05) << testing::PrintToString(e);
    EXPECT_GT(e.colourBand, 6.0) << testing::PrintToString(e);

    r = with(TruthEstimator::Spoil::Halo);
    e = composites::Measure(c, r.photo, r.alpha, white);
    EXPECT_GT(e.showThrough, 0.06) << testing::PrintToString(e);

    // An estimator that cannot separate leaves the photo as it was.
    r = with(TruthEstimator::Spoil::Nothing);
    // The caller gets its own photo back and a null alpha, so a refusal can be told from a result
    // by the outcome as well as by the alpha.
    EXPECT_EQ(r.report.outcome, BackgroundReport::Outcome::NoSubject);
    EXPECT_EQ(r.photo, c.photo);
    EXPECT_TRUE(r.alpha.isNull());
}

TEST(BackgroundMatting, ABackdropThatIsNotPlainLeavesThePhotoUnchangedAndSaysWhy) {
    struct Case {
        const char* what;
        composites::Backdrop kind;
        double headScale;
        BackgroundReport::Outcome outcome;
    };
    // Each case spoils one condition only. At scale 2.3 the head reaches past the top and both
    // sides of the frame, leaving little backdrop along the border to learn from.
    const Case cases[] = {
        {"textured", composites::Backdrop::Textured, 1.0, BackgroundReport::Outcome::NotPlain},
        {"head fills the border", composites::Backdrop::Plain, 2.3, BackgroundReport::Outcome::TooLittleBorder},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CompositeSpec spec;
        spec.kind = k.kind;
        spec.headScale = k.headScale;
        const composites::Composite c = composites::MakeComposite(spec);
        // The face keeps the head out of the border strips the backdrop is learned from.
        const vision::BackgroundResult r = vision::ReplaceBackground(c.photo, QColor(255, 255, 255), c.face);
        EXPECT_EQ(r.report.outcome, k.outcome) << r.report.reason.toStdString();
        EXPECT_FALSE(r.report.reason.isEmpty());
        EXPECT_EQ(r.photo, c.photo);
        EXPECT_TRUE(r.alpha.isNull());
    }
    {
        // Skin of the backdrop's colour: the matte would take the face's edges for the
        // backdrop, and the photo keeps its own rather than lose a part of the face.
        CompositeSpec spec;
        // Not const, unlike the other composites, because the face box is painted over in its
        // photo. The planes in c still describe the portrait as it was, so this case checks
        // outcomes and does not call Measure.
        composites::Composite c = composites::MakeComposite(spec);
        QPainter p(&c.photo);
        p.fillRect(c.face, spec.backdrop);
        // Ends the painting before the photo is read and compared.
        p.end();
        const vision::BackgroundResult r = vision::ReplaceBackground(c.photo, QColor(255, 255, 255), c.face);
        EXPECT_EQ(r.report.outcome, BackgroundReport::Outcome::SubjectLikeBackdrop) << r.report.reason.toStdString();
        // The reason must name the face (脸部), so that the message tells the user which part was at
        // risk.
        EXPECT_TRUE(r.report.reason.contains(QStringLiteral("脸部"))) << r.report.reason.toStdString();
        EXPECT_EQ(r.photo, c.photo);
    }
    // The pixels are never filled in; the size of 3.2 million pixels is what this case is about.
    const QImage huge(2000, 1600, QImage::Format_RGB888);
    EXPECT_EQ(vision::ReplaceBackground(huge, QColor(255, 255, 255)).report.outcome,
              BackgroundReport::Outcome::TooLarge);
    // Nothing to work on.
    EXPECT_EQ(vision::ReplaceBackground(QImage(), QColor(255, 255, 255)).report.outcome,
              BackgroundReport::Outcome::NoPicture);
    // One flat colour without subject or noise, also in another pixel format than the composites.
    const QImage flat = [] {
        QImage i(200, 240, QImage::Format_RGB32);
        i.fill(QColor(100, 197, 255));
        return i;
    }();
    EXPECT_EQ(vision::ReplaceBackground(flat, QColor(255, 255, 255)).report.outcome,
              BackgroundReport::Outcome::NoSubject);
}

// With QUORVEL_SCREENSHOT_DIR set: a portrait before and after each named colour.
TEST(BackgroundMatting, Screenshot) {
    if (!qEnvironmentVariableIsSet("QUORVEL_SCREENSHOT_DIR")) {
        GTEST_SKIP() << "QUORVEL_SCREENSHOT_DIR not set";
    }
    CompositeSpec spec;
    spec.seed = 7;
    spec.spill = 0.2;
    const composites::Composite c = composites::MakeComposite(spec);
    const struct {
        const char* name;
        // An invalid colour, as in the first entry, marks the tile that shows the photo
        // unprocessed.
        QColor colour;
    } colours[] = {{"原照片（浅蓝背景，有阴影和噪声）", QColor()}, {"白色 white", QColor(0xFF, 0xFF, 0xFF)},
                   {"浅蓝 lightblue", QColor(0x64, 0xC5, 0xFF)},   {"蓝色 blue", QColor(0x43, 0x8E, 0xDB)},
                   {"红色 red", QColor(0xFF, 0x00, 0x00)},         {"浅灰 lightgrey", QColor(0xF0, 0xF0, 0xF0)}};
    const int w = c.photo.width();
    const int h = c.photo.height();
    const int caption = 28;
    // Three columns with four gaps of 10 and two rows with three gaps of 10, each row with room
    // for its caption. At 358 x 441 this makes 1114 x 968.
    QImage sheet(3 * w + 40, 2 * (h + caption) + 30, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    QFont font = p.font();
    font.setPixelSize(16);
    p.setFont(font);
    for (int i = 0; i < 6; ++i) {
        // Column is i % 3 and row i / 3: tile 4 sits in column 1, row 1, at (378, 489) for the
        // default size.
        const QPoint at(10 + (i % 3) * (w + 10), 10 + (i / 3) * (h + caption + 10));
        const QImage shown =
            colours[i].colour.isValid() ? vision::ReplaceBackground(c.photo, colours[i].colour).photo : c.photo;
        p.drawImage(at, shown);
        p.setPen(Qt::black);
        p.drawText(QRect(at.x(), at.y() + h, w, caption), Qt::AlignCenter, QString::fromUtf8(colours[i].name));
    }
    p.end();
    const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
    QDir().mkpath(dir);
    // Only the saving is checked; how the colours look is left to the viewer.
    EXPECT_TRUE(sheet.save(dir + QStringLiteral("/background-colours.png")));
}
