#pragma once

#include <QString>
#include <QStringList>

// Section [shutter] of config.ini: the key that takes a photo, a countdown before it,
// a sound on every stored photo, what a retake does and the key that goes back for one,
// and the hands-free shutter; and [scanner] camera.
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
    // The key that goes back to the student photographed last; 0 (written as an empty
    // value) when there is none.
    int retakeKey = 0x01000003;  // Qt::Key_Backspace
    QString retakeKeyText = QStringLiteral("Backspace");
    // auto=1: the photo is taken by itself once the frame is placed, every live check
    // passes and the face has held still for autoHoldMs.
    bool autoShutter = false;
    int autoHoldMs = 800;
    // [scanner] camera: student cards held up to the camera are read.
    bool cameraCodes = false;
    // One text per setting that could not be used (the default is used instead).
    QStringList problems;
};

inline constexpr int kMaxCountdownSeconds = 5;
inline constexpr int kDefaultAutoHoldMs = 800;
// Shorter than this a blink passes for holding still; longer, a child no longer does.
inline constexpr int kMinAutoHoldMs = 200;
inline constexpr int kMaxAutoHoldMs = 5000;

// Reads [shutter] key (any key name Qt knows: Space, F12, PgDown, ...), countdown
// (seconds, 0 to 5), sound (0/1), retake (ask/replace), retakeKey (a key name, empty for
// none), auto (0/1) and autoHoldMs (200 to 5000), and [scanner] camera (0/1). Missing
// keys give the defaults silently; values that cannot be used give the default and a
// problem text.
ShutterSettings LoadShutterSettings(const QString& configFile);

// Writes every key LoadShutterSettings reads, the key names in Qt's portable spelling,
// keeping the rest of the file. False when the file cannot be written.
bool SaveShutterSettings(const QString& configFile, const ShutterSettings& settings);

// The key code of a key name ("Space", "F12", "PgDown"), or 0 when the name is no
// single key without modifiers, or a key the window needs for itself (Enter, Escape).
int ParseShutterKey(const QString& name);
// The portable name of a key code ("Space", "PgDown"); empty for 0.
QString ShutterKeyName(int key);
// A key as the operator's texts name it: "空格键", "退格键", else its own name ("F12").
QString ShutterKeyLabel(int key);
