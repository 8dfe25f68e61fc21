#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QIODevice;

// An .xls workbook held as text: every worksheet with every cell as the text a
// spreadsheet user reads in it. The codec reads BIFF8 and BIFF5/7 workbooks inside an
// OLE2 compound file and writes BIFF8 with text cells only; formatting, formulas (their
// cached values are kept as text), charts and macro sheets do not survive a rewrite.
namespace xls {

// Limits of a BIFF8 worksheet and of one cell's text.
inline constexpr int kMaxRows = 65536;
inline constexpr int kMaxColumns = 256;
inline constexpr int kMaxCellChars = 32767;
// Files larger than this are refused before they are read into memory.
inline constexpr qint64 kMaxFileBytes = 256 * 1024 * 1024;

struct Worksheet {
    QString name;
    bool hidden = false;
    // rows[r][c] is the cell in row r + 1, column c + 1. An empty text is an empty cell;
    // rows may be shorter than the widest row, and the list ends with the last row
    // that holds a cell.
    QList<QStringList> rows;

    // Number of columns up to the last one that holds a cell in any row.
    int ColumnCount() const;
    QString Cell(int row, int column) const;
    void SetCell(int row, int column, const QString& text);
    // Drops empty cells at the ends of rows and empty rows at the end.
    void Trim();
};

struct Workbook {
    QList<Worksheet> sheets;

    // Index of the sheet with that name, or -1. Names compare without regard to case,
    // as Excel compares them.
    int IndexOf(const QString& name) const;
};

// True when Excel accepts the text as a sheet name: 1 to 31 characters, none of []:*?/\.
bool IsValidSheetName(const QString& name);

// Whole files in memory. On failure they return false and leave a sentence for the
// operator in *error.
bool ReadWorkbook(const QByteArray& file, Workbook* book, QString* error);
bool WriteWorkbook(const Workbook& book, QByteArray* file, QString* error);
bool ReadWorkbook(QIODevice& device, Workbook* book, QString* error);
bool WriteWorkbook(const Workbook& book, QIODevice& device, QString* error);

// The BIFF record stream alone (the "Workbook" or "Book" stream of the compound file).
bool ReadBiffStream(const QByteArray& stream, Workbook* book, QString* error);
bool WriteBiffStream(const Workbook& book, QByteArray* stream, QString* error);

enum class LoadResult { Loaded, Missing, Failed };

// Reads the workbook at path. Missing: no file there (nothing is reported in *error).
// Failed: the path is a folder or a special file, cannot be read, or is not a workbook
// that can be read; *error says which.
LoadResult LoadWorkbookFile(const QString& path, Workbook* book, QString* error);
// Writes the workbook atomically: a temporary file in the same folder is renamed over
// the target, so a failure leaves the previous file as it was.
bool SaveWorkbookFile(const QString& path, const Workbook& book, QString* error);

}  // namespace xls
