// libFuzzer target: arbitrary bytes through the CSV reader; what it reads holds no NUL
// and no cell longer than a cell holds, and written as CSV again (formula-looking cells
// guarded by an apostrophe) it must read back to the same cells. The same bytes as a
// .csv file through CSheetFile, as the import reads it: every row fetched, the five
// roster fields and whole, holds the cells read directly.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "sheet/Csv.h"
#include "sheet/SheetFile.h"
#include "sheet/Workbook.h"

namespace {

// The texts of a row's cells before column `columns`, one after another.
QString Joined(const xls::Worksheet& sheet, int row, int columns) {
    QString text;
    const auto it = sheet.Rows().find(row);
    if (it != sheet.Rows().end()) {
        for (const xls::Worksheet::Entry& cell : it->second) {
            if (cell.column < columns) {
                text += cell.text;
            }
        }
    }
    return text;
}

}  // namespace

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
    if (size < 64 * 1024) {
        static const QString path = fuzzsupport::ScratchPath("roster.csv");
        fuzzsupport::WriteFile(path, bytes);
        try {
            CSheetFile file(path, QStringLiteral("学生信息模板"), false, nullptr, 5);
            QStringList fields;
            for (qint32 r = 2; r <= file.RowCount(); ++r) {
                if (!file.FetchRow(fields, r, 5) || fields.size() > 5 ||
                    fields.join(QString()) != Joined(sheet, r - 1, 5)) {
                    __builtin_trap();
                }
                if (!file.FetchRow(fields, r) || fields.join(QString()) != Joined(sheet, r - 1, 1 << 30)) {
                    __builtin_trap();
                }
            }
        } catch (const CSheetError&) {
            // The file read with CSheetFile's own bounds (a longer record) is refused.
        }
    }
    xls::Worksheet again;
    if (csv::ReadCsv(csv::WriteCsv(sheet), options, &again, &error, nullptr, 1 << 20) != xls::LoadResult::Loaded ||
        again.Grid() != sheet.Grid()) {
        __builtin_trap();
    }
    return 0;
}
