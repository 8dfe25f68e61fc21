// libFuzzer target: delimited text as an import reads it. The first byte chooses the
// separator (the workbook one, the text-mode ones callers pass, or one taken from the
// input); the rest is a text file read through CSheetFile, whose rows are split again,
// and also split directly as one line.
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "sheet/DelimitedText.h"
#include "sheet/SheetFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const uint8_t mode = data[0];
    ++data;
    --size;
    QString separator;
    switch (mode % 5) {
        case 0:
            separator = QStringLiteral(",;.?");
            break;
        case 1:
            separator = QStringLiteral(",");
            break;
        case 2:
            separator = QStringLiteral("学生信息模板");
            break;
        case 3:
            break;  // an empty separator never splits
        default: {
            // The separator is the first (mode / 5 % 4 + 1) bytes of the rest, as UTF-8.
            const size_t length = qMin<size_t>(size, mode / 5 % 4 + 1);
            separator = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
            data += length;
            size -= length;
        }
    }
    const QByteArray bytes = fuzzsupport::Bytes(data, size);
    const QStringList fields = rowline::Split(QString::fromUtf8(bytes), separator);
    if (fields.isEmpty()) {
        __builtin_trap();  // every line has at least one field
    }

    static const QString path = fuzzsupport::ScratchPath("rows.txt");
    fuzzsupport::WriteFile(path, bytes);
    CSheetFile file(path, separator, false);
    QStringList row;
    for (qint32 r = 1; r <= file.RowCount(); ++r) {
        file.FetchRow(row, r);
    }
    return 0;
}
