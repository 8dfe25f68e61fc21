/*
 * Keeps worksheets as sparse rows of text cells and moves whole workbooks between that model and
 * byte arrays, devices and files. A load by path checks and opens the file, gathers its bytes up
 * to a limit, takes the workbook stream out of the OLE2 container and hands it to the BIFF reader,
 * which fills the Workbook. A save encodes in the opposite order and has the complete bytes in
 * memory before the target is touched. The overloads share this one chain, so a failure at an
 * inner step comes back as a result code or false with the text in *error. The cell methods rely
 * on rows sorted by column and never stored empty.
 */
#include "sheet/Workbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <new>

#include "sheet/Ole2.h"

namespace xls {

// Cells go through SetCell, so empty texts take no entry and trailing empty rows vanish: a grid of
// three rows whose last holds only empty texts gives a RowCount of 2.
Worksheet::Worksheet(QString name, bool hidden, const QList<QStringList>& grid)
    : name(std::move(name)), hidden(hidden) {
    for (qsizetype r = 0; r < grid.size(); ++r) {
        for (qsizetype c = 0; c < grid[r].size(); ++c) {
            SetCell(static_cast<int>(r), static_cast<int>(c), grid[r][c]);
        }
    }
}

int Worksheet::RowCount() const {
    // The map is ordered by row and SetCell drops rows that lose their last cell, so the highest
    // key is the last row with text. A single cell in row 4 gives 5.
    return rows_.empty() ? 0 : rows_.rbegin()->first + 1;
}

int Worksheet::ColumnCount() const {
    int widest = 0;
    for (const auto& [r, cells] : rows_) {
        // The last entry has the highest column because rows are sorted. last() needs a row that
        // is not empty, which SetCell guarantees.
        widest = qMax(widest, cells.last().column + 1);
    }
    return widest;
}

qsizetype Worksheet::CellCount() const {
    qsizetype n = 0;
    for (const auto& [r, cells] : rows_) {
        n += cells.size();
    }
    return n;
}

namespace {

// The first cell of the row at or after column.
auto FindColumn(const Worksheet::Row& cells, int column) {
    // The result may be the end or a cell further right, so callers compare the column before
    // using it. With cells in columns 0, 3 and 7, asking for 3 finds 3, asking for 4 finds 7 and
    // asking for 8 finds the end.
    return std::lower_bound(cells.cbegin(), cells.cend(), column,
                            [](const Worksheet::Entry& e, int c) { return e.column < c; });
}

}  // namespace

QString Worksheet::Cell(int row, int column) const {
    const auto it = rows_.find(row);
    if (it == rows_.end()) {
        return QString();
    }
    const auto cell = FindColumn(it->second, column);
    return cell != it->second.cend() && cell->column == column ? cell->text : QString();
}

// Keeps each row ascending by column with one entry per column. Negative positions are ignored; no
// upper bound is tested here.
void Worksheet::SetCell(int row, int column, const QString& text) {
    if (row < 0 || column < 0) {
        return;
    }
    if (text.isEmpty()) {
        const auto it = rows_.find(row);
        if (it == rows_.end()) {
            return;
        }
        Row& cells = it->second;
        const auto cell = FindColumn(cells, column);
        if (cell != cells.cend() && cell->column == column) {
            cells.erase(cell);
            // An empty row left in the map would make RowCount too large and break the calls to
            // last() in ColumnCount and Grid.
            if (cells.isEmpty()) {
                rows_.erase(it);
            }
        }
        return;
    }
    // Cells mostly arrive row by row and left to right: those are appended.
    auto it = rows_.empty() ? rows_.end() : std::prev(rows_.end());
    // Trying the last row first spares a map lookup per cell. try_emplace returns a row that
    // already exists unchanged, so going back to an earlier row keeps its cells.
    if (it == rows_.end() || it->first != row) {
        it = rows_.try_emplace(row).first;
    }
    Row& cells = it->second;
    if (cells.isEmpty() || cells.last().column < column) {
        cells.append(Entry{column, text});
        return;
    }
    const auto cell = FindColumn(cells, column);
    // The last column is at least the wanted one at this point, so the search cannot return the
    // end and needs no test for it.
    if (cell->column == column) {
        cells[cell - cells.cbegin()].text = text;
    } else {
        cells.insert(cell - cells.cbegin(), Entry{column, text});
    }
}

// The name and the hidden flag stay, so the sheet can be filled again as the same sheet.
void Worksheet::Clear() {
    rows_.clear();
    merges.clear();
    formulasWithoutValue.clear();
}

// Ranges are handled in list order and a filled cell counts as occupied afterwards, so where
// ranges overlap the earlier one wins. With columns 3, a range over columns 1 to 5 fills columns 1
// and 2. The counters belong to the caller, so one budget can run on over several sheets.
bool Worksheet::FillMerged(int columns, qint64* cellsLeft, qint64* charsLeft) {
    for (const CellRange& m : merges) {
        if (m.firstColumn >= columns || m.lastRow < m.firstRow || m.lastColumn < m.firstColumn) {
            continue;
        }
        const QString text = Cell(m.firstRow, m.firstColumn);
        if (text.isEmpty()) {
            continue;
        }
        const int lastColumn = qMin(m.lastColumn, columns - 1);
        // Walking the stored rows rather than the row numbers makes a range over 65,536 rows cost
        // only the rows that hold cells. No row is added, so RowCount stays the same.
        for (auto it = rows_.lower_bound(m.firstRow); it != rows_.end() && it->first <= m.lastRow; ++it) {
            for (int c = m.firstColumn; c <= lastColumn; ++c) {
                // Counted before the test for an occupied cell, so the budget bounds the work of
                // many overlapping ranges and not just the cells added. With 1 left, the first
                // cell passes at 0 and the second fails at -1.
                if (--*cellsLeft < 0) {
                    return false;
                }
                const auto cell = FindColumn(it->second, c);
                if (cell != it->second.cend() && cell->column == c) {
                    continue;
                }
                *charsLeft -= text.size();
                if (*charsLeft < 0) {
                    return false;
                }
                // The search result is the first cell to the right, so inserting there keeps the
                // row ascending.
                it->second.insert(cell - it->second.cbegin(), Entry{c, text});
            }
        }
    }
    return true;
}

QStringList Worksheet::RowTexts(int row, int columns) const {
    QStringList texts;
    // A negative width gives an empty list, and a row without cells gives the full width of empty
    // texts.
    texts.resize(qMax(columns, 0));
    const auto it = rows_.find(row);
    if (it != rows_.end()) {
        for (const Entry& e : it->second) {
            // Columns ascend, so nothing further right can fit; stopping here also keeps the index
            // within texts.
            if (e.column >= columns) {
                break;
            }
            texts[e.column] = e.text;
        }
    }
    return texts;
}

QList<QStringList> Worksheet::Grid() const {
    // Rows without cells stay as empty lists: cells in rows 0 and 3 alone give four lists, the
    // middle two empty.
    QList<QStringList> grid(RowCount());
    for (const auto& [r, cells] : rows_) {
        grid[r] = RowTexts(r, cells.last().column + 1);
    }
    return grid;
}

bool SameSheetName(const QString& a, const QString& b) {
    return a.toCaseFolded() == b.toCaseFolded();
}

// Where several names match, the lowest index is returned.
int Workbook::IndexOf(const QString& name) const {
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        if (SameSheetName(sheets[i].name, name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool IsValidSheetName(const QString& name) {
    static const QString forbidden = QStringLiteral("[]:*?/\\");
    // size() counts UTF-16 units, so a character outside the basic plane takes two of the 31.
    if (name.isEmpty() || name.size() > 31) {
        return false;
    }
    for (QChar c : name) {
        if (forbidden.contains(c)) {
            return false;
        }
    }
    return true;
}

namespace {

QString OutOfMemoryReading() {
    return QStringLiteral("内存不足，无法读取这个工作簿。");
}

// Up to maxBytes of the device, in pieces: QIODevice::read(maxBytes) allocates the
// whole maximum first, 256 MB for a workbook of 10 KB. A device that reports its size
// gets room for that at once; a sequential one (no size) grows as data arrives.
QByteArray ReadAtMost(QIODevice& device, qint64 maxBytes) {
    QByteArray bytes;
    if (!device.isSequential()) {
        // Only what lies after the current position counts: a size of 10,000 at position 2,000
        // reserves 8,001 bytes, never more than maxBytes.
        bytes.reserve(static_cast<qsizetype>(qMin(maxBytes, qMax<qint64>(0, device.size() - device.pos()) + 1)));
    }
    constexpr qint64 kPiece = 1 << 20;
    while (bytes.size() < maxBytes) {
        const qsizetype at = bytes.size();
        // The last piece is cut to what the limit leaves, so the result cannot exceed maxBytes.
        // The buffer grows before each read and shrinks to what arrived.
        const qint64 want = qMin(kPiece, maxBytes - at);
        bytes.resize(at + static_cast<qsizetype>(want));
        const qint64 n = device.read(bytes.data() + at, want);
        bytes.resize(at + static_cast<qsizetype>(qMax<qint64>(n, 0)));
        if (n <= 0) {
            break;
        }
    }
    return bytes;
}

bool StopRequested(const ReadOptions& options) {
    return options.stop != nullptr && options.stop->load();
}

}  // namespace

LoadResult ReadWorkbook(const QByteArray& file, const ReadOptions& options, Workbook* book, QString* error) {
    try {
        QByteArray stream;
        if (!ReadOle2WorkbookStream(file, &stream, error, options.stop)) {
            // The container reader returns false both for a stop and for bad data, so the flag
            // decides which it was. The text is cleared because Stopped promises an empty *error.
            if (StopRequested(options)) {
                error->clear();
                return LoadResult::Stopped;
            }
            return LoadResult::Failed;
        }
        return ReadBiffStream(stream, options, book, error);
    } catch (const std::bad_alloc&) {
        *error = OutOfMemoryReading();
        return LoadResult::Failed;
    }
}

bool ReadWorkbook(const QByteArray& file, Workbook* book, QString* error) {
    // The default options carry no stop flag, so false here means a failure with its reason in
    // *error.
    return ReadWorkbook(file, ReadOptions{}, book, error) == LoadResult::Loaded;
}

bool WriteWorkbook(const Workbook& book, QByteArray* file, QString* error) {
    try {
        QByteArray stream;
        // The second step is skipped when the first fails, so the first message stands.
        return WriteBiffStream(book, &stream, error) && WriteOle2WorkbookStream(stream, file, error);
    } catch (const std::bad_alloc&) {
        *error = QStringLiteral("内存不足，无法写出这个工作簿。");
        return false;
    }
}

LoadResult ReadWorkbook(QIODevice& device, const ReadOptions& options, Workbook* book, QString* error) {
    if (!device.isReadable()) {
        *error = QStringLiteral("无法读取工作簿：%1。").arg(device.errorString());
        return LoadResult::Failed;
    }
    QByteArray bytes;
    try {
        // One byte beyond the limit tells a file of exactly the limit from a larger one, even on a
        // sequential device that cannot report its size.
        bytes = ReadAtMost(device, kMaxFileBytes + 1);
    } catch (const std::bad_alloc&) {
        *error = OutOfMemoryReading();
        return LoadResult::Failed;
    }
    if (bytes.size() > kMaxFileBytes) {
        *error = QStringLiteral("文件太大，不可能是 Excel 工作簿。");
        return LoadResult::Failed;
    }
    return ReadWorkbook(bytes, options, book, error);
}

bool ReadWorkbook(QIODevice& device, Workbook* book, QString* error) {
    return ReadWorkbook(device, ReadOptions{}, book, error) == LoadResult::Loaded;
}

bool WriteWorkbook(const Workbook& book, QIODevice& device, QString* error) {
    QByteArray bytes;
    if (!WriteWorkbook(book, &bytes, error)) {
        return false;
    }
    if (device.write(bytes) != bytes.size()) {
        *error = QStringLiteral("无法写入工作簿：%1。").arg(device.errorString());
        return false;
    }
    return true;
}

namespace {

// Opens the file at path for reading when it is a regular file of at most maxBytes:
// Loaded, Missing (nothing there, *error untouched) or Failed with *error saying why.
LoadResult OpenRegularFile(const QString& path, qint64 maxBytes, const QString& tooLarge, QFile* file, QString* error) {
    const QFileInfo info(path);
    // exists() follows links, so a link to nowhere reports false. It is not Missing, though: it
    // goes on to the isFile test and fails there, and a caller does not take the path for free.
    if (!info.exists() && !info.isSymLink()) {
        return LoadResult::Missing;
    }
    const QString shown = QDir::toNativeSeparators(path);
    if (info.isDir()) {
        *error = QStringLiteral("%1 是一个文件夹，不是工作簿文件。").arg(shown);
        return LoadResult::Failed;
    }
    // Opening a pipe or device would wait for a writer or read forever.
    if (!info.isFile()) {
        *error = QStringLiteral("%1 不是普通文件。").arg(shown);
        return LoadResult::Failed;
    }
    // This refuses a large file before any of it is read. The file may still grow afterwards, so
    // the callers limit the read itself too.
    if (info.size() > maxBytes) {
        *error = tooLarge.arg(shown);
        return LoadResult::Failed;
    }
    file->setFileName(path);
    if (!file->open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法打开 %1：%2。").arg(shown, file->errorString());
        return LoadResult::Failed;
    }
    return LoadResult::Loaded;
}

}  // namespace

LoadResult LoadWorkbookFile(const QString& path, Workbook* book, QString* error, const ReadOptions& options) {
    QFile file;
    if (const LoadResult opened =
            OpenRegularFile(path, kMaxFileBytes, QStringLiteral("%1 太大，不可能是 Excel 工作簿。"), &file, error);
        opened != LoadResult::Loaded) {
        return opened;
    }
    QString why;
    const LoadResult result = ReadWorkbook(file, options, book, &why);
    // The device reader knows no path, so its message is gathered in why and gets the path in
    // front here.
    if (result == LoadResult::Failed) {
        *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why);
    }
    return result;
}

bool SaveWorkbookFile(const QString& path, const Workbook& book, QString* error) {
    QByteArray bytes;
    if (!WriteWorkbook(book, &bytes, error)) {
        return false;
    }
    return SaveFileBytes(path, bytes, error);
}

LoadResult LoadFileBytes(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* error) {
    QFile file;
    if (const LoadResult opened = OpenRegularFile(path, maxBytes, QStringLiteral("%1 太大，无法读取。"), &file, error);
        opened != LoadResult::Loaded) {
        return opened;
    }
    try {
        *bytes = ReadAtMost(file, maxBytes + 1);
    } catch (const std::bad_alloc&) {
        *error = OutOfMemoryReading();
        return LoadResult::Failed;
    }
    // Catches a file that grew after the size test at opening, which would otherwise be returned
    // cut short.
    if (bytes->size() > maxBytes) {
        *error = QStringLiteral("%1 太大，无法读取。").arg(QDir::toNativeSeparators(path));
        return LoadResult::Failed;
    }
    return LoadResult::Loaded;
}

bool SaveFileBytes(const QString& path, const QByteArray& bytes, QString* error) {
    // The new file is renamed over the old one; a folder, pipe or device stays untouched.
    const QFileInfo target(path);
    // A target that does not exist passes, since a first save creates it.
    if (target.exists() && !target.isFile()) {
        *error = QStringLiteral("%1 不是普通文件，没有改动它。").arg(QDir::toNativeSeparators(path));
        return false;
    }
    // Bytes go to a temporary file that is discarded unless commit() succeeds. The chained
    // conditions below stop at the first failure, so commit() is reached only after the full write
    // and flush.
    QSaveFile file(path);
    // An explicit flush first: commit() flushes too but renames even when that flush
    // could not write everything (QTBUG-75077), which puts a truncated workbook in place
    // of the old one when the disk fills up.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
        *error = QStringLiteral("无法写入 %1：%2。").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}

}  // namespace xls
