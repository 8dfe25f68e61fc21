/*
 * Turns CSV bytes into worksheet cells and a worksheet back into CSV bytes. Reading decodes the
 * whole input into one string, picks the separator from the first line, then walks the string with
 * a single index, charging non-empty fields against the cell and character budgets before storing
 * them. Failures come back as a result code with the message in *error, and running out of memory
 * is turned into the same kind of failure. Writing quotes fields so that the reader here finds the
 * same separator and the same rows again.
 */
#include "sheet/Csv.h"

#include <QDir>
#include <QStringDecoder>
#include <new>

namespace csv {

namespace {

using xls::LoadResult;

// True when a surrogate code unit stands without its partner: no character at all.
bool HasLoneSurrogate(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            return true;
        }
    }
    return false;
}

// The text of the bytes, or false when no encoding fits them.
bool Decode(const QByteArray& bytes, QString* text, Encoding* encoding, QString* error) {
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        *text = utf8(QByteArrayView(bytes).sliced(3));
        *encoding = Encoding::Utf8;
        if (utf8.hasError()) {
            *error = QStringLiteral("CSV 文件标明是 UTF-8 编码，但其中有不是 UTF-8 文字的字节。");
            return false;
        }
        return true;
    }
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        *text = utf16(QByteArrayView(bytes).sliced(2));
        *encoding = Encoding::Utf16;
        if (utf16.hasError() || HasLoneSurrogate(*text)) {
            *error = QStringLiteral("CSV 文件标明是 UTF-16 编码，但其中有不是 UTF-16 文字的字节。");
            return false;
        }
        return true;
    }
    {
        // UTF-8 is tried before GB18030 because its rules are much stricter: many valid UTF-8 byte
        // runs also decode as GB18030, giving wrong characters without an error. Plain ASCII is
        // the same in both and ends here as UTF-8.
        QStringDecoder utf8(QStringDecoder::Utf8);
        *text = utf8(bytes);
        if (!utf8.hasError()) {
            *encoding = Encoding::Utf8;
            return true;
        }
    }
    QStringDecoder gb("GB18030");
    if (gb.isValid()) {
        *text = gb(bytes);
        if (!gb.hasError()) {
            *encoding = Encoding::Gb18030;
            return true;
        }
    }
    text->clear();
    *error = QStringLiteral("CSV 文件既不是 UTF-8 也不是 GB18030（GBK）编码的文字。");
    return false;
}

// The separator the header line uses most, outside quotes: comma, semicolon or tab.
QChar FindSeparator(const QString& text) {
    int counts[3] = {0, 0, 0};
    const QChar candidates[3] = {u',', u';', u'\t'};
    bool quoted = false;
    for (qsizetype i = 0; i < text.size() && i < kMaxRecordChars; ++i) {
        const QChar c = text[i];
        if (c == u'"') {
            // A doubled quote inside a quoted field flips this twice, so the state after it is
            // right without looking ahead.
            quoted = !quoted;
        } else if (!quoted && (c == u'\n' || c == u'\r')) {
            break;
        } else if (!quoted) {
            for (int k = 0; k < 3; ++k) {
                counts[k] += c == candidates[k] ? 1 : 0;
            }
        }
    }
    int best = 0;
    for (int k = 1; k < 3; ++k) {
        // Strictly greater, so a tie keeps the earlier candidate and a line with no separator
        // gives a comma. For a;b;c,d the counts are 1, 2 and 0, which picks the semicolon.
        if (counts[k] > counts[best]) {
            best = k;
        }
    }
    return candidates[best];
}

// Every record takes one row number, empty lines included, and only non-empty fields become cells.
// A stop or failure part-way leaves the cells set so far in *sheet, so the caller must not take it
// as complete.
LoadResult Parse(const QString& text, const xls::ReadOptions& options, xls::Worksheet* sheet, QString* error,
                 qint64 maxRecordChars) {
    const QChar sep = FindSeparator(text);
    qint64 cells = options.maxCells;
    qint64 chars = options.maxChars;
    const qsizetype n = text.size();
    qsizetype i = 0;
    int row = 0;
    QString field;
    while (i < n) {
        // Polled at rows 0, 256, 512 and so on to keep the check cheap; relaxed order is enough
        // for a flag that guards no other data here.
        if (options.stop != nullptr && (row & 255) == 0 && options.stop->load(std::memory_order_relaxed)) {
            return LoadResult::Stopped;
        }
        const qsizetype recordStart = i;
        int column = 0;
        bool endOfRecord = false;
        while (!endOfRecord) {
            field.clear();
            if (i < n && text[i] == u'"') {
                ++i;
                for (;;) {
                    const qsizetype close = text.indexOf(u'"', i);
                    const qsizetype stop = close < 0 ? n : close;
                    if (stop - recordStart > maxRecordChars) {
                        break;
                    }
                    field += QStringView(text).mid(i, stop - i);
                    i = stop;
                    if (close < 0) {
                        break;  // an unclosed quote ends with the text
                    }
                    // Two quotes stand for one and the field goes on; a single one closes it. For
                    // "a""b" the first pass adds a and a quote, the second adds b and stops at the
                    // closing quote.
                    if (i + 1 < n && text[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                // Anything between the closing quote and the separator belongs to the field.
                while (i < n && text[i] != sep && text[i] != u'\n' && text[i] != u'\r' &&
                       i - recordStart <= maxRecordChars) {
                    field += text[i++];
                }
            } else {
                const qsizetype start = i;
                while (i < n && text[i] != sep && text[i] != u'\n' && text[i] != u'\r' &&
                       i - recordStart <= maxRecordChars) {
                    ++i;
                }
                field = text.mid(start, i - start);
            }
            // The unquoted scan may run one character past the limit so that this test can tell:
            // with a limit of 10 it stops at an offset of 11, while a record whose line break is
            // at offset 10 passes.
            if (i - recordStart > maxRecordChars) {
                *error = QStringLiteral("CSV 文件第%1行超过%2个字符，超出了本程序能读取的范围。")
                             .arg(row + 1)
                             .arg(maxRecordChars);
                return LoadResult::Failed;
            }
            if (!field.isEmpty()) {
                if (column >= xls::kMaxColumns * 64 || row >= (1 << 20)) {
                    *error = QStringLiteral("CSV 文件的行数或列数超出了一个工作表能容纳的范围。");
                    return LoadResult::Failed;
                }
                if (--cells < 0) {
                    *error =
                        QStringLiteral("工作簿中的单元格超过%1个，超出了本程序能读取的范围。").arg(options.maxCells);
                    return LoadResult::Failed;
                }
                // Cut before charging, so an overlong field costs the character budget only what
                // is kept.
                if (field.size() > xls::kMaxCellChars) {
                    field.truncate(xls::kMaxCellChars);
                }
                chars -= field.size();
                if (chars < 0) {
                    *error =
                        QStringLiteral("工作簿中的文字超过%1个字符，超出了本程序能读取的范围。").arg(options.maxChars);
                    return LoadResult::Failed;
                }
                sheet->SetCell(row, column, field);
            }
            if (i < n && text[i] == sep) {
                ++i;
                ++column;
            } else {
                // CR, LF and CR LF each end one record; at the end of the text neither is there
                // and the record ends all the same. A final line break adds no extra row, as the
                // outer loop then finds nothing left.
                if (i < n && text[i] == u'\r') {
                    ++i;
                }
                if (i < n && text[i] == u'\n') {
                    ++i;
                }
                endOfRecord = true;
            }
        }
        ++row;
    }
    return LoadResult::Loaded;
}

}  // namespace

LoadResult ReadCsv(const QByteArray& bytes, const xls::ReadOptions& options, xls::Worksheet* sheet, QString* error,
                   Encoding* encoding, qint64 maxRecordChars) {
    try {
        QString text;
        Encoding found = Encoding::Utf8;
        if (!Decode(bytes, &text, &found, error)) {
            return LoadResult::Failed;
        }
        // Set only once decoding has succeeded; after a decoding failure the caller's value is
        // unchanged.
        if (encoding != nullptr) {
            *encoding = found;
        }
        return Parse(text, options, sheet, error, maxRecordChars);
    } catch (const std::bad_alloc&) {
        *error = QStringLiteral("内存不足，无法读取这个文件。");
        return LoadResult::Failed;
    }
}

LoadResult LoadCsvFile(const QString& path, xls::Worksheet* sheet, QString* error, const xls::ReadOptions& options) {
    QByteArray bytes;
    const LoadResult loaded = xls::LoadFileBytes(path, kMaxFileBytes, &bytes, error);
    if (loaded != LoadResult::Loaded) {
        return loaded;
    }
    QString why;
    const LoadResult result = ReadCsv(bytes, options, sheet, &why);
    // Only a failed read gets the path in front; messages from LoadFileBytes go out unchanged.
    // Both texts go into one arg() call, so a %2 in the path is not replaced by the message.
    if (result == LoadResult::Failed) {
        *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why);
    }
    return result;
}

QByteArray WriteCsv(const xls::Worksheet& sheet) {
    QString text;
    const int columns = sheet.ColumnCount();
    const int rows = sheet.RowCount();
    for (int r = 0; r < rows; ++r) {
        const QStringList fields = sheet.RowTexts(r, columns);
        // Each row up to its last cell; an empty row stays an empty line.
        qsizetype last = fields.size();
        // The fields a, empty, b, empty leave last at 3 and are written as a,,b.
        while (last > 0 && fields[last - 1].isEmpty()) {
            --last;
        }
        for (qsizetype c = 0; c < last; ++c) {
            if (c > 0) {
                text += u',';
            }
            const QString& f = fields[c];
            // Semicolons and tabs too: a reader that takes the separator from the header
            // line must find only commas outside quotes there.
            if (f.contains(u',') || f.contains(u'"') || f.contains(u'\n') || f.contains(u'\r') || f.contains(u';') ||
                f.contains(u'\t')) {
                text += u'"' + QString(f).replace(u'"', QLatin1String("\"\"")) + u'"';
            } else {
                text += f;
            }
        }
        // An empty row is still written, which keeps the row numbers of those below it when Parse
        // counts the records.
        text += QLatin1String("\r\n");
    }
    // The mark sends Decode to its first branch, with no guessing between encodings.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

bool SaveCsvFile(const QString& path, const xls::Worksheet& sheet, QString* error) {
    QByteArray bytes;
    try {
        // The whole file is built in memory before SaveFileBytes is called, so running out of
        // memory here leaves the target untouched.
        bytes = WriteCsv(sheet);
    } catch (const std::bad_alloc&) {
        *error = QStringLiteral("内存不足，无法写出这个文件。");
        return false;
    }
    return xls::SaveFileBytes(path, bytes, error);
}

}  // namespace csv
