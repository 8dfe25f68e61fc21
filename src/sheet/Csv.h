#pragma once

#include <QByteArray>
#include <QString>

#include "sheet/Workbook.h"

// Comma-separated text as school registry systems and Excel write it: UTF-8 with or
// without a byte-order mark, GB18030 (GBK, what Excel on a Chinese Windows writes) or
// UTF-16 or UTF-32 with its mark, told apart by the mark and by which of them the bytes
// are valid in; RFC 4180 quoting (separators, quotes and line breaks inside a quoted
// field); the separator (comma, semicolon or tab) is the one the header line uses most.
// A text holding a NUL, or a quote that is never closed, is refused with the line.
namespace csv {

// Files larger than this are refused before they are read into memory.
inline constexpr qint64 kMaxFileBytes = 256 * 1024 * 1024;
// One record (a line, with the line breaks inside its quoted fields) may hold this many
// characters; a longer one is no roster line.
inline constexpr qint64 kMaxRecordChars = 1024 * 1024;

enum class Encoding { Utf8, Gb18030, Utf16, Utf32 };

// Reads the text into *sheet (its name is left as it is), cell by cell: row r, field c.
// The bounds of options (cells, characters, stop flag) apply; options.sheets is not
// looked at. maxRecordChars bounds one record.
xls::LoadResult ReadCsv(const QByteArray& bytes, const xls::ReadOptions& options, xls::Worksheet* sheet, QString* error,
                        Encoding* encoding = nullptr, qint64 maxRecordChars = kMaxRecordChars);
xls::LoadResult LoadCsvFile(const QString& path, xls::Worksheet* sheet, QString* error,
                            const xls::ReadOptions& options = {});

// True when a spreadsheet that opens the text would run it as a formula: it begins with
// "=", "+", "-", "@", a tab or a carriage return, after any apostrophes that stand
// before it (the apostrophes a writer put there to stop that).
bool StartsLikeFormula(const QString& value);

// One field as WriteCsv writes it: a value that StartsLikeFormula gets one apostrophe
// in front (the reader takes exactly one off such a value again, so a round trip is
// exact), and the field is quoted where it holds a comma, a quote, a line break, a
// semicolon or a tab.
QString FieldText(const QString& value);

// The sheet as CSV: UTF-8 with a byte-order mark, fields separated by commas as
// FieldText writes them, records ended by CRLF.
QByteArray WriteCsv(const xls::Worksheet& sheet);
bool SaveCsvFile(const QString& path, const xls::Worksheet& sheet, QString* error);

}  // namespace csv
