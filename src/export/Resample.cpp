#include "export/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

namespace photoexport {
namespace {

// Weights in fixed point: each output pixel's weights add up to 1 << kBits.
constexpr int kBits = 14;

// The source pixels each output pixel of one direction is made of, and their weights.
struct Taps {
    std::vector<int> first;  // by output pixel: the first source pixel
    std::vector<int> count;  // by output pixel: how many source pixels
    std::vector<int32_t> weights;
    int stride = 0;  // weights per output pixel
};

// Output pixel o stands over the source at (o + 0.5 + offset) / scale.
Taps MakeTaps(int inSize, int outSize, double scale, double offset) {
    // Scaling down, the filter widens with the scale so that every source pixel counts.
    const double support = scale < 1.0 ? 1.0 / scale : 1.0;
    Taps t;
    t.stride = static_cast<int>(std::ceil(support)) * 2 + 2;
    t.first.resize(static_cast<size_t>(outSize));
    t.count.resize(static_cast<size_t>(outSize));
    t.weights.assign(static_cast<size_t>(outSize) * static_cast<size_t>(t.stride), 0);
    std::vector<double> w(static_cast<size_t>(t.stride));
    for (int o = 0; o < outSize; ++o) {
        const double center = (o + 0.5 + offset) / scale;
        const int lo = std::max(0, static_cast<int>(std::floor(center - support)));
        const int hi = std::min(inSize - 1, static_cast<int>(std::ceil(center + support)));
        double sum = 0;
        int n = 0;
        for (int i = lo; i <= hi && n < t.stride; ++i, ++n) {
            const double x = std::abs((i + 0.5 - center) / support);
            w[static_cast<size_t>(n)] = x < 1.0 ? 1.0 - x : 0.0;
            sum += w[static_cast<size_t>(n)];
        }
        if (sum <= 0) {
            // Beyond the source's edge: its nearest pixel.
            const int nearest = std::clamp(static_cast<int>(center), 0, inSize - 1);
            t.first[static_cast<size_t>(o)] = nearest;
            t.count[static_cast<size_t>(o)] = 1;
            t.weights[static_cast<size_t>(o) * static_cast<size_t>(t.stride)] = 1 << kBits;
            continue;
        }
        int32_t total = 0;
        int largest = 0;
        int32_t* out = &t.weights[static_cast<size_t>(o) * static_cast<size_t>(t.stride)];
        for (int k = 0; k < n; ++k) {
            out[k] = static_cast<int32_t>(std::lround(w[static_cast<size_t>(k)] / sum * (1 << kBits)));
            total += out[k];
            largest = out[k] > out[largest] ? k : largest;
        }
        out[largest] += (1 << kBits) - total;  // the rounding goes to the heaviest pixel
        t.first[static_cast<size_t>(o)] = lo;
        t.count[static_cast<size_t>(o)] = n;
    }
    return t;
}

inline uint8_t Clamped(int32_t acc) {
    return static_cast<uint8_t>(std::clamp((acc + (1 << (kBits - 1))) >> kBits, 0, 255));
}

// The picture as 32-bit pixels. Qt's own conversion of a whole large picture also uses
// the global thread pool, so other formats are converted one line at a time.
QImage AsRgb32(const QImage& source) {
    if (source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32) {
        return source;
    }
    QImage out(source.size(), QImage::Format_RGB32);
    if (out.isNull()) {
        throw std::bad_alloc();
    }
    for (int y = 0; y < source.height(); ++y) {
        const QImage line = source.copy(0, y, source.width(), 1).convertToFormat(QImage::Format_RGB32);
        std::copy_n(line.constScanLine(0), static_cast<size_t>(source.width()) * 4, out.scanLine(y));
    }
    return out;
}

}  // namespace

QImage FillResampled(const QImage& picture, const QSize& size) {
    if (picture.isNull() || size.isEmpty()) {
        return QImage();
    }
    const QImage source = AsRgb32(picture);
    const int sw = source.width();
    const int sh = source.height();
    const int dw = size.width();
    const int dh = size.height();
    const double scale = std::max(static_cast<double>(dw) / sw, static_cast<double>(dh) / sh);
    // What overflows the size is cut evenly from both sides.
    const Taps across = MakeTaps(sw, dw, scale, (sw * scale - dw) / 2);
    const Taps down = MakeTaps(sh, dh, scale, (sh * scale - dh) / 2);

    // Across first, only the source lines the second pass reads.
    const int top = down.first.front();
    const int bottom = down.first.back() + down.count.back();
    std::vector<uint8_t> middle(static_cast<size_t>(bottom - top) * static_cast<size_t>(dw) * 4);
    for (int y = top; y < bottom; ++y) {
        const uint8_t* in = source.constScanLine(y);
        uint8_t* out = &middle[static_cast<size_t>(y - top) * static_cast<size_t>(dw) * 4];
        for (int x = 0; x < dw; ++x) {
            const int32_t* w = &across.weights[static_cast<size_t>(x) * static_cast<size_t>(across.stride)];
            const uint8_t* p = in + static_cast<size_t>(across.first[static_cast<size_t>(x)]) * 4;
            int32_t a0 = 0, a1 = 0, a2 = 0, a3 = 0;
            for (int k = 0; k < across.count[static_cast<size_t>(x)]; ++k, p += 4) {
                a0 += w[k] * p[0];
                a1 += w[k] * p[1];
                a2 += w[k] * p[2];
                a3 += w[k] * p[3];
            }
            out[0] = Clamped(a0);
            out[1] = Clamped(a1);
            out[2] = Clamped(a2);
            out[3] = Clamped(a3);
            out += 4;
        }
    }

    QImage result(dw, dh, QImage::Format_RGB32);
    if (result.isNull()) {
        throw std::bad_alloc();
    }
    const size_t rowBytes = static_cast<size_t>(dw) * 4;
    std::vector<int32_t> acc(rowBytes);
    for (int y = 0; y < dh; ++y) {
        std::fill(acc.begin(), acc.end(), 0);
        const int32_t* w = &down.weights[static_cast<size_t>(y) * static_cast<size_t>(down.stride)];
        for (int k = 0; k < down.count[static_cast<size_t>(y)]; ++k) {
            const uint8_t* in = &middle[static_cast<size_t>(down.first[static_cast<size_t>(y)] + k - top) * rowBytes];
            const int32_t weight = w[k];
            for (size_t i = 0; i < rowBytes; ++i) {
                acc[i] += weight * in[i];
            }
        }
        uint8_t* out = result.scanLine(y);
        for (size_t i = 0; i < rowBytes; ++i) {
            out[i] = Clamped(acc[i]);
        }
    }
    return result;
}

}  // namespace photoexport
