#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "vision/BackgroundMatting.h"
#include "vision/MattingSupport.h"

namespace vision {
namespace {

using matting::ToFloatRgb;

// Colour distance (0..255 per channel) below which a subject colour cannot be told
// from the backdrop's: the edge then follows the solid shape instead of the colours.
constexpr float kContrastFloor = 30;

cv::Mat ColourDistance(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat d = a - b;
    d = d.mul(d);
    cv::Mat out;
    cv::transform(d, out, cv::Matx13f(1, 1, 1));
    cv::sqrt(out, out);
    return out;
}

cv::Mat Ellipse(int size) {
    return cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(size, size));
}

// Sets the pixels of mask that no path through unset pixels joins to the top, left or
// right edge: the holes of the subject (eyes, teeth, a collar against a shirt). The
// bottom edge is the subject's own, so a region reaching only it is a hole as well.
void FillHoles(cv::Mat& mask) {
    cv::Mat labels;
    const cv::Mat open = mask == 0;
    const int n = cv::connectedComponents(open, labels, 4, CV_32S);
    std::vector<char> outside(static_cast<size_t>(n), 0);
    const auto mark = [&](int y, int x) { outside[static_cast<size_t>(labels.at<int>(y, x))] = 1; };
    for (int x = 0; x < mask.cols; ++x) {
        mark(0, x);
    }
    for (int y = 0; y < mask.rows; ++y) {
        mark(y, 0);
        mark(y, mask.cols - 1);
    }
    for (int y = 0; y < mask.rows; ++y) {
        const int* l = labels.ptr<int>(y);
        uchar* m = mask.ptr<uchar>(y);
        for (int x = 0; x < mask.cols; ++x) {
            if (l[x] != 0 && !outside[static_cast<size_t>(l[x])]) {
                m[x] = 255;
            }
        }
    }
}

// Keeps the parts of mask large enough to be the subject (or touching the face).
void KeepSubject(cv::Mat& mask, const QRect& face) {
    cv::Mat labels;
    cv::Mat stats;
    cv::Mat centroids;
    const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
    const int minArea = mask.rows * mask.cols / 200;
    std::vector<char> keep(static_cast<size_t>(n), 0);
    for (int i = 1; i < n; ++i) {
        const cv::Rect box(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                           stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
        const bool onFace =
            !face.isEmpty() && (box & cv::Rect(face.x(), face.y(), face.width(), face.height())).area() > 0;
        keep[static_cast<size_t>(i)] = stats.at<int>(i, cv::CC_STAT_AREA) >= minArea || onFace ? 1 : 0;
    }
    for (int y = 0; y < mask.rows; ++y) {
        const int* l = labels.ptr<int>(y);
        uchar* m = mask.ptr<uchar>(y);
        for (int x = 0; x < mask.cols; ++x) {
            m[x] = keep[static_cast<size_t>(l[x])] ? 255 : 0;
        }
    }
}

}  // namespace

QImage CKnownBackdropEstimator::EstimateAlpha(const MatteInput& input) const {
    const cv::Mat rgb = ToFloatRgb(input.photo);
    const cv::Mat back = ToFloatRgb(input.backdrop);
    if (rgb.empty() || back.empty() || rgb.size() != back.size()) {
        return {};
    }
    const cv::Mat distance = ColourDistance(rgb, back);
    // Three channels of noise of this deviation stay below the low cut nearly always.
    const float low = std::max(8.0f, static_cast<float>(4.5 * input.noise));
    const float high = std::max(40.0f, 3 * low);

    // The solid subject: far from the backdrop, without strands thinner than the opening,
    // and with its holes closed.
    cv::Mat solid = distance > high;
    cv::morphologyEx(solid, solid, cv::MORPH_OPEN, Ellipse(3));
    KeepSubject(solid, input.face);
    FillHoles(solid);
    if (!input.face.isEmpty()) {
        const QRect f = input.face;
        cv::ellipse(solid, cv::Point(f.center().x(), f.center().y()), cv::Size(f.width() * 2 / 5, f.height() * 9 / 20),
                    0, 0, 360, cv::Scalar(255), cv::FILLED);
    }
    if (cv::countNonZero(solid) < rgb.rows * rgb.cols / 50) {
        return {};
    }
    // Opaque for certain: the solid subject less a rim where the edge is worked out.
    cv::Mat sure;
    cv::erode(solid, sure, Ellipse(5));

    const cv::Mat subject = matting::LocalSubjectColour(rgb, sure);
    const cv::Mat towards = subject - back;
    const cv::Mat offset = rgb - back;
    cv::Mat dot;
    cv::transform(offset.mul(towards), dot, cv::Matx13f(1, 1, 1));
    cv::Mat lengthSq;
    cv::transform(towards.mul(towards), lengthSq, cv::Matx13f(1, 1, 1));
    // Where the photo lies on the line from the backdrop to the subject's colour.
    cv::Mat projected = dot / cv::max(lengthSq, 1.0f);
    // Near the solid shape's own edge where the colours do not tell the two apart.
    cv::Mat shape;
    solid.convertTo(shape, CV_32F, 1.0 / 255);
    cv::GaussianBlur(shape, shape, cv::Size(5, 5), 1.0);
    const cv::Mat confidence = lengthSq / (lengthSq + kContrastFloor * kContrastFloor);
    cv::Mat alpha = projected.mul(confidence) + shape.mul(cv::Scalar::all(1) - confidence);
    alpha = cv::min(cv::max(alpha, 0.0f), 1.0f);
    // A colour far from the backdrop that is no mix of it and the subject colour nearby
    // is another part of the subject (an ear against the hair, a neck against a
    // collar), opaque: mixes of the backdrop lie on the line, within the noise.
    cv::Mat offLine;
    {
        cv::Mat clamped = cv::min(cv::max(projected, 0.0f), 1.0f);
        cv::Mat c3;
        cv::merge(std::vector<cv::Mat>{clamped, clamped, clamped}, c3);
        cv::Mat residual = offset - towards.mul(c3);
        cv::transform(residual.mul(residual), offLine, cv::Matx13f(1, 1, 1));
        cv::sqrt(offLine, offLine);
    }
    alpha.setTo(1.0f, (distance > high) & (offLine > cv::max(distance * 0.3f, 2 * low)) & (solid != 0));

    // Within the noise of the backdrop nothing of the subject can be seen: fade to none
    // between the low cut and half as much again.
    cv::Mat fade = (distance - low) / (0.5f * low);
    fade = cv::min(cv::max(fade, 0.0f), 1.0f);
    alpha = alpha.mul(fade);

    cv::Mat guide;
    rgb.convertTo(guide, CV_32FC3, 1.0 / 255);
    alpha = matting::GuidedFilter(guide, alpha, 2, 1e-4);
    alpha = cv::min(cv::max(alpha, 0.0f), 1.0f);
    alpha.setTo(1.0f, sure);
    alpha.setTo(0.0f, (distance < low) & (sure == 0));

    cv::Mat out8;
    alpha.convertTo(out8, CV_8U, 255.0);
    // Specks that the noise lifted over the cut, and anything else not joined to the
    // subject, are backdrop.
    cv::Mat labels;
    const int n = cv::connectedComponents(out8 > 0, labels, 8, CV_32S);
    std::vector<char> joined(static_cast<size_t>(n), 0);
    for (int y = 0; y < labels.rows; ++y) {
        const int* l = labels.ptr<int>(y);
        const uchar* s = sure.ptr<uchar>(y);
        for (int x = 0; x < labels.cols; ++x) {
            if (s[x] != 0) {
                joined[static_cast<size_t>(l[x])] = 1;
            }
        }
    }
    QImage result(rgb.cols, rgb.rows, QImage::Format_Grayscale8);
    for (int y = 0; y < labels.rows; ++y) {
        const int* l = labels.ptr<int>(y);
        const uchar* a = out8.ptr<uchar>(y);
        uchar* o = result.scanLine(y);
        for (int x = 0; x < labels.cols; ++x) {
            o[x] = l[x] != 0 && joined[static_cast<size_t>(l[x])] ? a[x] : 0;
        }
    }
    return result;
}

}  // namespace vision
