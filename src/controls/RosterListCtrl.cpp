/*
 * Shows rows of text in a table view, in one of two modes. Unbound, the list fills and sorts its
 * own model_; after BindModel it shows another model through a sorting proxy, and the calls that
 * edit rows do nothing. Reading goes through the model on show, so row numbers are positions on
 * the screen and change with sorting, while record ids stay with their rows. Header clicks lead to
 * SortByColumn, which applies the same RowComparer in both modes. Changes of selection, current
 * row and check marks all come out as itemChanged.
 */
#include "controls/RosterListCtrl.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>

#include "controls/ArrowHeaderCtrl.h"
#include "controls/ListColumns.h"
#include "controls/RosterListModel.h"
#include "controls/RowComparer.h"
#include "platform/Profile.h"

namespace {

// Draws cells the way a report list does: no focus rectangle on a single cell, the
// selection only on the first column unless full-row selection is on, and the row
// under the mouse in the hot-tracking colour when one-click activation is on.
class RosterItemDelegate : public QStyledItemDelegate {
  public:
    explicit RosterItemDelegate(CRosterListCtrl* list) : QStyledItemDelegate(list), list_(list) {}

  protected:
    // The base class fills in the state first, then bits are taken away for painting only. Without
    // FullRowSelect a selected row is highlighted in column 0 alone, although the selection model
    // still holds the whole row.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->state &= ~QStyle::State_HasFocus;
        const int style = list_->GetExtendedStyle();
        if (!(style & CRosterListCtrl::FullRowSelect) && index.column() != 0) {
            option->state &= ~QStyle::State_Selected;
        }
        // Tested after the selected bit may have been cleared, so the plain cells of a selected
        // hot row take the link colour too.
        if ((style & CRosterListCtrl::OneClickActivate) && index.row() == list_->HotRow() &&
            !(option->state & QStyle::State_Selected)) {
            option->palette.setColor(QPalette::Text, option->palette.color(QPalette::Link));
        }
    }

  private:
    CRosterListCtrl* list_;
};

}  // namespace

namespace controls {

// The order of a bound list: the rows of the model it shows, stably sorted by one
// column with the list's own rule (RowComparer), which decides by the first cell of each
// pair also when sorting descending.
class ListSortProxy : public QSortFilterProxyModel {
  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void SortBy(int column, bool ascending) {
        // Set before invalidate(), which may already call lessThan. The proxy cannot see that the
        // direction changed, so it has to drop the order built with the old one.
        ascending_ = ascending;
        // Always "ascending" for the proxy: lessThan itself knows the direction.
        invalidate();
        sort(column, Qt::AscendingOrder);
    }

  protected:
    // A negative result puts left first. The direction goes into Compare instead of swapping the
    // operands, so the comparer decides where special cells stand in either direction.
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
        return comparer_.Compare(left.data().toString(), right.data().toString(), ascending_) < 0;
    }

  private:
    RowComparer comparer_;
    bool ascending_ = true;
};

}  // namespace controls

// Starts unbound, showing model_. The model, header and delegate are children of the list and are
// deleted with it.
CRosterListCtrl::CRosterListCtrl(QWidget* parent)
    : QTableView(parent), model_(new controls::RosterListModel(this)), header_(new CArrowHeaderCtrl(this)) {
    setHorizontalHeader(header_);
    setModel(model_);
    setItemDelegate(new RosterItemDelegate(this));

    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Qt's own header sorting stays off, because OnHeaderClick must choose the direction, mark the
    // arrow and use the list's comparer.
    setSortingEnabled(false);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A column layout may give a width of 0, so a section must be able to shrink to nothing.
    header_->setMinimumSectionSize(0);
    // Without tracking, moves arrive only while a button is held, and the hot row would not follow
    // the pointer.
    viewport()->setMouseTracking(true);
    UpdateRowHeight();

    // The selection keeps its colour when the list loses the focus.
    QPalette p = palette();
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
        p.setColor(QPalette::Inactive, role, p.color(QPalette::Active, role));
    }
    setPalette(p);

    connect(header_, &QHeaderView::sectionClicked, this, &CRosterListCtrl::OnHeaderClick);
    connectSelection();
    connect(model_, &controls::RosterListModel::checkChanged, this, &CRosterListCtrl::itemChanged);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) {
            Q_EMIT rowClicked(index.row());
        }
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) {
            Q_EMIT rowDoubleClicked(index.row());
        }
    });
    // After a reset the old hot row number may belong to another row or to none.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { SetHotRow(-1); });
}

CRosterListCtrl::~CRosterListCtrl() = default;

// setModel gives the view a new selection model, so these connections have to be made again after
// every change of model.
void CRosterListCtrl::connectSelection() {
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &CRosterListCtrl::OnSelectionChanged);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, &CRosterListCtrl::OnCurrentRowChanged);
}

// Switches the list to source, which stays the caller's. Bind before calling DefineColumns, so
// that the layout sets widths only instead of adding columns to model_.
void CRosterListCtrl::BindModel(QAbstractItemModel* source) {
    QItemSelectionModel* old = selectionModel();
    sort_ = new controls::ListSortProxy(this);
    sort_->setSourceModel(source);
    // A changed row keeps its place until the next column click, as in a list of copies.
    sort_->setDynamicSortFilter(false);
    setModel(sort_);
    // The view does not delete the selection model it replaces. It may go only now, when setModel
    // has installed the new one.
    delete old;
    columnTotal_ = source->columnCount();
    connectSelection();
    connect(sort_, &QAbstractItemModel::modelReset, this, [this] { SetHotRow(-1); });
}

// Replaces the whole set of bits: passing GridLines alone also turns check boxes and one-click
// activation off.
void CRosterListCtrl::SetExtendedStyle(int bits) {
    extendedStyle_ = bits;
    setShowGrid((bits & GridLines) != 0);
    model_->setCheckable((bits & CheckBoxes) != 0);
    // Mouse moves no longer update the hot row from here on, so a highlighted one would stay lit.
    if (!(bits & OneClickActivate)) {
        SetHotRow(-1);
    }
    viewport()->update();
}

bool CRosterListCtrl::DefineColumns(const QString& layout) {
    int column = 0;
    for (const controls::ListColumn& c : controls::ParseColumnLayout(layout)) {
        // A bound list has its model's columns; the layout gives their widths.
        if (!bound()) {
            // The column must exist before its section can be resized. "Name,80;Class,60" appends
            // two columns to an empty unbound list and makes them 80 and 60 pixels wide.
            model_->appendColumn(c.heading);
            ++columnTotal_;
        }
        header_->resizeSection(column++, c.width);
    }
    return true;
}

// A bound list takes its rows from its source, so adding here is refused with -1; SetCellText and
// SetRowNote return false for the same reason.
int CRosterListCtrl::AddRow(const QStringList& texts, qint64 recordId) {
    return bound() ? -1 : model_->appendRow(texts, recordId);
}

bool CRosterListCtrl::SetCellText(int row, int column, const QString& text) {
    return !bound() && model_->setText(row, column, text);
}

bool CRosterListCtrl::SetRowNote(int row, const QString& note) {
    return !bound() && model_->setNote(row, note);
}

QString CRosterListCtrl::RowNote(int row) const {
    if (bound()) {
        // A bound model supplies its notes as the tool tip of the first column.
        return isValidRow(row) ? model()->index(row, 0).data(Qt::ToolTipRole).toString() : QString();
    }
    return model_->note(row);
}

void CRosterListCtrl::ClearRows() {
    if (!bound()) {
        model_->clear();
    }
}

// Call this after the columns exist: the object name is the key of the saved record, and the
// record must fit the present column count. One saved for four columns yields no widths for a list
// of five, which then keeps the widths it has.
void CRosterListCtrl::LoadColumnWidths() {
    if (objectName().isEmpty()) {
        return;
    }
    const QByteArray record =
        platform::ReadProfileBinary(platform::applicationProfilePath(), QStringLiteral("ListCtrls"), objectName());
    const QList<int> widths = controls::ParseColumnWidthRecord(record, header_->count());
    for (int i = 0; i < widths.size(); ++i) {
        header_->resizeSection(i, widths[i]);
    }
    header_->viewport()->update();
}

void CRosterListCtrl::OnHeaderClick(int column) {
    // A new column starts ascending and a repeated click flips the direction: clicking column 2
    // three times gives ascending, descending, ascending.
    const bool ascending = column != sortColumn_ || !sortAscending_;
    SortByColumn(column, ascending);
}

// The column and direction are recorded here, so a header click after a sort made by the program
// continues from that sort.
void CRosterListCtrl::SortByColumn(int column, bool ascending) {
    sortColumn_ = column;
    sortAscending_ = ascending;
    header_->MarkSortColumn(column, ascending);
    if (bound()) {
        sort_->SortBy(column, ascending);
    } else {
        model_->sortBy(column, ascending, controls::RowComparer());
    }
}

// value() yields an empty string for a column the row lacks, so short rows compare as if that cell
// were blank.
int CRosterListCtrl::CompareRows(const QStringList& a, const QStringList& b, int column, bool ascending) {
    return controls::RowComparer().Compare(a.value(column), b.value(column), ascending);
}

int CRosterListCtrl::RowCount() const {
    return model()->rowCount();
}

bool CRosterListCtrl::isValidRow(int row) const {
    return row >= 0 && row < RowCount();
}

QString CRosterListCtrl::CellText(int row, int column) const {
    if (bound()) {
        return isValidRow(row) ? model()->index(row, column).data().toString() : QString();
    }
    return model_->text(row, column);
}

qint64 CRosterListCtrl::RowRecordId(int row) const {
    if (bound()) {
        return isValidRow(row) ? model()->index(row, 0).data(kRecordIdRole).toLongLong() : 0;
    }
    return model_->recordId(row);
}

// Finds a record again after sorting has moved it. Id 0 stands for no record and gives -1 without
// a search; otherwise rows are tried from the top and the first match wins.
int CRosterListCtrl::RowOfRecordId(qint64 recordId) const {
    for (int row = 0; recordId != 0 && row < RowCount(); ++row) {
        if (RowRecordId(row) == recordId) {
            return row;
        }
    }
    return -1;
}

// Ranges come in no particular row order, so the smallest top is taken; -1 means nothing is
// selected.
int CRosterListCtrl::SelectedRow() const {
    int first = -1;
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        if (first < 0 || range.top() < first) {
            first = range.top();
        }
    }
    return first;
}

void CRosterListCtrl::SelectRow(int row) {
    if (!isValidRow(row)) {
        return;
    }
    // Moves the current row together with the selection, so the arrow keys continue from here.
    selectionModel()->setCurrentIndex(model()->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EnsureVisible(row);
}

void CRosterListCtrl::EnsureVisible(int row) {
    // Without columns there is no valid index to scroll to.
    if (isValidRow(row) && columnTotal_ > 0) {
        scrollTo(model()->index(row, 0), QAbstractItemView::EnsureVisible);
    }
}

bool CRosterListCtrl::IsRowChecked(int row) const {
    return model_->isChecked(row);
}

void CRosterListCtrl::SetRowChecked(int row, bool checked) {
    model_->setChecked(row, checked);
}

void CRosterListCtrl::keyPressEvent(QKeyEvent* event) {
    // Sent before any handling, so listeners also hear the Space that toggles a check mark.
    Q_EMIT keyDown(event->key());
    if ((extendedStyle_ & CheckBoxes) && event->key() == Qt::Key_Space && currentIndex().isValid()) {
        const int row = currentIndex().row();
        model_->setChecked(row, !model_->isChecked(row));
        event->accept();
        // Returning keeps Space from also reaching the view's own selection handling.
        return;
    }
    QTableView::keyPressEvent(event);
}

void CRosterListCtrl::mouseMoveEvent(QMouseEvent* event) {
    QTableView::mouseMoveEvent(event);
    if (extendedStyle_ & OneClickActivate) {
        // Over the empty area indexAt returns an invalid index, whose row is -1, and that clears
        // the hot row.
        SetHotRow(indexAt(event->position().toPoint()).row());
    }
}

void CRosterListCtrl::leaveEvent(QEvent* event) {
    // No further move arrives once the pointer is outside, so the highlight is cleared here.
    SetHotRow(-1);
    QTableView::leaveEvent(event);
}

void CRosterListCtrl::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        UpdateRowHeight();
    }
}

// Only differences arrive here, and rows that lost the selection are announced first: moving it
// from row 2 to row 5 emits itemChanged(2), then itemChanged(5).
void CRosterListCtrl::OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    for (const QItemSelection* ranges : {&deselected, &selected}) {
        for (const QItemSelectionRange& range : *ranges) {
            for (int row = range.top(); row <= range.bottom(); ++row) {
                Q_EMIT itemChanged(row);
            }
        }
    }
}

void CRosterListCtrl::OnCurrentRowChanged(const QModelIndex& current, const QModelIndex& /*previous*/) {
    // A current row that is also selected was announced with the selection already.
    if (current.isValid() && !selectionModel()->isRowSelected(current.row(), QModelIndex())) {
        Q_EMIT itemChanged(current.row());
    }
}

void CRosterListCtrl::SetHotRow(int row) {
    // Moves within one row stop here and cause no repaint. A real change repaints the whole
    // viewport, which covers both the old and the new row.
    if (row == hotRow_) {
        return;
    }
    hotRow_ = row;
    viewport()->setCursor(row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    viewport()->update();
}

void CRosterListCtrl::UpdateRowHeight() {
    // The minimum is lowered first so that the style's own minimum cannot hold rows taller than a
    // small font needs. A font 16 pixels high gives rows of 20.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
}
