#include "export/PhotoOutput.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <limits>
#include <new>

#include "export/Resample.h"
#include "vision/BackgroundMatting.h"

namespace photoexport {
namespace {

bool ParseSide(const QString& text, int* value) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < 1 || v > kMaxOutputSide || text.startsWith(u'+')) {
        return false;
    }
    *value = v;
    return true;
}

QByteArray Encode(const QImage& image, int quality) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image)) {
        return QByteArray();
    }
    return out;
}

void SetDpi(QImage& image, int dpi) {
    const int dpm = qRound(dpi / 0.0254);
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
}

// The photo on the new background, or unchanged with the reason in *kept.
QImage OnBackground(const QImage& image, const QColor& colour, QString* kept) {
    vision::BackgroundResult r = vision::ReplaceBackground(image, colour);
    if (!r.report.replaced()) {
        *kept = r.report.reason;
        return image;
    }
    return r.photo;
}

PreparedPhoto Prepare(const QByteArray& stored, const OutputSpec& spec) {
    PreparedPhoto out;
    if (spec.IsPlain()) {
        out.bytes = stored;
        return out;
    }
    QImage image;
    bool newPixels = !spec.size.isEmpty();
    if (!newPixels && spec.background.isValid()) {
        image = QImage::fromData(stored);
        if (image.isNull()) {
            out.status = PreparedPhoto::Status::Undecodable;
            return out;
        }
        image = OnBackground(image, spec.background, &out.backgroundKept);
        newPixels = out.backgroundKept.isEmpty();
    }
    if (!newPixels) {
        // Same pixels: the stored encoding is kept when it fits.
        QByteArray same = spec.dpi > 0 ? WithJfifDensity(stored, spec.dpi) : stored;
        if (!same.isEmpty() && (spec.maxBytes == 0 || same.size() <= spec.maxBytes) && same.size() >= spec.minBytes) {
            // Decoded whole: a header alone does not make a photo the office can open.
            if (QImage::fromData(same).isNull()) {
                out.status = PreparedPhoto::Status::Undecodable;
                return out;
            }
            out.bytes = same;
            return out;
        }
    }
    if (image.isNull()) {
        image = QImage::fromData(stored);
    }
    if (image.isNull()) {
        out.status = PreparedPhoto::Status::Undecodable;
        return out;
    }
    if (!spec.size.isEmpty()) {
        const int dpiX = qRound(image.dotsPerMeterX() * 0.0254);
        image = FillResampled(image, spec.size);
        if (image.isNull()) {
            out.status = PreparedPhoto::Status::Failed;
            return out;
        }
        SetDpi(image, spec.dpi > 0 ? spec.dpi : dpiX);
        if (spec.background.isValid()) {
            image = OnBackground(image, spec.background, &out.backgroundKept);
        }
    } else if (spec.dpi > 0) {
        SetDpi(image, spec.dpi);
    }
    // A receiver that refuses small files gets the best quality that fits its range.
    const int top = spec.minBytes > 0 ? 100 : kOutputQuality;
    QByteArray best = Encode(image, top);
    if (best.isEmpty()) {
        out.status = PreparedPhoto::Status::Failed;
        return out;
    }
    out.quality = top;
    if (spec.maxBytes > 0 && best.size() > spec.maxBytes) {
        // The highest quality that fitted so far is kept, so the one the search settles
        // on is not made twice; the others go at once (a large photo's encodings are
        // tens of megabytes each).
        int fitting = 0;
        QByteArray fitted;
        qint64 lowest = 0;
        const auto sizeAt = [&](int q) -> qint64 {
            QByteArray bytes = Encode(image, q);
            const qint64 n = bytes.isEmpty() ? std::numeric_limits<qint64>::max() : bytes.size();
            if (q == kLowestQuality) {
                lowest = n;
            }
            if (n <= spec.maxBytes && q > fitting) {
                fitting = q;
                fitted = std::move(bytes);
            }
            return n;
        };
        const std::optional<int> q = HighestQualityWithin(sizeAt, kLowestQuality, top - 1, spec.maxBytes);
        if (!q) {
            // A search that finds nothing has tried the lowest quality last.
            out.status = PreparedPhoto::Status::OverLimit;
            out.smallest = lowest;
            out.quality = 0;
            return out;
        }
        best = std::move(fitted);
        out.quality = *q;
    }
    if (best.size() < spec.minBytes) {
        out.status = PreparedPhoto::Status::UnderLimit;
        out.smallest = best.size();
        out.quality = 0;
        return out;
    }
    out.bytes = best;
    return out;
}

}  // namespace

std::optional<QSize> ParseSize(const QString& text) {
    QString t = text.trimmed();
    t.replace(QChar(0x00D7), u'x');
    t.replace(u'X', u'x');
    const QStringList parts = t.split(u'x');
    int w = 0;
    int h = 0;
    if (parts.size() != 2 || !ParseSide(parts[0], &w) || !ParseSide(parts[1], &h)) {
        return std::nullopt;
    }
    return QSize(w, h);
}

std::optional<int> HighestQualityWithin(const std::function<qint64(int quality)>& sizeAt, int lowest, int highest,
                                        qint64 limit) {
    // Invariant: everything above hi is over the limit; lo..hi is still open.
    int lo = lowest;
    int hi = highest;
    std::optional<int> found;
    while (lo <= hi) {
        const int mid = lo + (hi - lo + 1) / 2;
        if (sizeAt(mid) <= limit) {
            found = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return found;
}

QByteArray WithJfifDensity(const QByteArray& jpeg, int dpi) {
    // SOI, then APP0: FF E0, length, "JFIF\0", version (2), units (1), X and Y density (2 each).
    static const QByteArray head = QByteArrayLiteral("\xFF\xD8\xFF\xE0");
    if (jpeg.size() < 20 || !jpeg.startsWith(head) || jpeg.mid(6, 5) != QByteArrayView("JFIF\0", 5) || dpi < 1 ||
        dpi > 0xFFFF) {
        return QByteArray();
    }
    // A segment too short to hold the density fields is no JFIF header to change.
    const int length = (static_cast<uchar>(jpeg[4]) << 8) | static_cast<uchar>(jpeg[5]);
    if (length < 16) {
        return QByteArray();
    }
    QByteArray out = jpeg;
    out[13] = 1;  // dots per inch
    out[14] = static_cast<char>(dpi >> 8);
    out[15] = static_cast<char>(dpi & 0xFF);
    out[16] = static_cast<char>(dpi >> 8);
    out[17] = static_cast<char>(dpi & 0xFF);
    return out;
}

PreparedPhoto PreparePhoto(const QByteArray& stored, const OutputSpec& spec) {
    try {
        return Prepare(stored, spec);
    } catch (const std::bad_alloc&) {
    } catch (...) {
    }
    PreparedPhoto failed;
    failed.status = PreparedPhoto::Status::Failed;
    return failed;
}

}  // namespace photoexport
