#pragma once

// Private to the database folder: the SQLite handles behind the SQLite engine.

#include <sqlite3.h>

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

#include "db/Backend.h"
#include "db/DbError.h"

namespace db_detail {

// Holds a connection's own mutex. A connection opened with SQLITE_OPEN_FULLMUTEX locks
// it inside every call, which keeps each call whole but not a sequence of them: the
// steps of one snapshot, a failure and the message read after it. Holding it across
// such a sequence keeps another thread's calls on the same connection out of it. The
// mutex is recursive, so the calls inside take it again at little cost. A connection
// opened with SQLITE_OPEN_NOMUTEX (the station file's, serialised by SqliteBackend's
// own lock) has no such mutex, and the lock does nothing.
class ConnectionLock {
  public:
    explicit ConnectionLock(sqlite3* db) : mutex_(sqlite3_db_mutex(db)) { sqlite3_mutex_enter(mutex_); }
    ~ConnectionLock() { sqlite3_mutex_leave(mutex_); }
    ConnectionLock(const ConnectionLock&) = delete;
    ConnectionLock& operator=(const ConnectionLock&) = delete;

  private:
    sqlite3_mutex* mutex_;
};

// A prepared statement that is finalized when it goes out of scope. It holds exactly
// one statement: text after it is refused rather than silently not run. A failure is
// reported with the connection's message, so where the connection may be shared the
// statement's use runs under a ConnectionLock taken before it.
class Prepared {
  public:
    // persistent: the statement is kept and run again many times (a connection's cache
    // of its statements), which SQLite is told so that it plans its memory for that.
    Prepared(sqlite3* db, const QString& sql, bool persistent = false);
    ~Prepared() { sqlite3_finalize(stmt_); }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;

    sqlite3_stmt* get() const { return stmt_; }
    void bind(int index, const QVariant& value);
    void bindText(int index, const QString& text);
    void bindInt64(int index, qint64 value);
    // Returns true while there is a row; throws on errors.
    bool step();
    QVariant column(int index) const;
    // Makes the statement ready to run again: ends its run (and so any read it holds)
    // and drops the bound values.
    void reset();

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    // The UTF-8 of each text bound, by parameter index: SQLite reads it in place
    // instead of copying it, so it lives until the parameter is bound again, the
    // statement is reset or finalized.
    std::vector<QByteArray> texts_;
};

[[noreturn]] void Throw(sqlite3* db, int code);
// Binds the values to the statement's placeholders in order; a count that does not
// match the placeholders is an error.
void BindParameters(Prepared& st, const QVariantList& params);
// Runs one statement without parameters, stepping through any rows. Throws CDbError.
void Exec(sqlite3* db, const QString& sql);

}  // namespace db_detail
