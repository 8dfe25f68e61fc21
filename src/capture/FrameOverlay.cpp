#include "capture/FrameOverlay.h"

#include <algorithm>

namespace {

const QRgb kShade = qPremultiply(qRgba(0, 0, 0, overlay::kAlpha));
const QRgb kRed = qPremultiply(qRgba(255, 0, 0, overlay::kAlpha));
constexpr QRgb kClear = 0;

// A one-pixel cosmetic pen that steps through the dash-dot-dot pattern: pattern pixels
// are red, gap pixels transparent (the overlay's colour key).
class PatternPen {
  public:
    explicit PatternPen(QImage& image) : image_(image) {}

    void restart() {
        run_ = 0;
        pos_ = 0;
    }

    void plot(int x, int y) {
        if (x >= 0 && y >= 0 && x < image_.width() && y < image_.height()) {
            reinterpret_cast<QRgb*>(image_.scanLine(y))[x] = (run_ % 2 == 0) ? kRed : kClear;
        }
        if (++pos_ == overlay::kPattern[run_]) {
            pos_ = 0;
            run_ = (run_ + 1) % static_cast<int>(std::size(overlay::kPattern));
        }
    }

    // A line from (x0, y0) towards (x1, y1), end point excluded; only horizontal or vertical.
    void line(int x0, int y0, int x1, int y1) {
        const int dx = (x1 > x0) - (x1 < x0);
        const int dy = (y1 > y0) - (y1 < y0);
        for (int x = x0, y = y0; x != x1 || y != y1; x += dx, y += dy) {
            plot(x, y);
        }
    }

  private:
    QImage& image_;
    int run_ = 0;
    int pos_ = 0;
};

void fillClipped(QImage& image, int left, int top, int right, int bottom, QRgb value) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, image.width());
    bottom = std::min(bottom, image.height());
    for (int y = top; y < bottom; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(row + left, row + std::max(left, right), value);
    }
}

// The outline of a rectangle as a one-pixel pen draws it: the pixels of columns left to
// right - 1 and rows top to bottom - 1 along the border, walked clockwise.
void outline(PatternPen& pen, int left, int top, int right, int bottom) {
    if (right <= left || bottom <= top) {
        return;
    }
    pen.restart();
    pen.line(left, top, right - 1, top);
    pen.line(right - 1, top, right - 1, bottom - 1);
    pen.line(right - 1, bottom - 1, left, bottom - 1);
    pen.line(left, bottom - 1, left, top);
    if (right - left == 1 || bottom - top == 1) {
        pen.plot(right - 1, bottom - 1);
    }
}

}  // namespace

QImage RenderFrameOverlay(QSize previewSize, QRect frame) {
    if (previewSize.isEmpty()) {
        return {};
    }
    QImage image(previewSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(kShade);

    const int left = frame.x();
    const int top = frame.y();
    const int right = left + frame.width();
    const int bottom = top + frame.height();
    PatternPen pen(image);

    // The two centre lines run through the whole frame and 20 pixels beyond each side;
    // clearing the frame's inside afterwards leaves only the ticks outside it.
    const int midX = left + (right - left) / 2;
    const int midY = top + (bottom - top) / 2;
    pen.restart();
    pen.line(midX, top - overlay::kTickLength, midX, bottom + overlay::kTickLength);
    pen.restart();
    pen.line(left - overlay::kTickLength, midY, right + overlay::kTickLength, midY);

    fillClipped(image, left + 1, top + 1, right - 1, bottom - 1, kClear);
    outline(pen, left, top, right, bottom);
    return image;
}
