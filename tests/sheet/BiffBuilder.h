#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstring>

// Hand-made BIFF records for tests that need exactly the bytes a file of another writer
// may hold (rich text, phonetic runs, strings split across CONTINUE, BIFF5 code pages).
namespace biffbuild {

inline QByteArray U8(int v) {
    return QByteArray(1, static_cast<char>(v));
}
inline QByteArray U16(int v) {
    return U8(v & 0xFF) + U8((v >> 8) & 0xFF);
}
inline QByteArray U32(quint32 v) {
    return U16(static_cast<int>(v & 0xFFFF)) + U16(static_cast<int>(v >> 16));
}
inline QByteArray F64(double v) {
    QByteArray b(8, '\0');
    std::memcpy(b.data(), &v, 8);
    return b;
}
inline QByteArray Wide(const QString& s) {
    QByteArray b;
    for (QChar c : s) {
        b += U16(c.unicode());
    }
    return b;
}
inline QByteArray Rec(int id, const QByteArray& body) {
    return U16(id) + U16(static_cast<int>(body.size())) + body;
}
inline QByteArray Bof(int type, bool biff8 = true) {
    return Rec(0x0809, biff8 ? U16(0x0600) + U16(type) + U16(0x0DBB) + U16(0x07CC) + U32(0) + U32(6)
                             : U16(0x0500) + U16(type) + U16(0x0DBB) + U16(0x07CC));
}
inline QByteArray Eof() {
    return Rec(0x000A, {});
}
// A cell record body starts with row, column, XF.
inline QByteArray Cell(int row, int column, int xf = 0) {
    return U16(row) + U16(column) + U16(xf);
}
// A BIFF8 Unicode string with 16-bit length, compressed or wide.
inline QByteArray Str8(const QString& s, bool wide) {
    QByteArray b = U16(static_cast<int>(s.size())) + U8(wide ? 1 : 0);
    return b + (wide ? Wide(s) : s.toLatin1());
}

struct Sheet {
    QByteArray entry;    // BOUNDSHEET body after the offset: state, type, name
    QByteArray records;  // between the sheet's BOF and EOF (an empty records with
                         // noEof leaves out the EOF too)
    bool noEof = false;
};

inline QByteArray SheetEntry8(const QString& name, int type = 0) {
    return U8(0) + U8(type) + U8(static_cast<int>(name.size())) + U8(1) + Wide(name);
}
inline QByteArray SheetEntry5(const QByteArray& name8bit, int type = 0) {
    return U8(0) + U8(type) + U8(static_cast<int>(name8bit.size())) + name8bit;
}

// Globals BOF, the given global records, one BOUNDSHEET per sheet, EOF, then each
// sheet's substream, with the BOUNDSHEET offsets filled in.
inline QByteArray Stream(const QByteArray& globals, const QList<Sheet>& sheets, bool biff8 = true) {
    QByteArray out = Bof(0x0005, biff8) + globals;
    QList<qsizetype> fields;
    for (const Sheet& s : sheets) {
        fields.append(out.size() + 4);
        out += Rec(0x0085, U32(0) + s.entry);
    }
    out += Eof();
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        out.replace(fields[i], 4, U32(static_cast<quint32>(out.size())));
        out += Bof(sheets[i].entry.at(1) == 2 ? 0x0020 : 0x0010, biff8) + sheets[i].records;
        if (!sheets[i].noEof) {
            out += Eof();
        }
    }
    return out;
}

}  // namespace biffbuild
