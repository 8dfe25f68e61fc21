// Writes a workbook as a BIFF8 record stream with text cells only. The record set is
// the one every common reader accepts: without DIMENSIONS some readers see no sheet or
// lose cell A1, without FONT and XF records some drop every text cell.
#include <QHash>

#include "sheet/BiffStream.h"
#include "sheet/Workbook.h"

namespace xls {
namespace {

using namespace biff;

// XF 15 is the default cell format; XFs 0 to 14 are the style formats Excel expects.
constexpr quint16 kCellXf = 15;

class Body {
  public:
    Body& U8(quint8 v) {
        data.append(static_cast<char>(v));
        return *this;
    }
    Body& U16(quint16 v) { return U8(v & 0xFF).U8(v >> 8); }
    Body& U32(quint32 v) { return U16(v & 0xFFFF).U16(v >> 16); }
    // Characters of a string, 8-bit when every character fits, else UTF-16LE.
    Body& Chars(const QString& text, bool wide) {
        for (QChar c : text) {
            if (wide) {
                U16(c.unicode());
            } else {
                U8(static_cast<quint8>(c.unicode()));
            }
        }
        return *this;
    }
    QByteArray data;
};

bool NeedsWide(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() > 0xFF) {
            return true;
        }
    }
    return false;
}

void Put(QByteArray* out, quint16 id, const QByteArray& body) {
    Body header;
    header.U16(id).U16(static_cast<quint16>(body.size()));
    out->append(header.data).append(body);
}

QByteArray Bof(quint16 type) {
    return Body().U16(0x0600).U16(type).U16(0x0DBB).U16(0x07CC).U32(0x41).U32(0x06).data;
}

// A name after a one-byte length, as in FONT and BOUNDSHEET.
QByteArray ShortString(const QString& text) {
    const bool wide = NeedsWide(text);
    return Body().U8(static_cast<quint8>(text.size())).U8(wide ? 1 : 0).Chars(text, wide).data;
}

// A cell format: font, General number format, the style or cell flags, bottom
// alignment, no borders, default pattern colours.
QByteArray Xf(quint16 font, quint16 flags, quint8 usedAttributes) {
    return Body().U16(font).U16(0).U16(flags).U8(0x20).U8(0).U8(0).U8(usedAttributes).U32(0).U32(0).U16(0x20C0).data;
}

QByteArray Font() {
    Body b;
    b.U16(200).U16(0).U16(0x7FFF).U16(400).U16(0).U8(0).U8(0).U8(0).U8(0);
    b.data.append(ShortString(QStringLiteral("Arial")));
    return b.data;
}

// The shared string table, split into SST and CONTINUE bodies. A record ends at a
// string boundary whenever the next string fits into a fresh record; only a string
// longer than a whole record is split, after its header, with the option byte
// repeated at the start of each CONTINUE as the format demands.
class SstWriter {
  public:
    SstWriter(const QStringList& strings, quint32 total) {
        Body head;
        head.U32(total).U32(static_cast<quint32>(strings.size()));
        records_.append(head.data);
        bucketSize_ = qMax<qsizetype>(8, strings.size() / 128 + 1);
        for (qsizetype i = 0; i < strings.size(); ++i) {
            Append(strings[i], i % bucketSize_ == 0);
        }
    }

    // Appends the SST, its CONTINUEs and EXTSST to the stream.
    void Emit(QByteArray* out) const {
        QList<qsizetype> recordStart;
        for (qsizetype i = 0; i < records_.size(); ++i) {
            recordStart.append(out->size());
            Put(out, i == 0 ? kSst : kContinue, records_[i]);
        }
        Body ext;
        ext.U16(static_cast<quint16>(bucketSize_));
        for (const auto& [record, offset] : buckets_) {
            ext.U32(static_cast<quint32>(recordStart[record] + 4 + offset))
                .U16(static_cast<quint16>(4 + offset))
                .U16(0);
        }
        Put(out, kExtSst, ext.data);
    }

  private:
    qsizetype Room() const { return kMaxRecordData - records_.last().size(); }

    void Append(const QString& text, bool bucketStart) {
        const bool wide = NeedsWide(text);
        const int unit = wide ? 2 : 1;
        const qsizetype whole = 3 + text.size() * unit;
        // A string that would cross the record end starts a new record if it fits into one;
        // a longer one goes where its header and first character still fit.
        if (whole > Room() && (whole <= kMaxRecordData || Room() < 3 + unit)) {
            records_.append(QByteArray());
        }
        if (bucketStart) {
            buckets_.append({records_.size() - 1, records_.last().size()});
        }
        Body header;
        header.U16(static_cast<quint16>(text.size())).U8(wide ? 1 : 0);
        records_.last().append(header.data);
        qsizetype done = 0;
        while (done < text.size()) {
            if (Room() < unit) {
                records_.append(QByteArray(1, wide ? '\x01' : '\x00'));
            }
            const qsizetype n = qMin<qsizetype>(text.size() - done, Room() / unit);
            records_.last().append(Body().Chars(text.mid(done, n), wide).data);
            done += n;
        }
    }

    QList<QByteArray> records_;
    qsizetype bucketSize_ = 8;
    QList<std::pair<qsizetype, qsizetype>> buckets_;  // (record, offset in its body)
};

bool Validate(const Workbook& book, QString* error) {
    if (book.sheets.isEmpty()) {
        *error = QStringLiteral("工作簿至少要有一个工作表。");
        return false;
    }
    for (qsizetype i = 0; i < book.sheets.size(); ++i) {
        const Worksheet& sheet = book.sheets[i];
        if (!IsValidSheetName(sheet.name)) {
            *error =
                QStringLiteral("“%1”不能作为 Excel 工作表名（须为 1 到 31 个字符，不含 []:*?/\\）。").arg(sheet.name);
            return false;
        }
        if (book.IndexOf(sheet.name) != i) {
            *error = QStringLiteral("工作簿中有两个名为“%1”的工作表。").arg(sheet.name);
            return false;
        }
        if (sheet.RowCount() > kMaxRows || sheet.ColumnCount() > kMaxColumns) {
            *error = QStringLiteral("工作表“%1”超出了 .xls 工作表的大小（%2行，%3列）。")
                         .arg(sheet.name)
                         .arg(kMaxRows)
                         .arg(kMaxColumns);
            return false;
        }
        for (const auto& [r, cells] : sheet.Rows()) {
            for (const Worksheet::Entry& cell : cells) {
                if (cell.text.size() > kMaxCellChars) {
                    *error =
                        QStringLiteral("工作表“%1”中有一个单元格超过%2个字符。").arg(sheet.name).arg(kMaxCellChars);
                    return false;
                }
            }
        }
    }
    return true;
}

QByteArray SheetStream(const Worksheet& sheet, const QHash<QString, quint32>& index, bool active) {
    QByteArray out;
    Put(&out, kBof, Bof(kBofWorksheet));
    const auto& rows = sheet.Rows();
    int firstColumn = kMaxColumns;
    int lastColumn = -1;
    for (const auto& [r, cells] : rows) {
        firstColumn = qMin(firstColumn, cells.first().column);
        lastColumn = qMax(lastColumn, cells.last().column);
    }
    Body dimensions;
    if (rows.empty()) {
        dimensions.U32(0).U32(0).U16(0).U16(0).U16(0);
    } else {
        dimensions.U32(static_cast<quint32>(rows.begin()->first))
            .U32(static_cast<quint32>(rows.rbegin()->first + 1))
            .U16(static_cast<quint16>(firstColumn))
            .U16(static_cast<quint16>(lastColumn + 1))
            .U16(0);
    }
    Put(&out, kDimensions, dimensions.data);
    for (const auto& [r, cells] : rows) {
        for (const Worksheet::Entry& cell : cells) {
            Put(&out, kLabelSst,
                Body()
                    .U16(static_cast<quint16>(r))
                    .U16(static_cast<quint16>(cell.column))
                    .U16(kCellXf)
                    .U32(index.value(cell.text))
                    .data);
        }
    }
    // Grid lines, headings, zeros and outline symbols shown; the active sheet selected.
    const quint16 options = active ? 0x06B6 : 0x00B6;
    Put(&out, kWindow2, Body().U16(options).U16(0).U16(0).U32(0x40).U16(0).U16(0).U32(0).data);
    Put(&out, kEof, QByteArray());
    return out;
}

}  // namespace

bool WriteBiffStream(const Workbook& book, QByteArray* stream, QString* error) {
    if (!Validate(book, error)) {
        return false;
    }
    QStringList strings;
    QHash<QString, quint32> index;
    quint32 total = 0;
    for (const Worksheet& sheet : book.sheets) {
        for (const auto& [r, cells] : sheet.Rows()) {
            for (const Worksheet::Entry& cell : cells) {
                ++total;
                if (!index.contains(cell.text)) {
                    index.insert(cell.text, static_cast<quint32>(strings.size()));
                    strings.append(cell.text);
                }
            }
        }
    }
    qsizetype active = 0;
    while (active < book.sheets.size() - 1 && book.sheets[active].hidden) {
        ++active;
    }

    QByteArray out;
    Put(&out, kBof, Bof(kBofGlobals));
    Put(&out, kCodePage, Body().U16(1200).data);
    Put(&out, kWindow1,
        Body().U16(0).U16(0).U16(0x355C).U16(0x30ED).U16(0x38).U16(active).U16(0).U16(1).U16(0x258).data);
    Put(&out, kDateMode, Body().U16(0).data);
    // Excel never uses font index 4, so four fonts are the smallest usable table.
    for (int i = 0; i < 4; ++i) {
        Put(&out, kFont, Font());
    }
    Put(&out, kXf, Xf(0, 0xFFF5, 0x00));
    for (int i = 1; i < 15; ++i) {
        Put(&out, kXf, Xf(i <= 2 ? 1 : (i <= 4 ? 2 : 0), 0xFFF5, 0xF4));
    }
    Put(&out, kXf, Xf(0, 0x0001, 0x00));
    Put(&out, kStyle, Body().U16(0x8000).U8(0).U8(0xFF).data);
    QList<qsizetype> offsetFields;
    for (const Worksheet& sheet : book.sheets) {
        offsetFields.append(out.size() + 4);
        Body entry;
        entry.U32(0).U8(sheet.hidden ? 1 : 0).U8(0);
        entry.data.append(ShortString(sheet.name));
        Put(&out, kBoundSheet, entry.data);
    }
    SstWriter(strings, total).Emit(&out);
    Put(&out, kEof, QByteArray());

    for (qsizetype i = 0; i < book.sheets.size(); ++i) {
        const QByteArray offset = Body().U32(static_cast<quint32>(out.size())).data;
        out.replace(offsetFields[i], 4, offset);
        out.append(SheetStream(book.sheets[i], index, i == active));
    }
    // Like Excel's own writers, keep the stream out of the compound file's short-sector
    // area, which some readers handle poorly for the workbook stream.
    if (out.size() < 4096) {
        out.append(QByteArray(4096 - out.size(), '\0'));
    }
    *stream = out;
    return true;
}

}  // namespace xls
