// Reads the two workbooks built to cost a careless reader far more than their size
// (tests/sheet/HostileBooks.h) the way the program reads workbooks: whole, as the export
// into an existing workbook does, and through the import worker's ImportRoster. Prints
// the file size, the time and the process's peak resident memory; run one case per
// process (for example under /usr/bin/time -v) to see each case's own peak.
// The third case is a workbook just under the bound of cells one read may hold.
//   sheet_hostile_bench [far-cells|split-sst|bounds|all] [read|import|all]
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "HostileBooks.h"
#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "sheet/Ole2.h"
#include "sheet/RosterImport.h"
#include "sheet/Workbook.h"

namespace {

long PeakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// 65,536 rows with one cell in column IV, the sheet listed ten times.
QByteArray FarCells() {
    return hostile::FarCellStream(roster::kTemplateSheet, 65536, 10);
}

// About 160,000 one-character strings, each character in a CONTINUE record of its own.
QByteArray SplitSst() {
    return hostile::SplitSstStream(roster::kTemplateSheet, hostile::SplitSstStrings(160000), 10);
}

// Just under the read's bound of cells: numbers, 256 to a MULRK record, each cell a
// text of its own (worst for memory: nothing shared).
QByteArray AtTheBounds() {
    using namespace biffbuild;
    QByteArray cells;
    for (int r = 0; r < 7800; ++r) {
        QByteArray mulrk = U16(r) + U16(0);
        for (int c = 0; c < 256; ++c) {
            mulrk += U16(0) + U32((static_cast<quint32>(r * 256 + c) << 2) | 2);
        }
        cells += Rec(0x00BD, mulrk + U16(255));
    }
    return Stream({}, {{SheetEntry8(roster::kTemplateSheet), cells}});
}

bool WriteFile(const QString& path, const QByteArray& stream) {
    QByteArray file;
    QString error;
    if (!xls::WriteOle2WorkbookStream(stream, &file, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(file) == file.size();
}

void Read(const char* what, const QString& path) {
    QElapsedTimer timer;
    timer.start();
    xls::Workbook book;
    QString error;
    const bool ok = xls::LoadWorkbookFile(path, &book, &error) == xls::LoadResult::Loaded;
    std::printf("  %-10s whole read   %9.1f ms  %s  peak RSS %ld MB\n", what, timer.nsecsElapsed() / 1e6,
                ok ? "read" : qPrintable(error.left(100)), PeakRssMb());
}

void Import(const char* what, const QString& path, const QTemporaryDir& dir) {
    CAdoDatabase db;
    QString error;
    const QString database = dir.filePath(QStringLiteral("stuinfo_%1.db").arg(QLatin1String(what)));
    if (!CreateStudentDatabase(database, &error) || !db.Open(database, &error)) {
        std::fprintf(stderr, "database: %s\n", qPrintable(error));
        return;
    }
    QElapsedTimer timer;
    timer.start();
    const roster::ImportResult result = roster::ImportRoster(db, path);
    std::printf("  %-10s ImportRoster %9.1f ms  status %d, %d rows stored  peak RSS %ld MB\n", what,
                timer.nsecsElapsed() / 1e6, static_cast<int>(result.status), result.stored, PeakRssMb());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("all");
    const QString how = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("all");
    QTemporaryDir dir;
    const struct {
        const char* name;
        QByteArray (*stream)();
    } cases[] = {{"far-cells", FarCells}, {"split-sst", SplitSst}, {"bounds", AtTheBounds}};
    std::printf("Hostile workbooks (peak RSS is the process's, so far)\n");
    for (const auto& c : cases) {
        if (which != QLatin1String("all") && which != QLatin1String(c.name)) {
            continue;
        }
        const QString path = dir.filePath(QLatin1String(c.name) + QStringLiteral(".xls"));
        if (!WriteFile(path, c.stream())) {
            return 1;
        }
        std::printf("  %-10s file %lld KB\n", c.name, static_cast<long long>(QFile(path).size() / 1024));
        if (how == QLatin1String("all") || how == QLatin1String("read")) {
            Read(c.name, path);
        }
        if (how == QLatin1String("all") || how == QLatin1String("import")) {
            Import(c.name, path, dir);
        }
    }
    return 0;
}
