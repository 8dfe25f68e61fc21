#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <vector>

#include "db/StudentTable.h"

class CAdoDatabase;
class CRecordset;

// Writing a table of the student database to the exchange sheet of a workbook. No
// widgets: the export dialogs call it, the benchmark calls it directly.
namespace roster {

// The names of the first five columns and every record's first five texts.
struct ExchangeRows {
    QStringList header;
    QList<QStringList> rows;
};

// Reads rs from its first record to its end (leaving it at the end). Throws CDbError
// when a record cannot be read.
ExchangeRows ReadExchangeRows(CRecordset& rs);

// One read of a table for an export dialog: the rows of its list and those an export
// writes. Throws CDbError, with the reason (a lost connection's included), when the
// table cannot be read.
struct TableRead {
    std::vector<student::ListRow> list;
    ExchangeRows rows;
};
TableRead ReadTable(CAdoDatabase& db, const student::Statement& statement);

// What the caller learns while a sheet is written; every member may be empty. The
// callbacks run on the exporting thread.
struct ExportObserver {
    // Once, before the workbook is opened: the steps of the export (opening the
    // workbook, one per row, writing it out).
    std::function<void(int steps)> started;
    // After each step: how many are done.
    std::function<void(int done)> stepDone;
    // Tested before each step. A stop leaves the sheet's rows as they were; only the
    // backup copy that opening an existing sheet makes may have been added.
    const std::atomic<bool>* stop = nullptr;
};

struct ExportResult {
    enum class Status {
        Written,       // the workbook holds the sheet with every row
        ReadFailed,    // a record could not be read: nothing written
        FileUnusable,  // the workbook cannot be opened: nothing written
        WriteFailed,   // the sheet could not be written; the file keeps its previous rows
        Stopped        // the observer asked to stop before the sheet was written out
    };
    Status status = Status::Written;
    QString description;
};

// Writes the rows to sheet `sheetName` of the workbook at path: a new workbook or sheet
// gets the header in row 1; an existing sheet keeps its header and old rows, gains the
// new rows below them and, the first time, a copy of its old rows in sheet
// "CSpreadSheetBackup".
ExportResult WriteExchangeSheet(const QString& path, const QString& sheetName, const ExchangeRows& rows,
                                const ExportObserver& observer = {});

// ReadExchangeRows followed by WriteExchangeSheet.
ExportResult ExportRecords(CRecordset& rs, const QString& path, const QString& sheetName,
                           const ExportObserver& observer = {});

}  // namespace roster
