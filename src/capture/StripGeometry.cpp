/*
 * Stateless pixel arithmetic that the strip and the photo area share. StripCellFor derives the
 * cell from the control's height, and its pitch is the unit in which scroll limits and hit tests
 * are then reckoned. FitPhoto works apart from the cells, on the area and the crop frame alone.
 */
#include "capture/StripGeometry.h"

StripCell StripCellFor(int stripHeight) {
    StripCell cell;
    cell.height = stripHeight - 4;
    // Multiplying first lets the division truncate only once: a strip 104 high gives height 100,
    // width 70 and pitch 80.
    cell.width = cell.height * 7 / 10;
    cell.pitch = cell.width + 10;
    return cell;
}

int StripScrollMax(int count, const StripCell& cell, int stripWidth) {
    const int max = count * cell.pitch - stripWidth;
    return max > 0 ? max : 0;
}

bool HoverCellAt(const QPoint& point, int offset, const StripCell& cell, int* cellLeft) {
    if (cell.pitch <= 0) {
        return false;
    }
    // The part of the first visible cell that is scrolled off. With pitch 80 and offset 200 it is
    // 40, so cells start at -40, 40, 120.
    const int r = offset % cell.pitch;
    for (int i = 0; i <= 10; ++i) {
        const int c = i * cell.pitch - r;
        if (c < point.x() && point.x() < c + cell.width && 0 < point.y() && point.y() < cell.height) {
            *cellLeft = c;
            return true;
        }
    }
    return false;
}

QRect FitPhoto(const QSize& area, int frameWidth, int frameHeight) {
    const auto w = static_cast<float>(area.width());
    const auto h = static_cast<float>(area.height());
    if (frameHeight <= 0 || frameWidth <= 0 || area.isEmpty()) {
        return QRect(QPoint(0, 0), area);
    }
    const float r = static_cast<float>(frameWidth) / static_cast<float>(frameHeight);
    if (w / h >= r) {
        const int x0 = static_cast<int>((w - h * r) / 2);
        const int x1 = static_cast<int>(static_cast<float>(x0) + h * r);
        // This QRect constructor takes the bottom right pixel as included, hence the minus one.
        return QRect(QPoint(x0, 0), QPoint(x1, area.height()) - QPoint(1, 1));
    }
    const int y0 = static_cast<int>((h - w / r) / 2);
    const int y1 = static_cast<int>(static_cast<float>(y0) + w / r);
    return QRect(QPoint(0, y0), QPoint(area.width(), y1) - QPoint(1, 1));
}

int ScrollPosition(int position, ScrollAction action, int trackPosition) {
    switch (action) {
        case ScrollAction::LineLeft:
            return position - 1;
        case ScrollAction::LineRight:
            return position + 1;
        case ScrollAction::PageLeft:
            return position - 10;
        case ScrollAction::PageRight:
            return position + 10;
        case ScrollAction::Track:
            return trackPosition;
        case ScrollAction::Other:
            break;
    }
    return position;
}
