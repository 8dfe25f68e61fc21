/*
 * Resolves a scanned code through two hash tables that map it to its students in the order they
 * were added. Find() tries picture names first and serial numbers only when that misses, then
 * pick() chooses one entry by class rank. Ranks are read at lookup time, so SetClassOrder() may
 * come before or after Add(), but Clear() drops them as well.
 */
#include "roster/ScanLookup.h"

#include <climits>

namespace roster {

void ScanLookup::Clear() {
    byImage_.clear();
    bySerial_.clear();
    rank_.clear();
}

void ScanLookup::Add(const QString& className, qint64 recordId, const QString& imageName, const QString& serialNo) {
    if (!imageName.isEmpty()) {
        byImage_[imageName].push_back({className, recordId});
    }
    if (!serialNo.isEmpty()) {
        bySerial_[serialNo].push_back({className, recordId});
    }
}

void ScanLookup::SetClassOrder(const QStringList& classes) {
    rank_.clear();
    for (int i = 0; i < classes.size(); ++i) {
        rank_.insert(classes.at(i), i);
    }
}

std::optional<ScanLookup::Hit> ScanLookup::Find(const QString& code, const QString& preferredClass) const {
    if (const auto it = byImage_.find(code); it != byImage_.end()) {
        return pick(it.value(), QString(), false);
    }
    if (const auto it = bySerial_.find(code); it != bySerial_.end()) {
        return pick(it.value(), preferredClass, true);
    }
    return std::nullopt;
}

std::optional<ScanLookup::Hit> ScanLookup::pick(const std::vector<Entry>& entries, const QString& preferredClass,
                                                bool bySerial) const {
    const Entry* best = nullptr;
    int bestRank = INT_MAX;
    for (const Entry& e : entries) {
        // Lower wins: -1 puts the preferred class ahead of position 0, and a class absent from the
        // order goes last. With the order A, B and entries from B, C, A, the ranks 1, INT_MAX - 1,
        // 0 pick A.
        const int rank = (bySerial && e.className == preferredClass) ? -1 : rank_.value(e.className, INT_MAX - 1);
        // Strictly less, so the earlier entry stays on a tie.
        if (best == nullptr || rank < bestRank) {
            best = &e;
            bestRank = rank;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    Hit hit{best->className, best->recordId, bySerial, {}};
    // A serial found in the preferred class counts as settled, so otherClasses stays empty.
    if (!(bySerial && best->className == preferredClass)) {
        for (const Entry& e : entries) {
            if (e.className != hit.className && !hit.otherClasses.contains(e.className)) {
                hit.otherClasses.append(e.className);
            }
        }
    }
    return hit;
}

}  // namespace roster
