// Import of 3,000 and 65,000 students from .xlsx and CSV through the import worker's
// ImportRoster on a real station database, beside openpyxl reading the same file in its
// read-only mode; and the export of 3,000 students to a new .xlsx (ExportRecords)
// beside gnumeric's ssconvert turning the same rows from CSV into .xlsx. Prints rows per
// second and the peak resident memory (the import's time is mostly the database's: one
// AddNew/Update per row, as for .xls; the read alone is printed too); the peak is the process's, so run one case per
// process to see each case's own:
//   sheet_xlsx_csv_bench [xlsx|csv|export|all] [3000|65000|all]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>

#include "ProcessCpu.h"
#include "db/AdoDatabase.h"
#include "db/Recordset.h"
#include "db/StudentTable.h"
#include "sheet/Csv.h"
#include "sheet/RosterExport.h"
#include "sheet/RosterImport.h"
#include "sheet/SheetFile.h"
#include "sheet/Xlsx.h"

namespace {

// The header sits in row 0 and students fill rows 1 to rows. Everything is derived from the index,
// so two calls with the same count give the same sheet; Export relies on this to hand ssconvert
// the students it imported.
xls::Worksheet Template(int rows) {
    const QString surnames = QStringLiteral("王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗");
    const QString given = QStringLiteral("伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华");
    xls::Worksheet sheet(roster::kTemplateSheet, false, {{"班级", "序号", "姓名", "图片命名", "采集状态"}});
    for (int i = 0; i < rows; ++i) {
        // Students are dealt over 40 classes in turn, and the serial rises once per full turn, so
        // no class and serial pair repeats: i = 0 is 1班 serial 1, i = 40 is 1班 serial 2, i = 41 is
        // 2班 serial 2.
        const QString cls = QStringLiteral("%1班").arg(i % 40 + 1);
        const QString serial = QString::number(i / 40 + 1);
        const QString name =
            QString(surnames[i % surnames.size()]) + given[(i * 7) % given.size()] + given[(i * 13) % given.size()];
        // Every third student carries the status text; the others get an empty fifth cell, so the
        // files hold blank cells too.
        const QStringList row = {cls, serial, name, QStringLiteral("p%1").arg(i + 1),
                                 i % 3 == 0 ? QStringLiteral("已照") : QString()};
        // Row i + 1, because row 0 is the header given to the constructor.
        for (int c = 0; c < row.size(); ++c) {
            sheet.SetCell(i + 1, c, row[c]);
        }
    }
    return sheet;
}

// Opening is tried only once creation has succeeded, and either failure leaves its text in error.
// Callers pass a name not used before in dir, which is why Import builds rows and format into it.
bool FreshDatabase(const QTemporaryDir& dir, const QString& name, CAdoDatabase* db) {
    QString error;
    if (!CreateStudentDatabase(dir.filePath(name), &error) || !db->Open(dir.filePath(name), &error)) {
        std::fprintf(stderr, "database: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

// The clock starts after openpyxl is loaded, so interpreter start-up is not counted. The output is
// one line of three fields split by spaces, which Import picks apart by position: rows including
// the header, seconds, and peak in MB (VmHWM is in kB). A missing sheet name raises an error and
// so a non-zero exit code.
const char* const kOpenpyxl = R"(
import sys, time, openpyxl
t = time.perf_counter()
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
n = sum(1 for _ in wb["学生信息模板"].iter_rows(values_only=True))
# VmHWM, not getrusage: the peak a process reports there survives exec from its parent.
hwm = [l.split()[1] for l in open("/proc/self/status") if l.startswith("VmHWM")][0]
print(n, time.perf_counter() - t, int(hwm) // 1024)
)";

// Writes the generated sheet to a file, times reading it alone, then times the full import of the
// same file into an empty database. A failed step prints its message and returns, so main carries
// on with the next case.
void Import(const QTemporaryDir& dir, const QString& format, int rows) {
    const xls::Worksheet sheet = Template(rows);
    const QString path = dir.filePath(QStringLiteral("template_%1.%2").arg(rows).arg(format));
    QString error;
    const bool written =
        format == QLatin1String("xlsx") ? xlsx::SaveSheet(path, sheet, &error) : csv::SaveCsvFile(path, sheet, &error);
    if (!written) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return;
    }
    QElapsedTimer timer;
    timer.start();
    {
        // The reading alone, as the import's CSheetFile does it: what openpyxl is set beside.
        const CSheetFile file(path, roster::kTemplateSheet, false);
        // Taken straight after the constructor, so the time covers just that; the block then
        // releases the file before the import begins.
        const double readMs = timer.nsecsElapsed() / 1e6;
        std::printf("  read   %6d rows from .%-4s  %9.1f ms %9.0f rows/s  (CSheetFile alone)\n", file.RowCount() - 1,
                    qPrintable(format), readMs, rows / (readMs / 1000));
    }
    CAdoDatabase db;
    if (!FreshDatabase(dir, QStringLiteral("import_%1_%2.db").arg(rows).arg(format), &db)) {
        return;
    }
    // Restarted here so that creating and opening the database is not charged to the import, which
    // reads the file again itself.
    timer.restart();
    const roster::ImportResult result = roster::ImportRoster(db, path);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (result.stored != rows) {
        std::fprintf(stderr, "import stored %d rows: %s\n", result.stored, qPrintable(result.description));
        return;
    }
    // The generated sheet is still held at this point, so it counts towards the peak along with
    // the rows read.
    std::printf("  import %6d rows from .%-4s  %9.1f ms %9.0f rows/s  peak %ld MB\n", rows, qPrintable(format), ms,
                rows / (ms / 1000), bench::PeakRssMb());
    if (format == QLatin1String("xlsx")) {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kOpenpyxl), path});
        // False if Python could not start or ran past ten minutes (600,000 ms).
        if (p.waitForFinished(600000) && p.exitCode() == 0) {
            const QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split(u' ');
            const double s = out.value(1).toDouble();
            // print() ends its line with a newline, which stays on the last field, hence
            // trimmed(). An output of "3001 0.25 40" gives 250 ms and 12,000 rows/s.
            std::printf("  openpyxl read-only, same file         %9.1f ms %9.0f rows/s  peak %s MB (its process)\n",
                        s * 1000, rows / s, qPrintable(out.value(2).trimmed()));
        } else {
            std::printf("  openpyxl: did not run\n");
        }
    }
}

// Fills a database through the xlsx import, untimed, then times writing its record set to a new
// workbook.
void Export(const QTemporaryDir& dir) {
    constexpr int kRows = 3000;
    CAdoDatabase db;
    if (!FreshDatabase(dir, QStringLiteral("export.db"), &db)) {
        return;
    }
    const QString source = dir.filePath(QStringLiteral("source.xlsx"));
    QString error;
    xlsx::SaveSheet(source, Template(kRows), &error);
    roster::ImportRoster(db, source);
    // Opened before the timer starts, so running the query's opening is not part of the export's
    // figure.
    const RecordsetPtr rs = db.OpenQuery(student::SelectAllForWriting());
    QElapsedTimer timer;
    timer.start();
    const roster::ExportResult result =
        roster::ExportRecords(*rs, dir.filePath(QStringLiteral("export.xlsx")), QStringLiteral("学生信息"));
    const double ms = timer.nsecsElapsed() / 1e6;
    if (result.status != roster::ExportResult::Status::Written) {
        std::fprintf(stderr, "export: %s\n", qPrintable(result.description));
        return;
    }
    std::printf("  export %6d rows to new .xlsx       %9.1f ms %9.0f rows/s  peak %ld MB\n", kRows, ms,
                kRows / (ms / 1000), bench::PeakRssMb());
    if (QStandardPaths::findExecutable(QStringLiteral("ssconvert")).isEmpty()) {
        std::printf("  ssconvert: not installed\n");
        return;
    }
    const QString csvPath = dir.filePath(QStringLiteral("rows.csv"));
    csv::SaveCsvFile(csvPath, Template(kRows), &error);
    QProcess p;
    // Started before the process, so launching ssconvert counts, unlike openpyxl's time, which is
    // measured inside its script.
    timer.restart();
    p.start(QStringLiteral("ssconvert"), {QStringLiteral("--export-type=Gnumeric_Excel:xlsx2"), csvPath,
                                          dir.filePath(QStringLiteral("ssconvert.xlsx"))});
    if (p.waitForFinished(600000) && p.exitCode() == 0) {
        const double sms = timer.nsecsElapsed() / 1e6;
        std::printf("  ssconvert CSV -> .xlsx (whole process) %9.1f ms %9.0f rows/s\n", sms, kRows / (sms / 1000));
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("all");
    const QString size = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("all");
    QTemporaryDir dir;
    std::printf(".xlsx and CSV exchange, 5 text columns per student\n");
    // The small size goes first because a process's peak memory never falls: after 65,000 rows the
    // 3,000-row cases could not show their own. For the same reason the export's peak, under
    // "all", includes the imports before it.
    for (const int rows : {3000, 65000}) {
        // A size that is neither "all" nor one of the two matches nothing, and text that is no
        // number becomes 0, so no import runs. The export ignores the size.
        if (size != QLatin1String("all") && size.toInt() != rows) {
            continue;
        }
        for (const char* format : {"xlsx", "csv"}) {
            if (what == QLatin1String("all") || what == QLatin1String(format)) {
                Import(dir, QString::fromLatin1(format), rows);
            }
        }
    }
    if (what == QLatin1String("all") || what == QLatin1String("export")) {
        Export(dir);
    }
    return 0;
}
