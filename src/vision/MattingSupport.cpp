/*
 * Models a plain backdrop as a smooth colour surface and supplies the filters and image
 * conversions that matting builds on. Pixels travel from QImage into float RGB matrices in 0..255;
 * the fit samples strips along the photo's edges, solves a quadratic in x and y for each channel,
 * and repeats while outliers drop out. The other two filters work per pixel neighbourhood: one
 * carries the subject's colour outwards from a mask, the other reshapes a single-channel map to
 * follow the edges of a guide picture. No state is kept between calls.
 */
#include "vision/MattingSupport.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace vision::matting {
namespace {

constexpr int kTerms = 6;  // 1, x, y, x², xy, y²

// Both coordinates run from -1 to 1, so no term of the quadratic exceeds 1 in size and the normal
// equations stay well scaled whatever the photo's resolution.
struct Sample {
    float x;  // -1..1 across the photo
    float y;
    cv::Vec3f colour;
};

// The order of the terms is shared by Solve and Evaluate: row a of the coefficients belongs to
// t[a], and Solve's ridge relies on the second-order terms starting at index 3.
void Terms(float x, float y, double* t) {
    t[0] = 1;
    t[1] = x;
    t[2] = y;
    t[3] = double(x) * x;
    t[4] = double(x) * y;
    t[5] = double(y) * y;
}

// Least squares per channel over the samples whose flag is set; false when too few.
bool Solve(const std::vector<Sample>& samples, const std::vector<char>& use, cv::Mat* coefficients) {
    // Normal equations: ata sums the products of the terms and atb the terms times the colour, one
    // column per channel, so a single solve serves all three channels.
    cv::Mat ata = cv::Mat::zeros(kTerms, kTerms, CV_64F);
    cv::Mat atb = cv::Mat::zeros(kTerms, 3, CV_64F);
    int n = 0;
    double t[kTerms];
    for (size_t i = 0; i < samples.size(); ++i) {
        if (!use[i]) {
            continue;
        }
        ++n;
        Terms(samples[i].x, samples[i].y, t);
        for (int a = 0; a < kTerms; ++a) {
            auto* row = ata.ptr<double>(a);
            for (int b = 0; b < kTerms; ++b) {
                row[b] += t[a] * t[b];
            }
            auto* rhs = atb.ptr<double>(a);
            for (int c = 0; c < 3; ++c) {
                rhs[c] += t[a] * samples[i].colour[c];
            }
        }
    }
    // Six unknowns per channel need at least 18 samples here, three for each unknown.
    if (n < 3 * kTerms) {
        return false;
    }
    // The strips may cover too little of the photo to pin the curvature down: a small
    // ridge keeps the system solvable and the model flat where nothing says otherwise.
    for (int a = 3; a < kTerms; ++a) {
        // The sums in ata grow with the sample count, so the ridge is scaled by n to keep the same
        // relative strength. The constant and linear terms are left unpenalised, so a plain
        // gradient is not flattened.
        ata.at<double>(a, a) += 1e-3 * n;
    }
    return cv::solve(ata, atb, *coefficients, cv::DECOMP_CHOLESKY);
}

// The result is not clamped, so it can leave 0..255; the residuals use it as it is, and the plane
// is clamped where it is filled.
cv::Vec3f Evaluate(const cv::Mat& k, float x, float y) {
    double t[kTerms];
    Terms(x, y, t);
    cv::Vec3f out;
    for (int c = 0; c < 3; ++c) {
        double v = 0;
        for (int a = 0; a < kTerms; ++a) {
            v += t[a] * k.at<double>(a, c);
        }
        out[c] = static_cast<float>(v);
    }
    return out;
}

// Taken by value because nth_element reorders its input, while the callers' residuals must stay
// index for index with the samples. For an even count this is the upper of the two middle values:
// of four, the third smallest.
double Median(std::vector<float> values) {
    if (values.empty()) {
        return 0;
    }
    const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

// Blur by three box passes (close to a Gaussian of the same spread, at a cost that does
// not grow with the radius).
cv::Mat Spread(const cv::Mat& m, int radius) {
    cv::Mat out = m;
    const cv::Size k(2 * radius + 1, 2 * radius + 1);
    for (int i = 0; i < 3; ++i) {
        cv::blur(out, out, k, cv::Point(-1, -1), cv::BORDER_REPLICATE);
    }
    return out;
}

}  // namespace

// A normalised blur: the colour times the mask and the mask itself are blurred alike and divided,
// so pixels outside solid add nothing to the average. The mask is expected to hold 0 or 255.
cv::Mat LocalSubjectColour(const cv::Mat& rgb, const cv::Mat& solid) {
    cv::Mat weight;
    solid.convertTo(weight, CV_32F, 1.0 / 255);
    cv::Mat weighted;
    cv::Mat weight3;
    cv::merge(std::vector<cv::Mat>{weight, weight, weight}, weight3);
    weighted = rgb.mul(weight3);
    cv::Mat colour;
    for (const int radius : {24, 8, 3}) {
        const cv::Mat n = Spread(weighted, radius);
        const cv::Mat w = Spread(weight, radius);
        // The floor avoids dividing by zero far from the subject; where the weight falls below it,
        // the estimate fades towards black.
        cv::Mat wSafe = cv::max(w, 1e-4f);
        cv::Mat w3;
        cv::merge(std::vector<cv::Mat>{wSafe, wSafe, wSafe}, w3);
        const cv::Mat estimate = n / w3;
        if (colour.empty()) {
            colour = estimate;
            continue;
        }
        // Where this scale has enough subject in reach it takes over from the coarser one.
        cv::Mat trust = cv::min(w * 5.0f, 1.0f);
        // A weight of 0.1 gives a trust of 0.5, an even mix with the colour so far; from 0.2
        // upwards the new estimate replaces it entirely.
        cv::Mat t3;
        cv::merge(std::vector<cv::Mat>{trust, trust, trust}, t3);
        colour = estimate.mul(t3) + colour.mul(cv::Scalar::all(1) - t3);
    }
    return colour;
}

BackdropFit FitBackdrop(const cv::Mat& rgb, const QRect& face) {
    BackdropFit fit;
    const int w = rgb.cols;
    const int h = rgb.rows;
    // This also keeps the divisions by w - 1 and h - 1 below away from zero.
    if (w < 16 || h < 16) {
        return fit;
    }
    // The top strip across the photo and the side strips down to the shoulders, which in
    // a head-and-shoulders portrait start below the chin.
    const int top = std::max(3, h * 6 / 100);
    const int side = std::max(3, w * 6 / 100);
    int sideEnd = h * 55 / 100;
    QRect head;
    if (!face.isEmpty()) {
        // A detector box may reach past the photo; the clamp keeps the side strips inside it and
        // at least one row long.
        sideEnd = std::clamp(face.bottom(), top + 1, h - 1);
        // Hair reaches well beyond the face box, above it most.
        head = face.adjusted(-face.width() / 3, -face.height() * 2 / 3, face.width() / 3, 0);
    }
    std::vector<Sample> samples;
    samples.reserve(static_cast<size_t>(w) * static_cast<size_t>(top) +
                    2 * static_cast<size_t>(side) * static_cast<size_t>(sideEnd));
    // Without a face, head is a null rectangle that contains no point, so nothing is skipped.
    const auto add = [&](int x, int y) {
        if (head.contains(x, y)) {
            return;
        }
        samples.push_back(Sample{2.0f * x / (w - 1) - 1.0f, 2.0f * y / (h - 1) - 1.0f, rgb.at<cv::Vec3f>(y, x)});
    };
    for (int y = 0; y < top; ++y) {
        for (int x = 0; x < w; ++x) {
            add(x, y);
        }
    }
    for (int y = top; y < sideEnd; ++y) {
        for (int x = 0; x < side; ++x) {
            add(x, y);
            add(w - 1 - x, y);
        }
    }
    // A 16 by 16 photo without a face yields 48 samples from the top and 30 from the sides, 78 in
    // all, and is not fitted.
    if (samples.size() < 100) {
        return fit;
    }

    // Start from the median colour, then refit on the samples the model explains, with a
    // cut that follows the noise it finds.
    std::vector<float> channel(samples.size());
    cv::Vec3f median;
    for (int c = 0; c < 3; ++c) {
        for (size_t i = 0; i < samples.size(); ++i) {
            channel[i] = samples[i].colour[c];
        }
        median[c] = static_cast<float>(Median(channel));
    }
    std::vector<float> residual(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        residual[i] = static_cast<float>(cv::norm(samples[i].colour - median));
    }
    // The first cut is wide because a single median colour cannot follow a gradient, whose samples
    // would otherwise be dropped before the model can learn it.
    double cut = std::max(24.0, 2.5 * Median(residual));
    std::vector<char> use(samples.size());
    cv::Mat k;
    for (int round = 0; round < 4; ++round) {
        for (size_t i = 0; i < samples.size(); ++i) {
            use[i] = residual[i] <= cut ? 1 : 0;
        }
        if (!Solve(samples, use, &k)) {
            return fit;
        }
        std::vector<float> inside;
        inside.reserve(samples.size());
        for (size_t i = 0; i < samples.size(); ++i) {
            // Residuals are renewed for every sample, including those left out of this solve, so
            // one rejected early can return once the model fits it.
            residual[i] = static_cast<float>(cv::norm(samples[i].colour - Evaluate(k, samples[i].x, samples[i].y)));
            if (residual[i] <= cut) {
                inside.push_back(residual[i]);
            }
        }
        // The length of three channels of Gaussian noise has its median at 1.54 sigma.
        const double sigma = Median(inside) / 1.54;
        // A median residual of 3.08 means a sigma of 2 and a cut of 9; below a sigma of about 1.8
        // the floor of 8 holds, so a nearly noiseless backdrop does not reject its own small
        // deviations.
        cut = std::max(8.0, 4.5 * sigma);
    }
    int inliers = 0;
    double greySq = 0;
    double greySum = 0;
    double channelSq = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        // Residuals, cut and k all come from the last round here, so the inliers are judged by the
        // model that is returned.
        if (residual[i] > cut) {
            continue;
        }
        ++inliers;
        const cv::Vec3f r = samples[i].colour - Evaluate(k, samples[i].x, samples[i].y);
        const double grey = 0.299 * r[0] + 0.587 * r[1] + 0.114 * r[2];
        greySum += grey;
        greySq += grey * grey;
        channelSq += r.dot(r);
    }
    fit.borderShare = static_cast<double>(inliers) / static_cast<double>(samples.size());
    if (inliers > 0) {
        const double meanGrey = greySum / inliers;
        // Grey noise is the spread about its mean, whereas the next figure is the root mean square
        // per channel about the model itself. The max guards the root against a slightly negative
        // rounding result.
        fit.noiseGrey = std::sqrt(std::max(0.0, greySq / inliers - meanGrey * meanGrey));
        fit.noise = std::sqrt(channelSq / (3.0 * inliers));
    }

    fit.plane.create(h, w, CV_32FC3);
    cv::Vec3d sum(0, 0, 0);
    for (int y = 0; y < h; ++y) {
        auto* row = fit.plane.ptr<cv::Vec3f>(y);
        // The same mapping to -1..1 as for the samples; if the two differed, the surface would be
        // shifted or stretched against the photo.
        const float fy = 2.0f * y / (h - 1) - 1.0f;
        for (int x = 0; x < w; ++x) {
            row[x] = Evaluate(k, 2.0f * x / (w - 1) - 1.0f, fy);
            for (int c = 0; c < 3; ++c) {
                row[x][c] = std::clamp(row[x][c], 0.0f, 255.0f);
                sum[c] += row[x][c];
            }
        }
    }
    const double n = static_cast<double>(w) * h;
    fit.mean =
        cv::Vec3f(static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n), static_cast<float>(sum[2] / n));
    fit.fitted = true;
    return fit;
}

// In each window src is fitted as a linear function of the guide's three channels, so edges in the
// guide reappear in the result. Both inputs are float and of equal size, src with one channel.
cv::Mat GuidedFilter(const cv::Mat& guide, const cv::Mat& src, int r, double eps) {
    const cv::Size window(2 * r + 1, 2 * r + 1);
    const auto mean = [&](const cv::Mat& m) {
        cv::Mat out;
        cv::boxFilter(m, out, CV_32F, window, cv::Point(-1, -1), true, cv::BORDER_REFLECT);
        return out;
    };
    std::vector<cv::Mat> g;
    cv::split(guide, g);
    const cv::Mat meanP = mean(src);
    cv::Mat meanI[3];
    cv::Mat covIp[3];
    for (int c = 0; c < 3; ++c) {
        meanI[c] = mean(g[c]);
        covIp[c] = mean(g[c].mul(src)) - meanI[c].mul(meanP);
    }
    // The guide's covariance: rr, rg, rb, gg, gb, bb.
    cv::Mat var[6];
    int v = 0;
    for (int a = 0; a < 3; ++a) {
        for (int b = a; b < 3; ++b) {
            var[v++] = mean(g[a].mul(g[b])) - meanI[a].mul(meanI[b]);
        }
    }
    cv::Mat a[3] = {cv::Mat(src.size(), CV_32F), cv::Mat(src.size(), CV_32F), cv::Mat(src.size(), CV_32F)};
    cv::Mat bias(src.size(), CV_32F);
    for (int y = 0; y < src.rows; ++y) {
        const float* s[6];
        for (int i = 0; i < 6; ++i) {
            s[i] = var[i].ptr<float>(y);
        }
        const float* cp[3] = {covIp[0].ptr<float>(y), covIp[1].ptr<float>(y), covIp[2].ptr<float>(y)};
        const float* mi[3] = {meanI[0].ptr<float>(y), meanI[1].ptr<float>(y), meanI[2].ptr<float>(y)};
        const float* mp = meanP.ptr<float>(y);
        float* out[3] = {a[0].ptr<float>(y), a[1].ptr<float>(y), a[2].ptr<float>(y)};
        float* ob = bias.ptr<float>(y);
        for (int x = 0; x < src.cols; ++x) {
            // Adding eps to the diagonal keeps the matrix invertible where the guide is flat.
            // There the slopes go to about zero and the output becomes the local mean; a larger
            // eps smooths more.
            const double rr = s[0][x] + eps, rg = s[1][x], rb = s[2][x], gg = s[3][x] + eps, gb = s[4][x],
                         bb = s[5][x] + eps;
            // The inverse of the symmetric 3x3 matrix through its cofactors.
            const double c00 = gg * bb - gb * gb, c01 = rb * gb - rg * bb, c02 = rg * gb - rb * gg;
            const double c11 = rr * bb - rb * rb, c12 = rb * rg - rr * gb, c22 = rr * gg - rg * rg;
            const double det = rr * c00 + rg * c01 + rb * c02;
            const double p0 = cp[0][x], p1 = cp[1][x], p2 = cp[2][x];
            const double a0 = (c00 * p0 + c01 * p1 + c02 * p2) / det;
            const double a1 = (c01 * p0 + c11 * p1 + c12 * p2) / det;
            const double a2 = (c02 * p0 + c12 * p1 + c22 * p2) / det;
            out[0][x] = static_cast<float>(a0);
            out[1][x] = static_cast<float>(a1);
            out[2][x] = static_cast<float>(a2);
            ob[x] = static_cast<float>(mp[x] - a0 * mi[0][x] - a1 * mi[1][x] - a2 * mi[2][x]);
        }
    }
    // Each pixel lies in many windows, so their slopes and offsets are averaged before being
    // applied to the guide at that pixel. The result can overshoot the range of src.
    cv::Mat q = mean(bias);
    for (int c = 0; c < 3; ++c) {
        q += mean(a[c]).mul(g[c]);
    }
    return q;
}

cv::Mat ToFloatRgb(const QImage& image) {
    if (image.isNull()) {
        return {};
    }
    const QImage rgb = image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
    // Scan lines are padded to four bytes, so a row of 5 pixels takes 16 bytes, not 15, and the
    // stride must be passed on. The view only borrows the image's memory; convertTo copies it
    // before the image goes away.
    const cv::Mat view(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
                       static_cast<size_t>(rgb.bytesPerLine()));
    cv::Mat out;
    view.convertTo(out, CV_32FC3);
    return out;
}

QImage ToQImage(const cv::Mat& rgb) {
    QImage out(rgb.cols, rgb.rows, QImage::Format_RGB888);
    // The view already has the size and type convertTo asks for, so the pixels are written
    // straight into the image instead of a new buffer. A three-channel matrix is required.
    cv::Mat view(out.height(), out.width(), CV_8UC3, out.bits(), static_cast<size_t>(out.bytesPerLine()));
    rgb.convertTo(view, CV_8UC3);  // rounds and saturates
    return out;
}

// Nothing is copied: the image must outlive the matrix, hold one byte per pixel, and not be
// written through it, since that would bypass QImage's copy-on-write sharing.
cv::Mat View8(const QImage& grey) {
    return cv::Mat(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
                   static_cast<size_t>(grey.bytesPerLine()));
}

}  // namespace vision::matting
