#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "roster/RosterChange.h"
#include "roster/ScanLookup.h"

namespace roster {

// Item roles of the roster's rows beside the texts of the list's columns.
enum Role {
    RecordIdRole = Qt::UserRole + 1,  // qint64: the row's identity in table info
    ClassRole,                        // QString
    HasPhotoRole,                     // bool
    RevisionRole,                     // qint64
    FailedChecksRole,                 // QString: keys of the failed checks, comma-separated
};

// How far a class (or the school) has come.
struct Count {
    int students = 0;
    int photographed = 0;
    int missing() const { return students - photographed; }
};

// The roster: every student of the school, one value row each, the one place the
// window, the command line and the web page learn what the roster holds. The list (through
// a proxy that filters by class), the strip, the class counts and totals, the scanner
// lookup, undo and the next-class offer all read it and follow its signals; nothing
// keeps a second copy.
//
// Its only input is Apply(): every change, whoever made it, arrives as one Change. Rows
// are kept class by class (each class's rows together, in stored order), so a class's
// rows are one range of the model.
//
// Lives on the GUI thread (or a command's main thread); not thread-safe.
class RosterModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    // The list's columns.
    enum Column { SerialColumn, NameColumn, ImageColumn, StatusColumn, ColumnCount };

    explicit RosterModel(QObject* parent = nullptr);
    ~RosterModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The one input. Emits the model's own signals for what changed, then changed().
    void Apply(const Change& change);
    // The same, taking the rows over instead of copying them: a whole roster that
    // replaces the model's rows (not one that only updates them in place) is moved in, and
    // the change that changed() then carries has no rows; the model has them.
    void Apply(Change&& change);

    // Whether the roster has been read at all (the first Roster change came).
    bool loaded() const { return loaded_; }
    const Student& At(int row) const { return rows_[static_cast<size_t>(row)]; }
    // The row of that identity, or -1.
    int RowOf(qint64 recordId) const;
    const Student* Find(qint64 recordId) const;

    // The classes in the order the class selector shows them (case-insensitive, by the
    // user's locale; classes that compare equal in the order they were first read).
    const QStringList& Classes() const { return classes_; }
    // The rows of a class: first row and count (count 0 for an unknown class).
    struct Range {
        int first = 0;
        int count = 0;
    };
    Range RangeOf(const QString& className) const;
    Count CountOf(const QString& className) const;
    Count SchoolCount() const { return school_; }
    // The first row of the class without a photo, or -1.
    int FirstMissingRow(const QString& className) const;
    // The first class after current in the selector's order (going round) that still
    // has students without a photo; none when every other class is done.
    std::optional<QString> NextClassWithMissing(const QString& current) const;
    // The student a scanned code names (see ScanLookup).
    std::optional<ScanLookup::Hit> FindCode(const QString& code, const QString& preferredClass) const;

    // The tooltip of a row whose latest photo failed checks, made from the failed keys
    // (the checks' names belong to the vision engine); none: no tooltip.
    void SetCheckNote(std::function<QString(const QString& failedKeys)> note) { checkNote_ = std::move(note); }

  Q_SIGNALS:
    // After a change was applied: the change itself, and the classes whose students or
    // counts it changed.
    void changed(const roster::Change& change, const QStringList& classes);
    // The list of classes itself changed (a class came or went, or the whole roster was
    // read); Classes() has the new list.
    void classesChanged();

  private:
    struct ClassEntry {
        Range range;
        int photographed = 0;
    };
    void apply(const Change& change, std::vector<Student>* takeRows);
    void applyRoster(const Change& change, std::vector<Student>* takeRows, QStringList* touched);
    void applyRows(const std::vector<Student>& rows, QStringList* touched, bool* classesChanged);
    void applyRemoved(const std::vector<qint64>& ids, QStringList* touched, bool* classesChanged);
    // Recomputes the class ranges, counts and identity index from rows_.
    void reindex();
    // Where a new row of that class and identity goes.
    int insertPosition(const Student& s) const;
    void sortClasses();

    std::vector<Student> rows_;
    QHash<qint64, int> rowOf_;
    QHash<QString, ClassEntry> classEntries_;
    QStringList classes_;
    Count school_;
    bool loaded_ = false;
    mutable ScanLookup lookup_;
    mutable bool lookupStale_ = true;
    std::function<QString(const QString&)> checkNote_;
};

// "3  38/42": a class and its count, as the class selector shows it.
QString ClassLabel(const QString& className, const Count& count);

}  // namespace roster
