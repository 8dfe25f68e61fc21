/*
 * Turns the print size and resolution from the settings into pixel sizes. Loading parses three
 * numbers, validation accepts or refuses them together, and only an accepted set replaces the
 * defaults.
 */
#include "settings/PhotoGeometry.h"

#include <algorithm>
#include <climits>

#include "platform/Profile.h"
#include "platform/Text.h"

namespace settings {

int PhotoPixels(int millimetres, int dpi) {
    // In 64 bits so that out-of-range arguments cannot overflow; within the limits the
    // result equals the 32-bit computation.
    const qint64 pixels = static_cast<qint64>(millimetres) * dpi * 10 / 254 + 1;
    return static_cast<int>(std::clamp<qint64>(pixels, INT_MIN, INT_MAX));
}

}  // namespace settings

bool IsValidPhotoSetting(int widthMm, int heightMm, int dpi) {
    using namespace settings;
    const auto inRange = [](int value, int max) { return value >= 1 && value <= max; };
    if (!inRange(widthMm, kMaxMillimetres) || !inRange(heightMm, kMaxMillimetres) || !inRange(dpi, kMaxDpi)) {
        return false;
    }
    // Small millimetre and dpi values can still give too large a photo: 1000 mm at 2400 dpi is
    // 94489 pixels. The aspect test multiplies instead of dividing, so no fraction is lost.
    const int w = PhotoPixels(widthMm, dpi);
    const int h = PhotoPixels(heightMm, dpi);
    return w <= kMaxPhotoPixels && h <= kMaxPhotoPixels && w <= kMaxAspect * h && h <= kMaxAspect * w;
}

PhotoGeometry DerivePhotoGeometry(int widthMm, int heightMm, int dpi) {
    PhotoGeometry g;
    if (!IsValidPhotoSetting(widthMm, heightMm, dpi)) {
        return g;
    }
    g.photoDpi = dpi;
    g.photoWidthPx = settings::PhotoPixels(widthMm, dpi);
    g.photoHeightPx = settings::PhotoPixels(heightMm, dpi);
    g.frameHeight = 200;
    // For 35 x 45 mm at 300 dpi the photo is 414 x 532 and the frame 82800 / 532 = 155 wide. The
    // aspect limit keeps this between 20 and 2000.
    g.frameWidth = g.photoWidthPx * 200 / g.photoHeightPx;
    return g;
}

PhotoGeometry LoadPhotoGeometry(const QString& configPath) {
    // "35mm" reads as 35. One missing key becomes 0 and so brings the defaults for all three.
    const auto read = [&](const char* key) {
        return platform::AtoiLike(
            platform::ReadProfileString(configPath, QStringLiteral("pho"), QString::fromLatin1(key)));
    };
    const int width = read("width");
    const int height = read("height");
    const int dpi = read("dpi");
    return DerivePhotoGeometry(width, height, dpi);
}
