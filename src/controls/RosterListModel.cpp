/*
 * Stores the headings and rows of a list and serves them to a table view, one text per column plus
 * a note, a record id and a check state for the whole row. Every row holds exactly as many texts
 * as there are headings; appendColumn and appendRow keep this so, and setText and sortBy index the
 * texts relying on it. Each change is announced through the matching model signals, without which
 * views would show old data or keep wrong indexes. Row numbers are positions in the present order,
 * so sortBy changes them, while the record id moves with its row.
 */
#include "controls/RosterListModel.h"

#include <QColor>
#include <algorithm>
#include <numeric>

#include "controls/RowComparer.h"
#include "platform/Text.h"

namespace controls {

RosterListModel::RosterListModel(QObject* parent) : QAbstractTableModel(parent) {}

int RosterListModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RosterListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headings_.size());
}

QVariant RosterListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !isValidRow(index.row())) {
        return {};
    }
    const Row& row = rows_[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return row.texts.value(index.column());
        case Qt::CheckStateRole:
            if (checkable_ && index.column() == 0) {
                return row.checked ? Qt::Checked : Qt::Unchecked;
            }
            return {};
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        case Qt::ToolTipRole:
            return row.note.isEmpty() ? QVariant() : QVariant(row.note);
        case Qt::ForegroundRole:
            // A note colours only the last column, for example column 3 of 4, while its tooltip
            // appears on every cell of the row.
            if (!row.note.isEmpty() && index.column() == columnCount() - 1) {
                return QColor(0xB2, 0x5A, 0x00);
            }
            return {};
        default:
            return {};
    }
}

bool RosterListModel::setNote(int row, const QString& note) {
    if (!isValidRow(row)) {
        return false;
    }
    rows_[static_cast<size_t>(row)].note = note;
    // The whole row is announced because the tooltip belongs to all its cells.
    Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1), {Qt::ToolTipRole, Qt::ForegroundRole});
    return true;
}

QString RosterListModel::note(int row) const {
    return isValidRow(row) ? rows_[static_cast<size_t>(row)].note : QString();
}

bool RosterListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Views can change nothing but the check box in column 0; texts change through setText.
    if (role != Qt::CheckStateRole || !checkable_ || !index.isValid() || index.column() != 0) {
        return false;
    }
    setChecked(index.row(), value.value<Qt::CheckState>() == Qt::Checked);
    return true;
}

Qt::ItemFlags RosterListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (checkable_ && index.column() == 0) {
        f |= Qt::ItemIsUserCheckable;
    }
    return f;
}

QVariant RosterListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= headings_.size()) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return headings_[section];
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    }
    return {};
}

void RosterListModel::appendColumn(const QString& heading) {
    const int column = static_cast<int>(headings_.size());
    beginInsertColumns(QModelIndex(), column, column);
    headings_.append(heading);
    // Existing rows get an empty text for the new column, which keeps their length equal to the
    // number of headings.
    for (Row& row : rows_) {
        row.texts.append(QString());
    }
    endInsertColumns();
}

int RosterListModel::appendRow(const QStringList& texts, qint64 recordId) {
    const int index = rowCount();
    Row row;
    // With three columns, {"1"} becomes {"1", "", ""} and a fourth text is cut off.
    row.texts = texts.mid(0, headings_.size());
    while (row.texts.size() < headings_.size()) {
        row.texts.append(QString());
    }
    row.recordId = recordId;
    // The new row is announced before it is stored, and its index is the row count taken before
    // the insertion.
    beginInsertRows(QModelIndex(), index, index);
    rows_.push_back(std::move(row));
    endInsertRows();
    return index;
}

bool RosterListModel::setText(int row, int column, const QString& text) {
    if (!isValidRow(row) || column < 0 || column >= headings_.size()) {
        return false;
    }
    rows_[static_cast<size_t>(row)].texts[column] = text;
    const QModelIndex cell = index(row, column);
    Q_EMIT dataChanged(cell, cell, {Qt::DisplayRole});
    return true;
}

void RosterListModel::clear() {
    beginResetModel();
    rows_.clear();
    // A reset drops the views' indexes and selection; the headings stay.
    endResetModel();
}

void RosterListModel::sortBy(int column, bool ascending, const RowComparer& comparer) {
    // Fewer than two rows are already in order, so no layout signals are sent.
    if (column < 0 || column >= headings_.size() || rows_.size() < 2) {
        return;
    }
    // Each cell is read once into its key; the locale's sort keys are made only when a
    // cell of the column compares as text.
    const bool anyText = std::any_of(rows_.begin(), rows_.end(), [&](const Row& row) {
        const QString& text = row.texts[column];
        return !platform::IsAsciiDigits(text) && !RowComparer::IsDate(text);
    });
    std::vector<RowComparer::Key> keys;
    keys.reserve(rows_.size());
    for (const Row& row : rows_) {
        keys.push_back(comparer.KeyOf(row.texts[column], anyText));
    }
    // order lists old row numbers in their new sequence, so the rows stay in place while keys and
    // comparisons refer to them.
    std::vector<int> order(rows_.size());
    std::iota(order.begin(), order.end(), 0);
    // The direction goes into Compare instead of reversing the result, so that equal rows keep
    // their order when sorting descending too.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return comparer.Compare(keys[static_cast<size_t>(a)], keys[static_cast<size_t>(b)], ascending) < 0;
    });

    // This must precede any move of rows, since receivers save their positions in answer to it.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newPosition(order.size());
    std::vector<Row> sorted;
    sorted.reserve(rows_.size());
    // For the texts b, c, a sorted ascending, order is {2, 0, 1} and newPosition becomes {1, 2,
    // 0}: a selection on old row 0 moves to row 1. Each old row occurs once in order, so none is
    // read after being moved from.
    for (size_t i = 0; i < order.size(); ++i) {
        newPosition[static_cast<size_t>(order[i])] = static_cast<int>(i);
        sorted.push_back(std::move(rows_[static_cast<size_t>(order[i])]));
    }
    rows_ = std::move(sorted);
    // Selection and current row stay with the rows they marked.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before) {
        after.append(index(newPosition[static_cast<size_t>(old.row())], old.column()));
    }
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QString RosterListModel::text(int row, int column) const {
    return isValidRow(row) ? rows_[static_cast<size_t>(row)].texts.value(column) : QString();
}

qint64 RosterListModel::recordId(int row) const {
    return isValidRow(row) ? rows_[static_cast<size_t>(row)].recordId : 0;
}

bool RosterListModel::isChecked(int row) const {
    return isValidRow(row) && rows_[static_cast<size_t>(row)].checked;
}

void RosterListModel::setChecked(int row, bool checked) {
    // An unchanged state sends no signal, so a handler that sets the same state again does not set
    // off another round.
    if (!isValidRow(row) || rows_[static_cast<size_t>(row)].checked == checked) {
        return;
    }
    rows_[static_cast<size_t>(row)].checked = checked;
    // The state is stored even while no boxes are shown and appears once they are switched on.
    // Only the cell's repaint depends on a visible box; checkChanged reports every real change.
    if (checkable_ && !headings_.isEmpty()) {
        const QModelIndex cell = index(row, 0);
        Q_EMIT dataChanged(cell, cell, {Qt::CheckStateRole});
    }
    Q_EMIT checkChanged(row);
}

void RosterListModel::setCheckable(bool checkable) {
    if (checkable_ == checkable) {
        return;
    }
    checkable_ = checkable;
    // The style may be set before columns or rows exist, and then there are no cells to announce.
    // Otherwise column 0 of all rows is, since only it carries boxes.
    if (!rows_.empty() && !headings_.isEmpty()) {
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
    }
}

}  // namespace controls
