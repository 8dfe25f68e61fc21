#pragma once

#include <QString>
#include <QStringList>

// Section [shutter] of config.ini: the key that takes a photo, a countdown before it,
// a sound on every stored photo, and what a retake does.
struct ShutterSettings {
    enum class Retake {
        Ask,      // show the stored and the new photo and let the operator choose
        Replace,  // the new photo replaces the stored one
    };

    int key = 0x20;  // Qt::Key_Space
    QString keyText = QStringLiteral("Space");
    int countdownSeconds = 0;  // 0 to 5
    bool sound = false;
    Retake retake = Retake::Ask;
    // [scanner] camera: student cards held up to the camera are read.
    bool cameraCodes = false;
    // One text per setting that could not be used (the default is used instead).
    QStringList problems;
};

inline constexpr int kMaxCountdownSeconds = 5;

// Reads [shutter] key (any key name Qt knows: Space, F12, PgDown, ...), countdown
// (seconds, 0 to 5), sound (0/1) and retake (ask/replace), and [scanner] camera (0/1). Missing keys give the
// defaults silently; values that cannot be used give the default and a problem text.
ShutterSettings LoadShutterSettings(const QString& configFile);

// The key code of a key name ("Space", "F12", "PgDown"), or 0 when the name is no
// single key without modifiers.
int ParseShutterKey(const QString& name);
