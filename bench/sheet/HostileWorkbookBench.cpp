// Time and peak memory of imports of files built to cost a careless reader far more
// than their size (tests/sheet/HostileBooks.h and the packages of HostileImportTest),
// each case in a process of its own so that each peak is its own.
//
// Anchor in the same run: the same students in a plain file of the same format, so the
// ratio says what the hostile part costs. With --before BIN (the same benchmark built
// from an earlier version of the program, see scripts/bench-hostile-before.sh), each
// case also runs in BIN under an address space limit of 6 GB, and the figures of both
// versions stand side by side.
//   sheet_hostile_bench [--before BIN] [CASE...]
//   sheet_hostile_bench --child CASE [plain]      (one import; prints a RESULT line)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

#include "HostileBooks.h"
#include "ProcessCpu.h"
#include "ZipBuilder.h"
#include "db/AdoDatabase.h"
#include "sheet/Ole2.h"
#include "sheet/RosterImport.h"

namespace {

// Bytes, handed to prlimit by Run(). The LL keeps 6 << 30 = 6442450944 from overflowing a 32-bit
// int, and main() shifts it back by 30 to print 6.
constexpr qint64 kBeforeLimit = 6LL << 30;

// Leaves worksheet and sheetData open. Xlsx() closes both after the rows, while NestedXlsx() adds
// no closing tags.
const QByteArray kSheetHead =
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";

// The text goes in unescaped, so callers must pass none with XML markup such as < or &.
QByteArray InlineCell(const QByteArray& ref, const QByteArray& text) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

// The template's header and n students as sheet rows.
QByteArray RosterRows(int n) {
    QByteArray xml = "<row r=\"1\">";
    const char* header[] = {"班级", "序号", "姓名", "图片命名", "采集状态"};
    for (int c = 0; c < 5; ++c) {
        xml += InlineCell(QByteArray(1, static_cast<char>('A' + c)) + "1", header[c]);
    }
    xml += "</row>";
    // Row 1 is the header, so students fill rows 2 to n + 1 and carry their row number:
    // RosterRows(3) writes 学生2 to 学生4 in rows 2 to 4. Cases that add rows of their own have to
    // start at row 5 or later.
    for (int r = 2; r <= n + 1; ++r) {
        const QByteArray row = QByteArray::number(r);
        xml += "<row r=\"" + row + "\">" + InlineCell("A" + row, "高一1班") + InlineCell("B" + row, row) +
               InlineCell("C" + row, "学生" + row) + InlineCell("D" + row, "p" + row) + "</row>";
    }
    return xml;
}

// Xlsx() and NestedXlsx() each add xl/worksheets/sheet1.xml to this package themselves.
ZipBuilder Package() {
    return XlsxPackage(roster::kTemplateSheet.toUtf8(), false);
}

QByteArray Xlsx(const QByteArray& rows) {
    ZipBuilder zip = Package();
    zip.Add("xl/worksheets/sheet1.xml", kSheetHead + rows + "</sheetData></worksheet>");
    return zip.Finish();
}

// Asks for depth opening <x> tags with none closed, after three ordinary students. At three bytes
// a tag, a depth of 5,000,000 means 15,000,000 bytes of markup before compression.
QByteArray NestedXlsx(qint64 depth) {
    ZipBuilder zip = Package();
    zip.AddRepeated("xl/worksheets/sheet1.xml", kSheetHead + RosterRows(3), "<x>", depth, QByteArray());
    return zip.Finish();
}

// Each row ends in a comma, which leaves the fifth field, 采集状态, empty and keeps the row as wide as
// the header. Student 1 becomes "高三9班,1,学生1,p1,".
QByteArray CsvRows(int n) {
    QByteArray text = "班级,序号,姓名,图片命名,采集状态\r\n";
    for (int i = 1; i <= n; ++i) {
        text += "高三9班," + QByteArray::number(i) + ",学生" + QByteArray::number(i) + ",p" + QByteArray::number(i) +
                ",\r\n";
    }
    return text;
}

QByteArray Xls(const QByteArray& stream) {
    QByteArray file;
    QString error;
    xls::WriteOle2WorkbookStream(stream, &file, &error);
    return file;
}

// The contents are functions, not bytes, so that listing the cases costs nothing and a child
// builds just the one file it imports.
struct Case {
    // Key for both --child and the CASE arguments. It has to be unique, because Child() runs the
    // first match; file names may repeat, as each child has its own folder.
    const char* name;
    const char* file;  // the file's name, which gives its format
    std::function<QByteArray()> hostile;
    std::function<QByteArray()> plain;  // the same students without the hostile part
};

const QList<Case>& Cases() {
    // XFD is column 16384, the last one of an xlsx sheet. A reader that filled the whole rectangle
    // up to XFD20000 would hold 20,000 x 16,384 = 327,680,000 cells for three students and one
    // stray value.
    static const QList<Case> cases = {
        {"wide-xlsx", "wide.xlsx",
         [] { return Xlsx(RosterRows(3) + "<row r=\"20000\">" + InlineCell("XFD20000", "x") + "</row>"); },
         [] { return Xlsx(RosterRows(3)); }},
        {"tall-xlsx", "tall.xlsx",
         [] { return Xlsx(RosterRows(3) + "<row r=\"1048576\">" + InlineCell("XFD1048576", "x") + "</row>"); },
         [] { return Xlsx(RosterRows(3)); }},
        {"far-xlsx", "far.xlsx",
         [] {
             QByteArray rows = RosterRows(3);
             // Rows 5 to 20004 follow the students' rows 2 to 4: 20,000 rows, each with a single
             // cell in the last column.
             for (int r = 5; r < 20005; ++r) {
                 rows += "<row r=\"" + QByteArray::number(r) + "\">" + InlineCell("XFD" + QByteArray::number(r), "x") +
                         "</row>";
             }
             return Xlsx(rows);
         },
         [] { return Xlsx(RosterRows(3)); }},
        {"wide-csv", "wide.csv", [] { return CsvRows(20000) + QByteArray(16382, ',') + "x\r\n"; },
         [] { return CsvRows(20000); }},
        {"nested-5m", "nested.xlsx", [] { return NestedXlsx(5'000'000); }, [] { return Xlsx(RosterRows(3)); }},
        {"nested-25m", "nested.xlsx", [] { return NestedXlsx(25'000'000); }, [] { return Xlsx(RosterRows(3)); }},
        {"far-cells", "far.xls", [] { return Xls(hostile::FarCellStream(roster::kTemplateSheet, 65536, 10)); },
         [] { return Xls(hostile::FarCellStream(roster::kTemplateSheet, 1, 1)); }},
        {"split-sst", "split.xls",
         [] { return Xls(hostile::SplitSstStream(roster::kTemplateSheet, hostile::SplitSstStrings(160000), 10)); },
         [] { return Xls(hostile::SplitSstStream(roster::kTemplateSheet, hostile::SplitSstStrings(60), 10)); }},
    };
    return cases;
}

// One import in this process: "RESULT <ms> <peak MB> <file KB> <status> <stored>".
int Child(const QString& name, bool plain) {
    for (const Case& c : Cases()) {
        if (name != QLatin1String(c.name)) {
            continue;
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(QLatin1String(c.file));
        const QByteArray bytes = plain ? c.plain() : c.hostile();
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            return 1;
        }
        // Flushes what QFile still buffers, since ImportRoster() opens the file by its path.
        f.close();
        CAdoDatabase db;
        QString error;
        const QString database = dir.filePath(QStringLiteral("stuinfo.db"));
        if (!CreateStudentDatabase(database, &error) || !db.Open(database, &error)) {
            std::fprintf(stderr, "database: %s\n", qPrintable(error));
            return 1;
        }
        // Started after the file and the database exist, so the time covers the import alone. The
        // peak is the whole process's and includes building the file.
        QElapsedTimer timer;
        timer.start();
        const roster::ImportResult result = roster::ImportRoster(db, path);
        // Run() splits this line at single spaces and wants exactly six words, so both must change
        // together. The size is rounded down to whole KB.
        std::printf("RESULT %.1f %ld %lld %d %d\n", timer.nsecsElapsed() / 1e6, bench::PeakRssMb(),
                    static_cast<long long>(bytes.size() / 1024), static_cast<int>(result.status), result.stored);
        // The reason goes to stderr, apart from the RESULT line, and Run() takes its note from
        // there.
        if (result.status != roster::ImportResult::Status::Finished) {
            std::fprintf(stderr, "%s\n", qPrintable(result.description.left(120)));
        }
        return 0;
    }
    return 2;
}

struct Figures {
    bool ok = false;
    double ms = 0;
    long peakMb = 0;
    long long fileKb = 0;
    int status = -1;
    int stored = 0;
    QString note;  // why there are none, or what the import said
};

// Runs one case in a child process and waits for it. A limit of 0 means none; otherwise it is in
// bytes of address space.
Figures Run(const QString& program, const QString& name, bool plain, qint64 limit) {
    QProcess p;
    QStringList args{QStringLiteral("--child"), name};
    if (plain) {
        args.append(QStringLiteral("plain"));
    }
    if (limit > 0) {
        // prlimit sets the limit and then becomes the program, so the exit status read below is
        // the program's own.
        p.start(QStringLiteral("prlimit"), QStringList{QStringLiteral("--as=%1").arg(limit), program} + args);
    } else {
        p.start(program, args);
    }
    Figures f;
    if (!p.waitForFinished(600000)) {
        p.kill();
        // Waits for the killed child to be gone before p is destroyed.
        p.waitForFinished();
        f.note = QStringLiteral("no result within 10 minutes");
        return f;
    }
    const QString err = QString::fromUtf8(p.readAllStandardError()).trimmed();
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n')) {
        const QStringList v = line.split(u' ');
        if (v.size() == 6 && v[0] == QLatin1String("RESULT")) {
            f.ok = true;
            f.ms = v[1].toDouble();
            f.peakMb = v[2].toLong();
            f.fileKb = v[3].toLongLong();
            f.status = v[4].toInt();
            f.stored = v[5].toInt();
        }
    }
    if (!f.ok) {
        // No RESULT line came. The last 60 characters of stderr are kept, as the final message
        // stands at the end.
        f.note = p.exitStatus() == QProcess::CrashExit
                     ? QStringLiteral("killed (%1)").arg(err.right(60))
                     : QStringLiteral("ended with %1 (%2)").arg(p.exitCode()).arg(err.right(60));
    } else if (f.status != 0) {
        // The reason, without the file's path before it.
        f.note = QStringLiteral("refused: ") + err.section(QStringLiteral(": "), -1).left(60);
    }
    return f;
}

QString Describe(const Figures& f) {
    if (!f.ok) {
        return f.note;
    }
    // The note is filled in by the last arg(), so a % inside it is not taken for a place marker.
    return QStringLiteral("%1 ms, peak %2 MB, %3 stored%4")
        .arg(f.ms, 0, 'f', 1)
        .arg(f.peakMb)
        .arg(f.stored)
        .arg(f.note.isEmpty() ? QString() : QStringLiteral(", ") + f.note);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // Checked before anything is printed, so a child's output holds its RESULT line without the
    // heading.
    if (args.value(0) == QLatin1String("--child")) {
        return Child(args.value(1), args.value(2) == QLatin1String("plain"));
    }
    QString before;
    // Recognised only as the first argument; whatever follows its value is read as case names.
    if (args.value(0) == QLatin1String("--before")) {
        before = args.value(1);
        args = args.mid(2);
    }
    const QString self = app.applicationFilePath();
    std::printf("Hostile imports, one process each (peak = the process's maximum resident memory)\n");
    for (const Case& c : Cases()) {
        if (!args.isEmpty() && !args.contains(QLatin1String(c.name))) {
            continue;
        }
        const Figures hostile = Run(self, QLatin1String(c.name), false, 0);
        const Figures plain = Run(self, QLatin1String(c.name), true, 0);
        std::printf("  %-10s %6lld KB  this version: %s\n", c.name, hostile.fileKb, qPrintable(Describe(hostile)));
        std::printf("  %-10s %6lld KB  anchor, the same students plainly: %s\n", "", plain.fileKb,
                    qPrintable(Describe(plain)));
        // Peaks are whole megabytes and can be 0, so both divisors are checked first. 200 ms
        // against an anchor of 50 ms prints 4.00.
        if (hostile.ok && plain.ok && plain.peakMb > 0 && plain.ms > 0) {
            std::printf("  %-10s            ratio to the anchor: time %.2f, peak %.2f\n", "", hostile.ms / plain.ms,
                        static_cast<double>(hostile.peakMb) / plain.peakMb);
        }
        if (!before.isEmpty()) {
            // Only this run is limited; the two above pass 0.
            const Figures old = Run(before, QLatin1String(c.name), false, kBeforeLimit);
            std::printf("  %-10s            before (under a %lld GB limit): %s\n", "", kBeforeLimit >> 30,
                        qPrintable(Describe(old)));
            if (old.ok && hostile.ok && old.peakMb > 0 && old.ms > 0) {
                // Two significant digits keep very small ratios readable: 0.0012 would print as
                // 0.00 with %.2f.
                std::printf("  %-10s            this version / before: time %.2g, peak %.2g\n", "", hostile.ms / old.ms,
                            static_cast<double>(hostile.peakMb) / old.peakMb);
            }
        }
        // Output to a pipe or file is buffered, and the next case may take minutes, so finished
        // figures are pushed out now.
        std::fflush(stdout);
    }
    // Refused or killed imports appear in the text and do not change the exit code.
    return 0;
}
