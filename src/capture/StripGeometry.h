#pragma once

#include <QRect>
#include <QSize>

// Geometry of the thumbnail strip: one cell per student of the class, side by side,
// with a 10-pixel gap after each.
struct StripCell {
    int width = 0;
    int height = 0;
    int pitch = 10;  // cell width + gap
};

// Cells for a strip control stripHeight pixels high: height S - 4, width 7/10 of that.
StripCell StripCellFor(int stripHeight);

// Left edge of cell index in the strip bitmap.
inline int CellLeft(int index, const StripCell& cell) {
    return index * cell.pitch;
}

// The scroll offset that shows the block of ten cells holding index; blocks are smaller
// when fewer than ten whole cells fit (wholeCells), so the cell is always in view.
inline int BlockOffset(int index, const StripCell& cell, int wholeCells = 10) {
    const int block = wholeCells < 1 ? 1 : (wholeCells < 10 ? wholeCells : 10);
    return index / block * block * cell.pitch;
}

// Largest scroll position for count cells in a strip stripWidth wide (0 when they fit).
int StripScrollMax(int count, const StripCell& cell, int stripWidth);

// Left edge (strip client coordinates) of the visible cell under the point, looking at
// the eleven cells that can be in view at offset; false when the point is on no cell.
bool HoverCellAt(const QPoint& point, int offset, const StripCell& cell, int* cellLeft);

// The cell a click selects: the one last found under the pointer.
inline int CellIndexFor(int hoverCellX, int offset, const StripCell& cell) {
    return (hoverCellX + offset) / cell.pitch;
}

// The photo area's target for a photo of the crop frame's proportion, centred and
// fitted into area (single precision, truncated, as the photo view has always drawn it).
QRect FitPhoto(const QSize& area, int frameWidth, int frameHeight);

enum class ScrollAction { LineLeft, LineRight, PageLeft, PageRight, Track, Other };
// New scroll position for a scroll bar action: lines move 1, pages 10, tracking takes
// the tracked position; the result is not clamped (the bar clamps its own position).
int ScrollPosition(int position, ScrollAction action, int trackPosition);
