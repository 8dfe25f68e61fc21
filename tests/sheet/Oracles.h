#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <ostream>

// Independent readers of .xls files, used to check what the codec writes and reads:
// python3-xlrd, gnumeric's ssconvert, FreeXL and, where installed, LibreOffice. Each gives every sheet as a grid of
// cell texts, trimmed like xls::Worksheet (no empty cells at row ends, no empty rows at
// the end), so grids compare directly.
struct OracleSheet {
    QString name;  // empty where the reader does not report names (ssconvert)
    QList<QStringList> rows;
};

struct OracleBook {
    bool ok = false;
    QString error;  // what went wrong when !ok
    QList<OracleSheet> sheets;
};

// Numbers as the codec renders them; dates (cell type "date" in xlrd) as YYYY-MM-DD;
// booleans TRUE/FALSE; errors by their text. Values below 1 day that xlrd calls dates
// are times, which the codec leaves as numbers.
OracleBook ReadWithXlrd(const QString& path);
// Converts every sheet to CSV with ssconvert and parses the CSV (cells as displayed).
OracleBook ReadWithSsconvert(const QString& path);
// Converts every sheet to CSV with LibreOffice (soffice), when it is installed.
bool HaveLibreOffice();
OracleBook ReadWithLibreOffice(const QString& path);
// Text cells through FreeXL (which has no values for formula cells).
OracleBook ReadWithFreeXl(const QString& path);

// Every sheet of an .xlsx workbook through openpyxl: numbers as the codec renders them,
// dates as YYYY-MM-DD, booleans TRUE/FALSE, formulas by their cached value. With
// formats, each non-empty cell's text is followed by "|" and its number format.
OracleBook ReadWithOpenpyxl(const QString& path, bool withFormats = false);
// "name sha256-of-inflated-bytes" for each part of a zip package, by python's zipfile.
QStringList ZipPartDigests(const QString& path);

// Trims a grid the way the codec does.
QList<QStringList> TrimGrid(QList<QStringList> rows);

// Readable QString output in test failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
