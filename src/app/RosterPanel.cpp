/*
 * Loads the classes into the selector and the students of the chosen class into the list, and
 * translates between list rows and positions in the current record set. The two orders can differ
 * once the list is sorted, so every translation goes through the record id kept with the row. A
 * class change rebuilds the strip and replaces the record set, which is shared with the owner by
 * reference. Clicks and searches then find the record's position and have the strip scroll to it
 * and show its photo.
 */
#include "app/RosterPanel.h"

#include <QComboBox>
#include <QLineEdit>
#include <algorithm>
#include <vector>

#include "capture/StripPanel.h"
#include "controls/RosterListCtrl.h"
#include "db/AdoDatabase.h"
#include "db/PhotoChecks.h"
#include "db/StudentTable.h"
#include "platform/Message.h"
#include "vision/QualityChecks.h"

namespace {

const QString kReadFailed = QStringLiteral("读入数据失败！");

}  // namespace

void AddSortedEntry(QComboBox* combo, const QString& text) {
    int at = 0;
    // Stopping only at a greater entry puts equal texts behind those already there: "1A" added to
    // "1a", "2" goes in at position 1.
    while (at < combo->count() &&
           QString::localeAwareCompare(ClassOfEntry(combo, at).toCaseFolded(), text.toCaseFolded()) <= 0) {
        ++at;
    }
    // The text is stored a second time as the entry's data, which is what ClassOfEntry reads after
    // the label has changed.
    combo->insertItem(at, text, text);
}

void AddSortedEntries(QComboBox* combo, const QStringList& texts) {
    // A stable sort keeps texts that compare equal in the order given, which is where
    // AddSortedEntry puts each of them (after the entries it equals): the same order, in
    // n log n comparisons instead of n * n.
    struct Entry {
        QString folded;
        QString text;
    };
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(texts.size()));
    for (const QString& text : texts) {
        entries.push_back({text.toCaseFolded(), text});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return QString::localeAwareCompare(a.folded, b.folded) < 0;
    });
    // Each text goes after the one before it, so the search for its place goes on from there.
    int at = 0;
    for (const Entry& e : entries) {
        // The position is never reset, as the texts come sorted. Adding "2" and "4" to "1", "3"
        // puts "2" at 1, goes on from 2, passes "3" and puts "4" at 3.
        while (at < combo->count() &&
               QString::localeAwareCompare(ClassOfEntry(combo, at).toCaseFolded(), e.folded) <= 0) {
            ++at;
        }
        combo->insertItem(at, e.text, e.text);
        ++at;
    }
}

QString ClassOfEntry(const QComboBox* combo, int index) {
    const QVariant cls = combo->itemData(index, kClassRole);
    // An entry added without data falls back to its visible text.
    return cls.isValid() ? cls.toString() : combo->itemText(index);
}

CRosterPanel::CRosterPanel(CAdoDatabase& db, RecordsetPtr& currentRs, QComboBox* classCombo,
                           CRosterListCtrl* studentList, QLineEdit* nameEdit, QLineEdit* pictureEdit,
                           QLineEdit* searchEdit, CStripPanel& strip, QWidget* owner)
    : QObject(owner)
    , db_(db)
    , currentRs_(currentRs)
    , classCombo_(classCombo)
    , studentList_(studentList)
    , nameEdit_(nameEdit)
    , pictureEdit_(pictureEdit)
    , searchEdit_(searchEdit)
    , strip_(strip)
    , owner_(owner) {}

QString CRosterPanel::SelectedClass() const {
    return classCombo_->currentIndex() >= 0 ? ClassOfEntry(classCombo_, classCombo_->currentIndex()) : QString();
}

void CRosterPanel::PullPictureName() {
    pictureName_ = pictureEdit_->text();
}

RecordsetPtr CRosterPanel::LoadClassList(const RecordsetPtr& classOrdered) {
    RecordsetPtr rs = classOrdered ? classOrdered : db_.OpenQuery(student::SelectOrderedByClass());
    try {
        // An empty table returns before the selector is cleared, so its earlier entries stay.
        if (rs->RecordCount() == 0) {
            return nullptr;
        }
    } catch (const CDbError&) {
        platform::ShowMessage(owner_, kReadFailed);
        return nullptr;
    }
    // Clearing, filling and selecting would each send change signals for a half-built list. They
    // stay blocked until the method returns, so the caller has to run OnClassChanged itself.
    const QSignalBlocker block(classCombo_);
    classCombo_->clear();
    QStringList classes;
    try {
        // Null classes sort first: each such row is reported once, and all of them
        // together make one empty entry.
        student::ForEachClass(
            *rs, [&classes](const QString& cls) { classes.append(cls); },
            [this] { platform::ShowMessage(owner_, QStringLiteral("班级出现空数据，请检查修改!")); });
    } catch (const CDbError&) {
        // The classes read before the failure are offered.
        AddSortedEntries(classCombo_, classes);
        platform::ShowMessage(owner_, kReadFailed);
        return nullptr;
    }
    AddSortedEntries(classCombo_, classes);
    classCombo_->setCurrentIndex(0);
    return rs;
}

void CRosterPanel::LoadStudentList(const QString* className) {
    const student::Statement query = className == nullptr ? student::SelectAll() : student::SelectClass(*className);
    // Replaces the record set the owner also refers to; record positions taken from the earlier
    // one no longer apply.
    currentRs_ = db_.OpenQuery(query);
    studentList_->ClearRows();
    try {
        for (; !currentRs_->IsEOF(); currentRs_->MoveNext()) {
            // The cell order matters elsewhere: OnFind reads cells 0 and 1 as serial number and
            // name, and OnItemChanged reads 1 and 2 as name and picture name.
            studentList_->AddRow(
                {currentRs_->CollectText(student::kSerialColumn), currentRs_->CollectText(student::kNameColumn),
                 currentRs_->CollectText(student::kImageColumn), currentRs_->CollectText(student::kStatusColumn)},
                currentRs_->RecordId());
        }
    } catch (const CDbError&) {
        // The rows read before the failure stay in the list.
        platform::ShowMessage(owner_, kReadFailed);
    }
    // Rows whose latest photo failed a check say which, in their tooltip.
    const QHash<qint64, QString> failures = photo_check::LatestFailures(db_);
    if (!failures.isEmpty()) {
        for (int row = 0; row < studentList_->RowCount(); ++row) {
            studentList_->SetRowNote(row, vision::FailedChecksNote(failures.value(studentList_->RowRecordId(row))));
        }
    }
}

void CRosterPanel::OnClassChanged() {
    PullPictureName();
    const QString cls = SelectedClass();
    strip_.RebuildStrip(cls);
    // Repaints with the offset and selection the strip holds after the rebuild.
    strip_.PaintStrip(strip_.strip().stripOffset, strip_.strip().stripSelected);
    LoadStudentList(&cls);
}

int CRosterPanel::RecordIndexOfRow(int row) const {
    if (row < 0 || row >= studentList_->RowCount()) {
        return -1;
    }
    return RecordIndexOf(studentList_->RowRecordId(row));
}

int CRosterPanel::RecordIndexOf(qint64 recordId) const {
    if (!currentRs_) {
        return -1;
    }
    try {
        // Moves the shared record set's cursor although the method is const, so code that reads
        // currentRs_ after this call must not expect its old position.
        if (!currentRs_->MoveToRecordId(recordId)) {
            return -1;
        }
        // AbsolutePosition counts from 1 and the strip's cells from 0: the first record gives 0.
        return currentRs_->AbsolutePosition() - 1;
    } catch (const CDbError&) {
        return -1;
    }
}

int CRosterPanel::RowOfRecordId(qint64 recordId) const {
    // An id of 0 stands for no record and must not match a row.
    if (recordId == 0) {
        return -1;
    }
    for (int row = 0; row < studentList_->RowCount(); ++row) {
        if (studentList_->RowRecordId(row) == recordId) {
            return row;
        }
    }
    return -1;
}

int CRosterPanel::RowOfRecordIndex(int index) const {
    try {
        if (!currentRs_ || index < 0 || index >= currentRs_->RecordCount()) {
            return -1;
        }
        // Move counts from the current record, so the cursor goes back to the first one: index 3
        // then lands on the fourth record.
        currentRs_->MoveFirst();
        currentRs_->Move(index);
        return RowOfRecordId(currentRs_->RecordId());
    } catch (const CDbError&) {
    }
    return -1;
}

void CRosterPanel::OnListClick() {
    const int row = studentList_->SelectedRow();
    if (row < 0) {
        return;
    }
    int position = RecordIndexOfRow(row);
    if (position < 0) {
        // The row's record is not in the class's records (the list shows another
        // result): like a name that matches no record, no cell and no photo.
        position = strip_.recordCount();
    }
    strip_.ScrollToBlock(position, position);
    strip_.ShowPhoto(position);
}

void CRosterPanel::OnKeyDown() {
    const int row = studentList_->SelectedRow();
    if (row >= 0) {
        nameEdit_->setText(studentList_->CellText(row, 1));
    }
}

void CRosterPanel::OnItemChanged(int row) {
    if (row >= 0) {
        nameEdit_->setText(studentList_->CellText(row, 1));
        pictureEdit_->setText(studentList_->CellText(row, 2));
    }
    // Runs for a negative row too, so pictureName_ keeps following the edit's text, including what
    // was typed by hand.
    PullPictureName();
}

void CRosterPanel::SelectListRow(int row) {
    // A row out of range changes nothing, and the earlier selection stays.
    if (row >= 0 && row < studentList_->RowCount()) {
        studentList_->SelectRow(row);
        studentList_->EnsureVisible(row);
    }
}

void CRosterPanel::OnFind() {
    const QString text = searchEdit_->text();
    if (text.isEmpty()) {
        return;
    }
    int row = 0;
    for (; row < studentList_->RowCount(); ++row) {
        // The first row whose serial number or name contains the text wins, with case respected;
        // searching again finds the same row, not the next.
        if (studentList_->CellText(row, 0).contains(text, Qt::CaseSensitive) ||
            studentList_->CellText(row, 1).contains(text, Qt::CaseSensitive)) {
            break;
        }
    }
    studentList_->setFocus();
    if (row < studentList_->RowCount()) {
        SelectListRow(row);
    }
    // Without a match the selection is unchanged, and this shows the selected student again, or
    // does nothing when no row is selected.
    OnListClick();
}
