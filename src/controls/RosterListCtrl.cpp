/*
 * Implements a report list as a table view over a RosterListModel, which holds the rows, while the
 * control keeps the sort state, the style bits and the row under the mouse. Changes to cells go to
 * the model, whose signals bring the view up to date. Selection, current row and check changes all
 * leave through itemChanged. Columns must be defined before saved widths are loaded, because a
 * width record is accepted only for the present number of columns.
 */
#include "controls/RosterListCtrl.h"

#include <QKeyEvent>
#include <QMouseEvent>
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
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->state &= ~QStyle::State_HasFocus;
        const int style = list_->GetExtendedStyle();
        // The selection behaviour is whole rows in either style, so the model-side selection
        // covers all columns; clearing the flag here only hides it from painting.
        if (!(style & CRosterListCtrl::FullRowSelect) && index.column() != 0) {
            option->state &= ~QStyle::State_Selected;
        }
        // This runs after the selected flag may have been cleared above: without full-row
        // selection, a selected hot row keeps its normal colours in column 0 and gets the link
        // colour in the others. The colour also replaces one the base call took from the model's
        // ForegroundRole.
        if ((style & CRosterListCtrl::OneClickActivate) && index.row() == list_->HotRow() &&
            !(option->state & QStyle::State_Selected)) {
            option->palette.setColor(QPalette::Text, option->palette.color(QPalette::Link));
        }
    }

  private:
    CRosterListCtrl* list_;
};

}  // namespace

CRosterListCtrl::CRosterListCtrl(QWidget* parent)
    : QTableView(parent), model_(new controls::RosterListModel(this)), header_(new CArrowHeaderCtrl(this)) {
    setHorizontalHeader(header_);
    // Setting a model gives the view a new selection model, so the selectionModel() connections
    // below must come after this call and would have to be made again for another model.
    setModel(model_);
    setItemDelegate(new RosterItemDelegate(this));

    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Clicks on the header are sorted by OnHeaderClick; the view's own sorting stays out of it.
    setSortingEnabled(false);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Layouts and width records may hold a width of 0, which a larger minimum would not let
    // through.
    header_->setMinimumSectionSize(0);
    // Without tracking, moves arrive only while a button is held and the hot row would not follow
    // the mouse.
    viewport()->setMouseTracking(true);
    UpdateRowHeight();

    // The selection keeps its colour when the list loses the focus.
    QPalette p = palette();
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
        p.setColor(QPalette::Inactive, role, p.color(QPalette::Active, role));
    }
    setPalette(p);

    connect(header_, &QHeaderView::sectionClicked, this, &CRosterListCtrl::OnHeaderClick);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &CRosterListCtrl::OnSelectionChanged);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, &CRosterListCtrl::OnCurrentRowChanged);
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
    // After a reset the old hot row number may no longer exist.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { SetHotRow(-1); });
}

CRosterListCtrl::~CRosterListCtrl() = default;

// The bits replace the previous set: 0x20 after 0x24 keeps full-row selection and removes the
// check boxes.
void CRosterListCtrl::SetExtendedStyle(int bits) {
    extendedStyle_ = bits;
    setShowGrid((bits & GridLines) != 0);
    model_->setCheckable((bits & CheckBoxes) != 0);
    if (!(bits & OneClickActivate)) {
        SetHotRow(-1);
    }
    // The delegate reads the bits while painting, so a changed full-row or one-click bit needs a
    // repaint to show.
    viewport()->update();
}

bool CRosterListCtrl::DefineColumns(const QString& layout) {
    for (const controls::ListColumn& column : controls::ParseColumnLayout(layout)) {
        model_->appendColumn(column.heading);
        // appendColumn has made the header add a section, whose index is the count so far. For
        // "a,60;b,80" sections 0 and 1 are sized and columnTotal_ ends at 2; a second call appends
        // after them.
        header_->resizeSection(columnTotal_, column.width);
        ++columnTotal_;
    }
    return true;
}

int CRosterListCtrl::AddRow(const QStringList& texts, qint64 recordId) {
    return model_->appendRow(texts, recordId);
}

bool CRosterListCtrl::SetCellText(int row, int column, const QString& text) {
    return model_->setText(row, column, text);
}

bool CRosterListCtrl::SetRowNote(int row, const QString& note) {
    return model_->setNote(row, note);
}

QString CRosterListCtrl::RowNote(int row) const {
    return model_->note(row);
}

void CRosterListCtrl::ClearRows() {
    model_->clear();
}

void CRosterListCtrl::LoadColumnWidths() {
    if (objectName().isEmpty()) {
        return;
    }
    const QByteArray record =
        platform::ReadProfileBinary(platform::applicationProfilePath(), QStringLiteral("ListCtrls"), objectName());
    // A record for another number of columns gives an empty list, so the loop leaves the current
    // widths alone.
    const QList<int> widths = controls::ParseColumnWidthRecord(record, header_->count());
    for (int i = 0; i < widths.size(); ++i) {
        header_->resizeSection(i, widths[i]);
    }
    header_->viewport()->update();
}

void CRosterListCtrl::OnHeaderClick(int column) {
    // A new column starts ascending and a repeated click flips the direction: three clicks on
    // column 2 sort up, down, up. As sortColumn_ starts at -1, the first click sorts up.
    const bool ascending = column != sortColumn_ || !sortAscending_;
    SortByColumn(column, ascending);
}

void CRosterListCtrl::SortByColumn(int column, bool ascending) {
    sortColumn_ = column;
    sortAscending_ = ascending;
    header_->MarkSortColumn(column, ascending);
    // The order is made once, here. Rows added or texts changed later are not sorted in, though
    // the header mark stays.
    model_->sortBy(column, ascending, controls::RowComparer());
}

int CRosterListCtrl::CompareRows(const QStringList& a, const QStringList& b, int column, bool ascending) {
    // value() yields an empty text for a column a row does not have.
    return controls::RowComparer().Compare(a.value(column), b.value(column), ascending);
}

int CRosterListCtrl::RowCount() const {
    return model_->rowCount();
}

QString CRosterListCtrl::CellText(int row, int column) const {
    return model_->text(row, column);
}

qint64 CRosterListCtrl::RowRecordId(int row) const {
    return model_->recordId(row);
}

int CRosterListCtrl::SelectedRow() const {
    int first = -1;
    // The ranges come in no promised order, so the smallest top row is taken; -1 remains when
    // nothing is selected.
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        if (first < 0 || range.top() < first) {
            first = range.top();
        }
    }
    return first;
}

void CRosterListCtrl::SelectRow(int row) {
    if (!model_->isValidRow(row)) {
        return;
    }
    // The Rows flag selects the whole row, which is what isRowSelected in OnCurrentRowChanged
    // tests for.
    selectionModel()->setCurrentIndex(model_->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EnsureVisible(row);
}

void CRosterListCtrl::EnsureVisible(int row) {
    // Without columns there is no cell in column 0 to scroll to.
    if (model_->isValidRow(row) && columnTotal_ > 0) {
        scrollTo(model_->index(row, 0), QAbstractItemView::EnsureVisible);
    }
}

bool CRosterListCtrl::IsRowChecked(int row) const {
    return model_->isChecked(row);
}

void CRosterListCtrl::SetRowChecked(int row, bool checked) {
    model_->setChecked(row, checked);
}

void CRosterListCtrl::keyPressEvent(QKeyEvent* event) {
    Q_EMIT keyDown(event->key());
    if ((extendedStyle_ & CheckBoxes) && event->key() == Qt::Key_Space && currentIndex().isValid()) {
        const int row = currentIndex().row();
        // The toggle reaches itemChanged through the model's checkChanged signal. Returning here
        // keeps the space key from the view's own handling.
        model_->setChecked(row, !model_->isChecked(row));
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void CRosterListCtrl::mouseMoveEvent(QMouseEvent* event) {
    QTableView::mouseMoveEvent(event);
    if (extendedStyle_ & OneClickActivate) {
        // Over empty space indexAt returns an invalid index whose row is -1, which clears the hot
        // row.
        SetHotRow(indexAt(event->position().toPoint()).row());
    }
}

void CRosterListCtrl::leaveEvent(QEvent* event) {
    SetHotRow(-1);
    QTableView::leaveEvent(event);
}

void CRosterListCtrl::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        UpdateRowHeight();
    }
}

void CRosterListCtrl::OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    // Deselected rows go first, so moving the selection from row 2 to row 5 emits 2, then 5, and
    // the last signal names the new row.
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
    // Mouse moves within one row end here and cause no repaint.
    if (row == hotRow_) {
        return;
    }
    hotRow_ = row;
    viewport()->setCursor(row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    viewport()->update();
}

void CRosterListCtrl::UpdateRowHeight() {
    // With the minimum at 1 a small font can still give low rows; a font height of 16 gives rows
    // of 20 pixels.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
}
