// libFuzzer target: arbitrary bytes through the .xls reader, both as a whole file (the
// compound-file layer first) and as a bare BIFF record stream, which most inputs would
// otherwise never reach past the OLE2 signature check.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "sheet/Workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    xls::Workbook book;
    QString error;
    xls::ReadWorkbook(bytes, &book, &error);
    xls::ReadBiffStream(bytes, &book, &error);
    return 0;
}
