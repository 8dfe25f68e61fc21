/*
 * Turns the configuration file into a ShutterSettings value that can be used even when entries are
 * absent or wrong. Loading starts from the defaults and overwrites a field after its text has
 * passed a check; a refused text leaves the default in place and adds a message to problems. Each
 * entry is judged by itself, so one bad value does not affect the others.
 */
#include "app/ShutterSettings.h"

#include <QKeySequence>

#include "platform/Profile.h"

int ParseShutterKey(const QString& name) {
    const QString text = name.trimmed();
    if (text.isEmpty()) {
        return 0;
    }
    const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
    // A text such as "F1, F2" parses as two key presses, so its count is 2 and it is refused.
    if (sequence.count() != 1) {
        return 0;
    }
    const QKeyCombination combination = sequence[0];
    // "Ctrl+P" is one key press but carries a modifier, so it is refused as well.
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

ShutterSettings LoadShutterSettings(const QString& configFile) {
    ShutterSettings s;
    const QString section = QStringLiteral("shutter");
    // Marks an absent entry. The control character is not white space, so it survives trimmed()
    // and still compares equal below.
    const QString missing = QStringLiteral("\x01");
    const auto read = [&](const char* key) {
        return platform::ReadProfileString(configFile, section, QString::fromLatin1(key), missing).trimmed();
    };

    if (const QString key = read("key"); key != missing) {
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
        // With a maximum of 5, "0" and "5" are accepted, while "6", "-1" and "abc" leave the
        // countdown at 0 and are reported.
        if (ok && seconds >= 0 && seconds <= kMaxCountdownSeconds) {
            s.countdownSeconds = seconds;
        } else {
            s.problems.append(QStringLiteral("倒计时设置“%1”无效（应为 0 到 5 秒），拍照不倒计时。").arg(countdown));
        }
    }
    if (const QString sound = read("sound"); sound != missing) {
        if (sound == QLatin1String("1") || sound == QLatin1String("0")) {
            s.sound = sound == QLatin1String("1");
        } else {
            s.problems.append(QStringLiteral("提示音设置“%1”无效（应为 0 或 1），不放提示音。").arg(sound));
        }
    }
    if (const QString retake = read("retake"); retake != missing) {
        if (retake.compare(QLatin1String("replace"), Qt::CaseInsensitive) == 0) {
            s.retake = ShutterSettings::Retake::Replace;
        } else if (retake.compare(QLatin1String("ask"), Qt::CaseInsensitive) != 0) {
            // "ask" needs no assignment, as it is the default already; any other word ends up
            // here.
            s.problems.append(QStringLiteral("重拍设置“%1”无效（应为 ask 或 replace），重拍时询问。").arg(retake));
        }
    }
    const QString camera =
        platform::ReadProfileString(configFile, QStringLiteral("scanner"), QStringLiteral("camera"), missing).trimmed();
    if (camera != missing) {
        if (camera == QLatin1String("1") || camera == QLatin1String("0")) {
            s.cameraCodes = camera == QLatin1String("1");
        } else {
            s.problems.append(QStringLiteral("摄像头扫码设置“%1”无效（应为 0 或 1），不从画面读学生证。").arg(camera));
        }
    }
    return s;
}
