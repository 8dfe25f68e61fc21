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
        // After the mark a U+FEFF is a character of the text (a file written with two
        // marks); Qt's decoders would take it away unasked, and a round trip would lose it.
        QStringDecoder utf8(QStringDecoder::Utf8,
                            QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        *text = utf8(QByteArrayView(bytes).sliced(3));
        *encoding = Encoding::Utf8;
        if (utf8.hasError()) {
            *error = QStringLiteral("CSV 文件标明是 UTF-8 编码，但其中有不是 UTF-8 文字的字节。");
            return false;
        }
        return true;
    }
    // UTF-32's marks first: the little-endian one begins with UTF-16's.
    if (bytes.startsWith(QByteArrayView("\xFF\xFE\x00\x00", 4)) ||
        bytes.startsWith(QByteArrayView("\x00\x00\xFE\xFF", 4))) {
        // Decoded here: every unit must be a character (at most U+10FFFF, no surrogate).
        const bool little = bytes.startsWith('\xFF');
        const qsizetype units = (bytes.size() - 4) / 4;
        bool valid = bytes.size() % 4 == 0;
        text->clear();
        text->reserve(units);
        for (qsizetype k = 0; valid && k < units; ++k) {
            const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + 4 + k * 4);
            const char32_t code = little ? p[0] | p[1] << 8 | p[2] << 16 | static_cast<char32_t>(p[3]) << 24
                                         : p[3] | p[2] << 8 | p[1] << 16 | static_cast<char32_t>(p[0]) << 24;
            valid = code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
            if (valid) {
                text->append(QChar::fromUcs4(code));
            }
        }
        *encoding = Encoding::Utf32;
        if (!valid) {
            text->clear();
            *error = QStringLiteral("CSV 文件标明是 UTF-32 编码，但其中有不是 UTF-32 文字的字节。");
            return false;
        }
        return true;
    }
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                             QStringDecoder::Flag::ConvertInitialBom);
        *text = utf16(QByteArrayView(bytes).sliced(2));
        *encoding = Encoding::Utf16;
        if (utf16.hasError() || HasLoneSurrogate(*text)) {
            *error = QStringLiteral("CSV 文件标明是 UTF-16 编码，但其中有不是 UTF-16 文字的字节。");
            return false;
        }
        return true;
    }
    {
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

// Line numbers of positions in the text, for messages; positions are asked for in
// ascending order, so the text is counted once.
class LineCounter {
  public:
    explicit LineCounter(const QString& text) : text_(text) {}
    int LineOf(qsizetype position) {
        for (; counted_ < position && counted_ < text_.size(); ++counted_) {
            const QChar c = text_[counted_];
            if (c == u'\n' || (c == u'\r' && (counted_ + 1 >= text_.size() || text_[counted_ + 1] != u'\n'))) {
                ++line_;
            }
        }
        return line_;
    }

  private:
    const QString& text_;
    qsizetype counted_ = 0;
    int line_ = 1;
};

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

LoadResult Parse(const QString& text, const xls::ReadOptions& options, xls::Worksheet* sheet, QString* error,
                 qint64 maxRecordChars) {
    LineCounter lines(text);
    // A NUL is no character of any text: it shows a binary file (or UTF-16 without its
    // mark), and readers that stop at it would cut the name it stands in.
    if (const qsizetype nul = text.indexOf(QChar(0)); nul >= 0) {
        *error = QStringLiteral(
                     "CSV 文件第%1行含有空字符（NUL），不是正常的文字文件（也许是没有字节顺序标记的 UTF-16 文件）。")
                     .arg(lines.LineOf(nul));
        return LoadResult::Failed;
    }
    const QChar sep = FindSeparator(text);
    qint64 cells = options.maxCells;
    qint64 chars = options.maxChars;
    const qsizetype n = text.size();
    qsizetype i = 0;
    int row = 0;
    QString field;
    while (i < n) {
        if (options.stop != nullptr && (row & 255) == 0 && options.stop->load(std::memory_order_relaxed)) {
            return LoadResult::Stopped;
        }
        const qsizetype recordStart = i;
        int column = 0;
        bool endOfRecord = false;
        while (!endOfRecord) {
            field.clear();
            if (i < n && text[i] == u'"') {
                const qsizetype fieldStart = i;
                ++i;
                for (;;) {
                    const qsizetype close = text.indexOf(u'"', i);
                    if (close < 0) {
                        // Everything after it would become one field: the line is named
                        // instead, where the quote is to be closed.
                        *error =
                            QStringLiteral("CSV 文件第%1行有一个字段以引号开始，但直到文件末尾都没有结束它的引号。")
                                .arg(lines.LineOf(fieldStart));
                        return LoadResult::Failed;
                    }
                    if (close - recordStart > maxRecordChars) {
                        break;
                    }
                    field += QStringView(text).mid(i, close - i);
                    i = close;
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
            if (i - recordStart > maxRecordChars) {
                *error = QStringLiteral("CSV 文件第%1行超过%2个字符，超出了本程序能读取的范围。")
                             .arg(lines.LineOf(recordStart))
                             .arg(maxRecordChars);
                return LoadResult::Failed;
            }
            // A writer that kept a spreadsheet from running the text as a formula put
            // one apostrophe before it; the value is the text after it.
            if (field.startsWith(u'\'') && StartsLikeFormula(field)) {
                field.remove(0, 1);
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

bool StartsLikeFormula(const QString& value) {
    qsizetype i = 0;
    while (i < value.size() && value[i] == u'\'') {
        ++i;
    }
    if (i == value.size()) {
        return false;
    }
    const QChar c = value[i];
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

QString FieldText(const QString& value) {
    QString f = StartsLikeFormula(value) ? u'\'' + value : value;
    // Semicolons and tabs too: a reader that takes the separator from the header line
    // must find only commas outside quotes there.
    if (f.contains(u',') || f.contains(u'"') || f.contains(u'\n') || f.contains(u'\r') || f.contains(u';') ||
        f.contains(u'\t')) {
        return u'"' + f.replace(u'"', QLatin1String("\"\"")) + u'"';
    }
    return f;
}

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
    // Row by row as stored: each up to its last cell, and a row without cells an empty
    // line, so that one cell far to the right costs its own line only.
    int next = 0;
    for (const auto& [r, cells] : sheet.Rows()) {
        for (; next < r; ++next) {
            text += QLatin1String("\r\n");
        }
        int column = 0;  // fields written so far
        for (const xls::Worksheet::Entry& cell : cells) {
            for (; column < cell.column; ++column) {
                if (column > 0) {
                    text += u',';
                }
            }
            if (column > 0) {
                text += u',';
            }
            text += FieldText(cell.text);
            ++column;
        }
        text += QLatin1String("\r\n");
        next = r + 1;
    }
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
