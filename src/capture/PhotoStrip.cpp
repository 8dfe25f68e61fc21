/*
 * Lays out, hit-tests and paints the cells of a horizontally scrolled row of thumbnails.
 * SetStripSize derives the cell size from the control's height, and the geometry methods and
 * PaintCell all work from that one cell_, so it has to run before them. CellRect turns an index
 * into control coordinates and CellAt goes the other way, both with the same inset. The two
 * thumbnail makers are static and take the cell as an argument, independent of the strip's state.
 */
#include "capture/PhotoStrip.h"

#include <QPainter>
#include <QPolygon>
#include <algorithm>

#include "capture/Imaging.h"

namespace {

constexpr QRgb kCellOutline = 0xC80000FF;  // blue, alpha 200
constexpr QRgb kSelectedOutline = 0xFF00FF00;
constexpr int kHandSize = 14;
// The cells begin this far in from the control's left edge, one pixel down.
constexpr int kLeft = 5;
constexpr int kTop = 1;

}  // namespace

CPhotoStrip::CPhotoStrip(QString dataDir) : dataDir_(std::move(dataDir)) {}

void CPhotoStrip::SetStripSize(const QSize& stripSize) {
    cell_ = StripCellFor(stripSize.height());
}

QRect CPhotoStrip::CellRect(int index, int offset) const {
    return {kLeft + CellLeft(index, cell_) - offset, kTop, cell_.width, cell_.height};
}

// With no cells, last is -1, so a loop from first to last does not run. At pitch 80, width 400 and
// offset 0, last is (400 - 5 + 1) / 80 = 4.
void CPhotoStrip::VisibleCells(int offset, int count, int stripWidth, int* first, int* last) const {
    if (cell_.pitch <= 0 || count <= 0) {
        *first = 0;
        *last = -1;
        return;
    }
    // A cell counts as seen while any of it (its outline included) is inside.
    *first = std::clamp((offset - kLeft - 1) / cell_.pitch, 0, count - 1);
    *last = std::clamp((offset + stripWidth - kLeft + 1) / cell_.pitch, 0, count - 1);
}

// With cells 70 wide, pitch 80 and a strip of 400, (400 - 5 - 70) / 80 + 1 = 5.
int CPhotoStrip::WholeCells(int stripWidth) const {
    if (cell_.pitch <= 0) {
        return 1;
    }
    // The last cell needs its width, not its gap.
    return std::max(1, (stripWidth - kLeft - cell_.width) / cell_.pitch + 1);
}

int CPhotoStrip::CellAt(const QPoint& point, int offset, int count) const {
    if (cell_.pitch <= 0) {
        return -1;
    }
    const int x = point.x() - kLeft + offset;
    // Negative x has to go before the division, which truncates toward zero and would report cell
    // 0.
    if (x < 0 || point.y() < kTop || point.y() >= kTop + cell_.height) {
        return -1;
    }
    const int index = x / cell_.pitch;
    // At width 70 and pitch 80, x = 75 falls in the gap after cell 0 and hits nothing.
    if (index >= count || x - index * cell_.pitch >= cell_.width) {
        return -1;
    }
    return index;
}

void CPhotoStrip::PaintCell(QPainter& p, int index, int offset, CellKind kind, const QImage& thumbnail, bool selected,
                            bool flagged) const {
    const QRect target = CellRect(index, offset);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    switch (kind) {
        case CellKind::Placeholder:
            // Loaded on first need and kept for later paints; while loading fails, only the
            // outline shows.
            if (placeholder_.isNull()) {
                placeholder_ = imaging::LoadImageFile(dataDir_ + QStringLiteral("/back.bmp"));
            }
            if (!placeholder_.isNull()) {
                p.drawImage(target, placeholder_);
            }
            break;
        case CellKind::Photo:
            // A photo that does not decode leaves its cell empty.
            if (!thumbnail.isNull()) {
                p.drawImage(target, thumbnail);
            }
            break;
        case CellKind::Waiting:
            break;
    }
    // Drawn after the picture, which would otherwise cover it.
    imaging::DrawOutline(p, kCellOutline, target);
    if (flagged) {
        // The amber of the list's failed checks, in the cell's top left corner.
        const int side = std::max(6, cell_.width / 3);
        const QPoint corner = target.topLeft();
        const QPolygon mark({corner, corner + QPoint(side, 0), corner + QPoint(0, side)});
        // Keeps the mark's pen and brush from leaking into the caller's painter.
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xF0, 0xA0, 0x20));
        p.drawPolygon(mark);
        p.restore();
    }
    if (selected) {
        if (hand_.isNull()) {
            hand_ = imaging::LoadImageFile(dataDir_ + QStringLiteral("/shou.gif"));
        }
        // QRect::right() is the last column inside, hence the + 1: for columns 5 to 74 the hand
        // starts at 61.
        p.drawImage(QPoint(target.right() + 1 - kHandSize, target.bottom() + 1 - kHandSize), hand_);
        imaging::DrawOutline(p, kSelectedOutline, target);
    }
}

QImage CPhotoStrip::ScaleThumbnail(const QImage& photo, const StripCell& cell) {
    if (photo.isNull() || cell.width < 1 || cell.height < 1) {
        return {};
    }
    return photo.scaled(cell.width, cell.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

QImage CPhotoStrip::DecodeThumbnail(const QByteArray& bytes, const StripCell& cell) {
    return imaging::LoadImageBytes(bytes, QSize(cell.width, cell.height));
}
