/*
 * Keeps running photo counts per class and for the whole school, so a changed photo adjusts two
 * sums without a recount. AddStudent fills the counts and the lookups by record, SetHasPhoto later
 * corrects the counts through those lookups, and NextClassWithMissing walks the class order, which
 * is set separately.
 */
#include "app/ClassProgress.h"

void ClassProgress::Clear() {
    classes_.clear();
    classOf_.clear();
    hasPhoto_.clear();
    order_.clear();
    school_ = {};
}

void ClassProgress::AddStudent(const QString& className, qint64 recordId, bool hasPhoto) {
    Count& c = classes_[className];
    ++c.students;
    ++school_.students;
    if (hasPhoto) {
        ++c.photographed;
        ++school_.photographed;
    }
    classOf_.insert(recordId, className);
    hasPhoto_.insert(recordId, hasPhoto);
}

void ClassProgress::SetHasPhoto(qint64 recordId, bool hasPhoto) {
    // An unknown record or an unchanged state ends here, so a repeated call does not count the
    // same photo twice.
    const auto it = hasPhoto_.find(recordId);
    if (it == hasPhoto_.end() || it.value() == hasPhoto) {
        return;
    }
    it.value() = hasPhoto;
    const int step = hasPhoto ? 1 : -1;
    classes_[classOf_.value(recordId)].photographed += step;
    school_.photographed += step;
}

bool ClassProgress::HasPhoto(qint64 recordId) const {
    return hasPhoto_.value(recordId, false);
}

ClassProgress::Count ClassProgress::ClassCount(const QString& className) const {
    return classes_.value(className);
}

QString ClassProgress::ItemText(const QString& className) const {
    const Count c = ClassCount(className);
    return QStringLiteral("%1  %2/%3").arg(className).arg(c.photographed).arg(c.students);
}

std::optional<QString> ClassProgress::NextClassWithMissing(const QString& current) const {
    const qsizetype at = order_.indexOf(current);
    for (qsizetype step = 1; step <= order_.size(); ++step) {
        // With three classes and current at 2, the steps visit 0, 1 and 2, so the search goes
        // round. An empty order skips the loop, which also avoids a remainder by zero.
        const QString& cls = order_.at((std::max<qsizetype>(at, 0) + step) % order_.size());
        if (cls != current && ClassCount(cls).missing() > 0) {
            return cls;
        }
    }
    return std::nullopt;
}
