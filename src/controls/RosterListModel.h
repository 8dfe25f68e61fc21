#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

namespace controls {

class RowComparer;

// The rows of a CRosterListCtrl in display order. Every row keeps its own copy of its
// texts, the identity of the record it shows and its check state; sorting reorders
// the rows themselves, so row numbers always follow what is on screen.
class RosterListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit RosterListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void appendColumn(const QString& heading);
    // Texts beyond the column count are dropped, missing ones are empty.
    int appendRow(const QStringList& texts, qint64 recordId);
    bool setText(int row, int column, const QString& text);
    // A remark on the whole row (its tooltip); a row with one shows its last column in
    // a warning colour. Empty removes it.
    bool setNote(int row, const QString& note);
    QString note(int row) const;
    void clear();
    // Stable: rows whose keys compare equal keep their order.
    void sortBy(int column, bool ascending, const RowComparer& comparer);

    QString text(int row, int column) const;
    qint64 recordId(int row) const;
    bool isChecked(int row) const;
    void setChecked(int row, bool checked);
    void setCheckable(bool checkable);
    bool isCheckable() const { return checkable_; }
    bool isValidRow(int row) const { return row >= 0 && row < rowCount(); }

  Q_SIGNALS:
    void checkChanged(int row);

  private:
    struct Row {
        QStringList texts;
        qint64 recordId = 0;
        bool checked = false;
        QString note;
    };

    std::vector<Row> rows_;
    QStringList headings_;
    bool checkable_ = false;
};

}  // namespace controls
