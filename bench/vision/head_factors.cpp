// The figures behind the head estimate's factors (src/vision/HeadEstimate.cpp), and how
// far the estimate is from the head:
//  - a portrait (python3-skimage's astronaut) is placed at some 70 sizes and two positions
//    in 640x480, 960x540 and 1280x720 pictures, analysed 320 pixels wide as the live
//    analysis does, and cut into photos with the head at 67.5 % checked 160 pixels high
//    as the stored photo's check does;
//  - the head (crown to chin, the eye line halfway) is known from where the portrait was
//    placed; for each size of the detector's box it prints crown to chin over the box's
//    height and over the distance between the eye centres (the factors), and the error of
//    the estimate against the error of fixed factors of the box alone (the anchor: the
//    crown 0.42 box heights above its top, the chin 1.04 below).
//
//   head_factors

#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "vision/FaceDetector.h"
#include "vision/HeadEstimate.h"
#include "vision/Portraits.h"
#include "vision/QualityChecks.h"

namespace {

struct Sample {
    double headPerBox;
    double headPerEyes;  // 0 without a pair of eyes
    double error;        // the estimate's height over the head's, less one
    double fixedError;   // the same for the fixed factors
    double eyeError;     // the estimate's eye line from the head's, of the head's height
};

struct Spread {
    double mean = 0;
    double deviation = 0;
    double worst = 0;
};

Spread spread(const std::vector<double>& v) {
    Spread s;
    if (v.empty()) {
        return s;
    }
    for (double x : v) {
        s.mean += x / static_cast<double>(v.size());
        s.worst = std::max(s.worst, std::abs(x));
    }
    for (double x : v) {
        s.deviation += (x - s.mean) * (x - s.mean) / static_cast<double>(v.size());
    }
    s.deviation = std::sqrt(s.deviation);
    return s;
}

// The photo with the head at 67.5 % of its height and the eye line at 62.5 %, cut from
// picture as the shutter does and scaled to the check's height; head is moved into it.
QImage photoOf(const QImage& picture, portraits::PlacedHead* head) {
    const double height = head->height() / 0.675;
    const double top = head->eyeLine + 0.625 * height - height;
    const double width = height * 296.0 / 414.0;
    const double k = vision::kCheckHeight / height;
    QImage photo(static_cast<int>(std::lround(width * k)), vision::kCheckHeight, QImage::Format_RGB888);
    photo.fill(Qt::white);
    QPainter p(&photo);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(-(head->centreX - width / 2) * k, -top * k, picture.width() * k, picture.height() * k), picture);
    const auto y = [&](double v) { return (v - top) * k; };
    *head = {(head->centreX - (head->centreX - width / 2)) * k, y(head->hairTop), y(head->crown), y(head->eyeLine),
             y(head->chin)};
    return photo;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    vision::CFaceDetector detector;
    if (!detector.Load(vision::DefaultCascadeDir()).isEmpty() || portraits::Astronaut().isNull()) {
        std::printf("no detector files or no portrait\n");
        return 1;
    }
    for (const bool photos : {false, true}) {
        std::map<int, std::vector<Sample>> bins;
        for (const QSize size : {QSize(640, 480), QSize(960, 540), QSize(1280, 720)}) {
            for (double face = 36; face <= size.height() * 0.8; face *= 1.025) {
                for (const int shift : {0, 7}) {
                    const QPoint centre(size.width() / 2 + shift, size.height() / 2 + shift / 2);
                    const QImage picture = portraits::OnWall(size, centre, static_cast<int>(face));
                    portraits::PlacedHead head = portraits::HeadOnWall(centre, static_cast<int>(face));
                    QImage grey;
                    vision::FaceScan scan;
                    if (photos) {
                        grey = vision::GreyCopy(photoOf(picture, &head), 1000);
                        scan = detector.Scan(grey, 0.3);
                    } else {
                        grey = vision::GreyCopy(picture, 320);
                        const double k = static_cast<double>(grey.width()) / size.width();
                        head = {head.centreX * k, head.hairTop * k, head.crown * k, head.eyeLine * k, head.chin * k};
                        scan = detector.Scan(grey);
                    }
                    if (scan.chosen < 0) {
                        continue;
                    }
                    const QRectF box(scan.face());
                    const vision::HeadEstimate estimate = vision::EstimateHead(box, scan.eyes);
                    Sample s{};
                    s.headPerBox = head.height() / box.height();
                    if (scan.eyes.size() == 2) {
                        const QPointF a = QRectF(scan.eyes[0]).center();
                        const QPointF b = QRectF(scan.eyes[1]).center();
                        s.headPerEyes = head.height() / std::hypot(b.x() - a.x(), b.y() - a.y());
                    }
                    s.error = estimate.height() / head.height() - 1;
                    s.fixedError = (0.42 + 1.04) * box.height() / head.height() - 1;
                    s.eyeError = (estimate.eyeLine - head.eyeLine) / head.height();
                    bins[static_cast<int>(box.height()) / 4 * 4].push_back(s);
                }
            }
        }
        std::printf("%s\n", photos ? "photos checked 160 pixels high (head at 67.5 %)"
                                   : "live analysis, 320 pixels wide (640x480, 960x540, 1280x720)");
        std::printf(
            "  box px  n  crown-chin/box  /eye distance | estimate error (worst) | fixed factors (worst)"
            " | eye line error\n");
        std::vector<double> all;
        std::vector<double> allFixed;
        for (const auto& [box, samples] : bins) {
            std::vector<double> perBox;
            std::vector<double> perEyes;
            std::vector<double> error;
            std::vector<double> fixed;
            std::vector<double> eyes;
            for (const Sample& s : samples) {
                perBox.push_back(s.headPerBox);
                if (s.headPerEyes > 0) {
                    perEyes.push_back(s.headPerEyes);
                }
                error.push_back(s.error);
                fixed.push_back(s.fixedError);
                eyes.push_back(s.eyeError);
                all.push_back(s.error);
                allFixed.push_back(s.fixedError);
            }
            const Spread b = spread(perBox);
            const Spread e = spread(perEyes);
            const Spread err = spread(error);
            const Spread fix = spread(fixed);
            const Spread eye = spread(eyes);
            std::printf(
                "  %3d-%3d %3zu  %.3f±%.3f  %.3f±%.3f | %+5.1f %%±%.1f (%4.1f %%) | %+5.1f %%±%.1f (%4.1f %%) | "
                "%+.3f\n",
                box, box + 3, samples.size(), b.mean, b.deviation, e.mean, e.deviation, err.mean * 100,
                err.deviation * 100, err.worst * 100, fix.mean * 100, fix.deviation * 100, fix.worst * 100, eye.mean);
        }
        const Spread a = spread(all);
        const Spread f = spread(allFixed);
        std::printf(
            "  all: estimate error %+.1f %% ± %.1f (worst %.1f %%); fixed factors %+.1f %% ± %.1f (worst %.1f %%)\n\n",
            a.mean * 100, a.deviation * 100, a.worst * 100, f.mean * 100, f.deviation * 100, f.worst * 100);
    }
    return 0;
}
