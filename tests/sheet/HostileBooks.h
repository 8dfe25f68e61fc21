#pragma once

// Record streams built to cost a careless reader far more than their size: the tests,
// the hostile-input benchmark and the fuzz seeds share them. Each is a valid BIFF8
// stream that Excel's readers accept.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "BiffBuilder.h"

namespace hostile {

using namespace biffbuild;

inline QByteArray Sst(const QStringList& strings) {
    QByteArray body = U32(static_cast<quint32>(strings.size())) + U32(static_cast<quint32>(strings.size()));
    for (const QString& s : strings) {
        body += Str8(s, true);
    }
    return Rec(0x00FC, body);
}

inline QByteArray LabelSst(int row, int column, int index) {
    return Rec(0x00FD, Cell(row, column) + U32(static_cast<quint32>(index)));
}

// Globals with the given records, then `entries` BOUNDSHEETs all naming the one sheet
// substream that follows (sheet gives the records between its BOF and EOF).
inline QByteArray ListedTimes(const QByteArray& globals, const QString& name, int entries, const QByteArray& sheet) {
    QByteArray out = Bof(0x0005) + globals;
    QList<qsizetype> fields;
    for (int i = 0; i < entries; ++i) {
        fields.append(out.size() + 4);
        // A distinct name for each listing: a writer that refuses two sheets of one name
        // would otherwise stop at the second.
        out += Rec(0x0085, U32(0) + SheetEntry8(i == 0 ? name : QStringLiteral("%1_%2").arg(name).arg(i)));
    }
    out += Eof();
    const QByteArray offset = U32(static_cast<quint32>(out.size()));
    for (qsizetype field : fields) {
        out.replace(field, 4, offset);
    }
    return out + Bof(0x0010) + sheet + Eof();
}

// One text cell in the last column (IV) of each of `rows` rows, the sheet listed
// `listings` times in the workbook's sheet list. A reader that holds rows as dense lists
// of cells keeps 256 cells a row for every listing.
inline QByteArray FarCellStream(const QString& name, int rows, int listings) {
    QByteArray cells;
    cells.reserve(rows * 14);
    for (int r = 0; r < rows; ++r) {
        cells += LabelSst(r, 255, 0);
    }
    return ListedTimes(Sst({QStringLiteral("x")}), name, listings, cells);
}

// A shared string table with every character of every string in a CONTINUE record of
// its own, each CONTINUE also carrying the next string's header: strings[0..n) of one
// character are read from about 9 bytes each. Sheet `name` holds the five header cells
// (the first five strings, whatever their length) in row 1 and `dataRows` rows below
// that refer to the later strings, five a row.
inline QByteArray SplitSstStream(const QString& name, const QStringList& strings, int dataRows) {
    QByteArray sst = U32(static_cast<quint32>(strings.size())) + U32(static_cast<quint32>(strings.size()));
    QList<QByteArray> parts;
    QByteArray current = sst;
    for (const QString& s : strings) {
        current += U16(static_cast<int>(s.size())) + U8(1);
        for (QChar c : s) {
            parts.append(current);
            current = U8(1) + U16(c.unicode());
        }
    }
    parts.append(current);
    QByteArray globals = Rec(0x00FC, parts[0]);
    globals.reserve(parts.size() * 10);
    for (qsizetype i = 1; i < parts.size(); ++i) {
        globals += Rec(0x003C, parts[i]);
    }
    QByteArray cells;
    for (int c = 0; c < 5 && c < strings.size(); ++c) {
        cells += LabelSst(0, c, c);
    }
    for (int r = 1; r <= dataRows; ++r) {
        for (int c = 0; c < 5; ++c) {
            cells += LabelSst(r, c, static_cast<int>(5 + ((r - 1) * 5 + c) % qMax<qsizetype>(1, strings.size() - 5)));
        }
    }
    return ListedTimes(globals, name, 1, cells);
}

// The five header names followed by n one-character strings.
inline QStringList SplitSstStrings(int n) {
    QStringList strings = {"班级", "序号", "姓名", "图片命名", "采集状态"};
    for (int i = 0; i < n; ++i) {
        strings.append(QString(QChar(static_cast<char16_t>(0x4E00 + i % 20000))));
    }
    return strings;
}

}  // namespace hostile
