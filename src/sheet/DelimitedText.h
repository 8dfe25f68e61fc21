#pragma once

#include <QString>
#include <QStringList>

// Row lines: a row held as one line of text, each value in double quotes and the
// values joined by a separator, so that between two values stand a closing quote, the
// separator and an opening quote. Values are not escaped; a value that holds the
// quote-separator-quote token reads back as two fields.
namespace rowline {

QString Join(const QStringList& values, const QString& separator);

// Splits a line back into fields:
// - with the token quote, separator, quote: at every token, then the first character of
//   the first piece and the last character of the last piece (the outer quotes) go;
// - else with the separator alone: at every separator, nothing removed;
// - else one field, without its surrounding quotes when it has both.
// An empty separator never splits a line.
QStringList Split(const QString& line, const QString& separator);

// A row of blank cells, each holding blankValue.
QString Blank(int columns, const QString& blankValue, const QString& separator);

// The lines of a text file, line ends removed. UTF-8, or GB18030 when the bytes are
// not valid UTF-8 (files saved by Chinese Windows programs). False when the path
// cannot be opened as a regular file.
bool ReadLines(const QString& path, QStringList* lines);

// Writes every line followed by CR LF, in UTF-8, atomically.
bool WriteLines(const QString& path, const QStringList& lines);

}  // namespace rowline
