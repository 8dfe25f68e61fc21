#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Column definitions of the program's lists and the saved column-width record.
namespace controls {

struct ListColumn {
    QString heading;
    int width = 0;  // pixels
};

// Parses a column layout text: pairs "heading,width" separated by ";". A trailing ";"
// adds no column, a heading may be empty, and a pair without a comma ends the list.
// A width is read like atoi (0 when it has no leading digits); negative widths count as 0.
QList<ListColumn> ParseColumnLayout(const QString& layout);

// Reads a column-width record: a little-endian 32-bit count n, then n 32-bit widths.
// Returns the widths when the record holds exactly what it promises for a list of
// columnCount columns (bytes past the widths are ignored), otherwise an empty list.
// Negative widths count as 0.
QList<int> ParseColumnWidthRecord(const QByteArray& record, int columnCount);

}  // namespace controls
