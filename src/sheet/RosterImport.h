#pragma once

#include <QList>
#include <QString>
#include <atomic>
#include <exception>
#include <functional>

class CAdoDatabase;

// Adding the rows of a filled-in template workbook to the roster. No widgets: the
// import dialog runs it on its worker thread, the benchmark runs it directly.
namespace roster {

// The only sheet an import reads (a CSV file is that sheet); in a delimited text file (a
// path not ending in .xls, .xlsx or .csv) it is the field separator.
inline const QString kTemplateSheet = QStringLiteral("学生信息模板");

// For the operator, before an import: the sheet the import reads and the columns it
// expects, in order (Chinese, one sentence).
QString ExpectedSheetText();

// The text stored for cell `column` (0-based) of a sheet row. In 班级 and 序号 a value
// that starts with a positive whole number, read the way C's atoi reads it (leading
// blanks, a sign, digits), becomes that number without leading zeros: "3.0" -> "3",
// "07" -> "7", "3班" -> "3". Other values, and every other column, are kept: "abc", "0",
// "-2". Long serial numbers keep all their digits instead of saturating at the int range.
QString ImportedCellText(int column, const QString& value);

// What an import does with a row whose picture name (图片命名) is already in the roster
// or repeats an earlier row of the same file. Such rows are counted and listed in the
// result whatever the choice.
enum class DuplicatePolicy {
    Add,    // store it as a new student anyway
    Skip,   // leave it out
    Update  // give the student stored under that picture name the row's class, serial and name
};

// One row whose picture name was there already.
struct DuplicateRow {
    int row = 0;  // sheet row number (header = 1)
    QString imageName;
    bool inRoster = false;  // the roster held the name before the import (else an earlier row had it)
};

// What the caller chooses before an import and learns while it runs; every member may
// be empty. The callbacks run on the importing thread.
struct ImportObserver {
    // Once, before the first row: the number of data rows of the sheet.
    std::function<void(int rows)> started;
    // After each data row: how many of them are done (stored or skipped as blank).
    std::function<void(int done)> rowDone;
    // Tested all through the reading of the workbook and before each row; the row in
    // progress is always finished.
    const std::atomic<bool>* stop = nullptr;
    // Once, when another station's import is adding rows to the shared roster and this
    // one waits for it to end (see CAdoDatabase::TakeImportTurn).
    std::function<void()> waiting;
    DuplicatePolicy duplicates = DuplicatePolicy::Add;
};

// A cell of the sheet stored empty because it holds a formula the file has no value for.
struct FormulaCell {
    int row = 0;     // sheet row number (header = 1)
    int column = 0;  // from 0
};

struct ImportResult {
    enum class Status {
        Finished,       // every data row was handled
        Stopped,        // the observer asked to stop; the rows stored so far stay
        RowFailed,      // a row could not be stored; the rows before it stay
        FileMissing,    // no file at the path: nothing imported
        FileUnusable,   // the file cannot be read as a workbook (or text file): nothing imported
        TableUnusable,  // the roster cannot be opened for writing: nothing imported
        SheetMissing,   // the workbook has no sheet "学生信息模板": nothing imported
        Aborted         // an unforeseen failure (out of memory, ...) ended it; the rows stored so far stay
    };
    Status status = Status::Finished;
    int sheetRows = 0;  // data rows of the sheet (rows after the header)
    int stored = 0;     // records added to the roster
    int failedRow = 0;  // sheet row number (header = 1) of a row that could not be stored
    int updated = 0;    // students changed by DuplicatePolicy::Update
    int skipped = 0;    // duplicate rows left out by DuplicatePolicy::Skip
    // Every row whose picture name was there already, in sheet order (counted: size()).
    QList<DuplicateRow> duplicates;
    // The cells of the five roster columns in data rows that are formulas without a
    // value (the rows are stored, these cells empty), in sheet order.
    QList<FormulaCell> formulasWithoutValue;
    // For the operator: the file or table that cannot be used and why, the row that
    // could not be stored, the sheets the workbook has instead (in Chinese), what ended
    // an aborted import (in Chinese).
    QString description;
};

// A Chinese sentence for the operator about an exception that ended an import: running
// out of memory, a database error, any other exception.
QString DescribeFailure(const std::exception_ptr& failure);

// For the operator: which cells (by their spreadsheet names, "D2") stayed empty because
// they are formulas without a value, and what to do; empty when there are none.
QString DescribeFormulaCells(const QList<FormulaCell>& cells);
// The spreadsheet name of a cell: "D2" for row 2, column 3 (from 0).
QString CellName(int row, int column);

// Reads sheet "学生信息模板" of the workbook at path (see CSheetFile for the formats)
// and adds each data row to table info as a new record of its own: cell n goes to
// column n for the first five cells, empty cells stay unset, and a row whose first five
// cells are all empty is skipped. Cells of the five columns that a merged range covers
// read as the range's text (a class written once beside all its students). A formula
// cell without a value is stored empty and listed. A row whose picture name is known already is handled
// as observer.duplicates says; Update sets the non-empty cells among class, serial and
// name of every student stored under that name. On a shared roster the names are read
// and the rows added in the import's turn, after any other station's import. The file is only read, never changed.
// Throws nothing: every failure, out of memory included, ends in the result.
ImportResult ImportRoster(CAdoDatabase& db, const QString& path, const ImportObserver& observer = {});

}  // namespace roster
