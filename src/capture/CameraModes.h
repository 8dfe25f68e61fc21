#pragma once

#include <QSize>
#include <QString>
#include <vector>

// The picture modes a camera offers and the choice among them.
struct CameraMode {
    QString media;   // "video/x-raw", "image/jpeg", ...
    QString format;  // the raw pixel format (YUY2, NV12, ...); empty for compressed media
    int width = 0;
    int height = 0;
    double fps = 0;  // the highest frame rate the mode offers
    int fpsNum = 0;  // that rate as a fraction, for the caps
    int fpsDen = 1;

    bool compressed() const { return media != QLatin1String("video/x-raw"); }
    QSize size() const { return QSize(width, height); }
    // The caps that ask the source for exactly this mode.
    QString caps() const;
    // "1280×720 MJPEG 30 帧/秒", for the settings dialog and messages.
    QString label() const;
    bool operator==(const CameraMode&) const = default;
};

// The largest picture taken, and the lowest frame rate a live preview needs.
inline constexpr QSize kLargestMode(1920, 1080);
inline constexpr double kLowestFps = 15.0;

// The modes in a caps text as a device reports them (gst_caps_to_string), one per media,
// format and size, with its highest frame rate; lists and ranges of rates are opened up.
// Structures with a media this program cannot show (neither raw video nor JPEG) and
// sizes given as ranges are left out.
std::vector<CameraMode> ParseCameraModes(const QString& capsText);

// The modes in the order they are tried, best first: the largest picture up to
// kLargestMode at kLowestFps or more; of one size the faster, and of equal speed raw
// before JPEG (nothing to decode). Modes too slow or too large follow, smallest excess
// first. With a preferred size (the settings' resolution), the modes of that size come
// first. Pure: the same list always gives the same order.
std::vector<CameraMode> RankCameraModes(const std::vector<CameraMode>& modes, const QSize& preferred = QSize());

// "1280x720" (also with × or *, blanks allowed) as a size; an empty size for anything else.
QSize ParseResolution(const QString& text);
