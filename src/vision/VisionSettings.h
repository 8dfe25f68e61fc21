#pragma once

#include <QString>

#include "vision/Framing.h"
#include "vision/QualityChecks.h"

namespace vision {

// Section [vision] of the settings file.
struct VisionSettings {
    bool autoFrame = true;  // autoframe=1|0
    bool confirm = false;   // confirm=1: ask before storing a photo that failed a check
    bool checks = true;     // checks=0: no checks at the shutter, nor notices, nor photo_check rows
    QString cascadeDir;     // cascadeDir=, the distribution's folder when missing
    FramingRules rules;     // headMin, headMax, eyeMin, eyeMax (fractions, or percent)
};

VisionSettings LoadVisionSettings(const QString& configFile);
// Writes autoframe= only, keeping the rest of the file.
bool SaveAutoFrame(const QString& configFile, bool on);

}  // namespace vision
