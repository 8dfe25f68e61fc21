#pragma once

#include <QString>

// The photo's pixel size and the crop frame's size on the video, derived from the
// print size in millimetres and the resolution in dots per inch of config.ini.
struct PhotoGeometry {
    int frameWidth = 200;
    int frameHeight = 200;
    int photoWidthPx = 1;
    int photoHeightPx = 1;
    int photoDpi = 0;
};

namespace settings {
inline constexpr int kMaxMillimetres = 1000;
inline constexpr int kMaxDpi = 2400;
// A photo larger than this on a side is refused: no ID photo needs such a canvas.
inline constexpr int kMaxPhotoPixels = 10000;
// One side at most this many times the other: beyond it the crop frame, 200 pixels
// high, would be far wider than any video area.
inline constexpr int kMaxAspect = 10;

// millimetres x dpi x 10 / 254, truncated, plus 1.
int PhotoPixels(int millimetres, int dpi);
}  // namespace settings

// Sizes from 1 to 1000 mm, a resolution from 1 to 2400 dpi, and a photo of at most
// 10000 pixels on a side.
bool IsValidPhotoSetting(int widthMm, int heightMm, int dpi);

// Integer geometry: photo pixels = mm x dpi x 10 / 254 + 1, frame 200 pixels high with
// the photo's aspect ratio. A setting that is not valid (missing values read as 0, or
// values edited by hand beyond the limits) gives the default: a 1 x 1 photo at 0 dpi
// and a 200 x 200 frame, so no caller ever divides by zero or builds an absurd canvas.
PhotoGeometry DerivePhotoGeometry(int widthMm, int heightMm, int dpi);

// Reads width, height and dpi of section [pho] of the settings file (atoi-like; a
// missing key reads "default", which is 0) and derives the geometry.
PhotoGeometry LoadPhotoGeometry(const QString& configPath);
