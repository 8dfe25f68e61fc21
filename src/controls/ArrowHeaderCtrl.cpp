/*
 * Paints header sections that have ever held the sort mark, and leaves the rest to the base class.
 * MarkSortColumn records the column and direction and asks for a repaint; paintSection then picks
 * the painter for each section. The arrow is computed as two polylines, turned into pixels and
 * filled one by one. The mouse handlers track the pressed section so that its caption can shift
 * while the button is held.
 */
#include "controls/ArrowHeaderCtrl.h"

#include <QMouseEvent>
#include <QPainter>
#include <cstdlib>

CArrowHeaderCtrl::CArrowHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSectionsClickable(true);
    setHighlightSections(false);
    // The base class's own indicator stays off because the arrow is painted here.
    setSortIndicatorShown(false);
    setStretchLastSection(false);
}

void CArrowHeaderCtrl::MarkSortColumn(int column, bool ascending) {
    sortColumn_ = column;
    sortAscending_ = ascending;
    // A negative column removes the arrow, but sections marked earlier stay in the set and keep
    // their custom look.
    if (column >= 0) {
        ownerDrawn_.insert(column);
    }
    viewport()->update();
}

// With right 100, bottom 20 and ascending, o is 5: the light stroke runs (90,5), (95,14), (83,14)
// and the dark one (84,14), (90,4). The final point of each lies one step past the last pixel
// wanted, since it is not painted.
CArrowHeaderCtrl::ArrowStrokes CArrowHeaderCtrl::SortArrowStrokes(int right, int bottom, bool ascending) {
    const int r = right;
    const int b = bottom;
    const int o = bottom / 4;
    if (ascending) {
        return {{{r - 2 * o, o}, {r - o, b - o - 1}, {r - 3 * o - 2, b - o - 1}},
                {{r - 3 * o - 1, b - o - 1}, {r - 2 * o, o - 1}}};
    }
    return {{{r - o - 1, o}, {r - 2 * o - 1, b - o}}, {{r - 2 * o - 2, b - o}, {r - 3 * o - 1, o}, {r - o - 1, o}}};
}

QList<QPoint> CArrowHeaderCtrl::RasterizePolyline(const QList<QPoint>& points) {
    QList<QPoint> pixels;
    // A corner is emitted once, as the start of the next segment. Fewer than two points, or a
    // segment of zero length, yields no pixels.
    for (qsizetype i = 0; i + 1 < points.size(); ++i) {
        // Bresenham from the segment's start, stopping before its end point.
        int x = points[i].x();
        int y = points[i].y();
        const int x1 = points[i + 1].x();
        const int y1 = points[i + 1].y();
        const int dx = std::abs(x1 - x);
        const int dy = -std::abs(y1 - y);
        const int sx = x < x1 ? 1 : -1;
        const int sy = y < y1 ? 1 : -1;
        int err = dx + dy;
        while (x != x1 || y != y1) {
            pixels.append(QPoint(x, y));
            // Both tests use the same e2, so one pass can step diagonally: (0,0) to (2,1) yields
            // (0,0) and (1,1).
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y += sy;
            }
        }
    }
    return pixels;
}

void CArrowHeaderCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (ownerDrawn_.contains(logicalIndex)) {
        paintOwnerDrawn(painter, rect, logicalIndex);
    } else {
        QHeaderView::paintSection(painter, rect, logicalIndex);
    }
}

void CArrowHeaderCtrl::paintOwnerDrawn(QPainter* painter, const QRect& rect, int logicalIndex) const {
    painter->save();
    // In a narrow section the arrow can reach past the left edge; the clip keeps it off the
    // neighbour.
    painter->setClipRect(rect);
    painter->fillRect(rect, palette().color(QPalette::Button));
    // Keep the divider the style draws between sections, so a marked section does not
    // look detached from its neighbours.
    painter->setPen(palette().color(QPalette::Dark));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());

    // Windows-style edges: right and bottom exclusive.
    const int right = rect.x() + rect.width();
    const int bottom = rect.y() + rect.height();
    const bool sorted = logicalIndex == sortColumn_;
    const int o = rect.height() / 4;

    QRect text = rect;
    if (logicalIndex == pressedSection_) {
        // The text is centred vertically, so lowering only the top by 2 moves it down by about 1.
        text.adjust(1, 2, 1, 0);
    }
    if (sorted) {
        // Room for the arrow: in an unpressed section 20 high whose last column is 99, the text
        // ends at 79 after the margin, and the arrow starts at 84.
        text.setRight(text.right() - 3 * o);
    }
    text.adjust(o, 0, -o, 0);
    if (text.width() > 0) {
        const QString caption = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
        const Qt::Alignment alignment =
            model() ? model()->headerData(logicalIndex, orientation(), Qt::TextAlignmentRole).value<Qt::Alignment>()
                    : Qt::Alignment();
        // Without an alignment from the model the caption goes left; the header's default
        // alignment is not consulted here.
        Qt::Alignment horizontal = Qt::AlignLeft;
        if (alignment & Qt::AlignHCenter) {
            horizontal = Qt::AlignHCenter;
        } else if (alignment & Qt::AlignRight) {
            horizontal = Qt::AlignRight;
        }
        painter->setPen(palette().color(QPalette::ButtonText));
        painter->setFont(font());
        const QString shown = painter->fontMetrics().elidedText(caption, Qt::ElideRight, text.width());
        painter->drawText(text, int(horizontal | Qt::AlignVCenter | Qt::TextSingleLine), shown);
    }

    if (sorted) {
        const ArrowStrokes strokes = SortArrowStrokes(right, bottom, sortAscending_);
        // Pixel by pixel, so the strokes stay exactly where GDI puts them at any scale.
        const auto plot = [painter](const QList<QPoint>& line, const QColor& color) {
            for (const QPoint& p : RasterizePolyline(line)) {
                painter->fillRect(QRect(p, QSize(1, 1)), color);
            }
        };
        plot(strokes.light, palette().color(QPalette::Light));
        // Dark goes last because the ascending strokes share a corner pixel, which must end up
        // dark.
        plot(strokes.dark, palette().color(QPalette::Dark));
    }
    painter->restore();
}

void CArrowHeaderCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && sectionsClickable()) {
        pressedSection_ = logicalIndexAt(event->position().toPoint());
    }
    QHeaderView::mousePressEvent(event);
}

void CArrowHeaderCtrl::mouseReleaseEvent(QMouseEvent* event) {
    const int pressed = pressedSection_;
    // Cleared before the base handler, which may emit click signals, so a repaint during them
    // already shows the section released.
    pressedSection_ = -1;
    QHeaderView::mouseReleaseEvent(event);
    if (pressed >= 0) {
        viewport()->update();
    }
}
