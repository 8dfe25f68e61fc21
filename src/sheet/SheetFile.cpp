#include "sheet/SheetFile.h"

#include <QDir>
#include <QFileInfo>
#include <memory>

#include "sheet/Csv.h"
#include "sheet/DelimitedText.h"
#include "sheet/Ole2.h"
#include "sheet/Workbook.h"
#include "sheet/Xlsx.h"

namespace {

const QString kWorkbookSeparator = QStringLiteral(",;.?");

// Explicit row numbers beyond these would only fill memory with blank rows: a
// workbook sheet ends at row 65536, and no text file of ours is longer than Excel 2007's.
constexpr qint32 kLastWorkbookRow = xls::kMaxRows;
constexpr qint32 kLastTextRow = 1 << 20;
// A fetched workbook row is filled up to the header's width, as a row of a database
// table has every column, but no wider than an .xls sheet: a header with a stray cell
// far to the right must not make every fetch of a long sheet that wide.
constexpr int kMaxPaddedColumns = xls::kMaxColumns;

qint16 Clamp16(qsizetype n) {
    return static_cast<qint16>(qMin<qsizetype>(n, 32767));
}

QString DuplicateField(const QString& field) {
    return QStringLiteral("Duplicate header row field:%1\n").arg(field);
}

// Writes the sheet into the .xls workbook at path keeping every other record of the
// workbook stream, and every other stream of the file, as it is; where that cannot be done (a BIFF5/7 or encrypted
// file, a cell longer than a LABEL record holds, no file yet) the workbook is written anew from book, which keeps the
// other sheets' cell values as text.
bool SaveXlsSheet(const QString& path, const xls::Workbook& book, const xls::Worksheet& sheet, QString* error) {
    QByteArray file;
    QString why;
    if (xls::LoadFileBytes(path, xls::kMaxFileBytes, &file, &why) == xls::LoadResult::Loaded) {
        QByteArray stream;
        QByteArray spliced;
        QByteArray out;
        if (xls::ReadOle2WorkbookStream(file, &stream, &why) && xls::SpliceSheet(stream, sheet, &spliced, &why) &&
            (xls::ReplaceOle2WorkbookStream(file, spliced, &out, &why) ||
             xls::WriteOle2WorkbookStream(spliced, &out, &why))) {
            return xls::SaveFileBytes(path, out, error);
        }
    }
    return xls::SaveWorkbookFile(path, book, error);
}

}  // namespace

CSheetFile::CSheetFile(const QString& path, const QString& sheetOrSeparator, bool backup, const std::atomic<bool>* stop,
                       int mergedColumns)
    : sheetOnFile(false)
    , keepBackup(backup)
    , isWorkbook(false)
    , holdWrites(false)
    , cursorRow(1)
    , rowCount(0)
    , columnCount(0)
    , filePath(path)
    , stopFlag(stop)
    , sheetInWorkbook(false)
    , format(FormatOf(path))
    , fillMergedColumns(mergedColumns) {
    isWorkbook = format != Format::Text;
    if (format == Format::Csv) {
        sheetName = sheetOrSeparator;
        separator = kWorkbookSeparator;
        if (LoadSheet() && keepBackup && sheetOnFile) {
            // The backup is the file as it was, byte for byte.
            QByteArray original;
            QString error;
            if (xls::LoadFileBytes(path, csv::kMaxFileBytes, &original, &error) != xls::LoadResult::Loaded ||
                !xls::SaveFileBytes(QStringLiteral("%1.bak").arg(path), original, &error)) {
                keepBackup = false;
            }
            cursorRow = 1;
        }
    } else if (isWorkbook) {
        sheetName = sheetOrSeparator;
        separator = kWorkbookSeparator;
        if (LoadSheet() && keepBackup && sheetOnFile) {
            // The backup is a second sheet of the same workbook, created as a new sheet:
            // when one exists already its creation fails and the old backup stays.
            const QString loadedSheet = sheetName;
            sheetName = QLatin1String(kBackupSheetName);
            sheetOnFile = false;
            if (!WriteOut()) {
                keepBackup = false;
            }
            sheetOnFile = true;
            sheetName = loadedSheet;
            cursorRow = 1;
        }
    } else {
        separator = sheetOrSeparator;
        if (LoadSheet() && keepBackup && sheetOnFile) {
            filePath = QStringLiteral("%1.bak").arg(path);
            if (!WriteOut()) {
                keepBackup = false;
            }
            filePath = path;
        }
    }
}

CSheetFile::~CSheetFile() = default;

CSheetFile::Format CSheetFile::FormatOf(const QString& path) {
    if (path.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive)) {
        return Format::Xls;
    }
    if (path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive)) {
        return Format::Xlsx;
    }
    if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) {
        return Format::Csv;
    }
    return Format::Text;
}

int CSheetFile::LoadBook(const QString& sheet, xls::Workbook* book, QString* error, bool onlySheet, int mergedColumns) {
    xls::ReadOptions options;
    if (onlySheet) {
        options.sheets = QStringList{sheet};
    }
    options.stop = stopFlag;
    options.fillMergedColumns = mergedColumns;
    xls::LoadResult result = xls::LoadResult::Failed;
    switch (format) {
        case Format::Xls:
            result = xls::LoadWorkbookFile(filePath, book, error, options);
            break;
        case Format::Xlsx:
            result = xlsx::LoadWorkbookFile(filePath, book, error, options);
            break;
        case Format::Csv: {
            xls::Worksheet only(sheet);
            result = csv::LoadCsvFile(filePath, &only, error, options);
            if (result == xls::LoadResult::Loaded) {
                book->sheetNames = QStringList{sheet};
                book->sheets.append(std::move(only));
            }
            break;
        }
        case Format::Text:
            break;
    }
    return static_cast<int>(result);
}

bool CSheetFile::LoadSheet() {
    return isWorkbook ? LoadWorkbookSheet() : LoadTextFile();
}

bool CSheetFile::LoadWorkbookSheet() {
    // Only this sheet: a write-out reads the whole workbook again anyway.
    xls::Workbook book;
    QString error;
    switch (static_cast<xls::LoadResult>(LoadBook(sheetName, &book, &error, true, fillMergedColumns))) {
        case xls::LoadResult::Loaded:
            break;
        case xls::LoadResult::Stopped:
            throw CSheetStopped();
        case xls::LoadResult::Missing: {
            // A new workbook: it is created by the first write-out, which needs its folder.
            const QFileInfo info(filePath);
            if (!info.absoluteDir().exists()) {
                lastError = QStringLiteral("无法创建工作簿 %1：文件夹 %2 不存在。\n")
                                .arg(QDir::toNativeSeparators(filePath), QDir::toNativeSeparators(info.absolutePath()));
                throw CSheetError(lastError.trimmed());
            }
            return false;
        }
        case xls::LoadResult::Failed:
            lastError = error + u'\n';
            throw CSheetError(error);
    }
    workbookSheetNames = book.sheetNames;
    const int index = book.IndexOf(sheetName);
    if (index < 0) {
        return false;
    }
    sheetInWorkbook = true;
    xls::Worksheet& sheet = book.sheets[index];
    formulasWithoutValue = sheet.formulasWithoutValue;
    columnCount = Clamp16(sheet.ColumnCount());
    if (columnCount != 0) {
        rowLines.clear();
        sheetRows.clear();
        scratchLine.clear();
        sheetOnFile = true;
        // The rows stay in the sheet as read, which holds only the cells with text; a
        // row's fields are made when it is fetched. A stray cell far to the right
        // (column XFD of an .xlsx sheet) in every row costs a cell a row, not a line as
        // wide as the sheet.
        const std::map<int, xls::Worksheet::Row>& rows = sheet.Rows();
        const auto header = rows.find(0);
        headerFields = sheet.RowTexts(0, columnCount);
        paddedWidth = header == rows.end() ? 0 : qMin(header->second.last().column + 1, kMaxPaddedColumns);
        const int rowTotal = sheet.RowCount();
        rowLines.reserve(rowTotal);
        sheetRows.reserve(rowTotal);
        rowLines.append(rowline::Join(headerFields, separator));
        sheetRows.append(-1);
        for (int r = 1; r < rowTotal; ++r) {
            rowLines.append(QString());
            sheetRows.append(r);
        }
        loadedSheet = std::make_shared<xls::Worksheet>(std::move(sheet));
        rowCount = static_cast<qint32>(rowLines.size());
    }
    cursorRow = 1;
    return true;
}

bool CSheetFile::LoadTextFile() {
    if (!rowline::ReadLines(filePath, &rowLines)) {
        lastError = QStringLiteral("Error in opening file\n");
        return false;
    }
    FetchRow(headerFields, 1);
    rowCount = static_cast<qint32>(rowLines.size());
    qsizetype widest = 0;
    for (qint32 r = 1; r <= rowCount; ++r) {
        FetchRow(rowFields, r);
        widest = qMax(widest, rowFields.size());
    }
    columnCount = Clamp16(widest);
    if (columnCount != 0) {
        sheetOnFile = true;
    }
    return true;
}

bool CSheetFile::SetHeader(const QStringList& fields, bool replace) {
    if (!sheetOnFile) {
        // A new sheet. The row count stays the number of lines: it is 1 unless rows were
        // put before the header, and those must not be dropped from the count.
        columnCount = Clamp16(fields.size());
        return PutRow(fields, 1, true);
    }
    if (replace) {
        return PutRow(fields, 1, true);
    }
    if (!FetchRow(rowFields, 1)) {
        return false;
    }
    if (isWorkbook) {
        for (const QString& field : fields) {
            if (rowFields.contains(field)) {
                lastError = DuplicateField(field);
                return false;
            }
        }
    }
    rowFields += fields;
    if (!PutRow(rowFields, 1, true)) {
        lastError = QStringLiteral("Problems with adding headers\n");
        return false;
    }
    if (rowFields.size() > columnCount) {
        columnCount = Clamp16(rowFields.size());
    }
    return true;
}

bool CSheetFile::PutRow(const QStringList& values, qint32 row, bool replace) {
    if (row < 0) {
        return false;
    }
    if (row > (format == Format::Xls ? kLastWorkbookRow : kLastTextRow)) {
        lastError = QStringLiteral("第%1行超出了工作表的最后一行\n").arg(row);
        return false;
    }
    if (row == 1) {
        if (isWorkbook) {
            for (qsizetype i = 0; i < values.size(); ++i) {
                if (values.indexOf(values[i], i + 1) >= 0) {
                    lastError = DuplicateField(values[i]);
                    return false;
                }
            }
            if (values.size() < columnCount) {
                lastError = QStringLiteral(
                    "Number of columns in new header row cannot be less than the number of columns in previous header "
                    "row");
                return false;
            }
            columnCount = Clamp16(values.size());
        }
        headerFields = values;
    } else if (isWorkbook && columnCount == 0) {
        lastError = QStringLiteral("No header row. Add header row first\n");
        return false;
    }
    if (isWorkbook) {
        if (values.size() > headerFields.size()) {
            lastError = QStringLiteral("Number of columns to be added cannot be greater than the number of fields\n");
            return false;
        }
    } else if (values.size() > columnCount) {
        columnCount = Clamp16(values.size());
    }

    scratchLine = rowline::Join(values, separator);
    // Lines put here hold their text; the rows of the loaded sheet stay where they are.
    const bool tracked = loadedSheet != nullptr;
    if (row == 0) {
        rowLines.append(scratchLine);
        if (tracked) {
            sheetRows.append(-1);
        }
    } else if (row <= rowLines.size()) {
        if (replace) {
            rowLines[row - 1] = scratchLine;
            if (tracked) {
                sheetRows[row - 1] = -1;
            }
        } else {
            rowLines.insert(row - 1, scratchLine);
            if (tracked) {
                sheetRows.insert(row - 1, -1);
            }
        }
    } else {
        const QString blank = rowline::Blank(columnCount, isWorkbook ? QStringLiteral(" ") : QString(), separator);
        while (rowLines.size() < row - 1) {
            rowLines.append(blank);
            if (tracked) {
                sheetRows.append(-1);
            }
        }
        rowLines.append(scratchLine);
        if (tracked) {
            sheetRows.append(-1);
        }
        cursorRow = row;
    }
    rowCount = static_cast<qint32>(rowLines.size());
    if (!holdWrites) {
        WriteOut();
    }
    return true;
}

bool CSheetFile::FetchRow(QStringList& fields, qint32 row, qsizetype maxFields) {
    if (row < 0) {
        return false;
    }
    if (row > rowLines.size()) {
        lastError = QStringLiteral("Desired row is greater than total number of rows in spreadsheet\n");
        return false;
    }
    if (row != 0) {
        cursorRow = row;
    } else if (cursorRow > rowLines.size()) {
        return false;
    }
    const qsizetype at = cursorRow - 1;
    ++cursorRow;
    if (at < sheetRows.size() && sheetRows[at] >= 0) {
        // A row as read: up to its last cell.
        const auto& rows = loadedSheet->Rows();
        const auto it = rows.find(sheetRows[at]);
        const qsizetype last = it == rows.end() ? 0 : it->second.last().column + 1;
        fields = loadedSheet->RowTexts(sheetRows[at], static_cast<int>(maxFields < 0 ? last : qMin(last, maxFields)));
    } else {
        scratchLine = rowLines[at];
        fields = rowline::Split(scratchLine, separator);
    }
    const qsizetype padded = maxFields < 0 ? paddedWidth : qMin<qsizetype>(paddedWidth, maxFields);
    if (isWorkbook && fields.size() < padded) {
        fields.resize(padded);
    }
    if (maxFields >= 0 && fields.size() > maxFields) {
        fields.resize(maxFields);
    }
    return true;
}

void CSheetFile::HoldWrites() {
    holdWrites = true;
}

bool CSheetFile::WriteOut() {
    if (isWorkbook) {
        return WriteWorkbookSheet();
    }
    if (!rowline::WriteLines(filePath, rowLines)) {
        lastError = QStringLiteral("Error writing file\n");
        return false;
    }
    holdWrites = false;
    return true;
}

bool CSheetFile::WriteWorkbookSheet() {
    // Sheet and column names were identifiers in square brackets for the Excel driver;
    // such names are still refused, before anything is written.
    for (const QString& name : QStringList(sheetName) + headerFields) {
        if (name.contains(u']')) {
            lastError = QStringLiteral("工作表名和列名不能含有“]”：%1\n").arg(name);
            return false;
        }
    }
    xls::Workbook book;
    QString error;
    // .xls: the whole workbook, which is written back whole. .xlsx: only this sheet, to
    // learn whether it holds cells; the package keeps every other part as it is. CSV:
    // the file is the sheet.
    if (format == Format::Csv) {
        book.sheets.append(xls::Worksheet(sheetName));
    } else if (static_cast<xls::LoadResult>(LoadBook(sheetName, &book, &error, format == Format::Xlsx, 0)) ==
               xls::LoadResult::Failed) {
        lastError = error + u'\n';
        return false;
    }
    int index = book.IndexOf(sheetName);
    // A new sheet cannot take the name of a sheet that holds cells (that is how a second
    // backup is refused); an existing sheet without any cell is simply filled.
    if (!sheetOnFile && index >= 0 && book.sheets[index].ColumnCount() > 0) {
        lastError = QStringLiteral("工作表“%1”已经存在\n").arg(sheetName);
        return false;
    }
    if (index < 0) {
        // A new sheet, or one that was removed from the file since it was read.
        book.sheets.append(xls::Worksheet{sheetName, false, {}});
        index = static_cast<int>(book.sheets.size() - 1);
    }
    xls::Worksheet& sheet = book.sheets[index];
    sheet.Clear();
    for (qsizetype c = 0; c < headerFields.size(); ++c) {
        sheet.SetCell(0, static_cast<int>(c), headerFields[c]);
    }
    // A value that holds the row-line token reads back as two fields; both are kept
    // rather than refusing the row, even where that goes past the header's width.
    for (qint32 k = 1; k < rowCount; ++k) {
        FetchRow(rowFields, k + 1);
        for (qsizetype c = 0; c < rowFields.size() && c < xls::kMaxColumns; ++c) {
            sheet.SetCell(k, static_cast<int>(c), rowFields[c]);
        }
    }
    const bool saved = format == Format::Xlsx  ? xlsx::SaveSheet(filePath, sheet, &error)
                       : format == Format::Csv ? csv::SaveCsvFile(filePath, sheet, &error)
                                               : SaveXlsSheet(filePath, book, sheet, &error);
    if (!saved) {
        lastError = error + u'\n';
        return false;
    }
    if (!sheetOnFile) {
        sheetOnFile = true;
        columnCount = Clamp16(headerFields.size());
    }
    holdWrites = false;
    return true;
}
