#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "db/Recordset.h"
#include "db/Statement.h"

// A connection to the student database, data/stuinfo.db under the working directory.
// Record sets it opens share the connection and stay usable after later queries.
//
// Threads: the object's own state (the connection, the last record set, the last
// error) is guarded, and the connection serialises the calls made on it, so one object
// may be used from two threads. A worker that writes many rows takes a connection of
// its own (OpenAnother) so that it never waits on the user-interface thread's calls or
// they on it; the database's write-ahead log lets both work on the file at once.
class CAdoDatabase {
  public:
    CAdoDatabase();
    ~CAdoDatabase();
    CAdoDatabase(const CAdoDatabase&) = delete;
    CAdoDatabase& operator=(const CAdoDatabase&) = delete;

    // Path of the database relative to the working directory.
    static QString DefaultPath();

    // Opens DefaultPath(). Shows nothing: on failure returns false and leaves a
    // description fit for the operator in *error.
    bool Connect(QString* error = nullptr);
    // Opens the given file, upgrading a database of an older layout and refusing one of
    // a newer layout; on failure returns false and leaves the description in *error.
    bool Open(const QString& path, QString* error);
    bool IsConnected() const;
    void Close();
    // A second connection to the same file, for a worker thread; null (and the
    // description in *error) when this one is not connected or the file cannot be
    // opened again.
    std::unique_ptr<CAdoDatabase> OpenAnother(QString* error) const;

    // The three below connect to DefaultPath() first when the object is not connected.
    //
    // Opens the rows of a Select statement. Never throws and shows nothing: on failure
    // the record set returned is not open, and its first use throws.
    RecordsetPtr OpenQuery(const db::Statement& statement);
    // Runs a Delete statement. Shows nothing; false on failure.
    bool RunStatement(const db::Statement& statement);
    // Runs one SQL statement as it is written, the values bound to its "?" in order as
    // text; for tools and tests that need a statement of their own (the program's
    // statements are all in the catalogue). Shows nothing; false on failure.
    bool ExecuteSql(const QString& sql, const QStringList& params = {});

    // The database file's own consistency check (SQLite's integrity_check): an empty
    // list when the file is sound, otherwise one line per fault found. False (and the
    // description in *error) when the check cannot run at all.
    bool CheckIntegrity(QStringList* faults, QString* error);

    RecordsetPtr LastRecordset() const;
    // Description of the last failure of OpenQuery, RunStatement or ExecuteSql.
    QString LastError() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Creates a new station database with both tables, readable by its owner only.
// Refuses (false, with a description) when the file exists already.
bool CreateStudentDatabase(const QString& path, QString* error);
