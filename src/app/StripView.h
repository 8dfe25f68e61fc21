#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QString>
#include <QWidget>
#include <atomic>
#include <memory>
#include <vector>

#include "capture/PhotoStrip.h"

class QScrollBar;

namespace roster {
class PhotoService;
class RosterModel;
}  // namespace roster

// The thumbnail strip of the class on screen (1040, with its scroll bar 1038): one cell
// per student in record order, bound to the roster model. A photo stored (here or at
// another station), an undo or a reload changes its cell alone; thumbnails are read and
// decoded on the roster's reader and arrive a few at a time, each repainting its cell.
// The strip scrolls by blocks of ten cells; a wider window shows more cells.
class CStripView : public QWidget {
    Q_OBJECT
  public:
    CStripView(roster::RosterModel& roster, roster::PhotoService& photos, int stripHeight, QWidget* parent = nullptr);
    ~CStripView() override;

    void SetClass(const QString& className);
    const QString& className() const { return class_; }
    // Marks the student's cell and shows the block of ten cells that holds it; 0: none.
    void SetSelected(qint64 recordId);
    // The thumbnail of a photo just stored, made from the photo in memory: its cell shows
    // it without reading the database.
    void ShowThumbnail(qint64 recordId, qint64 revision, const QImage& thumbnail);
    // Flashes the student's cell (the confirmation of a stored photo).
    void Flash(qint64 recordId);

    const StripCell& cell() const { return strip_.cell(); }
    int cellCount() const { return static_cast<int>(ids_.size()); }
    int offset() const { return offset_; }
    // The cell marked as selected, or -1.
    int selectedCell() const { return selected_; }
    // The cell a record has, or -1.
    int CellOf(qint64 recordId) const;
    // Where a cell is painted in the strip control (1040) now.
    QRect CellArea(int index) const { return strip_.CellRect(index, offset_); }
    // Cells in view still waiting for their thumbnail (tools and tests).
    int waitingThumbnails() const;
    // How often each cell was painted since the class was set (tools and tests).
    int cellPaints() const { return paints_; }

  Q_SIGNALS:
    void studentClicked(qint64 recordId);

  private:
    class Area;
    struct Thumb {
        qint64 revision = -1;
        QImage image;
    };
    void rebuild();
    void onRowsChanged(int first, int last);
    void requestThumbnails(const std::vector<qint64>& ids);
    // Whether the student's cell needs a thumbnail read (a photo not held at its revision
    // and not being read).
    bool wanted(qint64 recordId) const;
    // The cells in view, then (once per build) every other cell still without one.
    void askForThumbnails(const std::vector<qint64>& inView);
    void updateCell(int index);
    void updateScroll();
    void scrollAction(int action);
    void paintCells(QPainter& painter, const QRect& dirty);
    void pointerMoved(const QPoint& at);
    void pressed(const QPoint& at);

    roster::RosterModel& roster_;
    roster::PhotoService& photos_;
    CPhotoStrip strip_;
    Area* area_ = nullptr;
    QScrollBar* scroll_ = nullptr;
    QWidget* flash_ = nullptr;
    QString class_;
    std::vector<qint64> ids_;  // the cells' students, in record order
    QHash<qint64, Thumb> thumbs_;
    QHash<qint64, qint64> loading_;  // student -> revision being read
    int offset_ = 0;
    int selected_ = -1;
    qint64 selectedId_ = 0;
    int hover_ = -1;
    int paints_ = 0;
    std::shared_ptr<std::atomic<bool>> cancel_;
    // Since the cells were built: a cell whose thumbnail is being read is left unpainted
    // for a moment, so that it is painted once, with its thumbnail.
    QElapsedTimer built_;
    bool prefetch_ = false;  // the cells out of view are still to be asked for
    bool waitingShown_ = false;
};
