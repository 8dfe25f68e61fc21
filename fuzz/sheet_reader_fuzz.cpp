// libFuzzer target: arbitrary bytes through the .xls reader, both as a whole file (the
// compound-file layer first) and as a bare BIFF record stream, which most inputs would
// otherwise never reach past the OLE2 signature check; the stream also as the import
// reads it, for its one sheet only; and the stream with the template sheet spliced in,
// which must read again with that sheet as written.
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
    xls::ReadBiffStream(bytes, templateOnly, &book, &error);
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
