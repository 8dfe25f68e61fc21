#include "sheet/RosterExport.h"

#include <optional>

#include "db/AdoDatabase.h"
#include "db/Recordset.h"
#include "db/StudentTable.h"
#include "sheet/SheetFile.h"

namespace roster {

ExchangeRows ReadExchangeRows(CRecordset& rs) {
    ExchangeRows out;
    for (int i = 0; i < student::kTextColumns; ++i) {
        out.header.append(rs.Fields().Item(i).Name());
    }
    rs.MoveFirst();
    out.rows.reserve(rs.RecordCount());
    while (!rs.IsEOF()) {
        out.rows.append(student::TextColumns(rs));
        rs.MoveNext();
    }
    return out;
}

TableRead ReadTable(CAdoDatabase& db, const student::Statement& statement) {
    const RecordsetPtr rs = db.OpenQuery(statement);
    if (!rs->IsOpen()) {
        throw CDbError(dberr::kClosed, rs->OpenError());
    }
    TableRead read;
    for (; !rs->IsEOF(); rs->MoveNext()) {
        read.list.push_back({student::TextColumns(*rs), rs->RecordId()});
    }
    read.rows = ReadExchangeRows(*rs);
    return read;
}

ExportResult WriteExchangeSheet(const QString& path, const QString& sheetName, const ExchangeRows& rows,
                                const ExportObserver& observer) {
    const auto stopped = [&] { return observer.stop != nullptr && observer.stop->load(); };
    int done = 0;
    const auto stepDone = [&] {
        ++done;
        if (observer.stepDone) {
            observer.stepDone(done);
        }
    };
    if (observer.started) {
        observer.started(static_cast<int>(rows.rows.size()) + 2);
    }
    ExportResult result;
    if (stopped()) {
        result.status = ExportResult::Status::Stopped;
        return result;
    }
    std::optional<CSheetFile> sheet;
    try {
        sheet.emplace(path, sheetName, true);
    } catch (const CSheetError& e) {
        result.status = ExportResult::Status::FileUnusable;
        result.description = e.description();
        return result;
    }
    stepDone();
    sheet->HoldWrites();
    // Refused when the workbook already holds the sheet: its header row stays and the
    // rows go below the rows already there.
    sheet->SetHeader(rows.header, false);
    for (const QStringList& row : rows.rows) {
        // Rows are only held in memory until the write-out: a stop here leaves the file's sheet as it was.
        if (stopped()) {
            result.status = ExportResult::Status::Stopped;
            return result;
        }
        // A row the sheet refuses (a narrower header of an existing sheet) would be
        // missing from a file reported as written, so nothing is written at all.
        if (!sheet->PutRow(row, 0, false)) {
            result.status = ExportResult::Status::WriteFailed;
            result.description = sheet->LastError().trimmed();
            return result;
        }
        stepDone();
    }
    if (stopped()) {
        result.status = ExportResult::Status::Stopped;
        return result;
    }
    if (!sheet->WriteOut()) {
        result.status = ExportResult::Status::WriteFailed;
        result.description = sheet->LastError().trimmed();
        return result;
    }
    stepDone();
    return result;
}

ExportResult ExportRecords(CRecordset& rs, const QString& path, const QString& sheetName,
                           const ExportObserver& observer) {
    ExchangeRows rows;
    // The records are read before the workbook is opened, so a table that cannot be
    // read leaves the file exactly as it was (not even a backup sheet is added).
    try {
        rows = ReadExchangeRows(rs);
    } catch (const CDbError& e) {
        return {ExportResult::Status::ReadFailed, e.description()};
    }
    return WriteExchangeSheet(path, sheetName, rows, observer);
}

}  // namespace roster
