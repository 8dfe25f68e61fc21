// Figures for the background replacement, on composites whose alpha is known exactly
// (a head with fine strands of partial alpha over a shaded, noisy backdrop):
//  - mean absolute alpha error over the photo (target <= 0.03) and in the boundary band
//    (target <= 0.10), beside a hard key (each pixel backdrop or subject by its distance
//    from the backdrop's median colour), the cut-out a careless replacement makes;
//  - the largest channel difference of the new background from the chosen colour, and
//    the largest change of subject pixels away from the boundary;
//  - the same figures after the composite went through JPEG at quality 92, as the
//    station stores its photos;
//  - the time per photo at 358x441 on one core (target < 100 ms), beside the JPEG
//    encoding at quality 90 that every exported photo costs anyway.
//
//   matting_bench [PHOTOS]   (default 12 composites, each timed 5 times)

#include <sched.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImageWriter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vision/BackgroundMatting.h"
#include "vision/MattingComposites.h"

namespace {

// Every pixel opaque or clear by its distance from the median border colour: the
// chroma key without any soft edge.
class HardKey final : public vision::CAlphaEstimator {
  public:
    QImage EstimateAlpha(const vision::MatteInput& input) const override {
        QImage out(input.photo.size(), QImage::Format_Grayscale8);
        for (int y = 0; y < out.height(); ++y) {
            const uchar* p = input.photo.constScanLine(y);
            const uchar* b = input.backdrop.constScanLine(y);
            uchar* o = out.scanLine(y);
            for (int x = 0; x < out.width(); ++x) {
                double d = 0;
                for (int c = 0; c < 3; ++c) {
                    d += double(p[x * 3 + c] - b[x * 3 + c]) * (p[x * 3 + c] - b[x * 3 + c]);
                }
                o[x] = std::sqrt(d) > 40 ? 255 : 0;
            }
        }
        return out;
    }
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

qint64 EncodedSize(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.write(image);
    return bytes.size();
}

struct Totals {
    double alphaMean = 0, alphaBand = 0, showThrough = 0, spill = 0;
    double alphaMeanWorst = 0, alphaBandWorst = 0, backgroundMax = 0, subjectMax = 0;
    int replaced = 0;
    void Add(const composites::MatteErrors& e) {
        alphaMean += e.alphaMean;
        alphaBand += e.alphaBand;
        showThrough += e.showThrough;
        spill += std::abs(e.spillLeft);
        alphaMeanWorst = std::max(alphaMeanWorst, e.alphaMean);
        alphaBandWorst = std::max(alphaBandWorst, e.alphaBand);
        backgroundMax = std::max(backgroundMax, e.backgroundMax);
        subjectMax = std::max(subjectMax, e.subjectMax);
        ++replaced;
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Drawing the composites needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const int photos = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
    // One core, for this process and every thread a library starts in it.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    const bool pinned = sched_setaffinity(0, sizeof(one), &one) == 0;

    const QColor backdrops[] = {QColor(100, 197, 255), QColor(240, 240, 240), QColor(250, 250, 250),
                                QColor(67, 142, 219)};
    const QColor colours[] = {QColor(255, 255, 255), QColor(100, 197, 255), QColor(67, 142, 219), QColor(255, 0, 0),
                              QColor(240, 240, 240)};
    Totals ours;
    Totals hard;
    Totals stored;
    std::vector<double> oursMs;
    std::vector<double> encodeMs;
    const HardKey hardKey;
    for (int i = 0; i < photos; ++i) {
        composites::CompositeSpec spec;
        spec.backdrop = backdrops[i % 4];
        spec.noise = 2 + i % 3;
        spec.shading = 0.06 + 0.03 * (i % 4);
        spec.spill = (i % 2) * 0.25;
        spec.seed = static_cast<unsigned>(100 + i);
        const composites::Composite c = composites::MakeComposite(spec);
        QColor colour = colours[i % 5];
        if (colour == spec.backdrop) {
            colour = colours[(i + 1) % 5];
        }
        vision::BackgroundResult r;
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer t;
            t.start();
            r = vision::ReplaceBackground(c.photo, colour);
            oursMs.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            EncodedSize(r.photo);
            encodeMs.push_back(t.nsecsElapsed() / 1e6);
        }
        if (r.report.replaced()) {
            ours.Add(composites::Measure(c, r.photo, r.alpha, colour));
        } else {
            std::printf("photo %d left unchanged: %s\n", i, qPrintable(r.report.reason));
        }
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        c.photo.save(&buffer, "JPG", 92);
        const vision::BackgroundResult j = vision::ReplaceBackground(QImage::fromData(jpeg), colour);
        if (j.report.replaced()) {
            stored.Add(composites::Measure(c, j.photo, j.alpha, colour));
        } else {
            std::printf("photo %d through JPEG left unchanged: %s\n", i, qPrintable(j.report.reason));
        }
        const vision::BackgroundResult h = vision::ReplaceBackground(c.photo, colour, {}, &hardKey);
        if (h.report.replaced()) {
            hard.Add(composites::Measure(c, h.photo, h.alpha, colour));
        }
    }
    const auto mean = [](double sum, int n) { return n > 0 ? sum / n : 0.0; };
    std::printf("background replacement, %d composites of 358x441 (%s)\n", photos,
                pinned ? "one core" : "could not pin to one core");
    std::printf("  %-38s %10s %10s %8s\n", "", "ours", "hard key", "ratio");
    const auto row = [](const char* name, double a, double b) {
        std::printf("  %-38s %10.4f %10.4f %8.2f\n", name, a, b, a > 0 ? b / a : 0.0);
    };
    row("alpha error, photo, mean (<= 0.03)", mean(ours.alphaMean, ours.replaced), mean(hard.alphaMean, hard.replaced));
    row("alpha error, photo, worst photo", ours.alphaMeanWorst, hard.alphaMeanWorst);
    row("alpha error, band, mean (<= 0.10)", mean(ours.alphaBand, ours.replaced), mean(hard.alphaBand, hard.replaced));
    row("alpha error, band, worst photo", ours.alphaBandWorst, hard.alphaBandWorst);
    row("old colour left in the band (share)", mean(ours.showThrough, ours.replaced),
        mean(hard.showThrough, hard.replaced));
    row("backdrop hue left on the rim (0..255)", mean(ours.spill, ours.replaced), mean(hard.spill, hard.replaced));
    row("new background, largest difference", ours.backgroundMax, hard.backgroundMax);
    row("subject away from the edge, largest change", ours.subjectMax, hard.subjectMax);
    std::printf(
        "  after JPEG q92 (as stored): alpha error %.4f over the photo, %.4f in the band; old colour %.4f;\n"
        "    new background largest difference %.0f (JPEG ringing near the strands)\n",
        mean(stored.alphaMean, stored.replaced), mean(stored.alphaBand, stored.replaced),
        mean(stored.showThrough, stored.replaced), stored.backgroundMax);
    const double t = Median(oursMs);
    const double e = Median(encodeMs);
    std::printf("  time per photo, median: %.1f ms (target < 100 ms); JPEG encode q90 of it: %.1f ms; ratio %.1f\n", t,
                e, e > 0 ? t / e : 0.0);
    return 0;
}
