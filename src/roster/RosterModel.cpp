/*
 * Keeps the school's students in one flat vector, grouped by class, and answers the views, the
 * class counts and the scanner from it. A change enters through Apply(), is handled by its kind as
 * a whole roster, single rows or removals, and ends with classesChanged() when the class list
 * differs, then with changed(). The identity hash, the class ranges and the counts are derived
 * from the vector, so a step that moves rows calls reindex() before it closes the model's insert,
 * remove or reset. The scanner lookup is only marked stale and is rebuilt at the next FindCode().
 */
#include "roster/RosterModel.h"

#include <QColor>
#include <algorithm>

namespace roster {
namespace {

// Indexed by Column, so the order here has to follow that enum.
const QString kHeadings[RosterModel::ColumnCount] = {QStringLiteral("序号"), QStringLiteral("姓名"),
                                                     QStringLiteral("图片命名"), QStringLiteral("采集状态")};

// The colour of the status of a row whose latest photo failed a check.
const QColor kFailedCheck(0xB2, 0x5A, 0x00);

// Decides whether an incoming row is passed over without a signal: a field left out of this list
// could change and neither the views nor the touched classes would hear of it.
bool sameRow(const Student& a, const Student& b) {
    return a.recordId == b.recordId && a.className == b.className && a.serialNo == b.serialNo && a.name == b.name &&
           a.imageName == b.imageName && a.status == b.status && a.photoBytes == b.photoBytes &&
           a.revision == b.revision && a.storedBy == b.storedBy && a.storedAt == b.storedAt &&
           a.failedChecks == b.failedChecks;
}

// Whether a change of this row touches what the scanner looks up.
bool sameCodes(const Student& a, const Student& b) {
    // Apart from the identity, these are the fields FindCode() hands to the lookup. A field added
    // there belongs here too, or a change of it would leave the old codes in use.
    return a.className == b.className && a.serialNo == b.serialNo && a.imageName == b.imageName;
}

void addUnique(QStringList* list, const QString& text) {
    if (!list->contains(text)) {
        list->append(text);
    }
}

}  // namespace

QString ClassLabel(const QString& className, const Count& count) {
    return QStringLiteral("%1  %2/%3").arg(className).arg(count.photographed).arg(count.students);
}

RosterModel::RosterModel(QObject* parent) : QAbstractTableModel(parent) {}

RosterModel::~RosterModel() = default;

int RosterModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children, so a valid parent gets 0, as Qt expects of a flat table.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RosterModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RosterModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Student& s = At(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            switch (index.column()) {
                case SerialColumn:
                    return s.serialNo;
                case NameColumn:
                    return s.name;
                case ImageColumn:
                    return s.imageName;
                case StatusColumn:
                    return s.status;
                default:
                    return {};
            }
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        case Qt::ToolTipRole:
            // Without failed checks or without a note function the variant stays empty, which
            // shows no tooltip.
            if (!s.failedChecks.isEmpty() && checkNote_) {
                return checkNote_(s.failedChecks);
            }
            return {};
        case Qt::ForegroundRole:
            if (index.column() == StatusColumn && !s.failedChecks.isEmpty()) {
                return kFailedCheck;
            }
            return {};
        // From here on the answer does not depend on the column, so a reader may ask any cell of
        // the row.
        case RecordIdRole:
            return QVariant::fromValue<qint64>(s.recordId);
        case ClassRole:
            return s.className;
        case HasPhotoRole:
            return s.hasPhoto();
        case RevisionRole:
            return QVariant::fromValue<qint64>(s.revision);
        case FailedChecksRole:
            return s.failedChecks;
        default:
            return {};
    }
}

QVariant RosterModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount) {
        return kHeadings[section];
    }
    if (orientation == Qt::Horizontal && role == Qt::ToolTipRole && section == StatusColumn && checkNote_) {
        // The legend of the colour a failed check gives.
        return QStringLiteral("橙色的“已照”：照片已保存，但没有通过检查；鼠标停在该行上可看是哪项检查");
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

void RosterModel::Apply(const Change& change) {
    apply(change, nullptr);
}

void RosterModel::Apply(Change&& change) {
    // The rows are passed twice, as the change to read and as the vector to take from:
    // applyRoster() compares through the first and may then empty it through the second. Changes
    // of kind Rows ignore the second and are copied.
    apply(change, &change.rows);
}

void RosterModel::apply(const Change& change, std::vector<Student>* takeRows) {
    QStringList touched;
    bool classListChanged = false;
    switch (change.kind) {
        case Change::Kind::Roster: {
            const QStringList before = classes_;
            applyRoster(change, takeRows, &touched);
            // The first roster counts as a change even when it holds no class, so listeners hear
            // that the roster was read.
            classListChanged = !loaded_ || classes_ != before;
            loaded_ = true;
            break;
        }
        case Change::Kind::Rows:
            applyRows(change.rows, &touched, &classListChanged);
            break;
        case Change::Kind::Removed:
            applyRemoved(change.removed, &touched, &classListChanged);
            break;
    }
    // Both signals wait until the model is whole again. The class list goes first, so it has been
    // announced by the time changed() names classes from it.
    if (classListChanged) {
        Q_EMIT classesChanged();
    }
    Q_EMIT changed(change, touched);
}

void RosterModel::applyRoster(const Change& change, std::vector<Student>* takeRows, QStringList* touched) {
    const std::vector<Student>& fresh = change.rows;
    // The same students in the same order (a reload that found a few photos more, say):
    // the rows that differ change in place, so the views keep their selection.
    bool inPlace = loaded_ && fresh.size() == rows_.size();
    // Only identity and class decide, because they fix where a row stands and what the class
    // ranges are. New names, codes or photos under the same sequence still count as in place; one
    // student moved ends the loop and leads to the reset below.
    for (size_t i = 0; inPlace && i < fresh.size(); ++i) {
        inPlace = fresh[i].recordId == rows_[i].recordId && fresh[i].className == rows_[i].className;
    }
    if (inPlace) {
        for (size_t i = 0; i < fresh.size(); ++i) {
            if (sameRow(fresh[i], rows_[i])) {
                continue;
            }
            if (!sameCodes(fresh[i], rows_[i])) {
                lookupStale_ = true;
            }
            addUnique(touched, fresh[i].className);
            // Copied even when the caller gave the rows up, so changed() still carries them after
            // an update in place.
            rows_[i] = fresh[i];
            const int row = static_cast<int>(i);
            Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
        }
        // The ranges are the same as before, but the numbers of photographed students may not be;
        // one pass after the loop covers every changed row.
        if (!touched->isEmpty()) {
            reindex();
        }
        return;
    }
    beginResetModel();
    if (takeRows != nullptr) {
        // A copy would cost as much as the rows' own strings are worth (a fifth of the
        // roster's start-up at 100,000 students).
        rows_ = std::move(*takeRows);
        // A moved-from vector has no promised content; clearing it makes sure that changed()
        // carries an empty list.
        takeRows->clear();
    } else {
        rows_ = fresh;
    }
    // sortClasses() walks the ranges reindex() has just made, so this order matters. Both run
    // before endResetModel(), because the views read the model again on that signal.
    reindex();
    sortClasses();
    lookupStale_ = true;
    endResetModel();
    *touched = classes_;
}

// Each row is finished before the next is looked up, since an insert or a removal shifts the
// positions RowOf() gives. A row held in the same class is changed in place, others are inserted.
// An identity that comes twice ends with its later row.
void RosterModel::applyRows(const std::vector<Student>& rows, QStringList* touched, bool* classesChanged) {
    for (const Student& s : rows) {
        const int at = RowOf(s.recordId);
        if (at >= 0 && rows_[static_cast<size_t>(at)].className == s.className) {
            Student& held = rows_[static_cast<size_t>(at)];
            if (sameRow(held, s)) {
                continue;
            }
            if (!sameCodes(held, s)) {
                lookupStale_ = true;
            }
            ClassEntry& entry = classEntries_[s.className];
            // The difference between new and old: a first photo gives 1 - 0 = 1, a retake 1 - 1 =
            // 0, a photo taken back 0 - 1 = -1. It has to be worked out before held is
            // overwritten, and it spares a full reindex() because no row moves.
            entry.photographed += (s.hasPhoto() ? 1 : 0) - (held.hasPhoto() ? 1 : 0);
            school_.photographed += (s.hasPhoto() ? 1 : 0) - (held.hasPhoto() ? 1 : 0);
            held = s;
            addUnique(touched, s.className);
            Q_EMIT dataChanged(index(at, 0), index(at, ColumnCount - 1));
            continue;
        }
        // A new student, or one who moved to another class: the row goes where its class
        // keeps its rows.
        if (at >= 0) {
            // This marks the old class as touched too, and drops it from the class list if the
            // student was its last.
            applyRemoved({s.recordId}, touched, classesChanged);
        }
        // Asked before the insert, because reindex() then adds an entry for the class. The
        // position below is worked out after the removal above, which may have shifted the rows.
        const bool newClass = !classEntries_.contains(s.className);
        const int to = insertPosition(s);
        beginInsertRows(QModelIndex(), to, to);
        rows_.insert(rows_.begin() + to, s);
        // Has to come before endInsertRows(): views may ask for rows and counts as soon as that
        // signal arrives.
        reindex();
        endInsertRows();
        lookupStale_ = true;
        addUnique(touched, s.className);
        if (newClass) {
            sortClasses();
            *classesChanged = true;
        }
    }
}

// Unknown identities are skipped, and so is the second mention of one named twice, since reindex()
// has dropped it by then.
void RosterModel::applyRemoved(const std::vector<qint64>& ids, QStringList* touched, bool* classesChanged) {
    for (const qint64 id : ids) {
        const int at = RowOf(id);
        if (at < 0) {
            continue;
        }
        // A copy and not a reference, because the row that owns the text is erased before the name
        // is used.
        const QString cls = rows_[static_cast<size_t>(at)].className;
        beginRemoveRows(QModelIndex(), at, at);
        rows_.erase(rows_.begin() + at);
        reindex();
        endRemoveRows();
        lookupStale_ = true;
        addUnique(touched, cls);
        // reindex() builds entries from rows alone, so a missing entry means the class lost its
        // last student. Taking one name out leaves the others in order, so no new sort is needed.
        if (!classEntries_.contains(cls)) {
            classes_.removeAll(cls);
            *classesChanged = true;
        }
    }
}

// Goes through the rows once and opens a range whenever the class differs from the row before: for
// classes A, A, B it gives A first 0, count 2 and B first 2, count 1. This holds only while the
// rows of a class are adjacent; a second run of the same class would start its range again and
// lose the first.
void RosterModel::reindex() {
    rowOf_.clear();
    rowOf_.reserve(static_cast<qsizetype>(rows_.size()));
    classEntries_.clear();
    school_ = {};
    ClassEntry* current = nullptr;
    const QString* currentClass = nullptr;
    for (size_t i = 0; i < rows_.size(); ++i) {
        const Student& s = rows_[i];
        rowOf_.insert(s.recordId, static_cast<int>(i));
        if (currentClass == nullptr || *currentClass != s.className) {
            // An insert into the hash can move its entries, so current is fetched anew with each
            // insert and not used across one.
            current = &classEntries_[s.className];
            current->range = {static_cast<int>(i), 0};
            currentClass = &s.className;
        }
        ++current->range.count;
        ++school_.students;
        if (s.hasPhoto()) {
            ++current->photographed;
            ++school_.photographed;
        }
    }
}

void RosterModel::sortClasses() {
    // In the order the rows keep them first, then by the selector's rule, stably: classes
    // that compare equal keep the rows' order.
    QStringList classes;
    classes.reserve(classEntries_.size());
    for (size_t i = 0; i < rows_.size();) {
        const QString& cls = rows_[i].className;
        classes.append(cls);
        // Jumps to the next class: with counts 2 and 1, i goes 0, 2, 3. An entry made by reindex()
        // covers at least one row, so the loop moves on.
        i += static_cast<size_t>(classEntries_.value(cls).range.count);
    }
    std::vector<std::pair<QString, QString>> keyed;
    keyed.reserve(static_cast<size_t>(classes.size()));
    for (const QString& cls : classes) {
        // Folded once per class and not at each comparison; the name as written travels along for
        // the list.
        keyed.emplace_back(cls.toCaseFolded(), cls);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return QString::localeAwareCompare(a.first, b.first) < 0; });
    classes_.clear();
    for (const auto& entry : keyed) {
        classes_.append(entry.second);
    }
}

int RosterModel::insertPosition(const Student& s) const {
    // The binary search relies on identities ascending within a class: with 3, 7 and 9 held, 8
    // goes before 9, at first + 2.
    if (const auto it = classEntries_.constFind(s.className); it != classEntries_.constEnd()) {
        const Range r = it->range;
        const auto begin = rows_.begin() + r.first;
        const auto end = begin + r.count;
        const auto at =
            std::lower_bound(begin, end, s.recordId, [](const Student& row, qint64 id) { return row.recordId < id; });
        return static_cast<int>(at - rows_.begin());
    }
    // A class of its own: before the first class that comes after it.
    const auto at = std::find_if(rows_.begin(), rows_.end(),
                                 [&](const Student& row) { return student::ClassBefore(s.className, row.className); });
    // When no class comes after the new one, at is the end and the row is appended.
    return static_cast<int>(at - rows_.begin());
}

int RosterModel::RowOf(qint64 recordId) const {
    return rowOf_.value(recordId, -1);
}

// The pointer goes into rows_ and holds only until the next Apply(), which may move or replace the
// rows.
const Student* RosterModel::Find(qint64 recordId) const {
    const int row = RowOf(recordId);
    return row >= 0 ? &rows_[static_cast<size_t>(row)] : nullptr;
}

RosterModel::Range RosterModel::RangeOf(const QString& className) const {
    // An unknown class gets the default range of count 0, so a loop over it does nothing.
    return classEntries_.value(className).range;
}

Count RosterModel::CountOf(const QString& className) const {
    const auto it = classEntries_.constFind(className);
    if (it == classEntries_.constEnd()) {
        return {};
    }
    return {it->range.count, it->photographed};
}

int RosterModel::FirstMissingRow(const QString& className) const {
    const Range r = RangeOf(className);
    for (int row = r.first; row < r.first + r.count; ++row) {
        if (!At(row).hasPhoto()) {
            return row;
        }
    }
    return -1;
}

std::optional<QString> RosterModel::NextClassWithMissing(const QString& current) const {
    const qsizetype at = classes_.indexOf(current);
    for (qsizetype step = 1; step <= classes_.size(); ++step) {
        // With three classes and current at 1, steps 1 to 3 look at 2, 0 and 1; the last is
        // current itself and is passed over. A current that is not in the list is counted from
        // index 0. Without classes the loop does not run, so there is no division by 0.
        const QString& cls = classes_.at((std::max<qsizetype>(at, 0) + step) % classes_.size());
        if (cls != current && CountOf(cls).missing() > 0) {
            return cls;
        }
    }
    return std::nullopt;
}

std::optional<ScanLookup::Hit> RosterModel::FindCode(const QString& code, const QString& preferredClass) const {
    // The rebuild waits for the first scan after a change, so a run of changes costs one pass over
    // the roster.
    if (lookupStale_) {
        lookup_.Clear();
        for (const Student& s : rows_) {
            lookup_.Add(s.className, s.recordId, s.imageName, s.serialNo);
        }
        // An insert, a removal or a reset that alters classes_ also sets the stale flag, so the
        // order is renewed together with the rows.
        lookup_.SetClassOrder(classes_);
        lookupStale_ = false;
    }
    return lookup_.Find(code, preferredClass);
}

}  // namespace roster
