/*
 * Splits the work of laying a mostly uniform overlay over video frames. AnalyseOverlay runs once
 * per overlay and records which columns of each row differ from the plain shade, and which
 * rectangles still need real blending. CopyShaded then uses those spans for each frame, copying
 * inside them and darkening outside. The caller must blend the detail region afterwards, since
 * pixels inside the spans are written without any overlay.
 */
#include "capture/ShadedCopy.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "capture/FrameOverlay.h"

namespace {

// Compared with overlay pixels as a raw value, so both must be premultiplied.
const QRgb kShade = qPremultiply(qRgba(0, 0, 0, overlay::kAlpha));
// What the shade leaves of each colour channel under it, out of 255.
constexpr quint32 kKeep = 255 - overlay::kAlpha;

bool is32Bit(const QImage& image) {
    switch (image.format()) {
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied:
            return true;
        default:
            return false;
    }
}

// The rounding of Qt's own blend (BYTE_MUL), so that the result equals the overlay
// drawn by a QPainter: c * keep / 255 as (v + v / 256 + 128) / 256.
quint32 keepOf(quint32 channel) {
    // With a kKeep of 102, channel 200 gives v = 20400, then (20400 + 79 + 128) >> 8 = 80.
    const quint32 v = channel * kKeep;
    return (v + (v >> 8) + 0x80) >> 8;
}

void darken(const QRgb* in, QRgb* out, int count) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i keep = _mm_set1_epi16(static_cast<short>(kKeep));
    const __m128i half = _mm_set1_epi16(0x80);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));
    const auto scale = [&](__m128i v) {
        // Sixteen bits suffice: the largest sum is 65025 + 254 + 128 = 65407, and the logical
        // shift treats it as unsigned.
        v = _mm_mullo_epi16(v, keep);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), half), 8);
    };
    // Takes whole groups of four; the plain loop below finishes the rest, such as the last 2 of
    // 10. Loads and stores are unaligned because a clip can start at any column.
    for (; x + 4 <= count; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        const __m128i low = scale(_mm_unpacklo_epi8(pixels, zero));
        const __m128i high = scale(_mm_unpackhi_epi8(pixels, zero));
        // The scaling also dimmed the alpha byte, so it is set back to opaque, as qRgb does below.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(_mm_packus_epi16(low, high), alpha));
    }
#endif
    for (; x < count; ++x) {
        const QRgb p = in[x];
        out[x] = qRgb(static_cast<int>(keepOf(static_cast<quint32>(qRed(p)))),
                      static_cast<int>(keepOf(static_cast<quint32>(qGreen(p)))),
                      static_cast<int>(keepOf(static_cast<quint32>(qBlue(p)))));
    }
}

void copy(const QRgb* in, QRgb* out, int count) {
    if (count > 0) {
        std::memcpy(out, in, static_cast<size_t>(count) * sizeof(QRgb));
    }
}

}  // namespace

OverlayShade AnalyseOverlay(const QImage& overlay) {
    OverlayShade shade;
    // Leaves shaded false, which makes CopyShaded copy frames unchanged.
    if (overlay.isNull() || overlay.format() != QImage::Format_ARGB32_Premultiplied) {
        return shade;
    }
    shade.shaded = true;
    shade.size = overlay.size();
    shade.spans.resize(static_cast<size_t>(overlay.height()));
    // Within the spans, the pixels the overlay changes (not transparent), in runs whose
    // short gaps (the dashes of the outline) are joined, along the rows and down the
    // columns as long as the rows between have the run's columns in their spans; runs of
    // the same columns make one rectangle.
    constexpr int kJoinedGap = 16;
    std::vector<QRect> open;
    // Tells whether columns [left, right) lie in the span of every row from top to bottom. A
    // rectangle reaching outside a span would blend the overlay over pixels CopyShaded has already
    // darkened, shading them twice. An empty row range passes.
    const auto inSpans = [&](int left, int right, int top, int bottom) {
        for (int y = top; y <= bottom; ++y) {
            const auto [from, to] = shade.spans[static_cast<size_t>(y)];
            if (left < from || right > to) {
                return false;
            }
        }
        return true;
    };
    for (int y = 0; y < overlay.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(overlay.constScanLine(y));
        const QRgb* end = row + overlay.width();
        const QRgb* first = std::find_if(row, end, [](QRgb p) { return p != kShade; });
        int from = 0;
        int to = 0;
        if (first != end) {
            const QRgb* last =
                std::find_if(std::make_reverse_iterator(end), std::make_reverse_iterator(first), [](QRgb p) {
                    return p != kShade;
                }).base();
            // base() of the reverse search is one past the last differing pixel, so the end is
            // exclusive: differing columns 3 to 6 give {3, 7}. A row of pure shade keeps {0, 0}.
            from = static_cast<int>(first - row);
            to = static_cast<int>(last - row);
        }
        shade.spans[static_cast<size_t>(y)] = {from, to};
        std::vector<std::pair<int, int>> runs;
        for (int x = from; x < to; ++x) {
            if (qAlpha(row[x]) == 0) {
                continue;
            }
            // The run's end is exclusive, so a run ending at 10 takes in a pixel at 26, 16 columns
            // of gap, but not one at 27.
            if (!runs.empty() && x - runs.back().second <= kJoinedGap) {
                runs.back().second = x + 1;
            } else {
                runs.emplace_back(x, x + 1);
            }
        }
        for (const auto& [left, right] : runs) {
            const auto above = std::find_if(open.begin(), open.end(), [&, left = left, right = right](const QRect& r) {
                return r.left() == left && r.right() + 1 == right && inSpans(left, right, r.bottom() + 1, y - 1);
            });
            if (above != open.end()) {
                // Also takes in the skipped rows between, where blending transparent pixels
                // changes nothing.
                above->setBottom(y);
            } else {
                open.emplace_back(left, y, right - left, 1);
            }
        }
        // Runs that ended long enough ago are done.
        const auto done = std::stable_partition(open.begin(), open.end(),
                                                [&](const QRect& r) { return y - r.bottom() <= kJoinedGap; });
        // Rectangles too far above to be extended by a later row move to detail, which keeps the
        // search through open short. Being a region, detail merges overlaps, so no pixel is
        // blended twice.
        for (auto r = done; r != open.end(); ++r) {
            shade.detail += *r;
        }
        open.erase(done, open.end());
    }
    // Rectangles still open at the last row have not been added yet.
    for (const QRect& r : open) {
        shade.detail += r;
    }
    return shade;
}

bool CopyShaded(const QImage& frame, QPoint frameAt, const OverlayShade& shade, QPoint overlayAt, const QRect& clip,
                QImage* target) {
    // All refusals come before the first write, so the caller can fall back to ordinary painting.
    if (!target || !is32Bit(frame) || !is32Bit(*target) || frame.hasAlphaChannel()) {
        return false;
    }
    const QRect placed(frameAt, frame.size());
    // Covering the whole frame also guarantees that each row looked up in spans exists.
    if (shade.shaded && !QRect(overlayAt, shade.size).contains(placed)) {
        return false;
    }
    // An empty intersection runs no rows and still counts as success.
    const QRect area = clip.intersected(placed).intersected(target->rect());
    const int left = area.left();
    const int right = area.right() + 1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        // Both rows from the area's left edge on.
        const QRgb* in = reinterpret_cast<const QRgb*>(frame.constScanLine(y - frameAt.y())) + (left - frameAt.x());
        QRgb* out = reinterpret_cast<QRgb*>(target->scanLine(y)) + left;
        if (!shade.shaded) {
            copy(in, out, right - left);
            continue;
        }
        const auto [from, to] = shade.spans[static_cast<size_t>(y - overlayAt.y())];
        // Clamping turns the span into offsets from the area's left edge. For an area of columns 3
        // to 102, overlay at 0 and span {40, 60}, 37 pixels are darkened, 20 copied and 43
        // darkened. A span wholly outside the clip shrinks to nothing, and the entire row is
        // darkened.
        const int spanLeft = std::clamp(overlayAt.x() + from, left, right) - left;
        const int spanRight = from == to ? spanLeft : std::clamp(overlayAt.x() + to, left, right) - left;
        darken(in, out, spanLeft);
        copy(in + spanLeft, out + spanLeft, spanRight - spanLeft);
        darken(in + spanRight, out + spanRight, right - left - spanRight);
    }
    return true;
}
