/*
 * Turns the text values of one settings section into a VisionSettings and writes the operator's
 * choices back. Loading replaces a value it cannot use by a default, and for the operator's keys
 * also adds a message to problems, so a typing error does not stop the load. Saving uses the same
 * words that loading parses, which keeps the two in step.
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
    // 65 becomes 0.65, while 0.65 is left alone. Exactly 1 and exactly 100 are not converted and
    // end up as the fallback, as do negative numbers and "65%", which does not parse.
    if (v > 1.0 && v < 100.0) {
        v /= 100.0;
    }
    return v > 0.0 && v < 1.0 ? v : fallback;
}

// A 0/1 key; a missing one gives the fallback silently, anything else the fallback and
// a problem text naming the setting and what is used instead.
bool readFlag(const QString& file, const QString& key, bool fallback, const QString& what, const QString& instead,
              QStringList* problems) {
    const QString text = platform::ReadProfileString(file, kSection, key, QString()).trimmed();
    if (text == QLatin1String("1")) {
        return true;
    }
    if (text == QLatin1String("0")) {
        return false;
    }
    // An empty value counts as missing. The three texts go into one arg() call, so a "%3" typed in
    // the file is not taken for a placeholder.
    if (!text.isEmpty()) {
        problems->append(QStringLiteral("%1设置“%2”无效（应为 0 或 1），%3。").arg(what, text, instead));
    }
    return fallback;
}

}  // namespace

QString OnFailName(OnFail onFail) {
    switch (onFail) {
        case OnFail::Hold:
            return QStringLiteral("hold");
        case OnFail::Ask:
            return QStringLiteral("ask");
        case OnFail::Note:
            break;
    }
    return QStringLiteral("note");
}

// Compares with the words OnFailName writes, so " HOLD " gives Hold. A new choice has to be added
// to this list as well, or it could be saved but not read back.
std::optional<OnFail> ParseOnFail(const QString& text) {
    for (const OnFail choice : {OnFail::Note, OnFail::Hold, OnFail::Ask}) {
        if (text.trimmed().compare(OnFailName(choice), Qt::CaseInsensitive) == 0) {
            return choice;
        }
    }
    return std::nullopt;
}

VisionSettings LoadVisionSettings(const QString& file) {
    VisionSettings s;
    s.autoFrame = readFlag(file, QStringLiteral("autoframe"), true, QStringLiteral("自动取景"),
                           QStringLiteral("启动时打开自动取景"), &s.problems);
    s.checks = readFlag(file, QStringLiteral("checks"), true, QStringLiteral("照片检查"),
                        QStringLiteral("拍照时检查照片"), &s.problems);
    // Read even when onFail= decides, so an invalid confirm= is still reported.
    const bool confirm = readFlag(file, QStringLiteral("confirm"), false, QStringLiteral("保存前询问"),
                                  QStringLiteral("不询问"), &s.problems);
    const QString onFail = platform::ReadProfileString(file, kSection, QStringLiteral("onFail"), QString()).trimmed();
    // onFail= outranks confirm=: onFail=hold with confirm=1 gives Hold. When onFail= is empty or
    // invalid, confirm= chooses between Ask and Note.
    if (onFail.isEmpty()) {
        s.onFail = confirm ? OnFail::Ask : OnFail::Note;
    } else if (const std::optional<OnFail> choice = ParseOnFail(onFail)) {
        s.onFail = *choice;
    } else {
        s.onFail = confirm ? OnFail::Ask : OnFail::Note;
        s.problems.append(QStringLiteral("未通过检查时的处理“%1”无效（应为 note、hold 或 ask），%2。")
                              .arg(onFail, confirm ? QStringLiteral("保存前询问") : QStringLiteral("照片照存并记下")));
    }
    s.cascadeDir = platform::ReadProfileString(file, kSection, QStringLiteral("cascadeDir"), QString()).trimmed();
    if (s.cascadeDir.isEmpty()) {
        s.cascadeDir = DefaultCascadeDir();
    }
    const FramingRules defaults;
    s.rules.headMin = readShare(file, QStringLiteral("headMin"), defaults.headMin);
    s.rules.headMax = readShare(file, QStringLiteral("headMax"), defaults.headMax);
    s.rules.eyeMin = readShare(file, QStringLiteral("eyeMin"), defaults.eyeMin);
    s.rules.eyeMax = readShare(file, QStringLiteral("eyeMax"), defaults.eyeMax);
    // The shares are read one by one and may contradict each other, such as headMin=0.8 with
    // headMax=0.7, so Sanitized gets them together after the last is in. Bad shares leave no entry
    // in problems.
    s.rules = Sanitized(s.rules);
    return s;
}

bool SaveAutoFrame(const QString& file, bool on) {
    return platform::WriteProfileString(file, kSection, QStringLiteral("autoframe"),
                                        on ? QStringLiteral("1") : QStringLiteral("0"));
}

bool SaveOperatorVisionSettings(const QString& file, const VisionSettings& s) {
    const auto write = [&](const char* key, const QString& value) {
        return platform::WriteProfileString(file, kSection, QString::fromLatin1(key), value);
    };
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    // The first failed write ends the chain and returns false, with the keys before it already
    // written. Ask is saved as onFail=ask and confirm=1, Note and Hold with confirm=0.
    return write("autoframe", flag(s.autoFrame)) && write("checks", flag(s.checks)) &&
           write("onFail", OnFailName(s.onFail)) && write("confirm", flag(s.onFail == OnFail::Ask));
}

}  // namespace vision
