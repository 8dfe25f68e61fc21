#pragma once

#include <QImage>
#include <QRect>
#include <QString>

// Test pictures made from a real public-domain portrait (NASA's astronaut photo, shipped
// with python3-skimage) on a plain wall.
namespace portraits {

QString AstronautPath();
// The portrait's head and shoulders.
QImage Astronaut();

// A wall of size with the portrait's head pasted so that its face box is about faceHeight
// pixels high and centred at centre; 24-bit RGB.
QImage OnWall(const QSize& size, const QPoint& centre, int faceHeight);
// Where OnWall(size, centre, faceHeight) puts the head, from landmarks read by eye off the
// original (not by the program's detectors): the eye line through the pupils, the chin,
// the top of the hair and the middle between the pupils. The crown, the top of the skull,
// is taken as far above the eye line as the chin is below it.
struct PlacedHead {
    double centreX;
    double hairTop;
    double crown;
    double eyeLine;
    double chin;
    double height() const { return chin - crown; }
};
PlacedHead HeadOnWall(const QPoint& centre, int faceHeight);

// Two portraits side by side.
QImage TwoOnWall(const QSize& size, int faceHeight);
QImage Wall(const QSize& size);
QImage Blurred(const QImage& picture, int radius);
QImage Darkened(const QImage& picture, double factor);

}  // namespace portraits
