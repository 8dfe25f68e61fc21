#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "db/Recordset.h"

class CAdoDatabase;
class CRosterListCtrl;
class CStripPanel;
class QComboBox;
class QLineEdit;
class QWidget;

// The main window's data selection: the class selector, the roster list of the
// selected class, the search field and the current record's name and picture name.
// Every list row carries the identity of its record, so a click, a search hit, the
// strip and a photo always address the record of the row the operator chose, also
// after the list was re-sorted and when two students of a class share a name.
class CRosterPanel : public QObject {
    Q_OBJECT
  public:
    CRosterPanel(CAdoDatabase& db, RecordsetPtr& currentRs, QComboBox* classCombo, CRosterListCtrl* studentList,
                 QLineEdit* nameEdit, QLineEdit* pictureEdit, QLineEdit* searchEdit, CStripPanel& strip,
                 QWidget* owner);

    // Fills the class selector from the table in class order, selects the first class and
    // returns that record set (for the class counts), or null when the table could not be
    // read or is empty. The strip and the list are left to the caller (OnClassChanged
    // shows the selected class). classOrdered, when given, is the table in class order
    // (read already), which is then not read again.
    RecordsetPtr LoadClassList(const RecordsetPtr& classOrdered = nullptr);
    // All rows of the table (className null) or the rows of one class.
    void LoadStudentList(const QString* className);
    void OnClassChanged();
    void OnListClick();
    void OnKeyDown();
    void OnItemChanged(int row);
    void OnFind();

    // The record index in currentRs of the list row's record, or -1.
    int RecordIndexOfRow(int row) const;
    // The record index in currentRs of the record with that identity, or -1.
    int RecordIndexOf(qint64 recordId) const;
    // The list row showing the record at index of currentRs, or -1.
    int RowOfRecordIndex(int index) const;
    // The list row showing the record with that identity, or -1.
    int RowOfRecordId(qint64 recordId) const;
    // Selects row and scrolls it into view (the item-changed handling updates the fields).
    void SelectListRow(int row);

    QString SelectedClass() const;
    const QString& pictureName() const { return pictureName_; }
    // Pulls the picture name from its edit.
    void PullPictureName();

  private:
    CAdoDatabase& db_;
    RecordsetPtr& currentRs_;
    QComboBox* classCombo_;
    CRosterListCtrl* studentList_;
    QLineEdit* nameEdit_;
    QLineEdit* pictureEdit_;
    QLineEdit* searchEdit_;
    CStripPanel& strip_;
    QWidget* owner_;
    QString pictureName_;
};

// Adds a class to a combo box in sorted position (case-insensitive, locale-aware), the
// way a sorted drop-down list keeps its entries. The entry keeps the class itself under
// kClassRole, so its text may show more (the class selector shows counts with it).
void AddSortedEntry(QComboBox* combo, const QString& text);
// The same for each of texts in turn (the same order, also among texts that compare
// equal), sorting them first: for the class list of a large school.
void AddSortedEntries(QComboBox* combo, const QStringList& texts);
inline constexpr int kClassRole = 0x0100;  // Qt::UserRole
// The class of entry index: the one it was added for.
QString ClassOfEntry(const QComboBox* combo, int index);
