/*
 * Turns the capabilities a camera reports into a list of modes and puts the most suitable first.
 * Parsing flattens the GStreamer caps text, in which one entry may name several formats and rates,
 * into one mode for each combination of media type, format and size, at its highest rate. Ranking
 * returns a sorted copy and removes nothing, so modes outside the limits remain as a last resort.
 * A mode can be written back as caps text to request exactly that format, size and rate.
 */
#include "capture/CameraModes.h"

#include <gst/gst.h>

#include <QRegularExpression>
#include <algorithm>
#include <tuple>

#include "capture/GstSupport.h"

namespace {

struct Rate {
    int num;
    int den;
    double value() const { return den > 0 ? static_cast<double>(num) / den : 0.0; }
};

// The highest rate a framerate field allows: a fraction, a list or a range.
bool highestRate(const GValue* v, Rate* out) {
    if (!v) {
        return false;
    }
    if (GST_VALUE_HOLDS_FRACTION(v)) {
        *out = {gst_value_get_fraction_numerator(v), gst_value_get_fraction_denominator(v)};
        return out->den > 0;
    }
    if (GST_VALUE_HOLDS_FRACTION_RANGE(v)) {
        // The upper end of a range is itself a fraction, so the call ends in the branch above: 5/1
        // to 30/1 gives 30/1.
        return highestRate(gst_value_get_fraction_range_max(v), out);
    }
    if (GST_VALUE_HOLDS_LIST(v)) {
        bool any = false;
        for (guint i = 0; i < gst_value_list_get_size(v); ++i) {
            Rate r{};
            // The first usable rate is taken without looking at what out held before; after that a
            // faster one replaces it. The list 15/1, 30/1, 25/1 gives 30/1.
            if (highestRate(gst_value_list_get_value(v, i), &r) && (!any || r.value() > out->value())) {
                *out = r;
                any = true;
            }
        }
        return any;
    }
    return false;
}

// Every format a format field names.
QStringList formats(const GValue* v) {
    QStringList out;
    if (!v) {
        return out;
    }
    if (G_VALUE_HOLDS_STRING(v)) {
        out << GStreamerText(g_value_get_string(v));
    } else if (GST_VALUE_HOLDS_LIST(v)) {
        for (guint i = 0; i < gst_value_list_get_size(v); ++i) {
            // List entries are values of the same kinds, so the function calls itself on them and
            // joins the results.
            out << formats(gst_value_list_get_value(v, i));
        }
    }
    return out;
}

}  // namespace

// A raw mode gives, for example, video/x-raw,width=1280,height=720,format=YUY2,framerate=30/1. An
// empty format or an unknown rate is left out, which leaves that field unrestricted.
QString CameraMode::caps() const {
    QString text = QStringLiteral("%1,width=%2,height=%3").arg(media).arg(width).arg(height);
    if (!format.isEmpty()) {
        text += QStringLiteral(",format=%1").arg(format);
    }
    if (fpsNum > 0) {
        text += QStringLiteral(",framerate=%1/%2").arg(fpsNum).arg(fpsDen);
    }
    return text;
}

QString CameraMode::label() const {
    const QString kind = compressed() ? QStringLiteral("MJPEG") : format;
    // Three significant digits: 30000/1001 shows as 30, and 15/2 as 7.5.
    return QStringLiteral("%1×%2 %3 %4 帧/秒").arg(width).arg(height).arg(kind).arg(fps, 0, 'g', 3);
}

std::vector<CameraMode> ParseCameraModes(const QString& capsText) {
    std::vector<CameraMode> modes;
    // The value types of caps are registered by GStreamer's start; it may be the first use.
    if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr)) {
        return modes;
    }
    GstPtr<GstCaps> caps(gst_caps_from_string(capsText.toUtf8().constData()));
    if (!caps) {
        return modes;
    }
    for (guint i = 0; i < gst_caps_get_size(caps.get()); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps.get(), i);
        const QString media = GStreamerText(gst_structure_get_name(s));
        if (media != QLatin1String("video/x-raw") && media != QLatin1String("image/jpeg")) {
            continue;
        }
        int width = 0;
        int height = 0;
        // The size must be plain integers. A width or height given as a range or list fails here
        // and the entry is skipped.
        if (!gst_structure_get_int(s, "width", &width) || !gst_structure_get_int(s, "height", &height) || width <= 0 ||
            height <= 0) {
            continue;
        }
        // Stays 0/1 when the entry has no usable framerate; the mode is kept, with a rate of 0.
        Rate rate{0, 1};
        highestRate(gst_structure_get_value(s, "framerate"), &rate);
        // JPEG has no raw format, so it gets one empty name and the loop below still runs once. A
        // raw entry without a format gives no names and is skipped.
        QStringList names = media == QLatin1String("video/x-raw") ? formats(gst_structure_get_value(s, "format"))
                                                                  : QStringList{QString()};
        if (names.isEmpty()) {
            continue;
        }
        for (const QString& format : names) {
            CameraMode mode{media, format, width, height, rate.value(), rate.num, rate.den};
            // Two entries that differ in rate alone become one mode: YUY2 640×480 at 15 and then
            // at 30 leaves the one at 30, in the place of the first.
            const auto same = std::find_if(modes.begin(), modes.end(), [&](const CameraMode& m) {
                return m.media == mode.media && m.format == mode.format && m.size() == mode.size();
            });
            if (same == modes.end()) {
                modes.push_back(mode);
            } else if (mode.fps > same->fps) {
                *same = mode;
            }
        }
    }
    return modes;
}

// Compares in steps, each deciding only when the ones before are equal: the preferred size, being
// within the limits, area, rate, raw before compressed, and last the format. A preferred size
// therefore wins even outside the limits.
std::vector<CameraMode> RankCameraModes(const std::vector<CameraMode>& modes, const QSize& preferred) {
    std::vector<CameraMode> ranked = modes;
    const auto fits = [](const CameraMode& m) {
        // The small allowance accepts a rate that falls below the limit by a rounding error alone.
        return m.width <= kLargestMode.width() && m.height <= kLargestMode.height() && m.fps + 1e-6 >= kLowestFps;
    };
    // Raw formats that need no conversion work first among equals; the rest by name.
    const auto rawOrder = [](const CameraMode& m) {
        static const QStringList preferredRaw = {QStringLiteral("YUY2"), QStringLiteral("NV12"), QStringLiteral("I420"),
                                                 QStringLiteral("RGB")};
        const qsizetype i = preferredRaw.indexOf(m.format);
        // A format not listed gets 4, behind RGB at 3; such formats are then ordered by name.
        return i < 0 ? preferredRaw.size() : i;
    };
    std::stable_sort(ranked.begin(), ranked.end(), [&](const CameraMode& a, const CameraMode& b) {
        const bool aPreferred = preferred.isValid() && a.size() == preferred;
        const bool bPreferred = preferred.isValid() && b.size() == preferred;
        if (aPreferred != bPreferred) {
            return aPreferred;
        }
        const bool aFits = fits(a);
        const bool bFits = fits(b);
        if (aFits != bFits) {
            return aFits;
        }
        const qint64 aArea = static_cast<qint64>(a.width) * a.height;
        const qint64 bArea = static_cast<qint64>(b.width) * b.height;
        if (aArea != bArea) {
            // Fitting modes: larger first; the others: the least excess (or the fastest
            // of the too slow) first, which is the smaller picture.
            return aFits ? aArea > bArea : aArea < bArea;
        }
        if (a.fps != b.fps) {
            return a.fps > b.fps;
        }
        if (a.compressed() != b.compressed()) {
            return !a.compressed();
        }
        return std::make_tuple(rawOrder(a), a.format) < std::make_tuple(rawOrder(b), b.format);
    });
    return ranked;
}

// Reads a size such as "1280x720" or " 640 * 480 ". Two to five digits a side keep toInt from
// overflowing; any other text gives an invalid QSize, which RankCameraModes treats as no
// preference.
QSize ParseResolution(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d{2,5})\\s*[xX×*]\\s*(\\d{2,5})\\s*$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) {
        return {};
    }
    return QSize(m.captured(1).toInt(), m.captured(2).toInt());
}
