/*
 * Keeps the record set of the last successful search open and cuts pages out of it on demand.
 * Search must have returned Found before ReadPage can deliver rows. The set's current record is
 * shared by all reads, so ReadPage begins by moving it to a known place.
 */
#include "edit/StudentPages.h"

#include "db/AdoDatabase.h"
#include "db/StudentTable.h"

namespace edit {

CStudentPages::Outcome CStudentPages::Search(CAdoDatabase& db, const QString& text) {
    const student::Statement st = text == kAllStudents ? student::SelectAllForWriting() : student::Search(text);
    RecordsetPtr rs = db.OpenQuery(st);
    int count = 0;
    try {
        count = rs->RecordCount();
    } catch (const CDbError&) {
        return Outcome::Failed;
    }
    if (count == 0) {
        return Outcome::NoRows;
    }
    // The members change only here, after the count has succeeded, so the early returns above
    // leave the earlier result whole.
    queryRs_ = std::move(rs);
    recordCount_ = count;
    pageCount_ = PagesFor(count, pageSize_);
    return Outcome::Found;
}

void CStudentPages::Reset() {
    queryRs_.reset();
    recordCount_ = 0;
    pageCount_ = 0;
}

bool CStudentPages::ReadPage(int page, QList<PageRow>* rows) const {
    rows->clear();
    if (!queryRs_) {
        return false;
    }
    try {
        queryRs_->MoveFirst();
        // Move counts from the first record: page 3 skips (3 - 1) * 30 = 60 rows.
        queryRs_->Move((page - 1) * pageSize_);
        for (int added = 0; added < pageSize_ && !queryRs_->IsEOF();) {
            PageRow row;
            row.texts = student::TextColumns(*queryRs_);
            row.recordId = queryRs_->RecordId();
            rows->append(std::move(row));
            if (++added < pageSize_) {
                queryRs_->MoveNext();
            }
        }
    } catch (const CDbError&) {
        return false;
    }
    return true;
}

QString CStudentPages::TotalsText(int pageCount, int recordCount) {
    return QStringLiteral("共计：%1页  %2条记录").arg(pageCount).arg(recordCount);
}

// Rounds up: 62 rows give (62 + 29) / 30 = 3 pages, and no rows give 0.
int CStudentPages::PagesFor(int count, int pageSize) {
    return pageSize > 0 ? (count + pageSize - 1) / pageSize : 0;
}

}  // namespace edit
