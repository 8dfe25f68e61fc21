/*
 * Turns column layout texts and saved width records into headings and pixel widths for a list
 * control. Both parsers raise negative widths to 0 and answer unusable input with fewer or no
 * entries instead of an error.
 */
#include "controls/ListColumns.h"

#include <QtEndian>
#include <algorithm>

#include "platform/Text.h"

namespace controls {

QList<ListColumn> ParseColumnLayout(const QString& layout) {
    QList<ListColumn> columns;
    qsizetype position = 0;
    // For "a,60;" the next position is 5, equal to the size, and the missing comma ends the loop;
    // for "a,60" it is size + 1 and the condition ends it.
    while (position <= layout.size()) {
        const qsizetype comma = layout.indexOf(u',', position);
        if (comma < 0) {
            break;
        }
        qsizetype end = layout.indexOf(u';', comma + 1);
        if (end < 0) {
            end = layout.size();
        }
        ListColumn column;
        column.heading = layout.mid(position, comma - position);
        column.width = std::max(0, platform::AtoiLike(layout.mid(comma + 1, end - comma - 1)));
        columns.append(column);
        position = end + 1;
    }
    return columns;
}

QList<int> ParseColumnWidthRecord(const QByteArray& record, int columnCount) {
    // The record is read through a 4096-byte buffer; anything beyond it does not count.
    constexpr qsizetype kBufferSize = 4096;
    const qsizetype size = std::min(record.size(), kBufferSize);
    if (size < 4) {
        return {};
    }
    const auto* bytes = reinterpret_cast<const uchar*>(record.constData());
    const qint32 count = qFromLittleEndian<qint32>(bytes);
    // Dividing the size instead of multiplying the count rules out overflow: 12 bytes leave (12 -
    // 4) / 4 = 2 widths.
    if (count != columnCount || count <= 0 || static_cast<qsizetype>(count) > (size - 4) / 4) {
        return {};
    }
    QList<int> widths;
    widths.reserve(count);
    for (qint32 i = 0; i < count; ++i) {
        widths.append(std::max<qint32>(0, qFromLittleEndian<qint32>(bytes + 4 + 4 * i)));
    }
    return widths;
}

}  // namespace controls
