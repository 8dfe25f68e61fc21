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
// Two portraits side by side.
QImage TwoOnWall(const QSize& size, int faceHeight);
QImage Wall(const QSize& size);
QImage Blurred(const QImage& picture, int radius);
QImage Darkened(const QImage& picture, double factor);

}  // namespace portraits
