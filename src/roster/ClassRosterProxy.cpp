/*
 * Filters the roster model down to the rows the list shows. The setters change the class, the
 * missing-only switch or the pin and have the filter run again; filterAcceptsRow combines the
 * three. RowOf and RecordIdAt translate between record ids and rows of the filtered list.
 */
#include "roster/ClassRosterProxy.h"

#include "roster/RosterModel.h"

namespace roster {

ClassRosterProxy::ClassRosterProxy(RosterModel* roster, QObject* parent)
    : QSortFilterProxyModel(parent), roster_(roster) {
    setSourceModel(roster);
    // A photo stored (or taken back) changes whether its row passes the filter.
    setDynamicSortFilter(true);
}

void ClassRosterProxy::SetClass(const QString& className) {
    // classChosen_ is tested too, so a first SetClass with an empty name still filters, though
    // class_ is already empty.
    if (classChosen_ && !all_ && className == class_) {
        return;
    }
    class_ = className;
    classChosen_ = true;
    all_ = false;
    invalidateFilter();
}

void ClassRosterProxy::ShowAllClasses() {
    classChosen_ = true;
    all_ = true;
    invalidateFilter();
}

void ClassRosterProxy::SetMissingOnly(bool on) {
    if (on == missingOnly_) {
        return;
    }
    missingOnly_ = on;
    invalidateFilter();
}

void ClassRosterProxy::SetPinned(qint64 recordId) {
    if (recordId == pinned_) {
        return;
    }
    const qint64 before = pinned_;
    pinned_ = recordId;
    // Only the filter with missingOnly looks at the pin, and only the two students it
    // concerns can change whether they pass.
    if (missingOnly_) {
        const Student* was = roster_->Find(before);
        const Student* now = roster_->Find(recordId);
        // A student without a photo passes, pinned or not. One with a photo passes only while
        // pinned, so that row appears or goes as the pin moves.
        if ((was != nullptr && was->hasPhoto()) || (now != nullptr && now->hasPhoto())) {
            invalidateFilter();
        }
    }
}

int ClassRosterProxy::RowOf(qint64 recordId) const {
    const int source = roster_->RowOf(recordId);
    if (source < 0) {
        return -1;
    }
    // A student the filter leaves out maps to an invalid index, whose row is -1.
    return mapFromSource(roster_->index(source, 0)).row();
}

qint64 ClassRosterProxy::RecordIdAt(int row) const {
    if (row < 0 || row >= rowCount()) {
        return 0;
    }
    return roster_->At(mapToSource(index(row, 0)).row()).recordId;
}

bool ClassRosterProxy::filterAcceptsRow(int sourceRow, const QModelIndex& /*sourceParent*/) const {
    // Until a class is chosen, or all of them, the list stays empty.
    if (!classChosen_) {
        return false;
    }
    const Student& s = roster_->At(sourceRow);
    if (!all_ && s.className != class_) {
        return false;
    }
    return !missingOnly_ || !s.hasPhoto() || s.recordId == pinned_;
}

}  // namespace roster
