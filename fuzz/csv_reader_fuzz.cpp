// libFuzzer target: arbitrary bytes through the CSV reader; what it reads holds no NUL
// and no cell longer than a cell holds, and written as CSV again (formula-looking cells
// guarded by an apostrophe) it must read back to the same cells.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "sheet/Csv.h"
#include "sheet/Workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzzsupport::Bytes(data, size);
    xls::ReadOptions options;
    options.maxCells = 100'000;
    options.maxChars = 1'000'000;
    xls::Worksheet sheet;
    QString error;
    if (csv::ReadCsv(bytes, options, &sheet, &error, nullptr, 64 * 1024) != xls::LoadResult::Loaded) {
        return 0;
    }
    for (const auto& [r, cells] : sheet.Rows()) {
        for (const xls::Worksheet::Entry& cell : cells) {
            if (cell.text.contains(QChar(0)) || cell.text.size() > xls::kMaxCellChars) {
                __builtin_trap();
            }
        }
    }
    xls::Worksheet again;
    if (csv::ReadCsv(csv::WriteCsv(sheet), options, &again, &error, nullptr, 1 << 20) != xls::LoadResult::Loaded ||
        again.Grid() != sheet.Grid()) {
        __builtin_trap();
    }
    return 0;
}
