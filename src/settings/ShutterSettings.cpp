/*
 * Translates between the text values in config.ini and a ShutterSettings. Loading starts from the
 * struct's defaults and overwrites a field once its text has passed its check, so an unusable
 * value costs that one setting and adds a line to problems. The shutter key is read before the
 * retake key because the two must differ. Saving writes key names through ShutterKeyName in the
 * portable spelling that ParseShutterKey reads, and writes key code 0 as an empty value, which
 * loading takes as no retake key.
 */
#include "settings/ShutterSettings.h"

#include <QKeySequence>

#include "platform/Profile.h"

namespace {

const QString kShutter = QStringLiteral("shutter");
const QString kScanner = QStringLiteral("scanner");

QString flag(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

}  // namespace

int ParseShutterKey(const QString& name) {
    const QString text = name.trimmed();
    if (text.isEmpty()) {
        return 0;
    }
    // A sequence may hold several strokes: "Ctrl+K, Ctrl+C" counts 2 and is refused just below,
    // while "F12" counts 1 and goes on to the modifier test, where "Ctrl+S" ends.
    const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
    if (sequence.count() != 1) {
        return 0;
    }
    const QKeyCombination combination = sequence[0];
    if (combination.keyboardModifiers() != Qt::NoModifier || combination.key() == Qt::Key_unknown) {
        return 0;
    }
    const int key = static_cast<int>(combination.key());
    // Enter ends every scanner code, Escape cancels the countdown and closes the window.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        return 0;
    }
    return key;
}

QString ShutterKeyName(int key) {
    return key == 0 ? QString() : QKeySequence(key).toString(QKeySequence::PortableText);
}

QString ShutterKeyLabel(int key) {
    switch (key) {
        case Qt::Key_Space:
            return QStringLiteral("空格键");
        case Qt::Key_Backspace:
            return QStringLiteral("退格键");
        case Qt::Key_Delete:
            return QStringLiteral("删除键");
        default:
            return ShutterKeyName(key);
    }
}

ShutterSettings LoadShutterSettings(const QString& configFile) {
    ShutterSettings s;
    // Stands for an absent key. It is not whitespace, so it survives trimmed(), and it lets an
    // empty value, which means no retake key, be told from a key that is not in the file.
    const QString missing = QStringLiteral("\x01");
    const auto read = [&](const char* key) {
        return platform::ReadProfileString(configFile, kShutter, QString::fromLatin1(key), missing).trimmed();
    };
    // Accepts exactly "1" or "0"; with other text the default already in *value stays, and that
    // text becomes the %1 of the problem.
    const auto readFlag = [&](const QString& text, bool* value, const QString& problem) {
        if (text == QLatin1String("1") || text == QLatin1String("0")) {
            *value = text == QLatin1String("1");
        } else {
            s.problems.append(problem.arg(text));
        }
    };

    if (const QString key = read("key"); key != missing) {
        // 0 is the parser's refusal and is not stored, so s.key holds a real key when the retake
        // key is compared with it further down.
        if (const int code = ParseShutterKey(key); code != 0) {
            s.key = code;
            s.keyText = key;
        } else {
            s.problems.append(QStringLiteral("拍照键设置“%1”无法识别，改用空格键拍照。").arg(key));
        }
    }
    if (const QString countdown = read("countdown"); countdown != missing) {
        bool ok = false;
        const int seconds = countdown.toInt(&ok);
        // ok is false for an empty value or for text such as "3s"; 5 passes and 6 is refused.
        if (ok && seconds >= 0 && seconds <= kMaxCountdownSeconds) {
            s.countdownSeconds = seconds;
        } else {
            s.problems.append(QStringLiteral("倒计时设置“%1”无效（应为 0 到 5 秒），拍照不倒计时。").arg(countdown));
        }
    }
    if (const QString sound = read("sound"); sound != missing) {
        readFlag(sound, &s.sound, QStringLiteral("提示音设置“%1”无效（应为 0 或 1），不放提示音。"));
    }
    if (const QString retake = read("retake"); retake != missing) {
        if (retake.compare(QLatin1String("replace"), Qt::CaseInsensitive) == 0) {
            s.retake = ShutterSettings::Retake::Replace;
        } else if (retake.compare(QLatin1String("ask"), Qt::CaseInsensitive) != 0) {
            s.problems.append(QStringLiteral("重拍设置“%1”无效（应为 ask 或 replace），重拍时询问。").arg(retake));
        }
    }
    if (const QString retakeKey = read("retakeKey"); retakeKey != missing) {
        const int code = ParseShutterKey(retakeKey);
        if (retakeKey.isEmpty()) {
            s.retakeKey = 0;
            s.retakeKeyText.clear();
        } else if (code != 0 && code != s.key) {
            s.retakeKey = code;
            s.retakeKeyText = retakeKey;
        } else if (code != 0) {
            // The file names the shutter key itself, and one key cannot do both. An unreadable
            // name leaves the default in place at this point; this case drops the retake key.
            s.retakeKey = 0;
            s.retakeKeyText.clear();
            s.problems.append(QStringLiteral("重拍键“%1”与拍照键相同，不设重拍键。").arg(retakeKey));
        } else {
            s.problems.append(QStringLiteral("重拍键设置“%1”无法识别，改用退格键（Backspace）重拍。").arg(retakeKey));
        }
    }
    // The default retake key gives way to a shutter key on the same key.
    if (s.retakeKey == s.key) {
        // With key=Backspace and no retakeKey in the file, both fields hold Backspace here; the
        // shutter keeps it, and no problem is reported.
        s.retakeKey = 0;
        s.retakeKeyText.clear();
    }
    if (const QString autoShutter = read("auto"); autoShutter != missing) {
        readFlag(autoShutter, &s.autoShutter, QStringLiteral("自动拍照设置“%1”无效（应为 0 或 1），不自动拍照。"));
    }
    if (const QString hold = read("autoHoldMs"); hold != missing) {
        bool ok = false;
        const int ms = hold.toInt(&ok);
        if (ok && ms >= kMinAutoHoldMs && ms <= kMaxAutoHoldMs) {
            s.autoHoldMs = ms;
        } else {
            s.problems.append(QStringLiteral("自动拍照的静止时间“%1”无效（应为 %2 到 %3 毫秒），改用 %4 毫秒。")
                                  .arg(hold)
                                  .arg(kMinAutoHoldMs)
                                  .arg(kMaxAutoHoldMs)
                                  .arg(kDefaultAutoHoldMs));
        }
    }
    const QString camera =
        platform::ReadProfileString(configFile, kScanner, QStringLiteral("camera"), missing).trimmed();
    if (camera != missing) {
        readFlag(camera, &s.cameraCodes, QStringLiteral("摄像头扫码设置“%1”无效（应为 0 或 1），不从画面读学生证。"));
    }
    return s;
}

bool SaveShutterSettings(const QString& configFile, const ShutterSettings& s) {
    const auto write = [&](const char* key, const QString& value) {
        return platform::WriteProfileString(configFile, kShutter, QString::fromLatin1(key), value);
    };
    // The chain stops at the first write that fails, so true means that all eight values were
    // written.
    return write("key", ShutterKeyName(s.key)) && write("countdown", QString::number(s.countdownSeconds)) &&
           write("sound", flag(s.sound)) &&
           write("retake",
                 s.retake == ShutterSettings::Retake::Replace ? QStringLiteral("replace") : QStringLiteral("ask")) &&
           write("retakeKey", ShutterKeyName(s.retakeKey)) && write("auto", flag(s.autoShutter)) &&
           write("autoHoldMs", QString::number(s.autoHoldMs)) &&
           platform::WriteProfileString(configFile, kScanner, QStringLiteral("camera"), flag(s.cameraCodes));
}
