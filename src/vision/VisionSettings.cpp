/*
 * Turns the text entries of one settings section into a VisionSettings and writes a single switch
 * back. Loading reports no errors: each flag or fraction that is missing or unreadable falls back
 * to its own default, and the four fractions then pass through Sanitized together.
 */
#include "vision/VisionSettings.h"

#include "platform/Profile.h"
#include "vision/FaceDetector.h"

namespace vision {

namespace {

const QString kSection = QStringLiteral("vision");

// A fraction written as 0.65 or as 65 (percent); the default for anything else.
double readShare(const QString& file, const QString& key, double fallback) {
    const QString text = platform::ReadProfileString(file, kSection, key, QString()).trimmed();
    bool ok = false;
    double v = text.toDouble(&ok);
    if (!ok) {
        return fallback;
    }
    // 65 becomes 0.65, while exactly 1 or 100 is neither form and ends in the fallback. A share
    // below one percent has no percent form: 0.5 means half.
    if (v > 1.0 && v < 100.0) {
        v /= 100.0;
    }
    return v > 0.0 && v < 1.0 ? v : fallback;
}

// Only 1 and 0 count; text such as "true" or "yes" gives the fallback.
bool readFlag(const QString& file, const QString& key, bool fallback) {
    const QString text = platform::ReadProfileString(file, kSection, key, QString()).trimmed();
    if (text == QLatin1String("1")) {
        return true;
    }
    if (text == QLatin1String("0")) {
        return false;
    }
    return fallback;
}

}  // namespace

VisionSettings LoadVisionSettings(const QString& file) {
    VisionSettings s;
    s.autoFrame = readFlag(file, QStringLiteral("autoframe"), true);
    s.confirm = readFlag(file, QStringLiteral("confirm"), false);
    s.checks = readFlag(file, QStringLiteral("checks"), true);
    s.cascadeDir = platform::ReadProfileString(file, kSection, QStringLiteral("cascadeDir"), QString()).trimmed();
    // Trimming makes a blank entry count as missing.
    if (s.cascadeDir.isEmpty()) {
        s.cascadeDir = DefaultCascadeDir();
    }
    const FramingRules defaults;
    s.rules.headMin = readShare(file, QStringLiteral("headMin"), defaults.headMin);
    s.rules.headMax = readShare(file, QStringLiteral("headMax"), defaults.headMax);
    s.rules.eyeMin = readShare(file, QStringLiteral("eyeMin"), defaults.eyeMin);
    s.rules.eyeMax = readShare(file, QStringLiteral("eyeMax"), defaults.eyeMax);
    // readShare sees one value at a time, so headMin=80 with headMax=60 gets this far.
    s.rules = Sanitized(s.rules);
    return s;
}

bool SaveAutoFrame(const QString& file, bool on) {
    // Writes the same 1 or 0 that readFlag accepts.
    return platform::WriteProfileString(file, kSection, QStringLiteral("autoframe"),
                                        on ? QStringLiteral("1") : QStringLiteral("0"));
}

}  // namespace vision
