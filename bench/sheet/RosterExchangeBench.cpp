// Import and export of 3,000 students through the code the dialogs run (the import
// worker's ImportRoster, the export button's ExportRecords) on a real station database,
// beside gnumeric's ssconvert turning the same rows from CSV into an .xls file. The
// import is also taken apart: one INSERT per row in autocommit, the cost of each row
// being its own transaction, against the record set's AddNew/Update.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "BenchRoster.h"
#include "db/AdoDatabase.h"
#include "db/Recordset.h"
#include "db/StudentTable.h"
#include "sheet/RosterExport.h"
#include "sheet/RosterImport.h"
#include "sheet/Workbook.h"

using bench::kHeader;
using bench::kRounds;
using bench::kRows;
using bench::Median;
using bench::Roster;

namespace {

// A fresh station database in dir, connected.
bool FreshDatabase(const QTemporaryDir& dir, int round, CAdoDatabase* db) {
    const QString path = dir.filePath(QStringLiteral("stuinfo_%1.db").arg(round));
    QString error;
    if (!CreateStudentDatabase(path, &error) || !db->Open(path, &error)) {
        std::fprintf(stderr, "database: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

void PrintRate(const char* what, double ms) {
    std::printf("  %-52s %8.1f ms  %9.0f rows/s\n", what, ms, kRows / (ms / 1000));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QList<QStringList> rows = Roster();

    const QString workbook = dir.filePath(QStringLiteral("template.xls"));
    {
        xls::Workbook book;
        book.sheets.append(xls::Worksheet{roster::kTemplateSheet, false, QList<QStringList>{kHeader} + rows});
        QString error;
        if (!xls::SaveWorkbookFile(workbook, book, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    }

    QList<double> importMs;
    QList<double> insertMs;
    QList<double> exportMs;
    for (int round = 0; round < kRounds; ++round) {
        CAdoDatabase db;
        if (!FreshDatabase(dir, round, &db)) {
            return 1;
        }
        QElapsedTimer timer;
        timer.start();
        const roster::ImportResult result = roster::ImportRoster(db, workbook);
        importMs.append(timer.nsecsElapsed() / 1e6);
        if (result.status != roster::ImportResult::Status::Finished || result.stored != kRows) {
            std::fprintf(stderr, "import stored %d rows: %s\n", result.stored, qPrintable(result.description));
            return 1;
        }

        // The same rows, one autocommit INSERT each, without sheet or record set.
        const QString sql =
            QStringLiteral("INSERT INTO info (班级, 序号, 姓名, 图片命名, 采集状态) VALUES (?, ?, ?, ?, ?)");
        timer.restart();
        for (const QStringList& row : rows) {
            if (!db.ExecuteSql(sql, row)) {
                std::fprintf(stderr, "insert: %s\n", qPrintable(db.LastError()));
                return 1;
            }
        }
        insertMs.append(timer.nsecsElapsed() / 1e6);
        db.ExecuteSql(QStringLiteral("DELETE FROM info WHERE rowid > %1").arg(kRows));

        // What the export button does, from the dialog's record set to a new workbook.
        const student::Statement st = student::SelectAllForWriting();
        const RecordsetPtr rs = db.OpenQuery(st);
        const QString out = dir.filePath(QStringLiteral("export_%1.xls").arg(round));
        timer.restart();
        const roster::ExportResult exported = roster::ExportRecords(*rs, out, QStringLiteral("学生信息"));
        exportMs.append(timer.nsecsElapsed() / 1e6);
        if (exported.status != roster::ExportResult::Status::Written) {
            std::fprintf(stderr, "export failed: %s\n", qPrintable(exported.description));
            return 1;
        }
    }

    std::printf("Roster exchange, %d students x 5 text columns (median of %d rounds)\n", kRows, kRounds);
    PrintRate("import (ImportRoster: sheet, AddNew/Update per row)", Median(importMs));
    PrintRate("same rows, SQLite alone (autocommit INSERT per row)", Median(insertMs));
    PrintRate("export (ExportRecords: record set to new workbook)", Median(exportMs));

    const QList<double> ssconvertMs = bench::SsconvertMs(rows, dir, 3);
    if (ssconvertMs.isEmpty()) {
        std::printf("ssconvert: not installed\n");
        return 0;
    }
    if (ssconvertMs.contains(-1)) {
        std::fprintf(stderr, "ssconvert failed\n");
        return 1;
    }
    PrintRate("ssconvert CSV -> .xls (whole process, median of 3)", Median(ssconvertMs));
    return 0;
}
