#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "db/Recordset.h"

class CAdoDatabase;

namespace edit {

// The search text that lists every student.
inline const QString kAllStudents = QStringLiteral("(全部)");

// One list row: the five texts of a student and the identity of its database row.
struct PageRow {
    QStringList texts;
    qint64 recordId = 0;
};

// The result of the edit dialog's last search, read a page at a time.
class CStudentPages {
  public:
    static constexpr int kPageSize = 30;

    enum class Outcome { Found, NoRows, Failed };

    // "(全部)" lists every student; any other text the students whose serial number
    // equals it or whose name contains it, the operator's "%" and "_" working as
    // wildcards. When nothing is found or the query fails the earlier result stays.
    Outcome Search(CAdoDatabase& db, const QString& text);
    // Forgets the result, as before the first search.
    void Reset();

    bool HasResult() const { return queryRs_ != nullptr; }
    int RecordCount() const { return recordCount_; }
    int PageCount() const { return pageCount_; }
    int PageSize() const { return pageSize_; }

    // The rows of page (counted from 1). False after a database failure, with the rows
    // read before it in *rows.
    bool ReadPage(int page, QList<PageRow>* rows) const;

    // "共计：%d页  %d条记录".
    static QString TotalsText(int pageCount, int recordCount);
    // Pages needed for count rows, the last one possibly short.
    static int PagesFor(int count, int pageSize);

  private:
    RecordsetPtr queryRs_;
    int pageSize_ = kPageSize;
    int pageCount_ = 0;
    int recordCount_ = 0;
};

}  // namespace edit
