/*
 * Builds the right-hand side of the main window and keeps class selector, roster list and edit
 * fields in step with the roster model. The list reads the model through a proxy that filters by
 * class and by missing photo; the selector is filled from the model's classes and relabelled as
 * counts change. Class changes by operator, program or refill meet in SetClass, and selection
 * changes meet in announceSelection, which emits studentSelected once per new student. Students
 * are passed around as record identities, with 0 for none, because rows move with sorting and
 * filtering.
 */
#include "app/RosterView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "controls/ImageButton.h"
#include "controls/RosterListCtrl.h"
#include "roster/ClassRosterProxy.h"
#include "roster/RosterModel.h"

// The list looks up a row's record identity under its own role constant while the model answers
// under the roster's, so the two values have to stay equal.
static_assert(CRosterListCtrl::kRecordIdRole == roster::RecordIdRole, "the list reads the roster's identities");

namespace {

constexpr int kClassRole = Qt::UserRole;

// Fixes the label's size and also names the field for screen readers: the caption without its
// trailing colons, ASCII or full-width, so "姓名:" gives "姓名".
QLabel* label(const QString& text, QWidget* buddy, const QSize& size) {
    auto* l = new QLabel(text);
    l->setFixedSize(size);
    l->setBuddy(buddy);
    QString name = text.trimmed();
    while (name.endsWith(u':') || name.endsWith(u'：')) {
        name.chop(1);
    }
    buddy->setAccessibleName(name);
    return l;
}

QLineEdit* edit(int id, const QSize& size) {
    auto* e = new QLineEdit;
    e->setObjectName(QString::number(id));
    e->setFixedSize(size);
    return e;
}

}  // namespace

// An entry without class data falls back to its visible text. An index outside the selector gives
// an empty string.
QString ClassOfEntry(const QComboBox* combo, int index) {
    const QVariant cls = combo->itemData(index, kClassRole);
    return cls.isValid() ? cls.toString() : combo->itemText(index);
}

CRosterView::CRosterView(roster::RosterModel& roster, const platform::BaseUnits& units, QWidget* parent)
    : QWidget(parent), roster_(roster), proxy_(new roster::ClassRosterProxy(&roster, this)) {
    // Turns dialog units into pixels. Callers that need one direction pass 0 for the other and
    // take only width() or height().
    const auto du = [&](int x, int y) { return platform::FromDialogUnits(units, x, y); };

    // 当前记录信息: the name and the picture name of the student selected.
    auto* record = new QGroupBox(QStringLiteral("当前记录信息"));
    record->setFixedHeight(du(0, 31).height());
    nameEdit_ = edit(1009, du(33, 14));
    pictureEdit_ = edit(1049, du(84, 13));
    auto* recordRow = new QHBoxLayout(record);
    // Inside the box, below its caption: the fields sit 11 units below the box's top.
    recordRow->setContentsMargins(du(7, 0).width(), du(0, 1).height(), du(6, 0).width(), du(0, 2).height());
    recordRow->setSpacing(0);
    recordRow->addWidget(label(QStringLiteral("姓名:"), nameEdit_, du(21, 8)));
    recordRow->addWidget(nameEdit_);
    recordRow->addSpacing(du(4, 0).width());
    recordRow->addWidget(label(QStringLiteral("图片命名："), pictureEdit_, du(40, 8)));
    recordRow->addWidget(pictureEdit_);
    recordRow->addStretch(1);

    // 数据选择: the class, the list and the search.
    auto* data = new QGroupBox(QStringLiteral("数据选择"));
    classCombo_ = new QComboBox;
    classCombo_->setObjectName(QStringLiteral("1002"));
    classCombo_->setEditable(true);
    // The selector can be typed in, but typed text never becomes an entry; entries come from
    // fillClasses alone, which keeps classIndex_ in line with them.
    classCombo_->setInsertPolicy(QComboBox::NoInsert);
    // Wider than the layout's 48 units: each entry shows its class's count too.
    classCombo_->setFixedSize(du(76, 13));
    missingOnly_ = new QCheckBox(QStringLiteral("只显示未照"));
    missingOnly_->setObjectName(QStringLiteral("missingOnly"));
    auto* classRow = new QHBoxLayout;
    classRow->setContentsMargins(du(9, 0).width(), 0, 0, 0);
    classRow->setSpacing(du(3, 0).width());
    classRow->addWidget(label(QStringLiteral("请选择班级:"), classCombo_, du(43, 8)));
    classRow->addWidget(classCombo_);
    classRow->addSpacing(du(1, 0).width());
    classRow->addWidget(missingOnly_);
    classRow->addStretch(1);

    list_ = new CRosterListCtrl;
    list_->setObjectName(QStringLiteral("1041"));
    list_->setAccessibleName(QStringLiteral("数据选择"));
    list_->BindModel(proxy_);
    list_->SetExtendedStyle(0x61);
    // Find and onItemChanged address cells by number (0 序号, 1 姓名, 2 图片命名), so a change of column
    // order has to be carried through there too.
    list_->DefineColumns(QStringLiteral("序号,60;姓名,60;图片命名,160;采集状态,80"));
    list_->LoadColumnWidths();
    list_->setMinimumHeight(du(0, 76).height());

    searchEdit_ = edit(1030, du(48, 13));
    findButton_ = new CImageButton(QStringLiteral("查找"));
    findButton_->setObjectName(QStringLiteral("1032"));
    findButton_->setAccessibleName(QStringLiteral("查找"));
    findButton_->setAutoDefault(true);
    findButton_->setFixedSize(du(48, 19));
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(du(10, 0).width(), 0, 0, 0);
    searchRow->setSpacing(du(5, 0).width());
    searchRow->addWidget(label(QStringLiteral("输入序号/姓名:"), searchEdit_, du(57, 8)));
    searchRow->addWidget(searchEdit_);
    searchRow->addSpacing(du(12, 0).width());
    searchRow->addWidget(findButton_);
    searchRow->addStretch(1);

    auto* dataLayout = new QVBoxLayout(data);
    dataLayout->setContentsMargins(0, du(0, 2).height(), 0, du(0, 7).height());
    dataLayout->setSpacing(du(0, 3).height());
    dataLayout->addLayout(classRow);
    dataLayout->addWidget(list_, 1);
    dataLayout->addLayout(searchRow);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(du(0, 5).height());
    layout->addWidget(record);
    layout->addWidget(data, 1);

    // Set after the layouts have taken the fields in, since Qt chains the tab order only between
    // widgets of one window.
    setTabOrder(nameEdit_, pictureEdit_);
    setTabOrder(pictureEdit_, classCombo_);
    setTabOrder(classCombo_, list_);
    setTabOrder(list_, searchEdit_);
    setTabOrder(searchEdit_, findButton_);

    // Qt emits activated for the operator's choice only, not for setCurrentIndex, so classChosen
    // stays silent when the program switches class. classChanged, if due, has already gone out
    // from SetClass by then.
    connect(classCombo_, &QComboBox::activated, this, [this](int index) {
        const QString cls = ClassOfEntry(classCombo_, index);
        if (SetClass(cls)) {
            Q_EMIT classChosen(cls);
        }
    });
    connect(missingOnly_, &QCheckBox::toggled, this, [this](bool on) {
        proxy_->SetMissingOnly(on);
        // The student selected stays in sight when the filter hides others around them.
        const int row = list_->RowOfRecordId(selected_);
        if (row >= 0) {
            list_->EnsureVisible(row);
        }
    });
    connect(list_, &CRosterListCtrl::itemChanged, this, &CRosterView::onItemChanged);
    connect(list_, &CRosterListCtrl::keyDown, this, [this](int) {
        // Before the list moves its selection: the name of the student selected until now.
        const int row = list_->SelectedRow();
        if (row >= 0) {
            nameEdit_->setText(list_->CellText(row, 1));
        }
    });
    connect(list_, &CRosterListCtrl::rowClicked, this,
            [this](int row) { Q_EMIT studentClicked(list_->RowRecordId(row)); });
    connect(findButton_, &QPushButton::clicked, this, &CRosterView::Find);
    connect(&roster_, &roster::RosterModel::classesChanged, this, &CRosterView::fillClasses);
    connect(&roster_, &roster::RosterModel::changed, this, [this](const roster::Change&, const QStringList& classes) {
        // The selector was just filled for this change, every label as it is now.
        if (!labelsFresh_) {
            relabel(classes);
        }
        // Cleared by each change, so a refill saves exactly one relabelling and the next photo
        // stored updates its class's count again.
        labelsFresh_ = false;
    });
    // A reload that starts the list afresh keeps the student selected.
    connect(list_->model(), &QAbstractItemModel::modelReset, this, [this] {
        // Looked up by identity, as the reload may have put the student on another row. When the
        // list no longer shows them, nothing is selected here.
        const int row = list_->RowOfRecordId(selected_);
        if (row >= 0) {
            list_->SelectRow(row);
        }
    });
}

CRosterView::~CRosterView() = default;

int CRosterView::indexOfClass(const QString& className) const {
    return classIndex_.value(className, -1);
}

void CRosterView::fillClasses() {
    // Read before the selector is emptied, because clear() drops the current entry.
    const QString before = SelectedClass();
    {
        const QSignalBlocker block(classCombo_);
        classCombo_->clear();
        classIndex_.clear();
        const QStringList& classes = roster_.Classes();
        classIndex_.reserve(classes.size());
        for (const QString& cls : classes) {
            // The count before adding is the index the new entry gets: 0 for the first class, 1
            // for the second.
            classIndex_.insert(cls, classCombo_->count());
            classCombo_->addItem(roster::ClassLabel(cls, roster_.CountOf(cls)), cls);
        }
    }
    labelsFresh_ = true;
    if (roster_.Classes().isEmpty()) {
        proxy_->SetClass(QString());
        Q_EMIT classChanged(QString());
        return;
    }
    const int keep = indexOfClass(before);
    // The class shown before is kept if the roster still has it; otherwise the first entry is
    // taken.
    SetClass(keep >= 0 ? before : ClassOfEntry(classCombo_, 0));
}

void CRosterView::relabel(const QStringList& classes) {
    for (const QString& cls : classes) {
        const int index = indexOfClass(cls);
        if (index >= 0) {
            // Only the text changes. The class stays in the entry's data, so ClassOfEntry and
            // classIndex_ remain valid.
            classCombo_->setItemText(index, roster::ClassLabel(cls, roster_.CountOf(cls)));
        }
    }
}

QString CRosterView::SelectedClass() const {
    const int index = classCombo_->currentIndex();
    return index >= 0 ? ClassOfEntry(classCombo_, index) : QString();
}

bool CRosterView::SetClass(const QString& className) {
    const int index = indexOfClass(className);
    if (index < 0) {
        return false;
    }
    // True when the list shows the whole school, is filtered to another class, or the selector
    // stands on another entry. The last happens after a refill too: the selector then stands on
    // entry 0, so keeping the class at entry 2 counts as a change.
    const bool changed =
        proxy_->allClasses() || proxy_->className() != className || classCombo_->currentIndex() != index;
    {
        const QSignalBlocker block(classCombo_);
        classCombo_->setCurrentIndex(index);
    }
    proxy_->SetClass(className);
    if (changed) {
        Q_EMIT classChanged(className);
    }
    announceSelection();
    return true;
}

void CRosterView::ShowAllClasses() {
    // The selector keeps its entry, so SelectedClass still names that class while the list shows
    // everyone. SetClass compares with allClasses() for this reason.
    proxy_->ShowAllClasses();
}

qint64 CRosterView::SelectedStudent() const {
    return list_->RowRecordId(list_->SelectedRow());
}

bool CRosterView::SelectStudent(qint64 recordId) {
    const roster::Student* s = roster_.Find(recordId);
    if (s == nullptr) {
        return false;
    }
    // With the whole school listed no switch is needed; switching would narrow the list to one
    // class.
    if (!proxy_->allClasses() && s->className != SelectedClass()) {
        SetClass(s->className);
    }
    // Pinned first: a student the filter hides is shown while selected.
    proxy_->SetPinned(recordId);
    const int row = list_->RowOfRecordId(recordId);
    if (row < 0) {
        return false;
    }
    list_->SelectRow(row);
    return true;
}

bool CRosterView::SelectNextAfter(qint64 recordId) {
    int row = list_->RowOfRecordId(recordId);
    // A row the filter took out: the one now in its place comes next.
    const int next = row >= 0 ? row + 1 : selectedRow_;
    if (next < 0 || next >= list_->RowCount()) {
        return false;
    }
    list_->SelectRow(next);
    return true;
}

bool CRosterView::SelectFirstMissing() {
    // Goes through the rows in the order shown but asks the roster about the photo, not the cell
    // text. With all classes listed it covers the whole school.
    for (int row = 0; row < list_->RowCount(); ++row) {
        const roster::Student* s = roster_.Find(list_->RowRecordId(row));
        if (s != nullptr && !s->hasPhoto()) {
            list_->SelectRow(row);
            return true;
        }
    }
    return false;
}

QString CRosterView::PictureName() const {
    return pictureEdit_->text();
}

void CRosterView::ClearFields() {
    nameEdit_->clear();
    pictureEdit_->clear();
}

void CRosterView::Find() {
    const QString text = searchEdit_->text();
    if (text.isEmpty()) {
        return;
    }
    // Searches from the top each time and only the rows the list shows, so repeating a search
    // finds the same row. A part of the text is enough: "12" also matches number 112 if that row
    // comes first.
    int row = 0;
    for (; row < list_->RowCount(); ++row) {
        if (list_->CellText(row, 0).contains(text, Qt::CaseSensitive) ||
            list_->CellText(row, 1).contains(text, Qt::CaseSensitive)) {
            break;
        }
    }
    list_->setFocus();
    if (row < list_->RowCount()) {
        list_->SelectRow(row);
    }
    // Like a click: the strip and the photo show the student found (or the one still selected).
    Q_EMIT studentClicked(SelectedStudent());
}

void CRosterView::onItemChanged(int row) {
    // Without a row the fields keep their text, but the selection is still announced.
    if (row >= 0) {
        nameEdit_->setText(list_->CellText(row, 1));
        pictureEdit_->setText(list_->CellText(row, 2));
    }
    announceSelection();
}

void CRosterView::announceSelection() {
    const qint64 now = SelectedStudent();
    // Updated even when the student is the same, since sorting may have moved the row, and kept
    // when nothing is selected, so SelectNextAfter still knows the place.
    if (now != 0) {
        selectedRow_ = list_->SelectedRow();
    }
    if (now == selected_) {
        return;
    }
    // Stored before pinning and emitting: either may lead back here through a list change, and the
    // comparison above then ends the repeat call.
    selected_ = now;
    if (now != 0) {
        proxy_->SetPinned(now);
    }
    Q_EMIT studentSelected(now);
}
