/*
 * Builds synthetic portraits with a known matte and scores a background replacement against them.
 * MakeComposite draws the subject at enlarged size, averages it down to alpha and colour, computes
 * the backdrop, derives pixel masks from the alpha and finally blends the photo with spill and
 * noise. One Random runs through the whole build, strands first and noise last, so a given spec
 * gives the same picture each time, and an extra draw anywhere shifts everything after it. Measure
 * later reads the stored planes and masks, and takes its expected colours from Composite::Truth.
 */
#include "MattingComposites.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace composites {
namespace {

// Drawn this many times larger and averaged down, so edge coverage is exact to 1/16.
constexpr int kScale = 4;

// A small linear congruential generator that relies on unsigned arithmetic wrapping around. The
// sequence depends on the seed alone, so changing a constant here changes every composite and may
// move figures that sit near a test limit.
class Random {
  public:
    explicit Random(unsigned seed) : state_(seed * 2654435761u + 1) {}
    double Uniform() {
        state_ = state_ * 1664525u + 1013904223u;
        // Drops the low 8 bits, the least random ones in this kind of generator, and divides the
        // other 24 by 2^24. The result is at least 0 and stays below 1.
        return (state_ >> 8) / 16777216.0;
    }
    // Box-Muller transform giving mean 0 and deviation 1. It uses two uniform draws per call and
    // keeps only the cosine half. The floor on u is needed because Uniform can return 0, whose
    // logarithm is infinite.
    double Gaussian() {
        const double u = std::max(1e-12, Uniform());
        const double v = Uniform();
        return std::sqrt(-2 * std::log(u)) * std::cos(2 * M_PI * v);
    }

  private:
    unsigned state_;
};

// The subject on a transparent canvas kScale times larger: shoulders, neck, ears, hair,
// face, and fine strands of hair of partial opacity.
QImage DrawSubject(const CompositeSpec& s, Random& random, QImage* strands, QRect* face) {
    const int w = s.width * kScale;
    const int h = s.height * kScale;
    QImage canvas(w, h, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    *strands = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    strands->fill(Qt::transparent);
    QPainter p(&canvas);
    // Without antialiasing each enlarged pixel is wholly inside or outside a shape, so partial
    // alpha along these outlines comes only from the averaging in Reduce.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    const QColor shirt(38, 52, 96);
    const QColor skin(224, 182, 158);
    const QColor hair(48, 36, 30);
    const double hs = s.headScale;
    const QPointF head(w * 0.5, h * 0.40);
    // Radii are fractions of the frame. At headScale 2.3 the half width is 0.23 * 2.3 = 0.53 of
    // the width, so the head runs past both sides, and 0.25 * 2.3 = 0.58 of the height takes it
    // past the top as well.
    const QSizeF headRadii(w * 0.23 * hs, h * 0.25 * hs);
    p.setBrush(shirt);
    p.drawEllipse(QPointF(w * 0.5, h * 1.08), w * 0.50, h * 0.30);
    p.setBrush(skin);
    p.drawRect(QRectF(w * 0.42, h * 0.55, w * 0.16, h * 0.25));
    p.drawEllipse(QPointF(head.x() - headRadii.width() * 0.98, head.y() + h * 0.03), w * 0.035 * hs, h * 0.05 * hs);
    p.drawEllipse(QPointF(head.x() + headRadii.width() * 0.98, head.y() + h * 0.03), w * 0.035 * hs, h * 0.05 * hs);
    p.setBrush(hair);
    // Painting order makes the hair: the whole head is filled with hair colour, then a skin
    // ellipse of 0.80 the size, moved down by 0.18 of the radius, covers most of it. Hair stays
    // visible over the top 0.38 of the radius.
    p.drawEllipse(head, headRadii.width(), headRadii.height());
    p.setBrush(skin);
    const QPointF faceCentre(head.x(), head.y() + headRadii.height() * 0.18);
    p.drawEllipse(faceCentre, headRadii.width() * 0.80, headRadii.height() * 0.80);
    *face = QRectF(faceCentre.x() / kScale - headRadii.width() * 0.7 / kScale,
                   faceCentre.y() / kScale - headRadii.height() * 0.6 / kScale, headRadii.width() * 1.4 / kScale,
                   headRadii.height() * 1.3 / kScale)
                .toRect();
    // The eyes: dark and light spots the matte must not open up.
    p.setBrush(QColor(250, 250, 250));
    for (const double side : {-1.0, 1.0}) {
        p.drawEllipse(QPointF(head.x() + side * headRadii.width() * 0.35, head.y() + headRadii.height() * 0.05),
                      w * 0.03, h * 0.012);
    }
    // The painter must end here because another one is opened on the same canvas below, and an
    // image takes only one active painter at a time.
    p.end();

    // Strands leave the top half of the head outwards, curving, thinner than a pixel.
    QPainter sp(strands);
    sp.setRenderHint(QPainter::Antialiasing, true);
    sp.setBrush(Qt::NoBrush);
    for (int i = 0; i < 36; ++i) {
        // Angles run from 1.08 to 1.92 pi. Since y grows downwards, their negative sine points up,
        // which keeps strands away from the ears and neck.
        const double angle = M_PI * (1.08 + 0.84 * random.Uniform());  // upper half, from left to right
        // Roots start at 0.97 of the radius, just inside the hair, so no gap opens between a
        // strand and the head.
        const QPointF start(head.x() + std::cos(angle) * headRadii.width() * 0.97,
                            head.y() + std::sin(angle) * headRadii.height() * 0.97);
        // Lengths and pen widths are multiplied by kScale to be given in photo pixels: 14 to 40
        // long here, 0.6 to 1.2 wide below.
        const double length = kScale * (14 + 26 * random.Uniform());
        const double bend = (random.Uniform() - 0.5) * 1.2;
        const QPointF out(std::cos(angle), std::sin(angle));
        const QPointF across(-out.y(), out.x());
        QPainterPath path(start);
        path.quadTo(start + out * (length * 0.5) + across * (length * bend * 0.5),
                    start + out * length + across * (length * bend));
        QColor c = hair.lighter(100 + static_cast<int>(40 * random.Uniform()));
        c.setAlphaF(0.45 + 0.45 * random.Uniform());
        sp.setPen(QPen(c, kScale * (0.6 + 0.6 * random.Uniform()), Qt::SolidLine, Qt::RoundCap));
        sp.drawPath(path);
    }
    sp.end();
    // Strands over the head and the strands alone.
    QPainter over(&canvas);
    // Over the opaque head a strand changes the colour but leaves alpha at 1; only beyond the
    // outline does it add partial coverage. The separate strands image keeps the strands' own
    // alpha for the strand mask.
    over.drawImage(0, 0, *strands);
    over.end();
    return canvas;
}

// Premultiplied colour and coverage averaged over kScale x kScale blocks.
void Reduce(const QImage& big, int w, int h, std::vector<float>* alpha, std::vector<float>* premultiplied) {
    alpha->assign(static_cast<size_t>(w) * h, 0);
    premultiplied->assign(static_cast<size_t>(w) * h * 3, 0);
    const float n = kScale * kScale;
    for (int y = 0; y < h; ++y) {
        for (int dy = 0; dy < kScale; ++dy) {
            const auto* line = reinterpret_cast<const QRgb*>(big.constScanLine(y * kScale + dy));
            for (int x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x;
                for (int dx = 0; dx < kScale; ++dx) {
                    const QRgb px = line[x * kScale + dx];
                    (*alpha)[i] += qAlpha(px) / 255.0f / n;
                    (*premultiplied)[i * 3 + 0] += qRed(px) / n;
                    (*premultiplied)[i * 3 + 1] += qGreen(px) / n;
                    (*premultiplied)[i * 3 + 2] += qBlue(px) / n;
                }
            }
        }
    }
}

// Chebyshev distance of each pixel to the nearest pixel where inside is false, capped.
std::vector<int> DistanceOut(const std::vector<char>& inside, int w, int h, int cap) {
    std::vector<int> d(inside.size(), 0);
    for (size_t i = 0; i < inside.size(); ++i) {
        d[i] = inside[i] ? cap : 0;
    }
    // Each round lets distances grow by one pixel from the false ones, reading d and writing next
    // so that a round never uses its own results. After cap rounds anything at cap or further
    // still reads cap, so callers may only compare with values up to cap. Neighbours outside the
    // picture are skipped, so its border does not count as an edge.
    for (int round = 0; round < cap; ++round) {
        std::vector<int> next = d;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x;
                if (d[i] == 0) {
                    continue;
                }
                int m = cap;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int xx = x + dx;
                        const int yy = y + dy;
                        if (xx >= 0 && yy >= 0 && xx < w && yy < h) {
                            m = std::min(m, d[static_cast<size_t>(yy) * w + xx] + 1);
                        }
                    }
                }
                next[i] = std::min(d[i], m);
            }
        }
        d.swap(next);
    }
    return d;
}

}  // namespace

// Stays in float without rounding, and contains neither noise nor spill, so both count as
// differences when a photo is measured against it.
std::vector<float> Composite::Truth(const QColor& colour) const {
    const float n[3] = {static_cast<float>(colour.red()), static_cast<float>(colour.green()),
                        static_cast<float>(colour.blue())};
    std::vector<float> out(subject.size());
    for (size_t i = 0; i < alpha.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            out[i * 3 + c] = alpha[i] * subject[i * 3 + c] + (1 - alpha[i]) * n[c];
        }
    }
    return out;
}

Composite MakeComposite(const CompositeSpec& spec) {
    Composite c;
    c.spec = spec;
    const int w = spec.width;
    const int h = spec.height;
    Random random(spec.seed);
    QImage strandsBig;
    // Must run before the noise loop, since both draw from the same generator.
    const QImage big = DrawSubject(spec, random, &strandsBig, &c.face);
    std::vector<float> premultiplied;
    Reduce(big, w, h, &c.alpha, &premultiplied);
    std::vector<float> strandAlpha;
    std::vector<float> strandColour;
    Reduce(strandsBig, w, h, &strandAlpha, &strandColour);
    const size_t n = static_cast<size_t>(w) * h;
    c.subject.assign(n * 3, 0);
    for (size_t i = 0; i < n; ++i) {
        for (int ch = 0; ch < 3; ++ch) {
            // Undoes the premultiplication. With 4 of 16 samples covered by shirt red 38, alpha is
            // 0.25 and the premultiplied value 9.5, and 9.5 / 0.25 gives 38 again. Uncovered
            // pixels have no colour and get 0 instead of a division by zero.
            c.subject[i * 3 + ch] = c.alpha[i] > 0 ? premultiplied[i * 3 + ch] / c.alpha[i] : 0;
        }
    }

    // The backdrop: darker towards the corners and sloping from left to right.
    c.backdrop.assign(n * 3, 0);
    const float base[3] = {static_cast<float>(spec.backdrop.red()), static_cast<float>(spec.backdrop.green()),
                           static_cast<float>(spec.backdrop.blue())};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // u and v run from -1 to 1 across the frame, which needs a width and height of at
            // least 2.
            const double u = 2.0 * x / (w - 1) - 1;
            const double v = 2.0 * y / (h - 1) - 1;
            // With shading 0.10 the light is 0.98 at the centre, 0.94 in the left corners and 0.90
            // in the right ones.
            double light = 1 - spec.shading * (0.6 * (u * u + v * v) / 2 + 0.4 * (u + 1) / 2);
            if (spec.kind == Backdrop::Textured) {
                light *= 1 + 0.22 * std::sin(x * 0.09) * std::sin(y * 0.05 + 1) + 0.12 * std::sin((x + 2 * y) * 0.3);
            }
            for (int ch = 0; ch < 3; ++ch) {
                c.backdrop[(static_cast<size_t>(y) * w + x) * 3 + ch] =
                    static_cast<float>(std::clamp(base[ch] * light, 0.0, 255.0));
            }
        }
    }

    // Where the strands are, the band along every partial edge, and the opaque rim.
    std::vector<char> opaque(n);
    std::vector<char> clear(n);
    c.strand.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        opaque[i] = c.alpha[i] >= 0.999f;
        // Zero exactly on the partly covered pixels, so DistanceOut measures how far each pixel is
        // from the nearest one of them, whether it lies inside or outside the subject.
        clear[i] = c.alpha[i] > 0.001f && c.alpha[i] < 0.999f ? 0 : 1;
        c.strand[i] = strandAlpha[i] > 0.05f && c.alpha[i] < 0.999f ? 1 : 0;
    }
    const std::vector<int> toPartial = DistanceOut(clear, w, h, 3);
    const std::vector<int> toEdge = DistanceOut(opaque, w, h, 4);
    c.band.assign(n, 0);
    c.rim.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        // Distance 0 or 1 takes each partly covered pixel with its eight neighbours.
        c.band[i] = toPartial[i] <= 1 ? 1 : 0;
        // An opaque pixel has distance 1 or more, so the rim is two pixels deep.
        c.rim[i] = opaque[i] && toEdge[i] <= 2 ? 1 : 0;
    }

    // The photo: subject with the backdrop's hue cast on its rim, over the backdrop, plus noise.
    c.photo = QImage(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        uchar* line = c.photo.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            const float* b = &c.backdrop[i * 3];
            const float grey = (b[0] + b[1] + b[2]) / 3;
            // The cast fades inwards: full spill on partial pixels (distance 0), then 0.51, 0.26
            // and 0.14 of it at distances 1, 2 and 3. The cap of 4 on toEdge stands for everything
            // deeper, which gets none.
            const double cast = c.alpha[i] > 0 && toEdge[i] <= 3 ? spec.spill * std::exp(-(toEdge[i]) / 1.5) : 0;
            for (int ch = 0; ch < 3; ++ch) {
                // Subtracting the grey mean leaves only the hue: backdrop (100, 197, 255) has mean
                // 184 and casts (-84, 13, 71), which sums to 0. The cast goes into the photo
                // alone; c.subject keeps the clean colour that Truth needs.
                const double f = c.subject[i * 3 + ch] + cast * (b[ch] - grey);
                const double v = c.alpha[i] * f + (1 - c.alpha[i]) * b[ch] + spec.noise * random.Gaussian();
                line[x * 3 + ch] = static_cast<uchar>(std::clamp(std::lround(v), 0L, 255L));
            }
        }
    }
    return c;
}

// Photo and alpha are indexed with the composite's width and height, so both must have its size. A
// null alpha counts as fully opaque everywhere.
MatteErrors Measure(const Composite& c, const QImage& photoIn, const QImage& alpha, const QColor& colour) {
    MatteErrors e;
    const int w = c.spec.width;
    const int h = c.spec.height;
    const QImage photo = photoIn.convertToFormat(QImage::Format_RGB888);
    const std::vector<float> truth = c.Truth(colour);
    const float n[3] = {static_cast<float>(colour.red()), static_cast<float>(colour.green()),
                        static_cast<float>(colour.blue())};
    // Pixels further than 3 from any covered pixel are clear backdrop; further than 4
    // inside the opaque subject, its interior.
    std::vector<char> notCovered(c.alpha.size());
    std::vector<char> opaque(c.alpha.size());
    for (size_t i = 0; i < c.alpha.size(); ++i) {
        notCovered[i] = c.alpha[i] <= 0.001f;
        opaque[i] = c.alpha[i] >= 0.999f;
    }
    // The caps equal the thresholds tested below (4 and 5), the smallest caps that can still tell
    // these pixels apart.
    const std::vector<int> clearance = DistanceOut(notCovered, w, h, 4);
    const std::vector<int> depth = DistanceOut(opaque, w, h, 5);
    double sum = 0;
    double bandSum = 0;
    int bandCount = 0;
    double strandTrue = 0;
    double strandEstimated = 0;
    double show = 0;
    int showCount = 0;
    double spill = 0;
    int rimCount = 0;
    double colourBand = 0;
    for (int y = 0; y < h; ++y) {
        const uchar* a8 = alpha.isNull() ? nullptr : alpha.constScanLine(y);
        const uchar* px = photo.constScanLine(y);
        const uchar* in = c.photo.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            const double estimated = a8 != nullptr ? a8[x] / 255.0 : 1.0;
            const double err = std::abs(estimated - c.alpha[i]);
            sum += err;
            const float* b = &c.backdrop[i * 3];
            if (c.band[i]) {
                bandSum += err;
                ++bandCount;
                double along = 0;
                double length = 0;
                for (int ch = 0; ch < 3; ++ch) {
                    // Projects the colour error onto the line from the new colour to the old
                    // backdrop: 0 is the truth, 1 is pure old backdrop. For white replacing (100,
                    // 197, 255), an error of (-15.5, -5.8, 0) gives 2738.9 / 27389 = 0.1.
                    const double d = b[ch] - n[ch];
                    along += (px[x * 3 + ch] - truth[i * 3 + ch]) * d;
                    length += d * d;
                    colourBand += std::abs(px[x * 3 + ch] - truth[i * 3 + ch]) / 3.0;
                }
                // A length of 0 means old and new colour are the same, where no share can be told.
                // Negative shares are raised to 0 so they cannot cancel a halo elsewhere.
                if (c.alpha[i] < 0.5 && length > 0) {
                    show += std::max(0.0, along / length);
                    ++showCount;
                }
            }
            if (c.strand[i]) {
                strandTrue += c.alpha[i];
                strandEstimated += estimated;
            }
            if (c.rim[i]) {
                const float grey = (b[0] + b[1] + b[2]) / 3;
                double hue[3] = {b[0] - grey, b[1] - grey, b[2] - grey};
                const double len = std::sqrt(hue[0] * hue[0] + hue[1] * hue[1] + hue[2] * hue[2]);
                // A nearly grey backdrop has no hue direction to measure along, so its pixels are
                // left out; if none remain, spillLeft is 0.
                if (len > 1) {
                    double along = 0;
                    for (int ch = 0; ch < 3; ++ch) {
                        along += (px[x * 3 + ch] - truth[i * 3 + ch]) * hue[ch] / len;
                    }
                    // Signed on purpose: positive means old hue is left, negative that too much
                    // was removed, so callers compare its absolute value.
                    spill += along;
                    ++rimCount;
                }
            }
            for (int ch = 0; ch < 3; ++ch) {
                if (clearance[i] >= 4) {
                    e.backgroundMax = std::max(e.backgroundMax, std::abs(px[x * 3 + ch] - double(n[ch])));
                }
                if (depth[i] >= 5) {
                    // Compared with the input photo, not the truth, because the truth lacks the
                    // noise that untouched subject pixels still carry.
                    e.subjectMax = std::max(e.subjectMax, std::abs(double(px[x * 3 + ch]) - in[x * 3 + ch]));
                }
            }
        }
    }
    e.alphaMean = sum / c.alpha.size();
    e.alphaBand = bandCount > 0 ? bandSum / bandCount : 0;
    e.colourBand = bandCount > 0 ? colourBand / bandCount : 0;
    // A ratio of sums equals the ratio of means here, as both run over the same pixels. Without
    // strands it is 1, the value of a perfect result, while the error figures fall back to 0.
    e.strandCoverage = strandTrue > 0 ? strandEstimated / strandTrue : 1;
    e.showThrough = showCount > 0 ? show / showCount : 0;
    e.spillLeft = rimCount > 0 ? spill / rimCount : 0;
    return e;
}

}  // namespace composites
