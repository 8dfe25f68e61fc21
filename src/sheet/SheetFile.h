#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <stdexcept>

#include "sheet/Workbook.h"

// Raised by the CSheetFile constructor when a workbook file exists but cannot be used
// at all: it is a folder or a special file, cannot be read, is not an .xls workbook,
// is damaged, or its folder does not exist. description() is a sentence for
// the operator. Nothing has been written when it is raised.
class CSheetError : public std::runtime_error {
  public:
    explicit CSheetError(const QString& description)
        : std::runtime_error(description.toStdString()), description_(description) {}

    const QString& description() const { return description_; }

  private:
    QString description_;
};

// Raised by the CSheetFile constructor when its stop flag ended the reading of the
// workbook; description() is empty.
class CSheetStopped : public CSheetError {
  public:
    CSheetStopped() : CSheetError(QString()) {}
};

// One worksheet of a workbook (.xls, .xlsx), a CSV file or a delimited text file as a
// list of text rows. The constructor reads the whole sheet into memory; rows and header
// fields change in memory; WriteOut writes the whole sheet back. In workbook mode the
// file is read and written whole and atomically, so a failed write leaves the previous
// file untouched; the other sheets keep what the format's codec keeps of them: in an
// .xlsx workbook every other part byte for byte, in an .xls workbook their cell values
// (as text cells). A CSV file is a workbook of one sheet whatever its name. The file
// stays closed between operations.
//
// Rows are numbered from 1; row 1 is the header row. Every row is held as one row line
// (see sheet/DelimitedText.h) with the separator ",;.?" in workbook mode and the
// caller's separator in text mode, except the rows read from a workbook: those stay in
// the sheet as read (only the cells with text), so memory follows those cells, and
// their fields are made when they are fetched, up to each row's last cell. FetchRow
// fills a workbook row with empty fields up to the header row's width (at most 256).
//
// Failures return false and leave an English message in LastError(). The constructor
// raises CSheetError as described above; a workbook that exists but lacks the sheet is
// no error (the object starts as a new, empty sheet that WriteOut adds to the file).
class CSheetFile {
  public:
    static constexpr const char* kBackupSheetName = "CSpreadSheetBackup";

    // How a file is read and written, by the extension of its path (without regard to
    // case): .xls, .xlsx, .csv; anything else is delimited text.
    enum class Format { Xls, Xlsx, Csv, Text };
    static Format FormatOf(const QString& path);

    // Workbook mode for .xls, .xlsx and .csv (see FormatOf): sheetOrSeparator names the
    // sheet (a CSV file's one sheet answers to any name). Otherwise text mode:
    // sheetOrSeparator is the field separator. With backup, an existing sheet is copied
    // on opening to a new sheet "CSpreadSheetBackup" (CSV: the file's bytes to the path
    // + ".bak"; text mode: the rows to the path + ".bak"). Opening reads
    // only this sheet of the workbook; the stop flag, when given, is tested all through
    // that read, which then ends by raising CSheetStopped. With mergedColumns, the cells
    // of the first that many columns that merged ranges of the workbook cover read as
    // their range's text (see xls::Worksheet::FillMerged).
    CSheetFile(const QString& path, const QString& sheetOrSeparator, bool backup = true,
               const std::atomic<bool>* stop = nullptr, int mergedColumns = 0);
    // Writes nothing: changes not written out are lost.
    ~CSheetFile();
    CSheetFile(const CSheetFile&) = delete;
    CSheetFile& operator=(const CSheetFile&) = delete;

    // Sets the header row of a new sheet, replaces it, or (replace false) appends the
    // fields to the existing header.
    bool SetHeader(const QStringList& fields, bool replace = false);
    // Row 0 appends; row n replaces row n (replace) or inserts before it; a row beyond
    // the end is reached with blank rows. Writes the sheet out unless a batch is open.
    bool PutRow(const QStringList& values, qint32 row = 0, bool replace = false);
    // The fields of the given row, or of the row at the cursor when row is 0; the cursor
    // then stands on the row after it. With maxFields, at most that many (a caller that
    // reads the first columns need not have a row of 16,384 made for it).
    bool FetchRow(QStringList& fields, qint32 row = 0, qsizetype maxFields = -1);
    // Opens a batch: row changes are kept in memory until WriteOut.
    void HoldWrites();
    // Writes all rows to the file; closes the batch when it succeeds.
    bool WriteOut();
    qint32 RowCount() const { return rowCount; }
    QString LastError() const { return lastError; }

    bool IsWorkbook() const { return isWorkbook; }
    Format FileFormat() const { return format; }
    bool SheetOnFile() const { return sheetOnFile; }
    bool KeepBackup() const { return keepBackup; }
    qint16 ColumnCount() const { return columnCount; }
    // Workbook mode: whether the workbook held the sheet when it was opened, and the
    // names of the worksheets it held then.
    bool SheetInWorkbook() const { return sheetInWorkbook; }
    const QStringList& WorkbookSheetNames() const { return workbookSheetNames; }
    // Workbook mode: the formula cells of the sheet as it was opened for which the file
    // holds no value (they read as empty), by row and column from 0.
    const QList<xls::CellRef>& FormulasWithoutValue() const { return formulasWithoutValue; }

  private:
    bool LoadSheet();
    bool LoadWorkbookSheet();
    bool LoadTextFile();
    bool WriteWorkbookSheet();
    // Reads the file as its format says: only the named sheet when onlySheet; merged
    // ranges fill the first mergedColumns columns (see ReadOptions).
    int LoadBook(const QString& sheet, xls::Workbook* book, QString* error, bool onlySheet, int mergedColumns);

    bool sheetOnFile;
    bool keepBackup;
    bool isWorkbook;
    bool holdWrites;
    qint32 cursorRow;
    qint32 rowCount;
    qint16 columnCount;
    int paddedWidth = 0;
    QString scratchLine;
    QString sheetName;
    QString filePath;
    QString separator;
    QString lastError;
    QStringList rowFields;
    QStringList headerFields;
    QStringList rowLines;
    // Workbook mode: for each line, the row of loadedSheet it stands for (its text is
    // then empty and made when fetched), or -1 for a line that holds its text.
    QList<int> sheetRows;
    std::shared_ptr<const xls::Worksheet> loadedSheet;
    const std::atomic<bool>* stopFlag;
    bool sheetInWorkbook;
    Format format;
    QStringList workbookSheetNames;
    int fillMergedColumns;
    QList<xls::CellRef> formulasWithoutValue;
};
