// libFuzzer target: arbitrary bytes through the .xls reader, both as a whole file (the
// compound-file layer first) and as a bare BIFF record stream, which most inputs would
// otherwise never reach past the OLE2 signature check; the stream also as the import
// reads it, for its one sheet only, merged ranges filling the five roster columns
// within the read's bounds; and the stream with the template sheet spliced in, which
// must read again with that sheet as written.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

#include "sheet/Workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    xls::Workbook book;
    QString error;
    xls::ReadWorkbook(bytes, &book, &error);
    xls::ReadBiffStream(bytes, &book, &error);
    xls::ReadOptions templateOnly;
    templateOnly.sheets = QStringList{QStringLiteral("学生信息模板")};
    xls::ReadOptions asImported = templateOnly;
    asImported.fillMergedColumns = 5;
    asImported.maxCells = 100'000;
    xls::Workbook imported;
    if (xls::ReadBiffStream(bytes, asImported, &imported, &error) == xls::LoadResult::Loaded) {
        qint64 cells = 0;
        for (const xls::Worksheet& s : imported.sheets) {
            cells += s.CellCount();
            if (s.merges.size() > xls::kMaxMerges) {
                __builtin_trap();
            }
        }
        // The cells merged ranges fill count against the same bound as the others.
        if (cells > asImported.maxCells) {
            __builtin_trap();
        }
    }
    const xls::Worksheet sheet(QStringLiteral("学生信息模板"), false, {{"a", "b"}, {"1", "2"}});
    QByteArray spliced;
    if (xls::SpliceSheet(bytes, sheet, &spliced, &error)) {
        xls::Workbook again;
        if (xls::ReadBiffStream(spliced, templateOnly, &again, &error) == xls::LoadResult::Loaded &&
            !again.sheets.isEmpty() && again.sheets[0].Grid() != sheet.Grid()) {
            __builtin_trap();
        }
    }
    return 0;
}
