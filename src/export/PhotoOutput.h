#pragma once

#include <QByteArray>
#include <QColor>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

// The form an exported photo takes: the stored bytes as they are, or resampled to a
// pixel size, put on a new background colour, stamped with a resolution and kept within
// size limits. No widgets.
namespace photoexport {

struct OutputSpec {
    // Written {size, dpi, maxBytes} where the other members keep their defaults.
    OutputSpec(QSize size_ = {}, int dpi_ = 0, qint64 maxBytes_ = 0)  // NOLINT(google-explicit-constructor)
        : size(size_), dpi(dpi_), maxBytes(maxBytes_) {}
    QSize size;           // empty: the stored pixels
    int dpi = 0;          // 0: the stored resolution
    qint64 maxBytes = 0;  // 0: no limit
    qint64 minBytes = 0;  // 0: no lower limit (some receivers refuse files below one)
    QColor background;    // invalid: the backdrop the photo was taken against
    bool IsPlain() const {
        return size.isEmpty() && dpi == 0 && maxBytes == 0 && minBytes == 0 && !background.isValid();
    }
};

// The JPEG quality of a photo that is encoded anew, when no limit asks for less.
inline constexpr int kOutputQuality = 90;
// Below this quality an ID photo shows blocks in the face: a photo that needs less to
// fit the limit is reported instead of written.
inline constexpr int kLowestQuality = 40;

// The largest side an export writes: 10,000 pixels take 400 MB to resample.
inline constexpr int kMaxOutputSide = 10000;

// "358x441" (or with "×" or "X") with both sides from 1 to kMaxOutputSide; nullopt otherwise.
std::optional<QSize> ParseSize(const QString& text);

// The highest quality in [lowest, highest] whose encoding, as sizeAt reports it, is at
// most limit bytes, found by halving the range (sizes fall as the quality falls);
// nullopt when even lowest is over it. sizeAt is called about log2(range) times.
std::optional<int> HighestQualityWithin(const std::function<qint64(int quality)>& sizeAt, int lowest, int highest,
                                        qint64 limit);

// The JPEG with its JFIF header's density set to dpi in both directions, the rest of
// the bytes unchanged; empty when the bytes have no JFIF header at their start.
QByteArray WithJfifDensity(const QByteArray& jpeg, int dpi);

struct PreparedPhoto {
    enum class Status {
        Ready,
        Undecodable,  // the stored bytes are no picture
        OverLimit,    // not even the lowest quality fits the limit; nothing to write
        UnderLimit,   // even the best quality within the limit is below the lower limit
        Failed,       // encoding failed (out of memory among others)
    };
    Status status = Status::Ready;
    QByteArray bytes;
    int quality = 0;      // 0: the stored bytes (or their density changed), no new encoding
    qint64 smallest = 0;  // for OverLimit: the size at the lowest quality; UnderLimit: the largest
    // Why the backdrop was left as it was taken, when a background colour was asked and the
    // backdrop is not plain enough to replace; empty otherwise. The photo is still made.
    QString backgroundKept;
};

// The bytes to write for one stored photo. A photo that needs no new pixels keeps its
// own encoding (at most its density is changed) when that is within the limit; a
// resampled one is scaled to fill the size and cut evenly on the sides that overflow,
// so faces keep their proportions (FillResampled, on the calling thread alone), and then
// put on the background colour (see vision::ReplaceBackground). A lower limit raises
// the quality up to 100. Never throws.
PreparedPhoto PreparePhoto(const QByteArray& stored, const OutputSpec& spec);

}  // namespace photoexport
