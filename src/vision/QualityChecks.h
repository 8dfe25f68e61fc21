#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

#include "vision/Framing.h"

// The checks of a portrait: whether the picture under the crop frame will make a good
// ID photo, and what to change when it will not.
namespace vision {

enum class CheckKey { Face, Position, Size, Eyes, Sharpness, Exposure, Background };
inline constexpr int kCheckCount = 7;
inline constexpr std::array<CheckKey, kCheckCount> kAllChecks = {
    CheckKey::Face,      CheckKey::Position, CheckKey::Size,      CheckKey::Eyes,
    CheckKey::Sharpness, CheckKey::Exposure, CheckKey::Background};

// The key kept in the database ("face", "position", ...).
QString CheckKeyName(CheckKey key);
// The operator's name of the check ("人脸", "位置", ...).
QString CheckTitle(CheckKey key);
// For comma-separated keys as kept in the database, the remark for the roster
// ("照片未通过检查：人脸、清晰"); empty when there is none. Unknown keys are shown as they are.
QString FailedChecksNote(const QString& keys);

enum class CheckLevel {
    Unknown,  // nothing to judge by (no face)
    Pass,
    Fail,
};

struct CheckResult {
    CheckKey key = CheckKey::Face;
    CheckLevel level = CheckLevel::Unknown;
    QString state;     // what the check found, for the operator
    QString advice;    // what to change; empty when it passed
    double value = 0;  // the measured figure (for calibration and tests)
};

struct QualityReport {
    int faces = 0;
    std::array<CheckResult, kCheckCount> checks{};
    const CheckResult& at(CheckKey key) const { return checks[static_cast<size_t>(key)]; }
    CheckResult& at(CheckKey key) { return checks[static_cast<size_t>(key)]; }
    // Keys of the failed checks in their fixed order ("face,sharpness").
    QStringList FailedKeys() const;
    QStringList FailedTitles() const;
};

// Limits of the checks that are figures rather than framing rules.
struct CheckLimits {
    // Variance of the Laplacian of the face at 128 pixels wide, for mid-grey brightness:
    // sharp portraits measure 30 to 60, the same blurred by a few pixels under 5.
    double sharpnessMin = 12;
    double darkMean = 70;           // mean grey of the face below this is too dark
    double brightMean = 205;        // above this too bright
    double clippedShare = 0.08;     // share of the face's pixels at black or white
    double backgroundDev = 18;      // grey standard deviation above the head
    double tiltDegrees = 8;         // eye line tilt
    double centreTolerance = 0.05;  // of the frame width
};

// Judges a portrait: photo is the picture under the frame (grey), face the chosen face
// in it (empty when none was found in it), eyes the eyes found in that face, facesInView
// how many faces the whole camera picture shows.
QualityReport CheckPortrait(const QImage& photo, int facesInView, const QRect& face, const std::vector<QRect>& eyes,
                            const FramingRules& rules, const CheckLimits& limits = {});

class CFaceDetector;

// Height the photo is scaled to before it is checked: faces are then about as many pixels
// high as in the live analysis, so both see the same face box.
inline constexpr int kCheckHeight = 160;

// The checks of a stored photo (any format Qt reads): detected in a grey copy of
// kCheckHeight pixels, facesInView faces in the whole camera picture.
QualityReport CheckPhoto(const CFaceDetector& detector, const QImage& photo, int facesInView, const FramingRules& rules,
                         const CheckLimits& limits = {});

// The variance of the Laplacian inside rect, measured on a copy scaled to 128 pixels wide
// so that it does not depend on the face's size in pixels, and divided by the squared
// brightness so that it does not depend on the exposure.
double Sharpness(const QImage& grey, const QRect& rect);

}  // namespace vision
