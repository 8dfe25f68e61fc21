#include "sheet/RosterImport.h"

#include <QDir>
#include <QFileInfo>
#include <optional>

#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "sheet/SheetFile.h"

namespace roster {

namespace {

bool IsCBlank(QChar c) {
    // isspace() in the C locale
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

bool AllEmpty(const QStringList& values) {
    for (const QString& v : values) {
        if (!v.isEmpty()) {
            return false;
        }
    }
    return true;
}

}  // namespace

QString ImportedCellText(int column, const QString& value) {
    if (column != student::kClassColumn && column != student::kSerialColumn) {
        return value;
    }
    qsizetype i = 0;
    while (i < value.size() && IsCBlank(value[i])) {
        ++i;
    }
    if (i < value.size() && (value[i] == u'+' || value[i] == u'-')) {
        if (value[i] == u'-') {
            return value;  // zero or negative
        }
        ++i;
    }
    while (i < value.size() && value[i] == u'0') {
        ++i;
    }
    const qsizetype first = i;
    while (i < value.size() && value[i] >= u'0' && value[i] <= u'9') {
        ++i;
    }
    // The digits themselves rather than an int: a 12-digit student number must not
    // turn into 2147483647.
    return i > first ? value.mid(first, i - first) : value;
}

ImportResult ImportRoster(CAdoDatabase& db, const QString& path, const ImportObserver& observer) {
    ImportResult result;
    const student::Statement st = student::SelectAllForWriting();
    const RecordsetPtr rs = db.OpenQuery(st);
    if (!rs->IsOpen()) {
        result.status = ImportResult::Status::TableUnusable;
        result.description = rs->OpenError();
        return result;
    }
    // A missing file would otherwise read as an empty sheet and "succeed" with 0 rows.
    if (!QFileInfo::exists(path)) {
        result.status = ImportResult::Status::FileMissing;
        result.description = QDir::toNativeSeparators(path);
        return result;
    }
    std::optional<CSheetFile> sheet;
    try {
        // No backup sheet: the codec keeps cell values but not formatting, so rewriting
        // the school's workbook only to add one would strip it. Reading never writes.
        sheet.emplace(path, kTemplateSheet, false);
    } catch (const CSheetError& e) {
        result.status = ImportResult::Status::FileUnusable;
        result.description = e.description();
        return result;
    }
    if (!sheet->IsWorkbook() && sheet->RowCount() == 0 && !sheet->LastError().isEmpty()) {
        result.status = ImportResult::Status::FileUnusable;
        result.description = QDir::toNativeSeparators(path) + QLatin1String(": ") + sheet->LastError().trimmed();
        return result;
    }

    result.sheetRows = qMax(0, sheet->RowCount() - 1);
    if (observer.started) {
        observer.started(result.sheetRows);
    }
    QStringList values;
    // The row count is read again for every row, as the sheet's own loop does.
    for (qint32 r = 2; r <= sheet->RowCount(); ++r) {
        if (observer.stop != nullptr && observer.stop->load()) {
            result.status = ImportResult::Status::Stopped;
            return result;
        }
        if (!sheet->FetchRow(values, r)) {
            break;
        }
        if (!AllEmpty(values)) {
            try {
                rs->AddNew();
                // Only the five text columns: cells beyond them never reach the photo column.
                for (int i = 0; i < values.size() && i < student::kTextColumns; ++i) {
                    if (!values[i].isEmpty()) {
                        rs->SetCollect(i, ImportedCellText(i, values[i]));
                    }
                }
                rs->Update();
            } catch (const CDbError& e) {
                // A failed Update has dropped the new record; nothing of this row is stored.
                if (rs->EditPending()) {
                    rs->CancelUpdate();
                }
                result.status = ImportResult::Status::RowFailed;
                result.failedRow = r;
                result.description = e.description();
                return result;
            }
            ++result.stored;
        }
        if (observer.rowDone) {
            observer.rowDone(r - 1);
        }
    }
    return result;
}

}  // namespace roster
