/*
 * Holds the result of a query as a snapshot in memory and lets callers walk, read and edit it one
 * record at a time. load builds the SQL with query and reads the rows into parallel arrays of
 * identities, revisions and fixed-size cells, with the texts in one arena; lazy columns carry just
 * a size and fetch their bytes by rowid when asked. Changes gather in edit until Update has store
 * write them in one statement and bring the snapshot up to date. Moving to another record stores a
 * pending edit first. CField and CFields pass calls on by column ordinal.
 */
#include "db/Recordset.h"

#include <QLocale>
#include <algorithm>
#include <cstring>
#include <mutex>

#include "db/RecordsetImpl.h"

using db_detail::CellKind;
using db_detail::QuoteIdentifier;
using db_detail::Row;

namespace {

// Both messages are worded as ADO words them.
const QString kNotOpen = QStringLiteral("Operation is not allowed when the object is closed.");
const QString kNoCurrent = QStringLiteral(
    "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current "
    "record.");

}  // namespace

// Null and empty text both give an empty string, so a caller who must tell them apart needs the
// value itself.
QString ValueText(const QVariant& value) {
    if (value.isNull() || !value.isValid()) {
        return {};
    }
    switch (value.typeId()) {
        case QMetaType::QString:
            return value.toString();
        case QMetaType::Double:
            // The fewest digits that read back as the same number: 0.1 stays 0.1, without a tail
            // of rounding digits.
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
    // The whole snapshot under the connection's lock: a worker thread on the same
    // connection waits for it instead of interleaving with its steps.
    const std::lock_guard lock(*conn);
    // query also sets columns, table and keptSizes, which readRow and the steps below rely on, so
    // it has to run before the first row arrives. Rows are appended and nothing is cleared here:
    // the snapshot must still be empty.
    const QString sql = query(statement);
    const auto read = [&] {
        conn->run(sql, db_detail::TextParams(statement.params), [this](const Row& row) { readRow(row); });
        // Sorting before the sizes are filled in lets fillKeptSizes take its cheapest branch, the
        // single pass over two ordered lists.
        if (statement.orderBy.isEmpty()) {
            sortByIdentity();
        }
        for (const auto& [column, sizes] : keptSizes) {
            fillKeptSizes(column, sizes);
        }
    };
    // Rows and kept sizes come from separate statements, so they run inside one readTogether;
    // without kept sizes a single statement does the whole read.
    if (keptSizes.empty()) {
        read();
    } else {
        conn->readTogether(read);
    }
    position = 0;
}

// Sets one lazy column's size in all rows from a query that returns pairs of identity and size. A
// row without a pair ends with size 0, and a pair without a row is passed over. The three branches
// differ just in how a pair finds its row.
void CRecordset::Impl::fillKeptSizes(int column, const QString& sql) {
    if (ids.empty()) {
        return;
    }
    for (size_t r = 0; r < ids.size(); ++r) {
        cell(static_cast<int>(r), column).payload = 0;
    }
    if (std::is_sorted(ids.begin(), ids.end())) {
        // Both in identity order: one pass over each.
        size_t r = 0;
        conn->run(sql, {}, [&](const Row& row) {
            const qint64 id = row.integer(0);
            // r never goes back, which needs the pairs in ascending order too. With identities 2,
            // 5, 9 and pairs for 2, 3, 9: 2 matches at once, 3 stops at 5 without a match, 9 steps
            // over 5 and matches, and 5 keeps size 0.
            while (r < ids.size() && ids[r] < id) {
                ++r;
            }
            if (r < ids.size() && ids[r] == id) {
                cell(static_cast<int>(r), column).payload = row.integer(1);
            }
        });
        return;
    }
    const auto [least, greatest] = std::minmax_element(ids.begin(), ids.end());
    // Subtracted as unsigned numbers, because the distance between a very low and a very high
    // identity can exceed what a signed 64-bit number holds.
    const auto span = static_cast<quint64>(*greatest) - static_cast<quint64>(*least);
    // The limit ties memory to the number of rows. With 100 rows, identities 10 to 300 have a span
    // of 290 and take 291 slots; identities 10 to 410 have a span of 400 and go on to the sorted
    // pairs below.
    if (span < 4 * static_cast<quint64>(ids.size())) {
        // Identities close together: a slot for each finds a row in one step.
        constexpr quint32 kNone = ~quint32{0};
        std::vector<quint32> rowOf(span + 1, kNone);
        for (size_t r = 0; r < ids.size(); ++r) {
            rowOf[static_cast<size_t>(static_cast<quint64>(ids[r]) - static_cast<quint64>(*least))] =
                static_cast<quint32>(r);
        }
        const qint64 low = *least;
        const qint64 high = *greatest;
        conn->run(sql, {}, [&](const Row& row) {
            const qint64 id = row.integer(0);
            // A pair may belong to a row the snapshot does not hold. The range test keeps the
            // index inside rowOf, and kNone catches the gaps between the identities.
            if (id >= low && id <= high) {
                const quint32 r = rowOf[static_cast<size_t>(static_cast<quint64>(id) - static_cast<quint64>(low))];
                if (r != kNone) {
                    cell(static_cast<int>(r), column).payload = row.integer(1);
                }
            }
        });
        return;
    }
    // Identities far apart: the pairs are collected, sorted where needed and searched once for
    // each row.
    std::vector<std::pair<qint64, qint64>> sizes;
    conn->run(sql, {}, [&](const Row& row) { sizes.emplace_back(row.integer(0), row.integer(1)); });
    if (!std::is_sorted(sizes.begin(), sizes.end())) {
        std::sort(sizes.begin(), sizes.end());
    }
    for (size_t r = 0; r < ids.size(); ++r) {
        // The comparison looks at the identity alone, so the 0 in the searched pair is a filler.
        const auto it = std::lower_bound(sizes.begin(), sizes.end(), std::pair<qint64, qint64>(ids[r], 0),
                                         [](const auto& a, const auto& b) { return a.first < b.first; });
        cell(static_cast<int>(r), column).payload = it != sizes.end() && it->first == ids[r] ? it->second : 0;
    }
}

// Builds the SELECT for load and, on the way, fills the members that describe the snapshot. exprs
// and loadExprs have one entry for each column in the same order, so a cell's index means the same
// column in both. For a stamped table read whole, with a plain column a and a lazy column p whose
// sizes are kept apart, the load selects rowid, quorvel_rev, a and 0.
QString CRecordset::Impl::query(const db::Statement& statement) {
    std::vector<db_detail::TableColumn> tableColumns = conn->columns(statement.table);
    // This has to look before the next step removes the hidden columns. The revision is then
    // reached through RecordRevision and never as a field; asking for it by name ends in "no such
    // column".
    const bool stamped = std::any_of(tableColumns.begin(), tableColumns.end(), [](const db_detail::TableColumn& c) {
        return c.hidden && c.name == QLatin1String("quorvel_rev");
    });
    tableColumns.erase(std::remove_if(tableColumns.begin(), tableColumns.end(),
                                      [](const db_detail::TableColumn& c) { return c.hidden; }),
                       tableColumns.end());
    if (tableColumns.empty()) {
        throw CDbError(1, QStringLiteral("no such table: %1").arg(statement.table));
    }
    std::vector<Column> cols;
    const auto toColumn = [](const db_detail::TableColumn& c) { return Column{c.name, c.lazy, c.keepsText}; };
    if (statement.columns.isEmpty()) {
        for (const auto& c : tableColumns) {
            cols.push_back(toColumn(c));
        }
    }
    for (const QString& name : statement.columns) {
        // Names are found the way SQLite finds them: whatever their case.
        const auto it = std::find_if(tableColumns.begin(), tableColumns.end(), [&](const db_detail::TableColumn& c) {
            return c.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (it == tableColumns.end()) {
            throw CDbError(1, QStringLiteral("no such column: %1").arg(name));
        }
        cols.push_back(toColumn(*it));
    }
    // A lazy column's size, where the engine keeps the sizes apart from the rows, comes
    // for a snapshot of the whole table from one read of all the kept sizes after the
    // rows, and for other snapshots from each row's kept size. Reads and writes of one
    // row (selectList) take it from the row itself.
    QStringList exprs;
    QStringList loadExprs;
    keptSizes.clear();
    for (size_t i = 0; i < cols.size(); ++i) {
        const Column& c = cols[i];
        const QString expr = c.lazy ? conn->sizeExpression(statement.table, c.name) : QuoteIdentifier(c.name);
        exprs.append(expr);
        const QString all =
            c.lazy && statement.where.trimmed().isEmpty() ? conn->keptSizesQuery(statement.table, c.name) : QString();
        const QString each = c.lazy ? conn->keptSizeExpression(statement.table, c.name) : QString();
        if (!all.isEmpty()) {
            // The 0 holds the column's place, so that the columns after it keep their index;
            // fillKeptSizes puts the real size there later.
            loadExprs.append(QStringLiteral("0"));
            keptSizes.emplace_back(static_cast<int>(i), all);
        } else {
            loadExprs.append(each.isEmpty() ? expr : each);
        }
    }
    QStringList order;
    for (const QString& name : statement.orderBy) {
        // Nothing sorts first on both engines (PostgreSQL would put it last).
        order.append(QuoteIdentifier(name) + QLatin1String(" NULLS FIRST"));
    }
    // Rows that tie in the requested order come in the order they were stored. Without
    // a requested order the rows are put in that order here, after reading: asked for
    // it, the engine would read the table in row order, through the pages that hold
    // the photos, instead of the index that holds the texts.
    if (!order.isEmpty()) {
        order.append(QStringLiteral("rowid"));
    }

    table = statement.table;
    columns = std::move(cols);
    this->stamped = stamped;
    // The row identity and the revision of its photo come first; a table without a
    // photo stamp (every table of a station file, the template on a server) has
    // revision 0 throughout.
    const QString leading = stamped ? QStringLiteral("rowid, quorvel_rev, ") : QStringLiteral("rowid, 0, ");
    selectList = leading + exprs.join(QLatin1String(", "));
    QString sql = QStringLiteral("SELECT %1 FROM %2%3")
                      .arg(leading + loadExprs.join(QLatin1String(", ")), QuoteIdentifier(table),
                           db_detail::WhereClause(statement.where));
    if (!order.isEmpty()) {
        sql += QLatin1String(" ORDER BY ") + order.join(QLatin1String(", "));
    }
    return sql;
}

// Moves identities, revisions and cells together, so that one index stays one row in all three.
// The arena needs no change, because cells refer to it by offset. The slots rely on rowid being
// unique: each row needs a slot of its own for from to name every row once.
void CRecordset::Impl::sortByIdentity() {
    if (std::is_sorted(ids.begin(), ids.end())) {
        return;
    }
    const size_t count = ids.size();
    // from[i]: the row that goes to place i. Row identities are mostly dense (a table's
    // rows numbered from 1), so a slot for every identity between the least and the
    // greatest sorts them in one pass; sparse ones are sorted by comparison.
    std::vector<quint32> from;
    from.reserve(count);
    const auto [least, greatest] = std::minmax_element(ids.begin(), ids.end());
    const auto span = static_cast<quint64>(*greatest) - static_cast<quint64>(*least);
    if (span < 4 * static_cast<quint64>(count)) {
        constexpr quint32 kEmpty = ~quint32{0};
        // Identities 7, 3, 5 have a span of 4, which is below 12, and get five slots: 3 holds row
        // 1, 5 holds row 2, 7 holds row 0, and the slots for 4 and 6 stay empty. Read in order
        // they give from = 1, 2, 0.
        std::vector<quint32> slot(span + 1, kEmpty);
        for (size_t r = 0; r < count; ++r) {
            slot[static_cast<size_t>(static_cast<quint64>(ids[r]) - static_cast<quint64>(*least))] =
                static_cast<quint32>(r);
        }
        for (const quint32 r : slot) {
            if (r != kEmpty) {
                from.push_back(r);
            }
        }
    } else {
        std::vector<std::pair<qint64, quint32>> order(count);
        for (size_t r = 0; r < count; ++r) {
            order[r] = {ids[r], static_cast<quint32>(r)};
        }
        std::sort(order.begin(), order.end());
        for (const auto& entry : order) {
            from.push_back(entry.second);
        }
    }
    // The rows move in place, one cycle of the permutation at a time.
    const size_t width = columns.size();
    std::vector<Cell> held(width);
    std::vector<bool> placed(count, false);
    for (size_t start = 0; start < count; ++start) {
        if (placed[start] || from[start] == start) {
            continue;
        }
        // One row is set aside to open a gap, and each place is then filled from its source. With
        // from = 1, 2, 0: row 0 is held, place 0 takes row 1, place 1 takes row 2, and place 2,
        // whose source is the start, takes the held row. placed keeps the outer loop from moving
        // places 1 and 2 a second time.
        const qint64 heldId = ids[start];
        const qint64 heldRevision = revisions[start];
        std::copy_n(cells.begin() + static_cast<std::ptrdiff_t>(start * width), width, held.begin());
        size_t to = start;
        while (true) {
            placed[to] = true;
            const size_t next = from[to];
            if (next == start) {
                break;
            }
            ids[to] = ids[next];
            revisions[to] = revisions[next];
            std::copy_n(cells.begin() + static_cast<std::ptrdiff_t>(next * width), width,
                        cells.begin() + static_cast<std::ptrdiff_t>(to * width));
            to = next;
        }
        ids[to] = heldId;
        revisions[to] = heldRevision;
        std::copy_n(held.begin(), width, cells.begin() + static_cast<std::ptrdiff_t>(to * width));
    }
}

// Takes a result row laid out as selectList or the load query lays it out: identity, revision,
// then the columns from kLeadingColumns on. A negative into appends a row, as load needs it;
// otherwise the row at that index is overwritten, as refreshRow and store need it.
void CRecordset::Impl::readRow(const Row& row, int into) {
    const qint64 id = row.integer(0);
    const qint64 revision = row.integer(1);
    if (into < 0) {
        ids.push_back(id);
        revisions.push_back(revision);
        const size_t first = cells.size();
        // Room is made for 1024 rows at first and doubled after that, so that a large table is not
        // copied again and again as it grows. With 6 columns this is 6144 cells, then 12288.
        if (cells.capacity() - first < columns.size()) {
            cells.reserve(std::max(cells.capacity() * 2, columns.size() * 1024));
        }
        cells.resize(first + columns.size());
        for (size_t i = 0; i < columns.size(); ++i) {
            Cell c = readCell(row, static_cast<int>(i) + kLeadingColumns);
            // The statement delivered a size for this column, not its content. The number stays in
            // payload, and the type records that the bytes are still in the table.
            if (columns[i].lazy) {
                c = Cell{CellType::LazySize, 0, c.payload};
            }
            cells[first + i] = c;
        }
        return;
    }
    ids[static_cast<size_t>(into)] = id;
    revisions[static_cast<size_t>(into)] = revision;
    for (size_t i = 0; i < columns.size(); ++i) {
        Cell c = readCell(row, static_cast<int>(i) + kLeadingColumns);
        if (columns[i].lazy) {
            c = Cell{CellType::LazySize, 0, c.payload};
        }
        cell(into, static_cast<int>(i)) = c;
    }
}

CRecordset::Impl::Cell CRecordset::Impl::readCell(const Row& row, int index) {
    Cell c;
    const db_detail::CellValue value = row.cell(index);
    switch (value.kind) {
        case CellKind::Null:
            break;
        case CellKind::Integer:
            c.type = CellType::Integer;
            c.payload = value.integer;
            break;
        case CellKind::Float: {
            c.type = CellType::Float;
            // payload is an integer, so the bits of the double are copied into it as they are and
            // cellValue copies them back; an assignment would cut off the fraction.
            std::memcpy(&c.payload, &value.real, sizeof value.real);
            break;
        }
        case CellKind::Blob:
        case CellKind::Text: {
            const QByteArrayView data = value.bytes;
            c.type = value.kind == CellKind::Blob ? CellType::Blob : CellType::Text;
            c.length = static_cast<quint32>(data.size());
            // The offset has to be taken before the append moves the end of the arena. An offset
            // stays good when the arena grows and its memory moves; a pointer would not.
            c.payload = static_cast<qint64>(arena.size());
            appendToArena(data);
            break;
        }
    }
    return c;
}

// Bytes are only ever added. When a cell is overwritten its old text stays behind unused, so many
// edits on one record set make the arena larger.
void CRecordset::Impl::appendToArena(QByteArrayView data) {
    if (arena.capacity() == 0) {
        arena.reserve(size_t{64} * 1024);
    }
    arena.insert(arena.end(), data.data(), data.data() + data.size());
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
        // A lazy column gives its size as a number here, not its content. Collect therefore
        // branches off for lazy columns before it calls this.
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

// Counts bytes, not characters: a text of two Chinese characters from the basic plane has size 6
// in UTF-8. A number counts as its text, so the integer 120 has size 3.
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

// Identity 0 marks a row that is not stored yet; store replaces it, and MoveToRecordId refuses to
// search for it. The cells start out as nothing, which store relies on when it fills in just the
// written ones.
void CRecordset::Impl::appendEmptyRow() {
    ids.push_back(0);
    revisions.push_back(0);
    for (const Column& c : columns) {
        cells.push_back(c.lazy ? Cell{CellType::LazySize, 0, 0} : Cell{});
    }
}

// Takes back appendEmptyRow, so the new record must still be the last row.
void CRecordset::Impl::removeLastRow() {
    ids.pop_back();
    revisions.pop_back();
    cells.resize(cells.size() - columns.size());
}

void CRecordset::Impl::refreshRow(int row) {
    bool found = false;
    conn->run(QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(selectList, QuoteIdentifier(table)),
              {QVariant::fromValue<qint64>(ids[static_cast<size_t>(row)])}, [&](const Row& r) {
                  if (!found) {
                      readRow(r, row);
                      found = true;
                  }
              });
    // No row came back, so the record is gone from the table. The snapshot still has its old cells
    // at this point.
    if (!found) {
        throw CDbError(dberr::kRowGone, QStringLiteral("Row cannot be located for updating."));
    }
}

// Gives the SQL for one kind of write to one set of columns, built once and then taken from the
// cache. The reference is good until a later call empties the cache, so it should be used at once
// and not kept.
const QString& CRecordset::Impl::writeStatement(Write kind, const std::vector<int>& ordinals) {
    const auto key = std::make_pair(kind, ordinals);
    const auto found = writeStatements.find(key);
    if (found != writeStatements.end()) {
        return found->second;
    }
    // A record set written in ever new ways (a column at a time, say) keeps a few.
    constexpr size_t kKept = 64;
    if (writeStatements.size() >= kKept) {
        writeStatements.clear();
    }
    QStringList names;
    for (const int ordinal : ordinals) {
        names.append(QuoteIdentifier(columns[static_cast<size_t>(ordinal)].name));
    }
    QString sql;
    // Columns a and c give SET a = ?, c = ? and then WHERE rowid = ?, so the identity must be
    // bound after all the values.
    if (kind == Write::UpdateReturningRow) {
        sql = QStringLiteral("UPDATE %1 SET %2 = ? WHERE rowid = ?")
                  .arg(QuoteIdentifier(table), names.join(QLatin1String(" = ?, ")));
    } else if (names.isEmpty()) {
        // An INSERT with an empty column list is not valid SQL, so a record without values needs
        // this form.
        sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(QuoteIdentifier(table));
    } else {
        QStringList marks;
        for (qsizetype i = 0; i < names.size(); ++i) {
            marks.append(QStringLiteral("?"));
        }
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(QuoteIdentifier(table), names.join(QLatin1String(", ")), marks.join(QLatin1String(", ")));
    }
    if (kind != Write::Insert) {
        // The row as the table stored it, in the snapshot's own columns (the table's
        // defaults and conversions included), so that nothing has to read it again.
        sql += QLatin1String(" RETURNING ") + selectList;
    }
    return writeStatements.emplace(key, sql).first->second;
}

// Tells whether the stored row can be foreseen from the values alone, which spares the RETURNING
// clause. A stamped table fails, since its revision comes from the database. All columns of the
// snapshot must keep texts, not just the written ones, because the unwritten ones are taken to
// hold nothing. A value that is neither null nor a text fails as well, since its stored form is
// known only after the write.
bool CRecordset::Impl::knownWhenInserted(const std::map<int, QVariant>& values) const {
    if (stamped) {
        return false;
    }
    for (const Column& c : columns) {
        if (!c.keepsText) {
            return false;
        }
    }
    for (const auto& [ordinal, value] : values) {
        if (!value.isNull() && value.typeId() != QMetaType::QString) {
            return false;
        }
    }
    return true;
}

void CRecordset::Impl::store() {
    // A new record without values is still inserted, as a row of defaults; a changed record
    // without values needs no statement.
    if (!edit->isNew && edit->values.empty()) {
        return;
    }
    // Kept from one store to the next: an import stores thousands of rows.
    std::vector<int>& ordinals = writeOrdinals;
    QVariantList& values = writeValues;
    ordinals.clear();
    values.clear();
    // The map is ordered by ordinal, so names and values line up, and the same columns give the
    // same cached statement in whatever order they were set.
    for (const auto& [ordinal, value] : edit->values) {
        ordinals.push_back(ordinal);
        values.append(value);
    }
    const auto row = static_cast<size_t>(position);
    // The statements return the row they wrote, or its identity: the connection's
    // "last inserted row" and "rows changed" would be another thread's when it shares
    // the connection. The lock keeps a failure's message ours.
    const std::lock_guard lock(*conn);
    if (edit->isNew && knownWhenInserted(edit->values)) {
        // Texts into columns that keep them, the others left to hold nothing: the new
        // row holds exactly what was written, and the snapshot takes it from here.
        const qint64 id = conn->insertRow(writeStatement(Write::Insert, ordinals), values);
        // 0 is the mark of a row that is not stored, so it cannot serve as the identity of one
        // that is.
        if (id == 0) {
            throw CDbError(1, QStringLiteral("The new row was not stored."));
        }
        ids[row] = id;
        revisions[row] = 0;
        for (const auto& [ordinal, value] : edit->values) {
            Cell& c = cell(position, ordinal);
            const QByteArray text = value.isNull() ? QByteArray() : value.toString().toUtf8();
            if (columns[static_cast<size_t>(ordinal)].lazy) {
                c = Cell{CellType::LazySize, 0, value.isNull() ? 0 : text.size()};
            } else if (value.isNull()) {
                c = Cell{};
            } else {
                c = Cell{CellType::Text, static_cast<quint32>(text.size()), static_cast<qint64>(arena.size())};
                arena.insert(arena.end(), text.constData(), text.constData() + text.size());
            }
        }
        return;
    }
    if (!edit->isNew) {
        // Bound last, to meet the rowid mark that follows the SET list.
        values.append(QVariant::fromValue<qint64>(ids[row]));
    }
    // The returned row replaces the record's cells as it arrives; a statement that
    // fails after it (its commit) has stored nothing, and the record gets its cells
    // back. Their texts stay where they are in the arena, which only grows.
    const size_t first = row * columns.size();
    const qint64 oldId = ids[row];
    const qint64 oldRevision = revisions[row];
    const std::vector<Cell> oldCells(cells.begin() + static_cast<std::ptrdiff_t>(first),
                                     cells.begin() + static_cast<std::ptrdiff_t>(first + columns.size()));
    bool written = false;
    try {
        conn->run(writeStatement(edit->isNew ? Write::InsertReturningRow : Write::UpdateReturningRow, ordinals), values,
                  [&](const Row& r) {
                      if (!written) {
                          readRow(r, position);
                          written = true;
                      }
                  });
    } catch (...) {
        // Without this the snapshot would show values the table does not hold.
        ids[row] = oldId;
        revisions[row] = oldRevision;
        std::copy(oldCells.begin(), oldCells.end(), cells.begin() + static_cast<std::ptrdiff_t>(first));
        throw;
    }
    // An UPDATE that matches no row is no error to the engine; the absence of a returned row is
    // the only sign that the record is gone.
    if (!written) {
        if (edit->isNew) {
            throw CDbError(1, QStringLiteral("The new row was not stored."));
        }
        throw CDbError(dberr::kRowGone, QStringLiteral("Row cannot be located for updating."));
    }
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

// Checks for a closed record set first, so that it is reported as closed and not as lacking a
// current record.
void CRecordset::requireCurrent() const {
    requireOpen();
    if (!d->atRow()) {
        throw CDbError(dberr::kNoCurrentRecord, kNoCurrent);
    }
}

// The position runs from -1 (before the first row) over 0 to n - 1 (the rows) to n (past the
// last). An empty record set stands at 0 after loading, where IsEOF and IsBOF are both true.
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

// Counts from 1, with ADO's values for the two ends: -2 before the first row and -3 past the last.
// An empty record set at position 0 gives -3.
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

// Does not throw on an empty record set: IsEOF is then true at once, so a loop that starts here
// runs no turn. If storing the pending edit fails, the exception leaves before the move.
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

// Both ends are valid targets, one step outside the rows. With 3 rows and position 2, Move(1)
// lands on 3, the end, while Move(2) throws and leaves the position alone. The pending edit is
// stored before the range is tested, so a refused move has still saved it.
void CRecordset::Move(int count) {
    requireOpen();
    if (d->edit) {
        Update();
    }
    // Added in a wider type, so that a very large count cannot overflow before the range test.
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
    // Other spellings come second, so that an exact name wins over one that differs in case. Such
    // a hit is not remembered: the shortcut above compares exactly and would miss the same
    // spelling next time.
    for (size_t i = 0; i < d->columns.size(); ++i) {
        if (d->columns[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            return static_cast<int>(i);
        }
    }
    throw CDbError(dberr::kItemNotFound,
                   QStringLiteral("Item cannot be found in the collection corresponding to the requested name or "
                                  "ordinal."));
}

void CRecordset::requireOrdinal(int ordinal) const {
    requireOpen();
    if (ordinal < 0 || ordinal >= static_cast<int>(d->columns.size())) {
        throw CDbError(dberr::kItemNotFound,
                       QStringLiteral("Item cannot be found in the collection corresponding to the requested name "
                                      "or ordinal."));
    }
}

QString CRecordset::fieldName(int ordinal) const {
    requireOrdinal(ordinal);
    return d->columns[static_cast<size_t>(ordinal)].name;
}

// A value set in the pending edit wins over the snapshot. A lazy column is read from the table on
// each call and not kept, so a caller who needs it twice should hold on to it. For such a column,
// empty content and null both come back as null.
QVariant CRecordset::Collect(int ordinal) const {
    requireOrdinal(ordinal);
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
    // The conditions repeat the checks of Collect without throwing. When one of them fails, the
    // call goes on to Collect, which raises the fitting error or finds the pending or lazy value.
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
    // Called for its check alone: a bad ordinal throws here, before an edit is begun.
    fieldName(ordinal);
    requireCurrent();
    if (!d->edit) {
        d->edit = Impl::Edit{false, d->position, {}, {}};
    }
    d->edit->values[ordinal] = value;
    // A value set whole ends a run of chunks, so the next AppendChunk starts anew instead of
    // adding to it.
    d->edit->chunked.erase(ordinal);
}

// The new record goes to the end of the snapshot and becomes current. The position before it is
// kept in the edit, so that CancelUpdate can go back there.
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
        // A failed write gives up the edit, and for a new record its row too. To try again, the
        // caller has to set the values again.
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
        // With 3 rows and the position past the end, a new record stands at 3; once it is removed,
        // 3 is the end again. The smaller of the two values keeps the position within the rows
        // that are left.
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

qint64 CRecordset::RecordRevision() const {
    requireCurrent();
    return d->revisions[static_cast<size_t>(d->position)];
}

// Unlike the moves, which store pending changes, this throws them away before it reads the row
// again.
void CRecordset::RefreshRecord() {
    requireCurrent();
    if (d->edit) {
        CancelUpdate();
    }
    if (d->ids[static_cast<size_t>(d->position)] == 0) {
        return;
    }
    const std::lock_guard lock(*d->conn);
    d->refreshRow(d->position);
}

bool CRecordset::MoveToRecordId(qint64 id) {
    requireOpen();
    if (id == 0) {
        return false;
    }
    // The edit is stored only once the target is found, so a failed search leaves it pending. The
    // index found stays right, since store changes its row in place.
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

// Answers from the pending edit or the snapshot, without a query, for lazy columns too.
qint64 CRecordset::fieldSize(int ordinal) const {
    requireOrdinal(ordinal);
    requireCurrent();
    if (d->edit) {
        const auto it = d->edit->values.find(ordinal);
        if (it != d->edit->values.end()) {
            return valueBytes(it->second).size();
        }
    }
    return d->cellSize(d->position, ordinal);
}

// Gives at most length bytes, counted from the start of the value on each call: repeated calls
// return the same bytes and do not go on where the last one stopped.
QByteArray CRecordset::fieldBytes(int ordinal, qint64 length) const {
    requireOrdinal(ordinal);
    requireCurrent();
    if (length <= 0) {
        return {};
    }
    QByteArray bytes;
    // Without an edit the iterator belongs to no map, so the next condition has to test edit
    // before it compares.
    const auto it = d->edit ? d->edit->values.find(ordinal) : std::map<int, QVariant>::iterator{};
    if (d->edit && it != d->edit->values.end()) {
        bytes = valueBytes(it->second);
    } else if (d->columns[static_cast<size_t>(ordinal)].lazy) {
        bool found = false;
        d->conn->run(
            QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?")
                .arg(QuoteIdentifier(d->columns[static_cast<size_t>(ordinal)].name), QuoteIdentifier(d->table)),
            {QVariant::fromValue<qint64>(d->ids[static_cast<size_t>(d->position)])}, [&](const Row& r) {
                if (!found) {
                    bytes = valueBytes(r.value(0));
                    found = true;
                }
            });
        // The snapshot still lists the record, but its row has left the table since.
        if (!found) {
            throw CDbError(dberr::kRowGone, QStringLiteral("Row cannot be located for reading."));
        }
    } else {
        bytes = d->cellBytes(d->position, ordinal);
    }
    if (bytes.size() > length) {
        bytes.truncate(length);
    }
    return bytes;
}

// The first chunk replaces the column's value and the following ones add to it: "ab" and then "cd"
// store "abcd", whatever was there before.
void CRecordset::appendChunk(int ordinal, const QByteArray& bytes) {
    fieldName(ordinal);
    requireCurrent();
    if (d->edit && d->edit->chunked.count(ordinal) != 0) {
        d->edit->values[ordinal] = d->edit->values[ordinal].toByteArray() + bytes;
        return;
    }
    SetCollect(ordinal, bytes);
    // This has to follow SetCollect, which clears the mark.
    d->edit->chunked.insert(ordinal);
}

// A field holds no value of its own, just the record set and an ordinal, so it shows whichever
// record is current at the time of the call.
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
    // Checked here so that a wrong ordinal fails where the field is asked for, not at its first
    // use.
    owner_->requireOrdinal(ordinal);
    return CField(owner_, ordinal);
}

CField CFields::Item(const QString& name) const {
    return CField(owner_, owner_->ordinalOf(name));
}
