#pragma once

#include <QSortFilterProxyModel>
#include <QString>

namespace roster {

class RosterModel;

// The rows of one class, as the roster list shows them: the filter of the list is this
// proxy. "只显示未照" (missingOnly) leaves out the students with a photo, but for one
// pinned student (the one selected, so a student chosen by a search, the strip or a scan
// stays in sight).
class ClassRosterProxy : public QSortFilterProxyModel {
    Q_OBJECT
  public:
    explicit ClassRosterProxy(RosterModel* roster, QObject* parent = nullptr);

    void SetClass(const QString& className);
    const QString& className() const { return class_; }
    // Every student of the school, whatever the class (until the next SetClass).
    void ShowAllClasses();
    bool allClasses() const { return all_; }
    void SetMissingOnly(bool on);
    bool missingOnly() const { return missingOnly_; }
    void SetPinned(qint64 recordId);

    // The row of the student in this proxy, or -1 when it does not show them.
    int RowOf(qint64 recordId) const;
    qint64 RecordIdAt(int row) const;

  protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

  private:
    RosterModel* roster_;
    QString class_;
    bool classChosen_ = false;
    bool all_ = false;
    bool missingOnly_ = false;
    qint64 pinned_ = 0;
};

}  // namespace roster
