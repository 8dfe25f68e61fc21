#pragma once

// Private to the database folder: the SQLite handles behind CAdoDatabase and CRecordset.

#include <sqlite3.h>

#include <QString>
#include <QVariant>
#include <memory>

#include "db/DbError.h"

namespace db_detail {

struct Connection {
    sqlite3* handle = nullptr;
    explicit Connection(sqlite3* h) : handle(h) {}
    ~Connection() { sqlite3_close_v2(handle); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};
using ConnectionPtr = std::shared_ptr<Connection>;

// A prepared statement that is finalized when it goes out of scope.
class Statement {
  public:
    Statement(sqlite3* db, const QString& sql);
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return stmt_; }
    void bind(int index, const QVariant& value);
    void bindText(int index, const QString& text);
    void bindInt64(int index, qint64 value);
    // Returns true while there is a row; throws on errors.
    bool step();
    QVariant column(int index) const;

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

[[noreturn]] void Throw(sqlite3* db, int code);
QString QuoteIdentifier(const QString& name);

}  // namespace db_detail
