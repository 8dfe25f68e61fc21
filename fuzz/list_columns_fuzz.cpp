// libFuzzer target: the column layout text of the lists and the saved column-width record
// from the application profile, checked against the promises of their parsers.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "controls/ListColumns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzzsupport::Bytes(data, size);
    for (const controls::ListColumn& column : controls::ParseColumnLayout(QString::fromUtf8(bytes))) {
        if (column.width < 0) {
            __builtin_trap();
        }
    }
    const int columnCount = size > 0 ? data[0] % 16 : 0;
    const QList<int> widths = controls::ParseColumnWidthRecord(bytes, columnCount);
    if (!widths.isEmpty() && widths.size() != columnCount) {
        __builtin_trap();
    }
    for (int width : widths) {
        if (width < 0) {
            __builtin_trap();
        }
    }
    return 0;
}
