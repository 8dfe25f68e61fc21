#include "sheet/Workbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "sheet/Ole2.h"

namespace xls {

int Worksheet::ColumnCount() const {
    qsizetype widest = 0;
    for (const QStringList& row : rows) {
        for (qsizetype c = row.size(); c > widest; --c) {
            if (!row[c - 1].isEmpty()) {
                widest = c;
                break;
            }
        }
    }
    return static_cast<int>(widest);
}

QString Worksheet::Cell(int row, int column) const {
    if (row < 0 || row >= rows.size() || column < 0 || column >= rows[row].size()) {
        return QString();
    }
    return rows[row][column];
}

void Worksheet::SetCell(int row, int column, const QString& text) {
    if (row < 0 || column < 0) {
        return;
    }
    if (row >= rows.size()) {
        if (text.isEmpty()) {
            return;
        }
        rows.resize(row + 1);
    }
    QStringList& cells = rows[row];
    if (column >= cells.size()) {
        if (text.isEmpty()) {
            return;
        }
        cells.resize(column + 1);
    }
    cells[column] = text;
}

void Worksheet::Trim() {
    for (QStringList& row : rows) {
        while (!row.isEmpty() && row.last().isEmpty()) {
            row.removeLast();
        }
    }
    while (!rows.isEmpty() && rows.last().isEmpty()) {
        rows.removeLast();
    }
}

int Workbook::IndexOf(const QString& name) const {
    const QString folded = name.toCaseFolded();
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        if (sheets[i].name.toCaseFolded() == folded) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool IsValidSheetName(const QString& name) {
    static const QString forbidden = QStringLiteral("[]:*?/\\");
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

bool ReadWorkbook(const QByteArray& file, Workbook* book, QString* error) {
    QByteArray stream;
    Workbook read;
    if (!ReadOle2WorkbookStream(file, &stream, error) || !ReadBiffStream(stream, &read, error)) {
        return false;
    }
    *book = std::move(read);
    return true;
}

bool WriteWorkbook(const Workbook& book, QByteArray* file, QString* error) {
    QByteArray stream;
    return WriteBiffStream(book, &stream, error) && WriteOle2WorkbookStream(stream, file, error);
}

bool ReadWorkbook(QIODevice& device, Workbook* book, QString* error) {
    if (!device.isReadable()) {
        *error = QStringLiteral("The workbook cannot be read: %1.").arg(device.errorString());
        return false;
    }
    // Sequential devices report no size, so the limit is checked on what arrives.
    const QByteArray bytes = device.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes) {
        *error = QStringLiteral("The file is too large to be an Excel workbook.");
        return false;
    }
    return ReadWorkbook(bytes, book, error);
}

bool WriteWorkbook(const Workbook& book, QIODevice& device, QString* error) {
    QByteArray bytes;
    if (!WriteWorkbook(book, &bytes, error)) {
        return false;
    }
    if (device.write(bytes) != bytes.size()) {
        *error = QStringLiteral("The workbook cannot be written: %1.").arg(device.errorString());
        return false;
    }
    return true;
}

LoadResult LoadWorkbookFile(const QString& path, Workbook* book, QString* error) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        return LoadResult::Missing;
    }
    if (info.isDir()) {
        *error = QStringLiteral("%1 is a folder, not a workbook file.").arg(QDir::toNativeSeparators(path));
        return LoadResult::Failed;
    }
    // Opening a pipe or device would wait for a writer or read forever.
    if (!info.isFile()) {
        *error = QStringLiteral("%1 is not a regular file.").arg(QDir::toNativeSeparators(path));
        return LoadResult::Failed;
    }
    if (info.size() > kMaxFileBytes) {
        *error = QStringLiteral("%1 is too large to be an Excel workbook.").arg(QDir::toNativeSeparators(path));
        return LoadResult::Failed;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1 cannot be opened: %2.").arg(QDir::toNativeSeparators(path), file.errorString());
        return LoadResult::Failed;
    }
    QString why;
    if (!ReadWorkbook(file, book, &why)) {
        *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why);
        return LoadResult::Failed;
    }
    return LoadResult::Loaded;
}

bool SaveWorkbookFile(const QString& path, const Workbook& book, QString* error) {
    QByteArray bytes;
    if (!WriteWorkbook(book, &bytes, error)) {
        return false;
    }
    // The new file is renamed over the old one; a folder, pipe or device stays untouched.
    const QFileInfo target(path);
    if (target.exists() && !target.isFile()) {
        *error = QStringLiteral("%1 is not a regular file; it is left as it is.").arg(QDir::toNativeSeparators(path));
        return false;
    }
    QSaveFile file(path);
    // An explicit flush first: commit() flushes too but renames even when that flush
    // could not write everything (QTBUG-75077), which puts a truncated workbook in place
    // of the old one when the disk fills up.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
        *error = QStringLiteral("%1 cannot be written: %2.").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}

}  // namespace xls
