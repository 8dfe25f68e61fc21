#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <map>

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
// What one read may hold, over all the sheets it reads: cells, and characters of cell
// text (each cell counted on its own, since callers copy the text of every cell) and
// of the shared string table. A full roster of 65,536 rows of five cells is 327,680
// cells of some 10 characters; these bounds keep a hostile file to a few hundred MB.
inline constexpr qint64 kMaxWorkbookCells = 2'000'000;
inline constexpr qint64 kMaxWorkbookChars = 40'000'000;
// Merged ranges one sheet may list; a school's roster has one or two per class.
inline constexpr int kMaxMerges = 100'000;

// A cell (row and column from 0), and a rectangle of cells from first to last inclusive.
struct CellRef {
    int row = 0;
    int column = 0;
    bool operator==(const CellRef&) const = default;
};
struct CellRange {
    int firstRow = 0;
    int firstColumn = 0;
    int lastRow = 0;
    int lastColumn = 0;
};

// One worksheet, stored sparsely: only cells that hold text take memory, so a single
// cell in column IV costs one cell, not 256.
class Worksheet {
  public:
    struct Entry {
        int column = 0;
        QString text;
    };
    // The cells of one row that hold text, by ascending column.
    using Row = QList<Entry>;

    Worksheet() = default;
    // grid[r][c] is the cell in row r + 1, column c + 1; empty texts are empty cells.
    explicit Worksheet(QString name, bool hidden = false, const QList<QStringList>& grid = {});

    QString name;
    bool hidden = false;
    // The merged ranges the file lists (the readers keep at most kMaxMerges).
    QList<CellRange> merges;
    // Formula cells for which the file holds no value: a program that writes formulas
    // without calculating them (openpyxl and other scripts) leaves them empty.
    QList<CellRef> formulasWithoutValue;

    // Number of rows up to the last one that holds a cell.
    int RowCount() const;
    // Number of columns up to the last one that holds a cell in any row.
    int ColumnCount() const;
    qsizetype CellCount() const;
    // Row and column count from 0. An empty text empties the cell.
    QString Cell(int row, int column) const;
    void SetCell(int row, int column, const QString& text);
    // Empties every cell and forgets the merged ranges and formulas.
    void Clear();
    // Gives each empty cell of the first `columns` columns that a merged range covers the
    // text of the range's first cell, in the rows that hold cells of their own (a row
    // that only a merged range reaches holds nothing). Every cell looked at counts
    // against *cellsLeft and every character given against *charsLeft; false, with the
    // sheet partly filled, when either would fall below 0.
    bool FillMerged(int columns, qint64* cellsLeft, qint64* charsLeft);
    // The rows that hold cells, by row number counted from 0.
    const std::map<int, Row>& Rows() const { return rows_; }
    // The first `columns` cells of a row, empty texts for empty cells.
    QStringList RowTexts(int row, int columns) const;
    // Every row up to the last that holds a cell, each up to its last cell: a dense copy,
    // for sheets known to be small.
    QList<QStringList> Grid() const;

  private:
    std::map<int, Row> rows_;
};

struct Workbook {
    QList<Worksheet> sheets;
    // After a read: the names of the worksheets the file lists, in order, including
    // those a sheet filter left unread (see ReadOptions). The writer ignores it.
    QStringList sheetNames = {};

    // Index of the sheet with that name, or -1. Names compare without regard to case,
    // as Excel compares them.
    int IndexOf(const QString& name) const;
};

// True when two sheet names are the same name to Excel.
bool SameSheetName(const QString& a, const QString& b);

// True when Excel accepts the text as a sheet name: 1 to 31 characters, none of []:*?/\.
bool IsValidSheetName(const QString& name);

// How a read goes. The defaults read every worksheet up to the workbook bounds.
struct ReadOptions {
    // Names of the worksheets to read (compared as Excel compares them; the first sheet
    // of each name); the others are only named in Workbook::sheetNames. Empty: every
    // worksheet.
    QStringList sheets;
    // Tested all through the read: once it holds true the read gives up with Stopped.
    const std::atomic<bool>* stop = nullptr;
    qint64 maxCells = kMaxWorkbookCells;
    qint64 maxChars = kMaxWorkbookChars;
    // Where more than 0: the cells of the first this many columns that merged ranges
    // cover take their range's text (Worksheet::FillMerged), within the bounds above.
    int fillMergedColumns = 0;
};

enum class LoadResult {
    Loaded,
    Missing,  // no file at the path (LoadWorkbookFile only)
    Failed,   // *error says why
    Stopped   // the stop flag ended the read; *error is empty
};

// Whole files in memory. On failure they leave a sentence for the operator in *error.
// Running out of memory is a failure like any other, never an exception.
bool ReadWorkbook(const QByteArray& file, Workbook* book, QString* error);
LoadResult ReadWorkbook(const QByteArray& file, const ReadOptions& options, Workbook* book, QString* error);
bool WriteWorkbook(const Workbook& book, QByteArray* file, QString* error);
bool ReadWorkbook(QIODevice& device, Workbook* book, QString* error);
LoadResult ReadWorkbook(QIODevice& device, const ReadOptions& options, Workbook* book, QString* error);
bool WriteWorkbook(const Workbook& book, QIODevice& device, QString* error);

// The BIFF record stream alone (the "Workbook" or "Book" stream of the compound file).
bool ReadBiffStream(const QByteArray& stream, Workbook* book, QString* error);
LoadResult ReadBiffStream(const QByteArray& stream, const ReadOptions& options, Workbook* book, QString* error);
bool WriteBiffStream(const Workbook& book, QByteArray* stream, QString* error);

// The BIFF8 stream with the worksheet named sheet.name replaced by sheet, or added after
// the last sheet; every other record is copied as it is (the other sheets keep their
// cells, types, formats, formulas, merged cells and column widths, the shared string
// table keeps every entry in its place), and only the stream offsets in BOUNDSHEET,
// EXTSST and INDEX records move. The sheet's cells become LABEL records in the default
// cell format. False, with the reason in *error, where that cannot be done: a BIFF5/7 or
// encrypted stream, a damaged sheet list, a cell of more than 255 characters; the
// caller then writes the workbook anew.
bool SpliceSheet(const QByteArray& stream, const Worksheet& sheet, QByteArray* out, QString* error);

// Reads the workbook at path. Missing: no file there (nothing is reported in *error).
// Failed: the path is a folder or a special file, cannot be read, or is not a workbook
// that can be read; *error says which.
LoadResult LoadWorkbookFile(const QString& path, Workbook* book, QString* error, const ReadOptions& options = {});
// Writes the workbook atomically: a temporary file in the same folder is renamed over
// the target, so a failure leaves the previous file as it was.
bool SaveWorkbookFile(const QString& path, const Workbook& book, QString* error);

// The whole file at path, with the checks LoadWorkbookFile makes (a regular file of at
// most maxBytes); what names the kind of file in the messages ("workbook", "CSV file").
LoadResult LoadFileBytes(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* error);
// Writes the bytes atomically over path, as SaveWorkbookFile does.
bool SaveFileBytes(const QString& path, const QByteArray& bytes, QString* error);

}  // namespace xls
