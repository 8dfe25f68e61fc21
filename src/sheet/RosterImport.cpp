#include "sheet/RosterImport.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <optional>
#include <vector>

#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "sheet/SheetFile.h"

namespace roster {

namespace {

bool IsCBlank(QChar c) {
    // isspace() in the C locale
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// True when none of the cells that reach the table holds text: such a row would only add
// an empty student (a stray cell far to the right of a blank row, for one).
bool NothingToStore(const QStringList& values) {
    for (int i = 0; i < values.size() && i < student::kTextColumns; ++i) {
        if (!values[i].isEmpty()) {
            return false;
        }
    }
    return true;
}

// The missing-sheet message lists this many of the workbook's sheets and counts the rest.
constexpr int kListedSheets = 20;

QString MissingSheetText(const QStringList& names) {
    QString text = QStringLiteral("导入文件中没有名为“%1”的工作表。").arg(kTemplateSheet);
    if (names.isEmpty()) {
        return text + QStringLiteral("文件中没有任何工作表。");
    }
    QStringList quoted;
    for (qsizetype i = 0; i < names.size() && i < kListedSheets; ++i) {
        quoted.append(QStringLiteral("“%1”").arg(names[i]));
    }
    text += QStringLiteral("文件中的工作表：") + quoted.join(u'、');
    if (names.size() > kListedSheets) {
        text += QStringLiteral("等%1个").arg(names.size());
    }
    return text + u'。';
}

// The record set positions (1-based) of the students under each picture name, in the
// order they were added.
class PositionsByName {
  public:
    void add(const QString& name, int position) {
        if (next_.size() <= static_cast<size_t>(position)) {
            next_.resize(static_cast<size_t>(position) + 1, 0);
        }
        const auto it = ends_.find(name);
        if (it == ends_.end()) {
            ends_.insert(name, {position, position});
            return;
        }
        next_[static_cast<size_t>(it->last)] = position;
        it->last = position;
    }
    void reserve(qsizetype names) { ends_.reserve(names); }
    bool contains(const QString& name) const { return ends_.contains(name); }
    QList<int> positions(const QString& name) const {
        QList<int> result;
        const auto it = ends_.constFind(name);
        for (int p = it == ends_.constEnd() ? 0 : it->first; p != 0; p = next_[static_cast<size_t>(p)]) {
            result.append(p);
        }
        return result;
    }

  private:
    struct Ends {
        int first = 0;
        int last = 0;
    };
    QHash<QString, Ends> ends_;
    std::vector<int> next_;  // by position: the next position of the same name, 0 after the last
};

// The import itself; it fills *result as it goes, so that the rows stored before an
// exception are still counted, and leaves the record set in *rs for the caller to tidy.
void Import(CAdoDatabase& db, const QString& path, const ImportObserver& observer, ImportResult* result,
            RecordsetPtr* rs);

}  // namespace

QString DescribeFailure(const std::exception_ptr& failure) {
    if (!failure) {
        return QStringLiteral("导入时发生未知错误。");
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return QStringLiteral("内存不足，导入无法继续。");
    } catch (const CDbError& e) {
        return QStringLiteral("数据库操作失败：%1").arg(e.description());
    } catch (const CSheetError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return QStringLiteral("导入时发生意外错误：%1").arg(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return QStringLiteral("导入时发生未知错误。");
    }
}

QString CellName(int row, int column) {
    QString letters;
    for (int c = column + 1; c > 0; c = (c - 1) / 26) {
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    }
    return letters + QString::number(row);
}

QString DescribeFormulaCells(const QList<FormulaCell>& cells) {
    if (cells.isEmpty()) {
        return QString();
    }
    constexpr qsizetype kListed = 20;
    QStringList names;
    for (qsizetype i = 0; i < cells.size() && i < kListed; ++i) {
        names.append(CellName(cells[i].row, cells[i].column));
    }
    QString list = names.join(u'、');
    if (cells.size() > kListed) {
        list += QStringLiteral("等");
    }
    return QStringLiteral(
               "有%1个单元格是没有计算结果的公式，导入为空（它们所在的行已导入）：\n%2\n"
               "请用 Excel 或 WPS 打开文件并保存一次，让公式算出结果，再导入这些学生。")
        .arg(cells.size())
        .arg(list);
}

QString ExpectedSheetText() {
    const QStringList columns{student::kClass, student::kSerial, student::kName, student::kImage, student::kStatus};
    return QStringLiteral(
               "读取工作表“%1”（或 CSV 文件），第 1 行为标题，以下每行一名学生；"
               "各列依次为：%2。")
        .arg(kTemplateSheet, columns.join(QStringLiteral("、")));
}

QString ImportedCellText(int column, const QString& value) {
    if (column != student::kClassColumn && column != student::kSerialColumn) {
        return value;
    }
    qsizetype i = 0;
    while (i < value.size() && IsCBlank(value[i])) {
        ++i;
    }
    if (i < value.size() && (value[i] == u'+' || value[i] == u'-')) {
        if (value[i] == u'-') {
            return value;  // zero or negative
        }
        ++i;
    }
    while (i < value.size() && value[i] == u'0') {
        ++i;
    }
    const qsizetype first = i;
    while (i < value.size() && value[i] >= u'0' && value[i] <= u'9') {
        ++i;
    }
    // The digits themselves rather than an int: a 12-digit student number must not
    // turn into 2147483647.
    return i > first ? value.mid(first, i - first) : value;
}

ImportResult ImportRoster(CAdoDatabase& db, const QString& path, const ImportObserver& observer) {
    ImportResult result;
    RecordsetPtr rs;
    try {
        Import(db, path, observer, &result, &rs);
    } catch (...) {
        // Nothing may leave the import's thread as an exception: it would end the program.
        const std::exception_ptr failure = std::current_exception();
        try {
            if (rs && rs->EditPending()) {
                rs->CancelUpdate();  // a row begun and not stored
            }
        } catch (...) {
        }
        result.status = ImportResult::Status::Aborted;
        try {
            result.description = DescribeFailure(failure);
        } catch (...) {
            result.description.clear();
        }
    }
    return result;
}

namespace {

// Row r (sheet row number) could not be stored: its edit is dropped, and the import ends
// with the rows before it kept.
void RowFailed(CRecordset& records, int r, const CDbError& e, ImportResult* result) {
    if (records.EditPending()) {
        records.CancelUpdate();
    }
    result->status = ImportResult::Status::RowFailed;
    result->failedRow = r;
    result->description = e.description();
}

// Ends the import's turn however the import ends.
class TurnGuard {
  public:
    explicit TurnGuard(CAdoDatabase& db) : db_(db) {}
    ~TurnGuard() {
        if (taken) {
            db_.EndImportTurn();
        }
    }
    TurnGuard(const TurnGuard&) = delete;
    TurnGuard& operator=(const TurnGuard&) = delete;
    bool taken = false;

  private:
    CAdoDatabase& db_;
};

void Import(CAdoDatabase& db, const QString& path, const ImportObserver& observer, ImportResult* result,
            RecordsetPtr* rs) {
    // A missing file would otherwise read as an empty sheet and "succeed" with 0 rows.
    if (!QFileInfo::exists(path)) {
        result->status = ImportResult::Status::FileMissing;
        result->description = QDir::toNativeSeparators(path);
        return;
    }
    // The roster is read in this import's turn: another station's import that runs at
    // the same time has stored all its rows by then, and its names count as known.
    TurnGuard turn(db);
    QString turnError;
    switch (db.TakeImportTurn(observer.stop, observer.waiting, &turnError)) {
        case CAdoDatabase::TurnResult::Taken:
            turn.taken = true;
            break;
        case CAdoDatabase::TurnResult::Stopped:
            result->status = ImportResult::Status::Stopped;
            return;
        case CAdoDatabase::TurnResult::Failed:
            result->status = ImportResult::Status::TableUnusable;
            result->description = turnError;
            return;
    }
    const student::Statement st = student::SelectAllForWriting();
    *rs = db.OpenQuery(st);
    if (!(*rs)->IsOpen()) {
        result->status = ImportResult::Status::TableUnusable;
        result->description = (*rs)->OpenError();
        return;
    }
    std::optional<CSheetFile> sheet;
    try {
        // No backup sheet: the codec keeps cell values but not formatting, so rewriting
        // the school's workbook only to add one would strip it. Reading never writes.
        sheet.emplace(path, kTemplateSheet, false, observer.stop, student::kTextColumns);
    } catch (const CSheetStopped&) {
        result->status = ImportResult::Status::Stopped;
        return;
    } catch (const CSheetError& e) {
        result->status = ImportResult::Status::FileUnusable;
        result->description = e.description();
        return;
    }
    if (!sheet->IsWorkbook() && sheet->RowCount() == 0 && !sheet->LastError().isEmpty()) {
        result->status = ImportResult::Status::FileUnusable;
        result->description = QDir::toNativeSeparators(path) + QLatin1String(": ") + sheet->LastError().trimmed();
        return;
    }
    // A roster export or any other workbook: say which sheets it has rather than
    // reporting a successful import of nothing.
    if (sheet->IsWorkbook() && !sheet->SheetInWorkbook()) {
        result->status = ImportResult::Status::SheetMissing;
        result->description = MissingSheetText(sheet->WorkbookSheetNames());
        return;
    }

    for (const xls::CellRef& cell : sheet->FormulasWithoutValue()) {
        if (cell.row > 0 && cell.column < student::kTextColumns) {
            result->formulasWithoutValue.append(FormulaCell{cell.row + 1, cell.column});
        }
    }
    result->sheetRows = qMax(0, sheet->RowCount() - 1);
    if (observer.started) {
        observer.started(result->sheetRows);
    }
    QStringList values;
    CRecordset& records = **rs;
    // The positions in the record set of the students stored under each picture name:
    // those of the roster as it was, then those this import adds (records are only ever
    // appended, so a position stays the same record). A name maps to its first and last
    // position, and each position to the next one of the same name, so that a row adds
    // no list of its own.
    PositionsByName byImage;
    QSet<QString> knownBefore;
    // Room for a name per row, up to a bound: a sheet of a few cells far down has
    // a large row count and almost no names.
    constexpr qsizetype kReservedNames = 1 << 16;
    byImage.reserve(qMin(static_cast<qsizetype>(records.RecordCount()) + result->sheetRows, kReservedNames));
    if (records.RecordCount() > 0) {
        records.MoveFirst();
        while (!records.IsEOF()) {
            const QString image = records.CollectText(student::kImageColumn);
            if (!image.isEmpty()) {
                byImage.add(image, records.AbsolutePosition());
                knownBefore.insert(image);
            }
            records.MoveNext();
        }
    }
    // The row count is read again for every row, as the sheet's own loop does.
    for (qint32 r = 2; r <= sheet->RowCount(); ++r) {
        if (observer.stop != nullptr && observer.stop->load()) {
            result->status = ImportResult::Status::Stopped;
            return;
        }
        // Only the five columns reach the roster.
        if (!sheet->FetchRow(values, r, student::kTextColumns)) {
            break;
        }
        const QString image = values.size() > student::kImageColumn ? values[student::kImageColumn] : QString();
        bool store = !NothingToStore(values);
        if (store && !image.isEmpty() && byImage.contains(image)) {
            result->duplicates.append(DuplicateRow{r, image, knownBefore.contains(image)});
            if (observer.duplicates == DuplicatePolicy::Skip) {
                ++result->skipped;
                store = false;
            } else if (observer.duplicates == DuplicatePolicy::Update) {
                try {
                    for (const int position : byImage.positions(image)) {
                        records.MoveFirst();
                        records.Move(position - 1);
                        bool changed = false;
                        for (int i = 0; i < values.size() && i <= student::kNameColumn; ++i) {
                            if (!values[i].isEmpty()) {
                                records.SetCollect(i, ImportedCellText(i, values[i]));
                                changed = true;
                            }
                        }
                        if (changed) {
                            records.Update();
                        }
                    }
                } catch (const CDbError& e) {
                    RowFailed(records, r, e, result);
                    return;
                }
                ++result->updated;
                store = false;
            }
        }
        if (store) {
            try {
                records.AddNew();
                // Only the five text columns: cells beyond them never reach the photo column.
                for (int i = 0; i < values.size() && i < student::kTextColumns; ++i) {
                    if (!values[i].isEmpty()) {
                        records.SetCollect(i, ImportedCellText(i, values[i]));
                    }
                }
                records.Update();
            } catch (const CDbError& e) {
                // A failed Update has dropped the new record; nothing of this row is stored.
                RowFailed(records, r, e, result);
                return;
            }
            ++result->stored;
            if (!image.isEmpty()) {
                byImage.add(image, records.AbsolutePosition());
            }
        }
        if (observer.rowDone) {
            observer.rowDone(r - 1);
        }
    }
}

}  // namespace

}  // namespace roster
