// Writes and reads a roster of 3,000 students (five text columns, Chinese names)
// through CSheetFile and prints rows per second, beside the time gnumeric's ssconvert
// takes to turn the same rows from CSV into an .xls file.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "sheet/SheetFile.h"

namespace {

constexpr int kRows = 3000;
constexpr int kRounds = 5;

QList<QStringList> Roster() {
    const QString surnames = QStringLiteral("王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗");
    const QString given = QStringLiteral("伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华");
    QList<QStringList> rows;
    for (int i = 0; i < kRows; ++i) {
        const QString cls = QStringLiteral("%1班").arg(i % 12 + 1);
        const QString serial = QStringLiteral("%1").arg(i / 12 + 1, 3, 10, QLatin1Char('0'));
        const QString name =
            QString(surnames[i % surnames.size()]) + given[(i * 7) % given.size()] + given[(i * 13) % given.size()];
        rows.append({cls, serial, name, cls + u'_' + serial + u'_' + name,
                     i % 3 == 0 ? QStringLiteral("已照") : QStringLiteral("未照")});
    }
    return rows;
}

const QStringList kHeader = {"班级", "序号", "姓名", "图片命名", "采集状态"};

double Median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QList<QStringList> rows = Roster();
    const QString path = dir.filePath(QStringLiteral("roster.xls"));

    QList<double> writeMs;
    QList<double> readMs;
    for (int round = 0; round < kRounds; ++round) {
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
        writeMs.append(timer.nsecsElapsed() / 1e6);

        timer.restart();
        int fetched = 0;
        {
            CSheetFile sheet(path, QStringLiteral("学生信息"), false);
            QStringList fields;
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
        for (int i = 0; i < 200; ++i) {
            sheet.PutRow(rows[i], 0, false);
        }
    }
    std::printf("  200 rows without a batch:                 %8.1f ms\n", timer.nsecsElapsed() / 1e6);

    const QString ssconvert = QStandardPaths::findExecutable(QStringLiteral("ssconvert"));
    if (ssconvert.isEmpty()) {
        std::printf("ssconvert: not installed\n");
        return 0;
    }
    const QString csv = dir.filePath(QStringLiteral("roster.csv"));
    QFile out(csv);
    out.open(QIODevice::WriteOnly);
    out.write((kHeader.join(u',') + u'\n').toUtf8());
    for (const QStringList& row : rows) {
        out.write((row.join(u',') + u'\n').toUtf8());
    }
    out.close();
    timer.restart();
    QProcess p;
    p.start(ssconvert, {QStringLiteral("-T"), QStringLiteral("Gnumeric_Excel:excel_biff8"), csv,
                        dir.filePath(QStringLiteral("ssconvert.xls"))});
    p.waitForFinished(120000);
    const double ms = timer.nsecsElapsed() / 1e6;
    std::printf("ssconvert CSV -> .xls (whole process):      %8.1f ms  %9.0f rows/s  exit %d\n", ms,
                kRows / (ms / 1000), p.exitCode());
    return 0;
}
