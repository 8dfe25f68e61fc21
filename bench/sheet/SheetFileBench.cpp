// Writes and reads a roster of 3,000 students (five text columns, Chinese names)
// through CSheetFile and prints rows per second, beside the time gnumeric's ssconvert
// takes to turn the same rows from CSV into an .xls file.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "BenchRoster.h"
#include "sheet/SheetFile.h"

using bench::kHeader;
using bench::kRounds;
using bench::kRows;
using bench::Median;
using bench::Roster;

// Each round writes a new file and reads it back, so the read always works on what that same round
// wrote; a failed write or a wrong row count ends the run with exit code 1 before any figure is
// printed.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QList<QStringList> rows = Roster();
    const QString path = dir.filePath(QStringLiteral("roster.xls"));

    QList<double> writeMs;
    QList<double> readMs;
    for (int round = 0; round < kRounds; ++round) {
        // Start without a file, so no round adds to the rows of the one before. The last round's
        // file stays in place because its size is printed below.
        QFile::remove(path);
        QElapsedTimer timer;
        timer.start();
        {
            CSheetFile sheet(path, QStringLiteral("学生信息"), true);
            sheet.HoldWrites();
            sheet.SetHeader(kHeader, false);
            for (const QStringList& row : rows) {
                sheet.PutRow(row, 0, false);
            }
            if (!sheet.WriteOut()) {
                std::fprintf(stderr, "write failed: %s\n", qPrintable(sheet.LastError()));
                return 1;
            }
        }
        // Taken after the inner scope has closed, so destroying the sheet counts as part of the
        // write.
        writeMs.append(timer.nsecsElapsed() / 1e6);

        timer.restart();
        int fetched = 0;
        {
            CSheetFile sheet(path, QStringLiteral("学生信息"), false);
            QStringList fields;
            // Rows count from 1 and row 1 is the header. With 3,000 students RowCount is 3001 and
            // r runs from 2 to 3001, which makes 3,000 fetches.
            for (int r = 2; r <= sheet.RowCount(); ++r) {
                fetched += sheet.FetchRow(fields, r) ? 1 : 0;
            }
        }
        readMs.append(timer.nsecsElapsed() / 1e6);
        if (fetched != kRows) {
            std::fprintf(stderr, "read %d rows instead of %d\n", fetched, kRows);
            return 1;
        }
    }
    const double write = Median(writeMs);
    const double read = Median(readMs);
    std::printf("CSheetFile, %d rows x 5 text columns (median of %d rounds)\n", kRows, kRounds);
    std::printf("  write (HoldWrites, PutRow each, WriteOut): %8.1f ms  %9.0f rows/s  file %lld bytes\n", write,
                kRows / (write / 1000), static_cast<long long>(QFile(path).size()));
    std::printf("  read  (open, FetchRow each):              %8.1f ms  %9.0f rows/s\n", read, kRows / (read / 1000));

    // Without a batch every PutRow rewrites the whole sheet: the cost grows with the square.
    QFile::remove(path);
    QElapsedTimer timer;
    timer.start();
    {
        CSheetFile sheet(path, QStringLiteral("学生信息"), true);
        sheet.SetHeader(kHeader, false);
        // If each put writes out all the rows so far, 200 puts write 1 + 2 + ... + 200 = 20,100
        // rows, header aside. That is why this part stops at 200 students.
        for (int i = 0; i < 200; ++i) {
            sheet.PutRow(rows[i], 0, false);
        }
    }
    std::printf("  200 rows without a batch:                 %8.1f ms\n", timer.nsecsElapsed() / 1e6);

    const QList<double> ssconvert = bench::SsconvertMs(rows, dir, 1);
    if (ssconvert.isEmpty()) {
        std::printf("ssconvert: not installed\n");
        return 0;
    }
    std::printf("ssconvert CSV -> .xls (whole process):      %8.1f ms  %9.0f rows/s  %s\n", ssconvert[0],
                kRows / (ssconvert[0] / 1000), ssconvert[0] < 0 ? "failed" : "exit 0");
    return 0;
}
