#pragma once

#include <QHeaderView>
#include <QList>
#include <QPoint>
#include <QSet>

// The header of a CRosterListCtrl: draws a small embossed triangle in the section of
// the sorted column, pointing up for an ascending sort and down for a descending one.
// A section once marked keeps being drawn by this class; the others by the style.
class CArrowHeaderCtrl : public QHeaderView {
    Q_OBJECT
  public:
    explicit CArrowHeaderCtrl(QWidget* parent = nullptr);

    void MarkSortColumn(int column, bool ascending);
    int SortColumn() const { return sortColumn_; }
    bool SortAscending() const { return sortAscending_; }
    bool IsOwnerDrawn(int column) const { return ownerDrawn_.contains(column); }

    // The two strokes of the triangle for a section whose right edge (exclusive) is
    // right and whose bottom edge (exclusive) is bottom, the header's top being y = 0.
    // Each stroke is a polyline drawn like GDI's MoveTo/LineTo: the last point is not
    // painted.
    struct ArrowStrokes {
        QList<QPoint> light;  // highlight pen
        QList<QPoint> dark;   // shadow pen
    };
    static ArrowStrokes SortArrowStrokes(int right, int bottom, bool ascending);

    // Pixels a one-pixel GDI pen paints for a polyline (end point excluded).
    static QList<QPoint> RasterizePolyline(const QList<QPoint>& points);

  protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void paintOwnerDrawn(QPainter* painter, const QRect& rect, int logicalIndex) const;

    int sortColumn_ = -1;
    bool sortAscending_ = true;
    int pressedSection_ = -1;
    QSet<int> ownerDrawn_;
};
