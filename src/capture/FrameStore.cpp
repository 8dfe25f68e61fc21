#include "capture/FrameStore.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "platform/PostCall.h"

namespace {

QRgb pixelAt(const uchar* p) {
    return 0xff000000u | (quint32{p[0]} << 16) | (quint32{p[1]} << 8) | p[2];
}

// Contiguous source pixels to 0xffRRGGBB, bytewise.
void convertPlain(const uchar* in, QRgb* out, int count) {
    for (int i = 0; i < count; ++i, in += 3) {
        out[i] = pixelAt(in);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels per shuffle. Reads 16 bytes for every 12 it converts, so the caller leaves
// at least 4 bytes of the row after the last pixel given.
__attribute__((target("ssse3"))) void convertShuffled(const uchar* in, QRgb* out, int count) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));
    int i = 0;
    for (; i + 4 <= count; i += 4, in += 12) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(_mm_shuffle_epi8(bytes, order), alpha));
    }
    convertPlain(in, out + i, count - i);
}

bool haveShuffle() {
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return supported;
}
#endif

void convertRun(const uchar* in, QRgb* out, int count, int bytesAfter) {
#if defined(__x86_64__) || defined(__i386__)
    if (haveShuffle()) {
        // The last pixels, whose 16-byte loads would reach past the row, go bytewise.
        const int tail = bytesAfter >= 4 ? 0 : 2;
        const int fast = std::max(0, count - tail);
        convertShuffled(in, out, fast);
        convertPlain(in + 3 * fast, out + fast, count - fast);
        return;
    }
#endif
    Q_UNUSED(bytesAfter);
    convertPlain(in, out, count);
}

// Column for column, the fourth byte made 0xff (a source with an alpha channel leaves
// its alpha there). This is the copy of every frame that comes at the size shown.
void copyOpaque(const uchar* in, QRgb* out, int count) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));
    for (; x + 4 <= count; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(pixels, alpha));
    }
#endif
    for (; x < count; ++x) {
        quint32 value;
        std::memcpy(&value, in + 4 * x, sizeof value);
        out[x] = 0xff000000u | value;
    }
}

}  // namespace

// Nearest-neighbour resampling to 32-bit 0xffRRGGBB pixels, each target pixel taking the
// source pixel under its centre. 32-bit rows are read through a table of source offsets.
// A 24-bit row at the frame's own width is converted as one run; otherwise each target
// pixel is read through the table with one 4-byte load: its fourth byte belongs to the
// next pixel and is shifted out. Pixels of the row's last source pixel are read bytewise,
// so no load reaches past it.
void CFrameStore::resample(const uchar* rows, int width, int height, int stride, Layout layout, QImage& out) {
    const int outWidth = out.width();
    const int outHeight = out.height();
    const int pixelBytes = layout == Layout::Rgb32 ? 4 : 3;
    if (columnsSourceWidth_ != width || columnsLayout_ != layout || static_cast<int>(columns_.size()) != outWidth) {
        columns_.resize(static_cast<size_t>(outWidth));
        for (int x = 0; x < outWidth; ++x) {
            columns_[static_cast<size_t>(x)] =
                pixelBytes * static_cast<int>((static_cast<qint64>(2 * x + 1) * width) / (2 * outWidth));
        }
        columnsSourceWidth_ = width;
        columnsLayout_ = layout;
        // Target pixels of the last source column; a 4-byte load of 24-bit rows would
        // reach past it.
        fastColumns_ = layout == Layout::Rgb32
                           ? outWidth
                           : static_cast<int>(std::lower_bound(columns_.begin(), columns_.end(), 3 * (width - 1)) -
                                              columns_.begin());
    }
    const int* columns = columns_.data();
    const int fast = fastColumns_;
    qsizetype previousRow = -1;
    for (int y = 0; y < outHeight; ++y) {
        const qsizetype sourceRow = (static_cast<qsizetype>(2 * y + 1) * height) / (2 * outHeight);
        auto* pixel = reinterpret_cast<QRgb*>(out.scanLine(y));
        if (sourceRow == previousRow) {
            // Enlarged: the row above took the same source row.
            std::memcpy(pixel, out.constScanLine(y - 1), static_cast<size_t>(outWidth) * sizeof(QRgb));
            continue;
        }
        previousRow = sourceRow;
        const uchar* row = rows + sourceRow * stride;
        if (layout == Layout::Rgb32 && outWidth == width) {
            copyOpaque(row, pixel, outWidth);
            continue;
        }
        if (layout == Layout::Rgb32) {
            for (int x = 0; x < outWidth; ++x) {
                quint32 value;
                std::memcpy(&value, row + columns[x], sizeof value);
                pixel[x] = 0xff000000u | value;
            }
            continue;
        }
        if (outWidth == width) {
            convertRun(row, pixel, width, 0);
            continue;
        }
        for (int x = 0; x < fast; ++x) {
            quint32 bytes;
            std::memcpy(&bytes, row + columns[x], sizeof bytes);
            pixel[x] = 0xff000000u | (qFromBigEndian(bytes) >> 8);
        }
        for (int x = fast; x < outWidth; ++x) {
            pixel[x] = pixelAt(row + columns[x]);
        }
    }
}

void CFrameStore::Present(const uchar* rows, int width, int height, int stride, Layout layout) {
    if (width < 1 || height < 1) {
        return;
    }
    QSize size;
    {
        std::lock_guard lock(mutex_);
        size = target_.isEmpty() ? QSize(width, height) : target_;
    }
    if (back_.size() != size) {
        back_ = QImage(size, QImage::Format_RGB32);
        if (back_.isNull()) {
            return;
        }
    }
    if (size != QSize(width, height)) {
        resampled_.fetch_add(1, std::memory_order_relaxed);
    }
    resample(rows, width, height, stride, layout, back_);
    presented_.fetch_add(1, std::memory_order_relaxed);

    std::lock_guard lock(mutex_);
    ready_.swap(back_);
    fresh_ = true;
    // Holding the lock keeps the view alive while the call is posted: its destructor
    // detaches under the same lock, and a posted call of a deleted view is dropped.
    if (view_ && frameArrived_ && !repaintQueued_) {
        platform::PostCall(view_, frameArrived_);
        repaintQueued_ = true;
    }
}

bool CFrameStore::TakeLatest(QImage* front) {
    std::lock_guard lock(mutex_);
    repaintQueued_ = false;
    if (!fresh_) {
        return false;
    }
    fresh_ = false;
    front->swap(ready_);
    return true;
}

void CFrameStore::SetTargetSize(QSize size) {
    std::lock_guard lock(mutex_);
    target_ = size;
}

QSize CFrameStore::targetSize() {
    std::lock_guard lock(mutex_);
    return target_;
}

void CFrameStore::Clear() {
    std::lock_guard lock(mutex_);
    ready_ = QImage();
    fresh_ = false;
}

void CFrameStore::Detach() {
    std::lock_guard lock(mutex_);
    view_ = nullptr;
}

bool CFrameStore::IsAttached() {
    std::lock_guard lock(mutex_);
    return view_ != nullptr;
}
