/*
 * Counts photographed students per class and for the whole school, and derives from those counts
 * the class labels, the totals line, the missing-only filter and the offer of the next class.
 * Reload fills the counts and the scan lookup in one pass over the student records; after that
 * SetHasPhoto changes one record at a time. The list's rows carry no photo state used here: a row
 * is looked up in the counts by its record id, so the counts have to be current before rows are
 * filtered. Selections are made through the roster panel, and row numbers are looked up only after
 * any class change.
 */
#include "app/ProgressPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTimer>

#include "app/RosterPanel.h"
#include "capture/ShutterSound.h"
#include "capture/StripPanel.h"
#include "controls/RosterListCtrl.h"
#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "platform/Message.h"

namespace {

constexpr int kFlashMs = 350;

}  // namespace

// The widgets passed in are only borrowed. The panel itself is a child of owner, which deletes it.
CProgressPanel::CProgressPanel(CAdoDatabase& db, CRosterPanel& roster, CStripPanel& strip, QComboBox* classCombo,
                               CRosterListCtrl* studentList, QCheckBox* missingOnly, QLabel* statusLine,
                               QLabel* totalsLine, QWidget* stripFrame, QWidget* owner)
    : QObject(owner)
    , db_(db)
    , roster_(roster)
    , strip_(strip)
    , classCombo_(classCombo)
    , studentList_(studentList)
    , missingOnly_(missingOnly)
    , statusLine_(statusLine)
    , totalsLine_(totalsLine)
    , owner_(owner)
    , sound_(std::make_unique<CShutterSound>()) {
    // The flash lies over the strip as a child of its frame and lets mouse clicks through, so the
    // cell underneath can still be clicked while it shows.
    flash_ = new QWidget(stripFrame);
    flash_->setObjectName(QStringLiteral("flash"));
    flash_->setAttribute(Qt::WA_TransparentForMouseEvents);
    flash_->setStyleSheet(QStringLiteral("background: rgba(255, 255, 160, 110); border: 3px solid rgb(255, 190, 0);"));
    flash_->hide();
    flashTimer_ = new QTimer(this);
    flashTimer_->setSingleShot(true);
    flashTimer_->setInterval(kFlashMs);
    connect(flashTimer_, &QTimer::timeout, flash_, &QWidget::hide);

    connect(missingOnly_, &QCheckBox::toggled, this, &CProgressPanel::ApplyFilter);
    // Rows come and are re-sorted by the list itself: each new row, and each new order,
    // is filtered at once.
    QAbstractItemModel* model = studentList_->model();
    // Both first and last are inclusive here, as hideRows expects.
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { hideRows(first, last); });
    // Hiding is set by row number while the photo belongs to the record, so after a re-sort the
    // whole list is decided again.
    connect(model, &QAbstractItemModel::layoutChanged, this, &CProgressPanel::ApplyFilter);
    // A student chosen by a search, the strip or a scan is shown even when the filter
    // hides the photographed ones.
    connect(studentList_, &CRosterListCtrl::itemChanged, this, [this](int row) {
        if (row >= 0 && row == studentList_->SelectedRow() && studentList_->isRowHidden(row)) {
            studentList_->setRowHidden(row, false);
        }
    });
}

// Defined here, where CShutterSound is a complete type, because destroying the panel deletes
// sound_.
CProgressPanel::~CProgressPanel() = default;

// Rebuilds the counts and the scan lookup from the caller's recordset, or from a query of its own
// when none is given. False means reading failed: both are then empty, and the labels, totals and
// hidden rows stay as they were.
bool CProgressPanel::Reload(const RecordsetPtr& classOrdered) {
    progress_.Clear();
    lookup_.Clear();
    const RecordsetPtr rs = classOrdered ? classOrdered : db_.OpenQuery(student::SelectOrderedByClass());
    try {
        for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
            const student::StudentRecord r = student::ReadStudent(*rs);
            // A stored photo size of 0 counts as no photo.
            progress_.AddStudent(r.className, r.recordId, r.photoSize > 0);
            lookup_.Add(r.className, r.recordId, r.imageName, r.serialNo);
        }
    } catch (const CDbError&) {
        // The counts are for reading only: without them the selector shows the classes.
        progress_.Clear();
        // An error halfway would otherwise leave a lookup that knows only the rows read so far.
        lookup_.Clear();
        return false;
    }
    // The class order is taken from the selector, so the counts and the lookup follow the order
    // the operator sees.
    QStringList order;
    for (int i = 0; i < classCombo_->count(); ++i) {
        order.append(ClassOfEntry(classCombo_, i));
    }
    progress_.SetClassOrder(order);
    lookup_.SetClassOrder(order);
    // Entry i holds class order[i]: labelled by position, without a search per class.
    for (int i = 0; i < classCombo_->count(); ++i) {
        classCombo_->setItemText(i, progress_.ItemText(order[i]));
    }
    UpdateTotals();
    ApplyFilter();
    return true;
}

// Searches the class name kept under kClassRole, not the visible text, which carries the counts
// and changes with them. Gives -1 for a class not in the selector.
int CProgressPanel::ClassIndex(const QString& className) const {
    return classCombo_->findData(className, kClassRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void CProgressPanel::relabel(const QString& className) {
    const int index = ClassIndex(className);
    if (index >= 0) {
        classCombo_->setItemText(index, progress_.ItemText(className));
    }
}

// With 12 of 40 photographed in the selected class and 300 of 900 in the school, the line reads
// 12/40 and 300/900.
void CProgressPanel::UpdateTotals() {
    const ClassProgress::Count cls = progress_.ClassCount(roster_.SelectedClass());
    const ClassProgress::Count school = progress_.SchoolCount();
    totalsLine_->setText(QStringLiteral("本班 %1/%2　全校 %3/%4")
                             .arg(cls.photographed)
                             .arg(cls.students)
                             .arg(school.photographed)
                             .arg(school.students));
}

QString CProgressPanel::StatusText() const {
    return statusLine_->text();
}

QString CProgressPanel::TotalsText() const {
    return totalsLine_->text();
}

// The count changes first, since the label, the totals and the row's filter are all read from it.
// With the filter on, a student just photographed disappears from the list here; one whose photo
// is gone comes back.
void CProgressPanel::SetHasPhoto(qint64 recordId, const QString& className, bool hasPhoto) {
    progress_.SetHasPhoto(recordId, hasPhoto);
    relabel(className);
    UpdateTotals();
    const int row = roster_.RowOfRecordId(recordId);
    if (row >= 0) {
        hideRows(row, row);
    }
}

void CProgressPanel::ConfirmStored(qint64 recordId, const QString& studentName) {
    ShowStatus(QStringLiteral("已保存：%1").arg(studentName));
    const int index = roster_.RecordIndexOf(recordId);
    const StripCell& cell = strip_.strip().cell();
    if (index >= 0 && cell.width > 0) {
        // The cell where the strip shows it: 5 pixels in, one down (see CPhotoStrip::Paint).
        const int x = 5 + CellLeft(index, cell) - strip_.strip().stripOffset;
        // If CellLeft gives 300 and the strip is scrolled by 120, the flash starts at x = 5 + 300
        // - 120 = 185.
        flash_->setGeometry(x, 1, cell.width, cell.height);
        flash_->raise();
        flash_->show();
        // Starting a running timer restarts it, so a second photo within 350 ms gets its full
        // flash at the new cell.
        flashTimer_->start();
    }
    if (soundOn_) {
        sound_->Play();
    }
}

void CProgressPanel::ShowStatus(const QString& text, bool warning) {
    // An empty style sheet takes the red of an earlier warning off again.
    statusLine_->setStyleSheet(warning ? QStringLiteral("color: rgb(200, 0, 0);") : QString());
    statusLine_->setText(text);
    statusLine_->setToolTip(text);
    UpdateTotals();
}

bool CProgressPanel::missingOnly() const {
    return missingOnly_->isChecked();
}

bool CProgressPanel::RowMissing(int row) const {
    return !progress_.HasPhoto(studentList_->RowRecordId(row));
}

// With rows 2 and 3 hidden, row 1 leads to row 4. Passing -1 searches from the top; -1 comes back
// when no shown row follows.
int CProgressPanel::NextShownRow(int row) const {
    for (int next = row + 1; next < studentList_->RowCount(); ++next) {
        if (!studentList_->isRowHidden(next)) {
            return next;
        }
    }
    return -1;
}

// With the filter off, every row in the range is shown again. An empty list arrives as 0 to -1 and
// the loop does not run.
void CProgressPanel::hideRows(int first, int last) {
    const bool filter = missingOnly();
    for (int row = first; row <= last; ++row) {
        studentList_->setRowHidden(row, filter && !RowMissing(row));
    }
}

void CProgressPanel::ApplyFilter() {
    hideRows(0, studentList_->RowCount() - 1);
    // The selected student stays in sight when the filter hides others around it.
    const int selected = studentList_->SelectedRow();
    if (selected >= 0 && !studentList_->isRowHidden(selected)) {
        studentList_->EnsureVisible(selected);
    }
}

// The selected class is handed to the lookup along with the code. A hit in another class switches
// the selector first, and a false return after that leaves the new class on screen.
bool CProgressPanel::SelectScanned(const QString& code) {
    const std::optional<roster::ScanLookup::Hit> hit = lookup_.Find(code, roster_.SelectedClass());
    if (!hit) {
        platform::ShowMessage(owner_, QStringLiteral("没有找到扫描到的学生：“%1”").arg(code));
        return false;
    }
    if (hit->className != roster_.SelectedClass()) {
        const int index = ClassIndex(hit->className);
        if (index < 0) {
            platform::ShowMessage(owner_, QStringLiteral("没有找到扫描到的学生：“%1”").arg(code));
            return false;
        }
        classCombo_->setCurrentIndex(index);
        roster_.OnClassChanged();
    }
    // Looked up only now, because the class change above can replace the rows.
    const int row = roster_.RowOfRecordId(hit->recordId);
    if (row < 0) {
        platform::ShowMessage(owner_, QStringLiteral("没有找到扫描到的学生：“%1”").arg(code));
        return false;
    }
    roster_.SelectListRow(row);
    roster_.OnListClick();
    const QString name = studentList_->CellText(row, 1);
    if (!hit->otherClasses.isEmpty()) {
        // The class chosen is not among otherClasses, hence the + 1: two others are reported as 3
        // classes.
        ShowStatus(QStringLiteral("扫描“%1”：%2 个班级都有，选了班级“%3”的 %4（另有：%5）")
                       .arg(code)
                       .arg(hit->otherClasses.size() + 1)
                       .arg(hit->className, name, hit->otherClasses.join(QStringLiteral("、"))),
                   true);
    } else {
        ShowStatus(QStringLiteral("扫描“%1”：%2").arg(code, name));
    }
    return true;
}

void CProgressPanel::GoToClass(const QString& className) {
    const int index = ClassIndex(className);
    if (index < 0) {
        return;
    }
    classCombo_->setCurrentIndex(index);
    roster_.OnClassChanged();
    UpdateTotals();
    // Takes the first student without a photo from the top, by the counts. When there is none, the
    // class is shown and no row is selected here.
    for (int row = 0; row < studentList_->RowCount(); ++row) {
        if (RowMissing(row)) {
            roster_.SelectListRow(row);
            roster_.OnListClick();
            return;
        }
    }
}

// With no other class left to do, only the status line reports it; otherwise the class changes
// only on a Yes.
void CProgressPanel::OfferNextClass() {
    const QString current = roster_.SelectedClass();
    const int left = progress_.ClassCount(current).missing();
    const std::optional<QString> next = progress_.NextClassWithMissing(current);
    if (!next) {
        ShowStatus(left > 0 ? QStringLiteral("本班还有 %1 位学生没有照片；其他班都已拍完。").arg(left)
                            : QStringLiteral("全校学生都已拍照。"));
        return;
    }
    const QString still =
        left > 0 ? QStringLiteral("本班还有 %1 位学生没有照片。").arg(left) : QStringLiteral("本班已全部拍完。");
    const ClassProgress::Count nextCount = progress_.ClassCount(*next);
    const QString question =
        still + QStringLiteral("转到还有学生未照的班级“%1”（%2 位未照）吗？").arg(*next).arg(nextCount.missing());
    if (platform::ShowMessage(owner_, question, QString(), platform::Buttons::YesNo, platform::Icon::Question) ==
        platform::Answer::Yes) {
        GoToClass(*next);
    }
}
