#include "vision/BackgroundMatting.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <opencv2/imgproc.hpp>

#include "vision/FaceDetector.h"
#include "vision/MattingSupport.h"

namespace vision {
namespace {

using matting::BackdropFit;

// A backdrop whose colour is this close to grey has no hue that could spill.
constexpr float kGreyChroma = 8;

QColor ToColour(const cv::Vec3f& c) {
    return QColor(qRound(c[0]), qRound(c[1]), qRound(c[2]));
}

// The photo over the new colour: each pixel unmixed from the backdrop behind it by its
// alpha (out = photo + (1 - alpha) * (new - backdrop)), the backdrop itself the new
// colour exactly. In the band along the edge, what is left of the backdrop's hue beyond
// the mix of subject and backdrop is the backdrop's light spilt onto hair and skin: it
// is taken out.
cv::Mat Composite(const cv::Mat& rgb, const BackdropFit& fit, const cv::Mat& alpha8, const QColor& colour) {
    const cv::Vec3f target(static_cast<float>(colour.red()), static_cast<float>(colour.green()),
                           static_cast<float>(colour.blue()));
    cv::Mat partial = alpha8 < 255;
    cv::Mat band;
    cv::dilate(partial, band, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5)));
    band &= alpha8 > 0;
    const cv::Mat subject = matting::LocalSubjectColour(rgb, alpha8 == 255);
    const float tolerance = static_cast<float>(3.0 * fit.noise);
    cv::Mat out(rgb.size(), CV_32FC3);
    for (int y = 0; y < rgb.rows; ++y) {
        const auto* in = rgb.ptr<cv::Vec3f>(y);
        const auto* back = fit.plane.ptr<cv::Vec3f>(y);
        const auto* s = subject.ptr<cv::Vec3f>(y);
        const uchar* a8 = alpha8.ptr<uchar>(y);
        const uchar* edge = band.ptr<uchar>(y);
        auto* o = out.ptr<cv::Vec3f>(y);
        for (int x = 0; x < rgb.cols; ++x) {
            if (a8[x] == 0) {
                o[x] = target;
                continue;
            }
            const float a = a8[x] / 255.0f;
            cv::Vec3f v = in[x] + (1.0f - a) * (target - back[x]);
            if (edge[x] != 0) {
                const cv::Vec3f& b = back[x];
                const float grey = (b[0] + b[1] + b[2]) / 3.0f;
                cv::Vec3f hue(b[0] - grey, b[1] - grey, b[2] - grey);
                const float length = static_cast<float>(cv::norm(hue));
                if (length > kGreyChroma) {
                    hue /= length;
                    const cv::Vec3f residual = in[x] - (a * s[x] + (1.0f - a) * b);
                    // Less what the noise alone would leave, so that the subject's own
                    // colours, which vary about their local mean both ways, keep their hue.
                    const float spill = residual.dot(hue) - tolerance;
                    if (spill > 0) {
                        v -= spill * hue;
                    }
                }
            }
            o[x] = v;
        }
    }
    return out;
}

// The largest face of the photo, by the detector of this thread (read once per thread);
// empty when there is none or the detector files are missing.
QRect FindFace(const QImage& photo) {
    thread_local std::unique_ptr<CFaceDetector> detector;
    thread_local bool tried = false;
    if (!tried) {
        tried = true;
        auto d = std::make_unique<CFaceDetector>();
        if (d->Load(DefaultCascadeDir()).isEmpty()) {
            detector = std::move(d);
        }
    }
    if (!detector) {
        return {};
    }
    const QImage grey = GreyCopy(photo, photo.width());
    if (grey.isNull()) {
        return {};
    }
    // A face with an eye found in it: a drawn or patterned shape that passes for a face is
    // not taken for one.
    const FaceScan scan = detector->Scan(grey, 0.2);
    return scan.eyes.empty() ? QRect() : scan.face();
}

// The share of the face box (skin from brow to mouth and cheek to cheek, whose middle the
// estimator keeps opaque) that the matte made backdrop. A subject whose skin has the
// backdrop's colour loses a part of the face: that is no cut-out to deliver.
double FaceLostShare(const QImage& alpha, const QRect& face) {
    const QRect around = face.intersected(alpha.rect());
    if (around.isEmpty()) {
        return 0;
    }
    qint64 lost = 0;
    for (int y = around.top(); y <= around.bottom(); ++y) {
        const uchar* a = alpha.constScanLine(y);
        for (int x = around.left(); x <= around.right(); ++x) {
            lost += a[x] < 128 ? 1 : 0;
        }
    }
    return static_cast<double>(lost) / (static_cast<double>(around.width()) * around.height());
}

// More of the face box than this lost to the backdrop: the photo keeps its own.
constexpr double kFaceLostMax = 0.04;

BackgroundResult Replace(const QImage& photo, const QColor& colour, const QRect& knownFace,
                         const CAlphaEstimator* estimator, const BackdropLimits& limits) {
    BackgroundResult result;
    result.photo = photo;
    BackgroundReport& report = result.report;
    if (photo.isNull() || photo.width() < 16 || photo.height() < 16 || !colour.isValid()) {
        report.outcome = BackgroundReport::Outcome::NoPicture;
        report.reason = QStringLiteral("照片太小或无法读取");
        return result;
    }
    if (qint64(photo.width()) * photo.height() > kMaxMattingPixels) {
        report.outcome = BackgroundReport::Outcome::TooLarge;
        report.reason = QStringLiteral("照片有 %1×%2 像素，太大，背景没有替换").arg(photo.width()).arg(photo.height());
        return result;
    }
    const cv::Mat rgb = matting::ToFloatRgb(photo);
    const QRect givenFace = knownFace.intersected(QRect(0, 0, photo.width(), photo.height()));
    const BackdropFit fit = matting::FitBackdrop(rgb, givenFace);
    report.borderShare = fit.borderShare;
    report.noise = fit.noiseGrey;
    if (fit.fitted) {
        report.backdrop = ToColour(fit.mean);
    }
    if (!fit.fitted || fit.borderShare < limits.borderShareMin) {
        report.outcome = BackgroundReport::Outcome::TooLittleBorder;
        report.reason = QStringLiteral("照片边缘只有%1%是背景，背景无法估计")
                            .arg(static_cast<int>(std::lround(fit.borderShare * 100)));
        return result;
    }
    if (fit.noiseGrey > limits.noiseMax) {
        report.outcome = BackgroundReport::Outcome::NotPlain;
        report.reason = QStringLiteral("背景不是纯色（起伏 %1，上限 %2）")
                            .arg(fit.noiseGrey, 0, 'f', 1)
                            .arg(limits.noiseMax, 0, 'f', 0);
        return result;
    }
    MatteInput input;
    input.photo = photo.convertToFormat(QImage::Format_RGB888);
    input.backdrop = matting::ToQImage(fit.plane);
    // A face found here guides the matte and judges it, but not the backdrop's fit: the
    // hair it allows for would leave a close-cropped photo no border to learn from.
    const QRect inside = givenFace.isEmpty() ? FindFace(photo) : givenFace;
    input.face = inside;
    input.noise = fit.noise;
    const CKnownBackdropEstimator known;
    const QImage alpha = (estimator != nullptr ? estimator : &known)->EstimateAlpha(input);
    if (alpha.isNull() || alpha.size() != photo.size() || alpha.format() != QImage::Format_Grayscale8) {
        report.outcome = BackgroundReport::Outcome::NoSubject;
        report.reason = QStringLiteral("人像和背景分不开");
        return result;
    }
    // The face is kept opaque by the estimator; what is lost around it tells whether the
    // subject could be told from the backdrop at all.
    if (!inside.isEmpty()) {
        const double lost = FaceLostShare(alpha, inside);
        if (lost > kFaceLostMax) {
            report.outcome = BackgroundReport::Outcome::SubjectLikeBackdrop;
            report.reason = QStringLiteral("人像的颜色和背景太接近（脸部有 %1% 分不开）")
                                .arg(static_cast<int>(std::lround(lost * 100)));
            return result;
        }
    }
    const cv::Mat out = Composite(rgb, fit, matting::View8(alpha), colour);
    result.photo = matting::ToQImage(out);
    result.photo.setDotsPerMeterX(photo.dotsPerMeterX());
    result.photo.setDotsPerMeterY(photo.dotsPerMeterY());
    result.alpha = alpha;
    report.outcome = BackgroundReport::Outcome::Replaced;
    return result;
}

}  // namespace

BackgroundResult ReplaceBackground(const QImage& photo, const QColor& colour, const QRect& face,
                                   const CAlphaEstimator* estimator, const BackdropLimits& limits) {
    try {
        return Replace(photo, colour, face, estimator, limits);
    } catch (const std::bad_alloc&) {
    } catch (const cv::Exception&) {
    }
    BackgroundResult failed;
    failed.photo = photo;
    failed.report.outcome = BackgroundReport::Outcome::NoSubject;
    failed.report.reason = QStringLiteral("背景替换失败（内存不足或图像无法处理）");
    return failed;
}

}  // namespace vision
