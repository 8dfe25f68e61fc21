#pragma once

#include <QStringList>
#include <QTableView>

class CArrowHeaderCtrl;

namespace controls {
class ListSortProxy;
class RosterListModel;
}  // namespace controls

// The report list every list of the program uses: columns from a column layout text,
// a private copy of every row's texts, sorting by a clicked column with a triangle in
// its header, column widths restored from the application profile. Single selection,
// which stays highlighted when the list loses the focus. Rows are addressed in
// display order: after a sort the row numbers follow the new order.
class CRosterListCtrl : public QTableView {
    Q_OBJECT
  public:
    // Extended-style bits, as the dialogs pass them.
    enum ExtendedStyle {
        GridLines = 0x1,
        CheckBoxes = 0x4,
        FullRowSelect = 0x20,
        OneClickActivate = 0x40,
    };

    explicit CRosterListCtrl(QWidget* parent = nullptr);
    ~CRosterListCtrl() override;

    // The role under which a bound model gives each row's record identity (qint64).
    static constexpr int kRecordIdRole = Qt::UserRole + 1;
    // Shows the rows of another model instead of copies of its own (the roster list over
    // the roster): a column click sorts them through a proxy of the list's own, and the
    // row functions below read that model's texts, tooltips and record identities. The
    // columns are the model's; AddRow, SetCellText, SetRowNote and ClearRows do nothing.
    void BindModel(QAbstractItemModel* source);
    bool bound() const { return sort_ != nullptr; }

    void SetExtendedStyle(int bits);
    int GetExtendedStyle() const { return extendedStyle_; }

    // "序号,60;姓名,60;图片命名,160;采集状态,80": appends one left-aligned column per pair.
    bool DefineColumns(const QString& layout);
    // Takes one text per column (missing ones are empty, extra ones dropped) and returns
    // the new row's index; rows are appended at the end.
    int AddRow(const QStringList& texts, qint64 recordId = 0);
    // False for a row or column that does not exist.
    bool SetCellText(int row, int column, const QString& text);
    // A remark on the row, shown as its tooltip (for example which checks its photo failed).
    bool SetRowNote(int row, const QString& note);
    QString RowNote(int row) const;
    // Removes every row; the sort mark in the header stays.
    void ClearRows();
    // Restores the widths saved for this list (entry objectName() of section "ListCtrls"
    // in the application profile); keeps the current ones when there is no usable record.
    void LoadColumnWidths();

    // Sorts stably (rows that compare equal keep their order) and marks the header.
    void SortByColumn(int column, bool ascending);
    // The order of two rows by one column: negative, zero or positive. See RowComparer.
    static int CompareRows(const QStringList& a, const QStringList& b, int column, bool ascending);

    int RowCount() const;
    int ColumnCount() const { return columnTotal_; }
    QString CellText(int row, int column) const;
    qint64 RowRecordId(int row) const;
    // The row showing that record, or -1.
    int RowOfRecordId(qint64 recordId) const;
    int SelectedRow() const;
    void SelectRow(int row);
    void EnsureVisible(int row);
    bool IsRowChecked(int row) const;
    void SetRowChecked(int row, bool checked);
    int SortColumn() const { return sortColumn_; }
    bool SortAscending() const { return sortAscending_; }

    CArrowHeaderCtrl* ArrowHeader() const { return header_; }
    // Row under the mouse while one-click activation tracks it, -1 otherwise.
    int HotRow() const { return hotRow_; }

  Q_SIGNALS:
    void rowClicked(int row);
    void rowDoubleClicked(int row);
    // Selection, current row or check state of a row changed (a row index, or -1).
    void itemChanged(int row);
    // A key pressed in the list, emitted before the list moves its selection.
    void keyDown(int key);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void OnHeaderClick(int column);
    void OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void OnCurrentRowChanged(const QModelIndex& current, const QModelIndex& previous);
    void SetHotRow(int row);
    void UpdateRowHeight();

    void connectSelection();
    bool isValidRow(int row) const;

    controls::RosterListModel* model_;
    controls::ListSortProxy* sort_ = nullptr;
    CArrowHeaderCtrl* header_;
    int columnTotal_ = 0;
    int sortColumn_ = -1;
    bool sortAscending_ = true;
    int extendedStyle_ = 0;
    int hotRow_ = -1;
};
