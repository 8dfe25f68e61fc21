/*
 * Cuts a head out of one photograph, scales it by its known face box, paints it on a plain wall
 * and works out where its landmarks end up. OnWall and HeadOnWall use the same face box and scale
 * formula, so the expected positions fit the painted head only while both stay in step. Blurred
 * and Darkened then spoil a finished picture without touching their argument.
 */
#include "vision/Portraits.h"

#include <QFile>
#include <QPainter>
#include <algorithm>

namespace portraits {

namespace {

// In the 512 x 512 original, the head and shoulders, and the face box that the
// frontal-face detector finds in it.
const QRect kHeadAndShoulders(110, 0, 250, 310);
const QRect kFaceInOriginal(177, 67, 93, 93);
// Landmarks in the original: the pupils at (203, 101) and (246, 101), the shadow under
// the chin at y 177, the highest hair at y 16.
constexpr double kPupilsMiddleX = 224.5;
constexpr double kEyeLineY = 101;
constexpr double kChinY = 177;
constexpr double kHairTopY = 16;

}  // namespace

QString AstronautPath() {
    return QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/astronaut.png");
}

QImage Astronaut() {
    QImage original(AstronautPath());
    // A file that is absent or unreadable gives a null image, which OnWall passes on as a null
    // result instead of a bare wall.
    if (original.isNull()) {
        return original;
    }
    return original.copy(kHeadAndShoulders).convertToFormat(QImage::Format_RGB888);
}

QImage Wall(const QSize& size) {
    QImage wall(size, QImage::Format_RGB888);
    wall.fill(QColor(196, 202, 206));
    return wall;
}

QImage OnWall(const QSize& size, const QPoint& centre, int faceHeight) {
    QImage wall = Wall(size);
    const QImage head = Astronaut();
    if (head.isNull()) {
        return {};
    }
    const double scale = static_cast<double>(faceHeight) / kFaceInOriginal.height();
    // The cut starts at x 110, so the face box moves from (177, 67) to (67, 67). QRectF puts its
    // centre at (113.5, 113.5); QRect would round to whole pixels.
    const QPointF faceCentre = QRectF(kFaceInOriginal.translated(-kHeadAndShoulders.topLeft())).center();
    // For faceHeight 186 the scale is 2: the 250 x 310 cut becomes 500 x 620, its corner 227
    // pixels left of and above centre.
    const QRectF target(centre.x() - faceCentre.x() * scale, centre.y() - faceCentre.y() * scale, head.width() * scale,
                        head.height() * scale);
    QPainter p(&wall);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, head);
    return wall;
}

PlacedHead HeadOnWall(const QPoint& centre, int faceHeight) {
    const double scale = static_cast<double>(faceHeight) / kFaceInOriginal.height();
    const QPointF faceCentre = QRectF(kFaceInOriginal).center();
    // Scales the distance from the face centre, y 113.5. At scale 2 the eye line lies 25 above
    // centre.y(), the chin 127 below and so the crown 177 above.
    const auto y = [&](double original) { return centre.y() + (original - faceCentre.y()) * scale; };
    PlacedHead head{};
    head.centreX = centre.x() + (kPupilsMiddleX - faceCentre.x()) * scale;
    head.hairTop = y(kHairTopY);
    head.eyeLine = y(kEyeLineY);
    head.chin = y(kChinY);
    head.crown = head.eyeLine - (head.chin - head.eyeLine);
    return head;
}

QImage TwoOnWall(const QSize& size, int faceHeight) {
    QImage left = OnWall(size, QPoint(size.width() / 4, size.height() / 2), faceHeight);
    const QImage right = OnWall(size, QPoint(size.width() * 3 / 4, size.height() / 2), faceHeight);
    QPainter p(&left);
    // Only the right half is copied over. A width of 641 gives halves of 320 and 321, and a head
    // too wide for its half is cut at the seam.
    p.drawImage(QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()), right,
                QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()));
    return left;
}

QImage Blurred(const QImage& picture, int radius) {
    // A box blur, repeated: close to a Gaussian and needs nothing but Qt.
    QImage out = picture.convertToFormat(QImage::Format_RGB888);
    for (int pass = 0; pass < 3; ++pass) {
        // Shares its pixels with out until the first scanLine() below detaches out, so the whole
        // pass reads the previous pass's values.
        const QImage in = out;
        for (int y = 0; y < in.height(); ++y) {
            for (int x = 0; x < in.width(); ++x) {
                int sum[3] = {0, 0, 0};
                int n = 0;
                for (int dy = -radius; dy <= radius; ++dy) {
                    // Edge pixels are repeated outwards: with radius 1, the corner pixel counts
                    // four times among its nine samples.
                    const int yy = std::clamp(y + dy, 0, in.height() - 1);
                    const uchar* row = in.constScanLine(yy);
                    for (int dx = -radius; dx <= radius; ++dx) {
                        const int xx = std::clamp(x + dx, 0, in.width() - 1);
                        for (int c = 0; c < 3; ++c) {
                            sum[c] += row[xx * 3 + c];
                        }
                        ++n;
                    }
                }
                uchar* o = out.scanLine(y) + x * 3;
                for (int c = 0; c < 3; ++c) {
                    o[c] = static_cast<uchar>(sum[c] / n);
                }
            }
        }
    }
    return out;
}

QImage Darkened(const QImage& picture, double factor) {
    QImage out = picture.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < out.height(); ++y) {
        uchar* row = out.scanLine(y);
        // Goes by width * 3, not bytesPerLine(), to leave row padding alone. The factor must lie
        // between 0 and 1 to keep results within a byte; fractions are cut off.
        for (int i = 0; i < out.width() * 3; ++i) {
            row[i] = static_cast<uchar>(row[i] * factor);
        }
    }
    return out;
}

}  // namespace portraits
