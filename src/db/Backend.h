#pragma once

// Private to the database folder: the engine a connection talks to. CAdoDatabase and
// CRecordset build their SQL once, in the dialect both engines understand (the row
// identity is the column "rowid" on both, placeholders are '?'), and run it through
// this interface; only the engine files know SQLite's or libpq's calls.

#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace db_detail {

enum class CellKind { Null, Integer, Float, Text, Blob };

// The current row of a result, read in place: a text or blob is a view of the engine's
// own buffer, valid until the row callback returns.
// The whole of one cell of a row: its kind and the member of that kind.
struct CellValue {
    CellKind kind = CellKind::Null;
    qint64 integer = 0;
    double real = 0;
    QByteArrayView bytes;
};

class Row {
  public:
    virtual CellKind kind(int column) const = 0;
    virtual qint64 integer(int column) const = 0;
    virtual double real(int column) const = 0;
    virtual QByteArrayView bytes(int column) const = 0;
    // The cell in one call, for readers of many cells.
    virtual CellValue cell(int column) const;
    QVariant value(int column) const;

  protected:
    ~Row() = default;
};

struct TableColumn {
    QString name;
    // A binary column (the photo): fetched on demand, the snapshot holds its size.
    bool lazy = false;
    // One of the program's own columns (IsHiddenColumn), never shown to callers.
    bool hidden = false;
    // Holds a text written to it exactly as written, and nothing when a new row gives
    // it nothing (a text or untyped column without a default): a new row's values in
    // such columns are known without reading the row back.
    bool keepsText = false;
};

enum class Engine { Sqlite, Postgres };

// Columns a table has on PostgreSQL for the program's own bookkeeping and that no
// caller sees: the row identity (SQLite has its own rowid) and, in info, the stamp of
// the last stored photo, which the conflict check of a store compares. A station file's
// tables have none of them.
bool IsHiddenColumn(const QString& name);

class Backend {
  public:
    virtual ~Backend() = default;
    virtual Engine engine() const = 0;

    // Keeps a sequence of calls together against other threads using the same
    // connection; recursive. A Backend is BasicLockable for std::lock_guard.
    virtual void lock() = 0;
    virtual void unlock() = 0;

    // Runs one statement, its '?' bound to params in order (a count that does not match
    // is an error), calling onRow for each row it returns. Throws CDbError.
    virtual void run(const QString& sql, const QVariantList& params,
                     const std::function<void(const Row&)>& onRow = {}) = 0;
    // Runs an INSERT of one row (no RETURNING clause of its own) and returns the
    // identity of the row it stored; 0 when it stored none. The identity is this
    // statement's even on a connection that other threads share. Throws CDbError.
    virtual qint64 insertRow(const QString& sql, const QVariantList& params);
    // The columns of a table in table order, the hidden ones marked; empty when there is
    // no such table. Throws CDbError.
    virtual std::vector<TableColumn> columns(const QString& table) = 0;
    // An expression for the byte size of the value of a binary or text column of the
    // table named in the query's FROM, computed from the row, that does not read the
    // value itself where the engine allows it; 0 for nothing.
    virtual QString sizeExpression(const QString& table, const QString& column) const = 0;
    // The same size where the engine keeps it apart from the rows (an expression that
    // reads the kept size of the row being read), for queries of many rows; empty when
    // it keeps none for that column. A statement's RETURNING clause cannot use it: it
    // is computed before the triggers that keep the sizes have run.
    virtual QString keptSizeExpression(const QString& table, const QString& column) const = 0;
    // A query of the sizes of a column's values that the engine keeps apart from the
    // table's rows, (row identity, size) in identity order, rows without a value
    // missing from it; empty when it keeps none for that column.
    virtual QString keptSizesQuery(const QString& table, const QString& column) const = 0;
    // Runs reads (calls of run()) that all see the same state of the database, under the
    // connection's lock. Throws CDbError.
    virtual void readTogether(const std::function<void()>& reads) = 0;
    // A second connection to the same database, for a worker thread; null and the
    // description in *error when it cannot be opened.
    virtual std::shared_ptr<Backend> openAnother(QString* error) const = 0;
    // Where the connection goes, for messages: the file, or host:port/database.
    virtual QString where() const = 0;
};
using ConnectionPtr = std::shared_ptr<Backend>;

QString QuoteIdentifier(const QString& name);
// " WHERE (condition)", or nothing for an empty condition.
QString WhereClause(const QString& condition);
QVariantList TextParams(const QStringList& params);

// The SQLite connection behind a station file: opens and checks the file (upgrading an
// older layout); null and a message for the operator in *error when it cannot be used.
// readOnly lets a caller that only reads open a file, or a file in a folder, that this
// user cannot write (which a connection for writing refuses): it is opened for reading
// only and not upgraded. A file that can be written is opened as for writing.
ConnectionPtr OpenSqlite(const QString& path, QString* error, bool readOnly = false);

}  // namespace db_detail
