// Replacing or adding one worksheet of a BIFF8 workbook stream while every other record
// stays as it is. A workbook stream is the globals substream (with one BOUNDSHEET per
// sheet holding the stream offset of the sheet's BOF) followed by the sheets'
// substreams; three kinds of record hold absolute stream offsets and are moved with the
// bytes they point at: BOUNDSHEET, EXTSST (the index into the shared string table) and
// each sheet's INDEX (its row blocks). The new sheet's cells are LABEL records, which
// carry their text themselves, so the shared string table stays exactly as it was.
#include "sheet/BiffStream.h"
#include "sheet/Workbook.h"

namespace xls {
namespace {

using namespace biff;

constexpr quint16 kIndex = 0x020B;
// A LABEL record's text holds at most this many characters.
constexpr int kMaxLabelChars = 255;

struct Rec {
    quint16 id = 0;
    qsizetype start = 0;  // of the header
    qsizetype size = 0;   // of the body
    qsizetype End() const { return start + 4 + size; }
};

// The records of the substream starting at pos, up to its EOF (embedded charts bring
// BOF/EOF pairs of their own). False when it is no substream or runs past the stream.
bool Substream(const QByteArray& stream, qsizetype pos, QList<Rec>* records) {
    RecordWalker walker(stream, pos);
    biff::Record r;
    int depth = 0;
    while (walker.Next(&r)) {
        records->append(Rec{r.id, r.offset - 4, r.size});
        if (r.id == kBof) {
            ++depth;
        } else if (records->size() == 1) {
            return false;  // does not start with BOF
        } else if (r.id == kEof && --depth == 0) {
            return true;
        }
        if (records->size() > 4'000'000) {
            return false;
        }
    }
    return false;
}

void PutU16(QByteArray* b, quint16 v) {
    b->append(static_cast<char>(v & 0xFF)).append(static_cast<char>(v >> 8));
}
void PutU32(QByteArray* b, quint32 v) {
    PutU16(b, v & 0xFFFF);
    PutU16(b, v >> 16);
}
void SetU32(QByteArray* b, qsizetype at, quint32 v) {
    for (int i = 0; i < 4; ++i) {
        (*b)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}
void PutRecord(QByteArray* out, quint16 id, const QByteArray& body) {
    PutU16(out, id);
    PutU16(out, static_cast<quint16>(body.size()));
    out->append(body);
}

bool Wide(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() > 0xFF) {
            return true;
        }
    }
    return false;
}
void Chars(QByteArray* b, const QString& text, bool wide) {
    for (QChar c : text) {
        if (wide) {
            PutU16(b, c.unicode());
        } else {
            b->append(static_cast<char>(c.unicode()));
        }
    }
}

// The new sheet's substream: BOF, DIMENSIONS, a LABEL per cell, WINDOW2, EOF.
QByteArray SheetSubstream(const Worksheet& sheet, quint16 xf) {
    QByteArray out;
    QByteArray bof;
    PutU16(&bof, 0x0600);
    PutU16(&bof, kBofWorksheet);
    PutU16(&bof, 0x0DBB);
    PutU16(&bof, 0x07CC);
    PutU32(&bof, 0x41);
    PutU32(&bof, 0x06);
    PutRecord(&out, kBof, bof);
    QByteArray dim;
    PutU32(&dim, 0);
    PutU32(&dim, static_cast<quint32>(sheet.RowCount()));
    PutU16(&dim, 0);
    PutU16(&dim, static_cast<quint16>(sheet.ColumnCount()));
    PutU16(&dim, 0);
    PutRecord(&out, kDimensions, dim);
    for (const auto& [row, cells] : sheet.Rows()) {
        for (const Worksheet::Entry& cell : cells) {
            QByteArray label;
            PutU16(&label, static_cast<quint16>(row));
            PutU16(&label, static_cast<quint16>(cell.column));
            PutU16(&label, xf);
            PutU16(&label, static_cast<quint16>(cell.text.size()));
            const bool wide = Wide(cell.text);
            label.append(static_cast<char>(wide ? 1 : 0));
            Chars(&label, cell.text, wide);
            PutRecord(&out, kLabel, label);
        }
    }
    QByteArray window;
    PutU16(&window, 0x00B6);  // gridlines, headings, zeros, outline symbols; not selected
    PutU16(&window, 0);
    PutU16(&window, 0);
    PutU32(&window, 0x40);
    PutU16(&window, 0);
    PutU16(&window, 0);
    PutU32(&window, 0);
    PutRecord(&out, kWindow2, window);
    PutRecord(&out, kEof, QByteArray());
    return out;
}

struct Sheet {
    qsizetype boundsheet = -1;  // index of its BOUNDSHEET in the globals records
    QString name;
    quint8 type = 0;
    QList<Rec> records;  // empty for the new sheet
};

}  // namespace

bool SpliceSheet(const QByteArray& stream, const Worksheet& sheet, QByteArray* out, QString* error) {
    if (sheet.RowCount() > kMaxRows || sheet.ColumnCount() > kMaxColumns) {
        *error = QStringLiteral("the sheet is larger than a BIFF8 sheet");
        return false;
    }
    for (const auto& [row, cells] : sheet.Rows()) {
        for (const Worksheet::Entry& cell : cells) {
            if (cell.text.size() > kMaxLabelChars) {
                *error = QStringLiteral("a cell holds more than %1 characters").arg(kMaxLabelChars);
                return false;
            }
        }
    }
    QList<Rec> globals;
    if (!Substream(stream, 0, &globals) || globals[0].size < 4 ||
        U16(stream.constData() + globals[0].start + 4) != 0x0600) {
        *error = QStringLiteral("the workbook is no BIFF8 workbook");
        return false;
    }
    QList<Sheet> sheets;
    qsizetype lastBoundsheet = -1;
    int xfs = 0;
    for (qsizetype i = 0; i < globals.size(); ++i) {
        const Rec& r = globals[i];
        const char* body = stream.constData() + r.start + 4;
        if (r.id == kFilePass) {
            *error = QStringLiteral("the workbook is encrypted");
            return false;
        }
        if (r.id == kXf) {
            ++xfs;
        }
        if (r.id != kBoundSheet) {
            continue;
        }
        if (r.size < 8 || 8 + static_cast<qsizetype>(static_cast<quint8>(body[6])) * ((body[7] & 1) ? 2 : 1) > r.size) {
            *error = QStringLiteral("a sheet entry is damaged");
            return false;
        }
        lastBoundsheet = i;
        Sheet s;
        s.boundsheet = i;
        s.type = static_cast<quint8>(body[5]);
        const int cch = static_cast<quint8>(body[6]);
        const bool wide = (body[7] & 1) != 0;
        for (int c = 0; c < cch; ++c) {
            s.name += wide ? QChar(U16(body + 8 + 2 * c)) : QChar(static_cast<quint8>(body[8 + c]));
        }
        if (!Substream(stream, static_cast<qsizetype>(U32(body)), &s.records) ||
            U16(stream.constData() + s.records[0].start + 4) != 0x0600) {
            *error = QStringLiteral("the sheet \"%1\" cannot be found in the workbook").arg(s.name);
            return false;
        }
        sheets.append(std::move(s));
    }
    if (lastBoundsheet < 0) {
        *error = QStringLiteral("the workbook lists no sheet");
        return false;
    }
    int target = -1;
    for (int i = 0; i < sheets.size(); ++i) {
        if (sheets[i].type == 0 && SameSheetName(sheets[i].name, sheet.name)) {
            target = i;
            break;
        }
    }
    // A new sheet gets a BOUNDSHEET after the last one; the globals records behind it
    // move by its size.
    QByteArray added;
    if (target < 0) {
        QByteArray body;
        PutU32(&body, 0);
        body.append('\0').append('\0');
        body.append(static_cast<char>(sheet.name.size()));
        const bool wide = Wide(sheet.name);
        body.append(static_cast<char>(wide ? 1 : 0));
        Chars(&body, sheet.name, wide);
        PutRecord(&added, kBoundSheet, body);
    }
    const qsizetype insertAt = globals[lastBoundsheet].End();
    const auto moved = [&](quint32 old) -> quint32 {
        return static_cast<qsizetype>(old) >= insertAt ? old + static_cast<quint32>(added.size()) : old;
    };

    QByteArray result;
    result.reserve(stream.size() + added.size() + 4096);
    QList<qsizetype> boundsheetAt;  // body offset of each sheet's BOUNDSHEET in result
    for (qsizetype i = 0; i < globals.size(); ++i) {
        const Rec& r = globals[i];
        const qsizetype at = result.size();
        result.append(stream.constData() + r.start, r.End() - r.start);
        if (r.id == kBoundSheet) {
            boundsheetAt.append(at + 4);
        } else if (r.id == kExtSst) {
            for (qsizetype k = 2; k + 8 <= r.size; k += 8) {
                SetU32(&result, at + 4 + k, moved(U32(stream.constData() + r.start + 4 + k)));
            }
        }
        if (i == lastBoundsheet && !added.isEmpty()) {
            boundsheetAt.append(result.size() + 4);
            result.append(added);
        }
    }
    if (target < 0) {
        sheets.append(Sheet{-1, sheet.name, 0, {}});
        target = static_cast<int>(sheets.size() - 1);
    }
    const quint16 xf = xfs > 15 ? 15 : 0;
    for (int i = 0; i < sheets.size(); ++i) {
        const qsizetype start = result.size();
        if (start > 0x7FFFFFFF) {
            *error = QStringLiteral("the workbook grows too large");
            return false;
        }
        SetU32(&result, boundsheetAt[i], static_cast<quint32>(start));
        if (i == target) {
            result.append(SheetSubstream(sheet, xf));
            continue;
        }
        const QList<Rec>& recs = sheets[i].records;
        const qsizetype oldStart = recs.first().start;
        int depth = 0;
        for (const Rec& r : recs) {
            const qsizetype at = result.size();
            result.append(stream.constData() + r.start, r.End() - r.start);
            depth += r.id == kBof ? 1 : r.id == kEof ? -1 : 0;
            if (r.id == kIndex && depth == 1) {
                // ibXF and every row block offset are stream positions.
                for (qsizetype k = 12; k + 4 <= r.size; k += 4) {
                    const quint32 old = U32(stream.constData() + r.start + 4 + k);
                    if (old != 0) {
                        SetU32(&result, at + 4 + k, static_cast<quint32>(old - oldStart + start));
                    }
                }
            }
        }
    }
    *out = std::move(result);
    return true;
}

}  // namespace xls
