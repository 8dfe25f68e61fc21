#include "db/Recordset.h"

#include <QLocale>
#include <algorithm>
#include <cstring>

#include "db/RecordsetImpl.h"

using db_detail::ConnectionLock;
using db_detail::Prepared;
using db_detail::QuoteIdentifier;

namespace {

const QString kNotOpen = QStringLiteral("Operation is not allowed when the object is closed.");
const QString kNoCurrent = QStringLiteral(
    "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current "
    "record.");

QString lazySizeExpression(const QString& quoted) {
    // typeof() and length() on a BLOB read only the record header, never the bytes.
    return QStringLiteral(
               "CASE typeof(%1) WHEN 'null' THEN 0 WHEN 'blob' THEN length(%1) "
               "ELSE length(CAST(%1 AS BLOB)) END")
        .arg(quoted);
}

}  // namespace

QString ValueText(const QVariant& value) {
    if (value.isNull() || !value.isValid()) {
        return {};
    }
    switch (value.typeId()) {
        case QMetaType::QString:
            return value.toString();
        case QMetaType::Double:
            return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
        case QMetaType::QByteArray:
            return QString::fromUtf8(value.toByteArray());
        default:
            return value.toString();
    }
}

namespace {

// A value as the bytes a long column holds: a byte array as it is, anything else as its
// text in UTF-8, nothing as no bytes.
QByteArray valueBytes(const QVariant& value) {
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : ValueText(value).toUtf8();
}

}  // namespace

void CRecordset::Impl::load(const db::Statement& statement) {
    sqlite3* db = conn->handle;
    // The whole snapshot under the connection's lock: a worker thread on the same
    // connection waits for it instead of interleaving with its steps.
    const ConnectionLock lock(db);
    std::vector<Column> tableColumns;
    {
        Prepared info(db, QStringLiteral("PRAGMA table_info(%1)").arg(QuoteIdentifier(statement.table)));
        while (info.step()) {
            Column c;
            c.name = info.column(1).toString();
            c.lazy = info.column(2).toString().contains(QLatin1String("BLOB"), Qt::CaseInsensitive);
            tableColumns.push_back(c);
        }
    }
    if (tableColumns.empty()) {
        throw CDbError(SQLITE_ERROR, QStringLiteral("no such table: %1").arg(statement.table));
    }
    std::vector<Column> cols;
    if (statement.columns.isEmpty()) {
        cols = tableColumns;
    }
    for (const QString& name : statement.columns) {
        // Names are found the way the engine finds them: whatever their case.
        const auto it = std::find_if(tableColumns.begin(), tableColumns.end(),
                                     [&](const Column& c) { return c.name.compare(name, Qt::CaseInsensitive) == 0; });
        if (it == tableColumns.end()) {
            throw CDbError(SQLITE_ERROR, QStringLiteral("no such column: %1").arg(name));
        }
        cols.push_back(*it);
    }
    QStringList exprs;
    for (const Column& c : cols) {
        exprs.append(c.lazy ? lazySizeExpression(QuoteIdentifier(c.name)) : QuoteIdentifier(c.name));
    }
    QStringList order;
    for (const QString& name : statement.orderBy) {
        order.append(QuoteIdentifier(name));
    }
    // Rows that tie in the requested order, and all rows without one, come in the
    // order they were stored.
    order.append(QStringLiteral("rowid"));

    table = statement.table;
    columns = std::move(cols);
    selectList = QStringLiteral("rowid, ") + exprs.join(QLatin1String(", "));
    const QString sql = QStringLiteral("SELECT %1 FROM %2%3 ORDER BY %4")
                            .arg(selectList, QuoteIdentifier(table), db_detail::WhereClause(statement.where),
                                 order.join(QLatin1String(", ")));
    Prepared st(db, sql);
    db_detail::BindParameters(st, statement.params);
    while (st.step()) {
        readRow(st);
    }
    position = 0;
}

void CRecordset::Impl::readRow(const Prepared& st, int into) {
    const qint64 id = sqlite3_column_int64(st.get(), 0);
    if (into < 0) {
        ids.push_back(id);
        for (size_t i = 0; i < columns.size(); ++i) {
            Cell c = readCell(st.get(), static_cast<int>(i) + 1);
            if (columns[i].lazy) {
                c = Cell{CellType::LazySize, 0, c.payload};
            }
            cells.push_back(c);
        }
        return;
    }
    ids[static_cast<size_t>(into)] = id;
    for (size_t i = 0; i < columns.size(); ++i) {
        Cell c = readCell(st.get(), static_cast<int>(i) + 1);
        if (columns[i].lazy) {
            c = Cell{CellType::LazySize, 0, c.payload};
        }
        cell(into, static_cast<int>(i)) = c;
    }
}

CRecordset::Impl::Cell CRecordset::Impl::readCell(sqlite3_stmt* st, int index) {
    // One call that takes the connection's lock; the value functions below take none.
    sqlite3_value* value = sqlite3_column_value(st, index);
    Cell c;
    switch (sqlite3_value_type(value)) {
        case SQLITE_NULL:
            break;
        case SQLITE_INTEGER:
            c.type = CellType::Integer;
            c.payload = sqlite3_value_int64(value);
            break;
        case SQLITE_FLOAT: {
            c.type = CellType::Float;
            const double v = sqlite3_value_double(value);
            std::memcpy(&c.payload, &v, sizeof v);
            break;
        }
        case SQLITE_BLOB: {
            const auto* data = static_cast<const char*>(sqlite3_value_blob(value));
            c.type = CellType::Blob;
            c.length = static_cast<quint32>(sqlite3_value_bytes(value));
            c.payload = static_cast<qint64>(arena.size());
            arena.insert(arena.end(), data, data + c.length);
            break;
        }
        default: {
            const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(value));
            c.type = CellType::Text;
            c.length = static_cast<quint32>(sqlite3_value_bytes(value));
            c.payload = static_cast<qint64>(arena.size());
            arena.insert(arena.end(), data, data + c.length);
            break;
        }
    }
    return c;
}

QVariant CRecordset::Impl::cellValue(int row, int column) {
    const Cell& c = cell(row, column);
    switch (c.type) {
        case CellType::Null:
            return {};
        case CellType::Integer:
            return QVariant::fromValue<qint64>(c.payload);
        case CellType::Float: {
            double v = 0;
            std::memcpy(&v, &c.payload, sizeof v);
            return v;
        }
        case CellType::Text:
            return QString::fromUtf8(arena.data() + c.payload, c.length);
        case CellType::Blob:
            return QByteArray(arena.data() + c.payload, c.length);
        case CellType::LazySize:
            return QVariant::fromValue<qint64>(c.payload);
    }
    return {};
}

QString CRecordset::Impl::cellText(int row, int column) {
    const Cell& c = cell(row, column);
    if (c.type == CellType::Text) {
        return QString::fromUtf8(arena.data() + c.payload, c.length);
    }
    return ValueText(cellValue(row, column));
}

QByteArray CRecordset::Impl::cellBytes(int row, int column) {
    const Cell& c = cell(row, column);
    if (c.type == CellType::Text || c.type == CellType::Blob) {
        return QByteArray(arena.data() + c.payload, c.length);
    }
    return valueBytes(cellValue(row, column));
}

qint64 CRecordset::Impl::cellSize(int row, int column) {
    const Cell& c = cell(row, column);
    switch (c.type) {
        case CellType::Null:
            return 0;
        case CellType::Text:
        case CellType::Blob:
            return c.length;
        case CellType::LazySize:
            return c.payload;
        default:
            return valueBytes(cellValue(row, column)).size();
    }
}

void CRecordset::Impl::appendEmptyRow() {
    ids.push_back(0);
    for (const Column& c : columns) {
        cells.push_back(c.lazy ? Cell{CellType::LazySize, 0, 0} : Cell{});
    }
}

void CRecordset::Impl::removeLastRow() {
    ids.pop_back();
    cells.resize(cells.size() - columns.size());
}

void CRecordset::Impl::refreshRow(int row) {
    Prepared st(conn->handle,
                QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(selectList, QuoteIdentifier(table)));
    st.bindInt64(1, ids[static_cast<size_t>(row)]);
    if (!st.step()) {
        throw CDbError(dberr::kRowGone, QStringLiteral("Row cannot be located for updating."));
    }
    readRow(st, row);
}

void CRecordset::Impl::store() {
    qint64& id = ids[static_cast<size_t>(position)];
    std::vector<std::pair<int, QVariant>> changes(edit->values.begin(), edit->values.end());
    sqlite3* db = conn->handle;
    // The statements return the identity of the row they wrote: the connection's "last
    // inserted row" and "rows changed" would be another thread's when it shares the
    // connection. The lock keeps a failure's message ours.
    const ConnectionLock lock(db);
    if (edit->isNew) {
        QStringList names;
        QStringList marks;
        for (const auto& [ordinal, value] : changes) {
            names.append(QuoteIdentifier(columns[static_cast<size_t>(ordinal)].name));
            marks.append(QStringLiteral("?"));
        }
        const QString sql =
            names.isEmpty()
                ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING rowid").arg(QuoteIdentifier(table))
                : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING rowid")
                      .arg(QuoteIdentifier(table), names.join(QLatin1String(", ")), marks.join(QLatin1String(", ")));
        Prepared st(db, sql);
        for (size_t i = 0; i < changes.size(); ++i) {
            st.bind(static_cast<int>(i) + 1, changes[i].second);
        }
        if (!st.step()) {
            throw CDbError(SQLITE_ERROR, QStringLiteral("The new row was not stored."));
        }
        id = sqlite3_column_int64(st.get(), 0);
        while (st.step()) {
        }
    } else {
        if (changes.empty()) {
            return;
        }
        QStringList sets;
        for (const auto& [ordinal, value] : changes) {
            sets.append(QuoteIdentifier(columns[static_cast<size_t>(ordinal)].name) + QLatin1String(" = ?"));
        }
        Prepared st(db, QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ? RETURNING rowid")
                            .arg(QuoteIdentifier(table), sets.join(QLatin1String(", "))));
        for (size_t i = 0; i < changes.size(); ++i) {
            st.bind(static_cast<int>(i) + 1, changes[i].second);
        }
        st.bindInt64(static_cast<int>(changes.size()) + 1, id);
        if (!st.step()) {
            throw CDbError(dberr::kRowGone, QStringLiteral("Row cannot be located for updating."));
        }
        while (st.step()) {
        }
    }
    try {
        refreshRow(position);
    } catch (const CDbError&) {
        // The row is stored; only reading it back failed. The snapshot then takes the
        // values as written rather than reporting a stored row as lost.
        for (const auto& [ordinal, value] : changes) {
            cell(position, ordinal) = cellFrom(value, columns[static_cast<size_t>(ordinal)].lazy);
        }
    }
}

CRecordset::Impl::Cell CRecordset::Impl::cellFrom(const QVariant& value, bool lazy) {
    if (value.isNull() || !value.isValid()) {
        return lazy ? Cell{CellType::LazySize, 0, 0} : Cell{};
    }
    const QByteArray bytes = valueBytes(value);
    if (lazy) {
        return Cell{CellType::LazySize, 0, bytes.size()};
    }
    Cell c;
    c.type = value.typeId() == QMetaType::QByteArray ? CellType::Blob : CellType::Text;
    c.length = static_cast<quint32>(bytes.size());
    c.payload = static_cast<qint64>(arena.size());
    arena.insert(arena.end(), bytes.constData(), bytes.constData() + bytes.size());
    return c;
}

CRecordset::CRecordset(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
CRecordset::~CRecordset() = default;

bool CRecordset::IsOpen() const {
    return d->open;
}

QString CRecordset::OpenError() const {
    return d->openError;
}

void CRecordset::requireOpen() const {
    if (!d->open) {
        throw CDbError(dberr::kClosed, kNotOpen);
    }
}

void CRecordset::requireCurrent() const {
    requireOpen();
    if (!d->atRow()) {
        throw CDbError(dberr::kNoCurrentRecord, kNoCurrent);
    }
}

bool CRecordset::IsEOF() const {
    requireOpen();
    return d->position >= d->rowCount();
}

bool CRecordset::IsBOF() const {
    requireOpen();
    return d->position < 0 || d->ids.empty();
}

int CRecordset::RecordCount() const {
    requireOpen();
    return d->rowCount();
}

int CRecordset::AbsolutePosition() const {
    requireOpen();
    if (d->position < 0) {
        return -2;
    }
    if (d->position >= d->rowCount()) {
        return -3;
    }
    return d->position + 1;
}

void CRecordset::MoveFirst() {
    requireOpen();
    if (d->edit) {
        Update();
    }
    d->position = 0;
}

void CRecordset::MoveLast() {
    requireOpen();
    if (d->edit) {
        Update();
    }
    d->position = d->ids.empty() ? 0 : d->rowCount() - 1;
}

void CRecordset::MoveNext() {
    requireOpen();
    if (d->position >= d->rowCount()) {
        throw CDbError(dberr::kNoCurrentRecord, kNoCurrent);
    }
    Move(1);
}

void CRecordset::MovePrevious() {
    requireOpen();
    if (d->position < 0) {
        throw CDbError(dberr::kNoCurrentRecord, kNoCurrent);
    }
    Move(-1);
}

void CRecordset::Move(int count) {
    requireOpen();
    if (d->edit) {
        Update();
    }
    const long long target = static_cast<long long>(d->position) + count;
    const auto size = static_cast<long long>(d->rowCount());
    if (target < -1 || target > size) {
        throw CDbError(dberr::kNoCurrentRecord, kNoCurrent);
    }
    d->position = static_cast<int>(target);
}

int CRecordset::FieldCount() const {
    requireOpen();
    return static_cast<int>(d->columns.size());
}

int CRecordset::ordinalOf(const QString& name) const {
    requireOpen();
    // A roster walk asks for the same column (the photo's) on every record: try the
    // column found last before all the others.
    if (d->lastLookup >= 0 && d->columns[static_cast<size_t>(d->lastLookup)].name == name) {
        return d->lastLookup;
    }
    for (size_t i = 0; i < d->columns.size(); ++i) {
        if (d->columns[i].name == name) {
            d->lastLookup = static_cast<int>(i);
            return d->lastLookup;
        }
    }
    for (size_t i = 0; i < d->columns.size(); ++i) {
        if (d->columns[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            return static_cast<int>(i);
        }
    }
    throw CDbError(dberr::kItemNotFound,
                   QStringLiteral("Item cannot be found in the collection corresponding to the requested name or "
                                  "ordinal."));
}

QString CRecordset::fieldName(int ordinal) const {
    requireOpen();
    if (ordinal < 0 || ordinal >= static_cast<int>(d->columns.size())) {
        throw CDbError(dberr::kItemNotFound,
                       QStringLiteral("Item cannot be found in the collection corresponding to the requested name "
                                      "or ordinal."));
    }
    return d->columns[static_cast<size_t>(ordinal)].name;
}

QVariant CRecordset::Collect(int ordinal) const {
    fieldName(ordinal);
    requireCurrent();
    if (d->edit) {
        const auto it = d->edit->values.find(ordinal);
        if (it != d->edit->values.end()) {
            return it->second;
        }
    }
    const auto& column = d->columns[static_cast<size_t>(ordinal)];
    if (column.lazy) {
        const qint64 size = fieldSize(ordinal);
        return size > 0 ? QVariant(fieldBytes(ordinal, size)) : QVariant();
    }
    return d->cellValue(d->position, ordinal);
}

QVariant CRecordset::Collect(const QString& name) const {
    return Collect(ordinalOf(name));
}

QString CRecordset::CollectText(int ordinal) const {
    if (!d->edit && d->open && d->atRow() && ordinal >= 0 && ordinal < static_cast<int>(d->columns.size()) &&
        !d->columns[static_cast<size_t>(ordinal)].lazy) {
        return d->cellText(d->position, ordinal);
    }
    return ValueText(Collect(ordinal));
}

QString CRecordset::CollectText(const QString& name) const {
    return ValueText(Collect(name));
}

void CRecordset::SetCollect(int ordinal, const QVariant& value) {
    fieldName(ordinal);
    requireCurrent();
    if (!d->edit) {
        d->edit = Impl::Edit{false, d->position, {}, {}};
    }
    d->edit->values[ordinal] = value;
    d->edit->chunked.erase(ordinal);
}

void CRecordset::AddNew() {
    requireOpen();
    if (d->edit) {
        Update();
    }
    const int previous = d->position;
    d->appendEmptyRow();
    d->position = d->rowCount() - 1;
    d->edit = Impl::Edit{true, previous, {}, {}};
}

void CRecordset::Update() {
    requireOpen();
    if (!d->edit) {
        return;
    }
    try {
        d->store();
    } catch (const CDbError&) {
        CancelUpdate();
        throw;
    }
    d->edit.reset();
}

void CRecordset::CancelUpdate() {
    requireOpen();
    if (!d->edit) {
        return;
    }
    if (d->edit->isNew) {
        d->removeLastRow();
        d->position = std::min(d->edit->previousPosition, d->rowCount());
    }
    d->edit.reset();
}

bool CRecordset::EditPending() const {
    return d->edit.has_value();
}

qint64 CRecordset::RecordId() const {
    requireCurrent();
    return d->ids[static_cast<size_t>(d->position)];
}

bool CRecordset::MoveToRecordId(qint64 id) {
    requireOpen();
    if (id == 0) {
        return false;
    }
    for (size_t i = 0; i < d->ids.size(); ++i) {
        if (d->ids[i] == id) {
            if (d->edit) {
                Update();
            }
            d->position = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

qint64 CRecordset::fieldSize(int ordinal) const {
    fieldName(ordinal);
    requireCurrent();
    if (d->edit) {
        const auto it = d->edit->values.find(ordinal);
        if (it != d->edit->values.end()) {
            return valueBytes(it->second).size();
        }
    }
    return d->cellSize(d->position, ordinal);
}

QByteArray CRecordset::fieldBytes(int ordinal, qint64 length) const {
    fieldName(ordinal);
    requireCurrent();
    if (length <= 0) {
        return {};
    }
    QByteArray bytes;
    const auto it = d->edit ? d->edit->values.find(ordinal) : std::map<int, QVariant>::iterator{};
    if (d->edit && it != d->edit->values.end()) {
        bytes = valueBytes(it->second);
    } else if (d->columns[static_cast<size_t>(ordinal)].lazy) {
        const ConnectionLock lock(d->conn->handle);
        Prepared st(d->conn->handle, QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?")
                                         .arg(QuoteIdentifier(d->columns[static_cast<size_t>(ordinal)].name),
                                              QuoteIdentifier(d->table)));
        st.bindInt64(1, d->ids[static_cast<size_t>(d->position)]);
        if (!st.step()) {
            throw CDbError(dberr::kRowGone, QStringLiteral("Row cannot be located for reading."));
        }
        bytes = valueBytes(st.column(0));
    } else {
        bytes = d->cellBytes(d->position, ordinal);
    }
    if (bytes.size() > length) {
        bytes.truncate(length);
    }
    return bytes;
}

void CRecordset::appendChunk(int ordinal, const QByteArray& bytes) {
    fieldName(ordinal);
    requireCurrent();
    if (d->edit && d->edit->chunked.count(ordinal) != 0) {
        d->edit->values[ordinal] = d->edit->values[ordinal].toByteArray() + bytes;
        return;
    }
    SetCollect(ordinal, bytes);
    d->edit->chunked.insert(ordinal);
}

QString CField::Name() const {
    return owner_->fieldName(ordinal_);
}

qint64 CField::ActualSize() const {
    return owner_->fieldSize(ordinal_);
}

QByteArray CField::GetChunk(qint64 length) const {
    return owner_->fieldBytes(ordinal_, length);
}

void CField::AppendChunk(const QByteArray& bytes) {
    owner_->appendChunk(ordinal_, bytes);
}

QVariant CField::Value() const {
    return owner_->Collect(ordinal_);
}

void CField::SetValue(const QVariant& value) {
    owner_->SetCollect(ordinal_, value);
}

int CFields::Count() const {
    return owner_->FieldCount();
}

CField CFields::Item(int ordinal) const {
    owner_->fieldName(ordinal);
    return CField(owner_, ordinal);
}

CField CFields::Item(const QString& name) const {
    return CField(owner_, owner_->ordinalOf(name));
}
