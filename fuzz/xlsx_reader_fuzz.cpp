// libFuzzer target: arbitrary bytes through the .xlsx reader (every sheet, then the
// template sheet alone as the import reads it, merged ranges filling the five roster
// columns) and through the writer that replaces a sheet inside an existing package,
// which parses the same parts again. What is read stays within the read's bounds,
// cells filled from merged ranges and formulas without values counted among them.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "sheet/Workbook.h"
#include "sheet/Xlsx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzzsupport::Bytes(data, size);
    // Small bounds, so that a fuzzed zip bomb costs milliseconds rather than the
    // hundreds of megabytes the real bounds allow.
    xlsx::PackageLimits limits;
    limits.maxEntries = 200;
    limits.maxPartBytes = 4 * 1024 * 1024;
    limits.maxTotalBytes = 8 * 1024 * 1024;
    xls::Workbook book;
    QString error;
    xls::ReadOptions options;
    options.maxCells = 100'000;
    options.maxChars = 1'000'000;
    xlsx::ReadWorkbook(bytes, options, &book, &error, limits);
    xls::Workbook templateOnly;
    options.sheets = QStringList{QStringLiteral("学生信息模板")};
    options.fillMergedColumns = 5;
    if (xlsx::ReadWorkbook(bytes, options, &templateOnly, &error, limits) == xls::LoadResult::Loaded) {
        for (const xls::Worksheet& s : templateOnly.sheets) {
            if (s.CellCount() + s.formulasWithoutValue.size() > options.maxCells || s.merges.size() > xls::kMaxMerges) {
                __builtin_trap();
            }
        }
    }
    options.fillMergedColumns = 0;
    if (size < 256 * 1024) {
        QByteArray written;
        const xls::Worksheet sheet(QStringLiteral("学生信息模板"), false, {{"a", "b"}, {"1", "2"}});
        if (xlsx::WriteSheet(bytes, sheet, &written, &error)) {
            // What we wrote must read again, with the sheet as written.
            xls::Workbook again;
            options.sheets = QStringList{sheet.name};
            if (xlsx::ReadWorkbook(written, options, &again, &error) == xls::LoadResult::Loaded &&
                (again.sheets.isEmpty() || again.sheets[0].Grid() != sheet.Grid())) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
