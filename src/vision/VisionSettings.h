#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "vision/Framing.h"
#include "vision/QualityChecks.h"

namespace vision {

// What the shutter does with a photo that fails a check (onFail=).
enum class OnFail {
    Note,  // note: store it, move on, and show the failure without a box
    Hold,  // hold: store it and stay on the student, so the next shutter retakes
    Ask,   // ask: ask before storing it (also what confirm=1 asks for)
};

// Section [vision] of the settings file.
struct VisionSettings {
    bool autoFrame = true;         // autoframe=1|0
    bool checks = true;            // checks=0: no checks at the shutter, nor notices, nor photo_check rows
    OnFail onFail = OnFail::Note;  // onFail=note|hold|ask; without it confirm=1 means ask
    QString cascadeDir;            // cascadeDir=, the distribution's folder when missing
    FramingRules rules;            // headMin, headMax, eyeMin, eyeMax (fractions, or percent)
    // One text per operator setting (autoframe, checks, onFail, confirm) that could not be
    // used; the default is used instead.
    QStringList problems;
};

VisionSettings LoadVisionSettings(const QString& configFile);
// Writes autoframe= only, keeping the rest of the file.
bool SaveAutoFrame(const QString& configFile, bool on);
// Writes the operator's keys autoframe=, checks= and onFail=, and confirm= to match
// onFail, so that the file never says two things; the rest of the file is kept.
bool SaveOperatorVisionSettings(const QString& configFile, const VisionSettings& settings);

// The word onFail= is written with, and the choice a word names (case ignored).
QString OnFailName(OnFail onFail);
std::optional<OnFail> ParseOnFail(const QString& text);

}  // namespace vision
