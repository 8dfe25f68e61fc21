// The roster import the import dialog's worker runs (ImportRoster: read the workbook,
// one AddNew/Update per row, each row its own commit) on 20,000 students of a real
// .xls workbook into a fresh station database, beside the least any per-row commit can
// cost: a plain C loop over the sqlite3 API that binds the same five texts to one
// prepared INSERT into the same table layout, BEGIN and COMMIT around every row, with
// the connection settings a station uses (WAL, synchronous=NORMAL). The two run
// interleaved, several rounds; the medians and their ratio are printed.
//   sheet_import_bench [rows] [rounds]
#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "BenchRoster.h"
#include "db/AdoDatabase.h"
#include "sheet/RosterImport.h"
#include "sheet/Workbook.h"

namespace {

QString FreshStation(const QTemporaryDir& dir, const QString& name) {
    QString path = dir.filePath(name);
    QString error;
    if (!CreateStudentDatabase(path, &error)) {
        std::fprintf(stderr, "database: %s\n", qPrintable(error));
        std::exit(1);
    }
    return path;
}

void Check(sqlite3* db, int rc, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// The anchor: rows already in UTF-8, one prepared INSERT, BEGIN/COMMIT per row.
double PlainInsertMs(const QString& path, const QList<QList<QByteArray>>& rows) {
    sqlite3* db = nullptr;
    Check(db,
          sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                          nullptr),
          "open");
    sqlite3_busy_timeout(db, 5000);
    Check(db, sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), "journal");
    Check(db, sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr), "sync");
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_stmt* insert = nullptr;
    Check(db, sqlite3_prepare_v2(db, "BEGIN", -1, &begin, nullptr), "prepare");
    Check(db, sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr), "prepare");
    Check(db,
          sqlite3_prepare_v2(db, "INSERT INTO info (班级, 序号, 姓名, 图片命名, 采集状态) VALUES (?, ?, ?, ?, ?)", -1,
                             &insert, nullptr),
          "prepare");
    QElapsedTimer timer;
    timer.start();
    for (const QList<QByteArray>& row : rows) {
        Check(db, sqlite3_step(begin), "begin");
        sqlite3_reset(begin);
        for (int c = 0; c < row.size(); ++c) {
            sqlite3_bind_text(insert, c + 1, row[c].constData(), static_cast<int>(row[c].size()), SQLITE_TRANSIENT);
        }
        Check(db, sqlite3_step(insert), "insert");
        sqlite3_reset(insert);
        Check(db, sqlite3_step(commit), "commit");
        sqlite3_reset(commit);
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    sqlite3_finalize(begin);
    sqlite3_finalize(commit);
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return ms;
}

double ImportMs(const QString& path, const QString& workbook, int rows) {
    CAdoDatabase db;
    QString error;
    if (!db.Open(path, &error)) {
        std::fprintf(stderr, "database: %s\n", qPrintable(error));
        std::exit(1);
    }
    QElapsedTimer timer;
    timer.start();
    const roster::ImportResult result = roster::ImportRoster(db, workbook);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (result.status != roster::ImportResult::Status::Finished || result.stored != rows) {
        std::fprintf(stderr, "import stored %d rows: %s\n", result.stored, qPrintable(result.description));
        std::exit(1);
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    if (count <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: sheet_import_bench [rows] [rounds]\n");
        return 2;
    }
    QTemporaryDir dir;
    const QList<QStringList> rows = bench::Roster(count);

    // The workbook the template export writes, filled in: the program's own writer.
    const QString workbook = dir.filePath(QStringLiteral("template.xls"));
    {
        xls::Workbook book;
        book.sheets.append(xls::Worksheet{roster::kTemplateSheet, false, QList<QStringList>{bench::kHeader} + rows});
        QString error;
        if (!xls::SaveWorkbookFile(workbook, book, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    }
    // What the import stores for each row: the class and serial as whole numbers.
    QList<QList<QByteArray>> stored;
    for (const QStringList& row : rows) {
        QList<QByteArray> values;
        for (int c = 0; c < row.size(); ++c) {
            values.append(roster::ImportedCellText(c, row[c]).toUtf8());
        }
        stored.append(values);
    }

    QList<double> importMs;
    QList<double> plainMs;
    for (int round = 0; round < rounds; ++round) {
        const QString a = FreshStation(dir, QStringLiteral("import_%1.db").arg(round));
        const QString b = FreshStation(dir, QStringLiteral("plain_%1.db").arg(round));
        // Alternate which one goes first, so that neither always meets a warmer cache.
        if (round % 2 == 0) {
            importMs.append(ImportMs(a, workbook, count));
            plainMs.append(PlainInsertMs(b, stored));
        } else {
            plainMs.append(PlainInsertMs(b, stored));
            importMs.append(ImportMs(a, workbook, count));
        }
        QFile::remove(a);
        QFile::remove(b);
    }
    const double import = bench::Median(importMs);
    const double plain = bench::Median(plainMs);
    const auto rate = [count](double ms) { return count / (ms / 1000); };
    std::printf("Roster import, %d students x 5 text columns, one commit per row (median of %d rounds)\n", count,
                rounds);
    std::printf("  anchor: plain C sqlite3, prepared INSERT, BEGIN/COMMIT per row %8.1f ms %9.0f rows/s\n", plain,
                rate(plain));
    std::printf("  import (ImportRoster: .xls sheet, AddNew/Update per row)       %8.1f ms %9.0f rows/s\n", import,
                rate(import));
    // Each round's pair ran back to back, so the median of their ratios is the figure
    // least moved by what else the machine is doing.
    QList<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        ratios.append(plainMs[round] / importMs[round]);
    }
    std::printf("  ratio import/anchor (rows/s, of the medians)                   %8.2f x  (goal >= 0.85)\n",
                plain / import);
    std::printf("  ratio import/anchor (rows/s, median of the rounds' ratios)     %8.2f x\n", bench::Median(ratios));
    return 0;
}
