#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

#include "db/ChangeListener.h"
#include "db/Recordset.h"
#include "db/Statement.h"

class CAdoDatabase;
namespace db_detail {
class Backend;
// The connection behind a database object, for the statements of the database folder
// that run SQL of their own (RosterTable.cpp); connects to the station file first when
// the object is not connected. Throws CDbError when there is no connection.
std::shared_ptr<Backend> ConnectionOf(CAdoDatabase& db);
}  // namespace db_detail

// A connection to the student database: data/stuinfo.db under the working directory, or
// the PostgreSQL database that config.ini's [database] url= names, shared by several
// stations. Record sets it opens share the connection and stay usable after later
// queries; they behave the same on both engines.
//
// Threads: the object's own state (the connection, the last record set, the last
// error) is guarded, and the connection serialises the calls made on it, so one object
// may be used from two threads. A worker that writes many rows takes a connection of
// its own (OpenAnother) so that it never waits on the user-interface thread's calls or
// they on it; the database's write-ahead log lets both work on the file at once.
// The outcome of a photo store that checks for another station's photo.
struct PhotoStoreResult {
    enum class Kind {
        Stored,
        NoRecord,  // the table holds no row with that identity (deleted meanwhile)
        Conflict,  // another store came first: nothing was written
    };
    Kind kind = Kind::Stored;
    qint64 revision = 0;  // the row's revision now: after this store, or the one found
    QString station;      // Conflict: which station stored the photo found
    QString storedAt;     // Conflict: when, UTC in ISO 8601
};

class CAdoDatabase {
  public:
    CAdoDatabase();
    ~CAdoDatabase();
    CAdoDatabase(const CAdoDatabase&) = delete;
    CAdoDatabase& operator=(const CAdoDatabase&) = delete;

    // Path of the database relative to the working directory.
    static QString DefaultPath();
    // The database the station in the working directory uses: [database] url= of its
    // config.ini when that names a server (postgresql://...), else DefaultPath(). The
    // window and the commands decide this through station::Station, which also knows a
    // station in another folder; this stays for tools and tests in the working directory.
    static QString StationAddress();

    // How long a statement on a server waits for the server's next bytes before the
    // connection counts as lost (dberr::kConnectionLost): a server that stops answering
    // without closing the connection holds no caller longer. Process-wide; 10 s at first.
    static void SetServerAnswerTimeout(int ms);

    // Opens StationAddress(). Shows nothing: on failure returns false and leaves a
    // description fit for the operator in *error (and the fault in LastConnectFault()).
    bool Connect(QString* error = nullptr);
    // Opens the given file, upgrading a database of an older layout and refusing one of
    // a newer layout, or the server a postgresql:// address names, with the password
    // given (none: libpq's ~/.pgpass, PGPASSFILE or PGPASSWORD). On failure returns
    // false and leaves the description in *error; the password is never part of it.
    // readOnly: a station file is opened for reading only (a command that only reads
    // works on a station folder it cannot write); a server connection is the same.
    bool Open(const QString& pathOrUrl, QString* error, const QString& password = {}, bool readOnly = false);
    // Why the last Connect or Open failed; None after a success.
    ConnectFault LastConnectFault() const;
    // True when the database is on a server shared with other stations.
    bool IsShared() const;
    // Where the database is, for messages: the file, or host:port/database.
    QString Location() const;
    bool IsConnected() const;
    void Close();
    // A second connection to the same file, for a worker thread; null (and the
    // description in *error) when this one is not connected or the file cannot be
    // opened again.
    std::unique_ptr<CAdoDatabase> OpenAnother(QString* error) const;
    // OpenAnother for later: what it needs is taken now, so the function opens the
    // second connection on any thread, also once this object is gone. Null when this
    // one is not connected.
    using Opener = std::function<std::unique_ptr<CAdoDatabase>(QString* error)>;
    Opener AnotherOpener() const;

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

    // Stores jpeg as the photo of the row of table info with identity recordId and marks
    // it photographed, stamped with this station's name and storedAt (UTC, ISO 8601;
    // empty: now), while the row still has revision expectedRevision (the one this
    // station read); on a server the other stations are told. student::WritePhoto with
    // status "已照". Throws CDbError (code dberr::kConnectionLost when the server went away).
    PhotoStoreResult StorePhoto(qint64 recordId, qint64 expectedRevision, const QByteArray& jpeg,
                                const QString& storedAt = QString());
    // The name photos are stamped with: config.ini's [database] station= when the
    // database was opened, else host name and station folder.
    QString StationName() const;
    void SetStationName(const QString& name);

    // A listener for the photos other stations store, on a connection of its own; null
    // for a database that is not shared (or when the server cannot be reached; *error
    // then says why).
    std::unique_ptr<CChangeListener> Listen(QString* error = nullptr) const;

    // The imports of all stations on a shared roster take turns, so that each reads the
    // picture names already there and adds its rows while no other import adds any: a
    // session advisory lock on the server, held until EndImportTurn, Close, or the end
    // of the connection however the station ends. Waits while another import holds it,
    // testing stop every 100 ms; onWait (may be empty) is called once when it has to.
    // A station file, which one program writes at a time, needs nothing: Taken at once.
    enum class TurnResult { Taken, Stopped, Failed };
    TurnResult TakeImportTurn(const std::atomic<bool>* stop, const std::function<void()>& onWait, QString* error);
    void EndImportTurn();

    // The database file's own consistency check (SQLite's integrity_check): an empty
    // list when the file is sound, otherwise one line per fault found. False (and the
    // description in *error) when the check cannot run at all. A server's database
    // has no file of the station's: the list is empty.
    bool CheckIntegrity(QStringList* faults, QString* error);

    // Runs reads (queries and the photos of their record sets) that all see one state of
    // the database. On a station file that is one read transaction, so that a reader of
    // thousands of photos takes the file's locks once instead of once per photo; it
    // holds this connection for its whole length, so it is meant for a connection of a
    // worker's own (OpenAnother). Throws CDbError, also when not connected.
    void ReadTogether(const std::function<void()>& reads);

    RecordsetPtr LastRecordset() const;
    // Description of the last failure of OpenQuery, RunStatement or ExecuteSql.
    QString LastError() const;

  private:
    friend std::shared_ptr<db_detail::Backend> db_detail::ConnectionOf(CAdoDatabase& db);
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Creates a new station database with both tables, readable by its owner only.
// Refuses (false, with a description) when the file exists already.
bool CreateStudentDatabase(const QString& path, QString* error);

// Creates the roster tables on the server a postgresql:// address names where they are
// missing; tables there already are kept as they are, with their rows. False with a
// description (never holding the password) on failure.
bool CreateServerTables(const QString& url, QString* error, const QString& password = {},
                        ConnectFault* fault = nullptr);
// True for an address that names a PostgreSQL server.
bool IsServerAddress(const QString& address);

// A database address as messages show it: a password in it, whether after the user
// name (postgresql://user:secret@host) or as an option (password=secret, also
// ?password=secret), is replaced by "***".
QString AddressForMessages(const QString& address);
// True when the address holds a password in one of those forms.
bool AddressHoldsPassword(const QString& address);
