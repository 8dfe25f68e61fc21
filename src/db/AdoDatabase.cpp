#include "db/AdoDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <chrono>
#include <mutex>
#include <thread>

#include "db/PgBackend.h"
#include "db/RecordsetImpl.h"
#include "db/RosterTable.h"
#include "db/Schema.h"
#include "db/StudentTable.h"
#include "platform/Profile.h"

using db_detail::ConnectionPtr;
using db_detail::QuoteIdentifier;

struct CAdoDatabase::Impl {
    // Guards the members below; the work on the connection itself runs outside it, under
    // the connection's own lock.
    mutable std::mutex mutex;
    QString address;
    QString password;
    bool readOnly = false;
    ConnectionPtr conn;
    RecordsetPtr last;
    QString lastError;
    QString stationName;
    ConnectFault fault = ConnectFault::None;

    // Returns a shared copy, so a connection in use stays alive even when another thread calls
    // Close in the meantime.
    ConnectionPtr connection() const {
        const std::lock_guard lock(mutex);
        return conn;
    }
    void failed(const QString& error) {
        const std::lock_guard lock(mutex);
        lastError = error;
    }
};

namespace {

const QString kNoConnection = QStringLiteral("no connection to the database");

// Runs one statement that returns no rows; the description of a failure in *error.
bool execute(const ConnectionPtr& conn, const QString& sql, const QVariantList& params, QString* error) {
    try {
        conn->run(sql, params);
        return true;
    } catch (const CDbError& e) {
        *error = e.description();
        return false;
    }
}

}  // namespace

CAdoDatabase::CAdoDatabase() : d(std::make_unique<Impl>()) {}

CAdoDatabase::~CAdoDatabase() {
    // Record sets hold the connection too; dropping ours closes the file once the last
    // of them is gone.
    d->last.reset();
    d->conn.reset();
}

void CAdoDatabase::SetServerAnswerTimeout(int ms) {
    db_detail::SetServerAnswerTimeout(ms);
}

QString CAdoDatabase::DefaultPath() {
    return QStringLiteral("data/stuinfo.db");
}

QString CAdoDatabase::StationAddress() {
    // Longer than a profile value usually is: an address with its options.
    const QString url = platform::ReadProfileString(platform::configPath(), QStringLiteral("database"),
                                                    QStringLiteral("url"), QString(), 1024)
                            .trimmed();
    // A url that does not name a server is ignored here, even one naming a file; the station then
    // uses the default path.
    return IsServerAddress(url) ? url : DefaultPath();
}

bool IsServerAddress(const QString& address) {
    return db_detail::IsPostgresUrl(address);
}

bool CAdoDatabase::Open(const QString& pathOrUrl, QString* error, const QString& password, bool readOnly) {
    QString message;
    ConnectFault fault = ConnectFault::None;
    ConnectionPtr conn;
    if (IsServerAddress(pathOrUrl)) {
        conn = db_detail::OpenPostgres(pathOrUrl, password, &fault, &message);
    } else if (pathOrUrl.startsWith(QLatin1String("sqlite:"))) {
        const QString path = pathOrUrl.mid(7);
        conn = db_detail::OpenSqlite(path.isEmpty() ? DefaultPath() : path, &message, readOnly);
    } else {
        conn = db_detail::OpenSqlite(pathOrUrl, &message, readOnly);
    }
    if (!conn) {
        if (error != nullptr) {
            *error = message;
        }
        const std::lock_guard lock(d->mutex);
        d->fault = fault == ConnectFault::None ? ConnectFault::Other : fault;
        return false;
    }
    QString name = platform::ReadProfileString(platform::configPath(), QStringLiteral("database"),
                                               QStringLiteral("station"), QString(), 256)
                       .trimmed();
    if (name.isEmpty()) {
        name = QSysInfo::machineHostName() + QLatin1Char('/') + QDir::current().dirName();
    }
    const std::lock_guard lock(d->mutex);
    if (d->stationName.isEmpty()) {
        d->stationName = name;
    }
    d->address = pathOrUrl;
    d->password = password;
    d->readOnly = readOnly;
    d->conn = std::move(conn);
    d->fault = ConnectFault::None;
    return true;
}

// Passes no password, so a server address relies on the credentials libpq finds by itself.
bool CAdoDatabase::Connect(QString* error) {
    return Open(StationAddress(), error);
}

ConnectFault CAdoDatabase::LastConnectFault() const {
    const std::lock_guard lock(d->mutex);
    return d->fault;
}

bool CAdoDatabase::IsShared() const {
    const ConnectionPtr conn = d->connection();
    return conn && conn->engine() == db_detail::Engine::Postgres;
}

QString CAdoDatabase::Location() const {
    const ConnectionPtr conn = d->connection();
    return conn ? conn->where() : QString();
}

std::unique_ptr<CAdoDatabase> CAdoDatabase::OpenAnother(QString* error) const {
    const Opener open = AnotherOpener();
    if (!open) {
        if (error != nullptr) {
            *error = kNoConnection;
        }
        return nullptr;
    }
    return open(error);
}

CAdoDatabase::Opener CAdoDatabase::AnotherOpener() const {
    QString address;
    QString password;
    QString name;
    bool readOnly = false;
    {
        const std::lock_guard lock(d->mutex);
        if (!d->conn) {
            return {};
        }
        address = d->address;
        password = d->password;
        name = d->stationName;
        readOnly = d->readOnly;
    }
    return [address, password, name, readOnly](QString* error) -> std::unique_ptr<CAdoDatabase> {
        auto other = std::make_unique<CAdoDatabase>();
        // Photos a worker stores carry this connection's station name, not one read again
        // from the working directory's settings.
        other->SetStationName(name);
        if (!other->Open(address, error, password, readOnly)) {
            return nullptr;
        }
        return other;
    };
}

bool CAdoDatabase::IsConnected() const {
    return d->connection() != nullptr;
}

// Leaves the object unconnected but reusable: the next query or statement connects again through
// Connect. Record sets handed out earlier keep the connection open until they are released.
void CAdoDatabase::Close() {
    RecordsetPtr last;
    ConnectionPtr conn;
    {
        const std::lock_guard lock(d->mutex);
        last = std::move(d->last);
        conn = std::move(d->conn);
    }
    // Released outside the lock: closing the file may wait for another thread's call.
}

// The result is never null: each failure becomes the openError of a record set that is not open.
// That one also replaces the last record set, so LastRecordset can return a failed query.
RecordsetPtr CAdoDatabase::OpenQuery(const db::Statement& statement) {
    ConnectionPtr conn = d->connection();
    QString connectError;
    if (!conn && Connect(&connectError)) {
        conn = d->connection();
    }
    auto impl = std::make_unique<CRecordset::Impl>();
    impl->conn = conn;
    if (!conn) {
        // connectError is still empty when Connect succeeded but another thread closed the
        // connection before it was fetched; the general text covers that case.
        impl->openError = connectError.isEmpty() ? kNoConnection : connectError;
    } else if (statement.kind != db::Statement::Kind::Select) {
        impl->openError = QStringLiteral("the statement returns no rows: run it with RunStatement");
    } else {
        try {
            impl->load(statement);
            impl->open = true;
        } catch (const CDbError& e) {
            impl->openError = e.description();
            // load may have stored part of the result before it threw; clearing it keeps a record
            // set that is not open from holding half a result.
            impl->ids.clear();
            impl->cells.clear();
            impl->arena.clear();
            impl->columns.clear();
        }
    }
    RecordsetPtr rs(new CRecordset(std::move(impl)));
    const std::lock_guard lock(d->mutex);
    if (!rs->IsOpen()) {
        d->lastError = rs->OpenError();
    }
    d->last = rs;
    return rs;
}

bool CAdoDatabase::RunStatement(const db::Statement& statement) {
    if (statement.kind != db::Statement::Kind::Delete) {
        d->failed(QStringLiteral("the statement returns rows: open it with OpenQuery"));
        return false;
    }
    // A blank condition produces no WHERE clause at all, so such a statement deletes every row of
    // the table.
    return ExecuteSql(QStringLiteral("DELETE FROM %1%2")
                          .arg(QuoteIdentifier(statement.table), db_detail::WhereClause(statement.where)),
                      statement.params);
}

bool CAdoDatabase::ExecuteSql(const QString& sql, const QStringList& params) {
    ConnectionPtr conn = d->connection();
    QString error;
    if (!conn && Connect(&error)) {
        conn = d->connection();
    }
    if (!conn) {
        d->failed(error.isEmpty() ? kNoConnection : error);
        return false;
    }
    // The connection is held by the local copy and no object mutex is held here, so a long
    // statement does not block LastError or IsConnected.
    if (!execute(conn, sql, db_detail::TextParams(params), &error)) {
        d->failed(error);
        return false;
    }
    return true;
}

namespace {

// The key of the server's import lock: "QuorvelI" in ASCII.
constexpr qint64 kImportLockKey = 0x51756F7276656C49;

}  // namespace

CAdoDatabase::TurnResult CAdoDatabase::TakeImportTurn(const std::atomic<bool>* stop,
                                                      const std::function<void()>& onWait, QString* error) {
    // Not connected yet: the first query opens the station's own file.
    const ConnectionPtr conn = d->connection();
    if (!conn || conn->engine() != db_detail::Engine::Postgres) {
        return TurnResult::Taken;
    }
    const QString take =
        QStringLiteral("SELECT CASE WHEN pg_try_advisory_lock(%1) THEN 1 ELSE 0 END").arg(kImportLockKey);
    bool told = false;
    try {
        for (;;) {
            bool taken = false;
            conn->run(take, {}, [&](const db_detail::Row& row) { taken = row.integer(0) != 0; });
            if (taken) {
                return TurnResult::Taken;
            }
            if (!told && onWait) {
                onWait();
            }
            told = true;
            for (int i = 0; i < 10; ++i) {
                if (stop != nullptr && stop->load()) {
                    return TurnResult::Stopped;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    } catch (const CDbError& e) {
        *error = e.description();
        return TurnResult::Failed;
    }
}

void CAdoDatabase::EndImportTurn() {
    const ConnectionPtr conn = d->connection();
    if (!conn || conn->engine() != db_detail::Engine::Postgres) {
        return;
    }
    QString ignored;
    // A connection that went away has lost the lock with it.
    execute(conn, QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(kImportLockKey), {}, &ignored);
}

// Null with *error untouched means that this object is not connected or its database is a station
// file; neither counts as a failure.
std::unique_ptr<CChangeListener> CAdoDatabase::Listen(QString* error) const {
    QString address;
    QString password;
    {
        const std::lock_guard lock(d->mutex);
        if (!d->conn || d->conn->engine() != db_detail::Engine::Postgres) {
            return nullptr;
        }
        address = d->address;
        password = d->password;
    }
    return CChangeListener::Open(address, password, error);
}

QString CAdoDatabase::StationName() const {
    const std::lock_guard lock(d->mutex);
    return d->stationName;
}

void CAdoDatabase::SetStationName(const QString& name) {
    const std::lock_guard lock(d->mutex);
    d->stationName = name;
}

PhotoStoreResult CAdoDatabase::StorePhoto(qint64 recordId, qint64 expectedRevision, const QByteArray& jpeg,
                                          const QString& storedAt) {
    return student::WritePhoto(*this, {.recordId = recordId,
                                       .expectedRevision = expectedRevision,
                                       .photo = jpeg,
                                       .status = student::kPhotographed,
                                       .storedAt = storedAt});
}

namespace db_detail {

ConnectionPtr ConnectionOf(CAdoDatabase& db) {
    ConnectionPtr conn = db.d->connection();
    QString error;
    if (!conn && db.Connect(&error)) {
        conn = db.d->connection();
    }
    if (!conn) {
        throw CDbError(dberr::kClosed, error.isEmpty() ? kNoConnection : error);
    }
    return conn;
}

}  // namespace db_detail

// True means that the check ran or did not apply, not that the file is sound: the caller must also
// look at faults. Both pointers are written without a test, so neither may be null.
bool CAdoDatabase::CheckIntegrity(QStringList* faults, QString* error) {
    ConnectionPtr conn = d->connection();
    QString why;
    if (!conn && Connect(&why)) {
        conn = d->connection();
    }
    if (!conn) {
        *error = why.isEmpty() ? kNoConnection : why;
        return false;
    }
    faults->clear();
    if (conn->engine() != db_detail::Engine::Sqlite) {
        // The server keeps its own files consistent; there is no file of ours to check.
        return true;
    }
    try {
        // At most 100 faults: a badly damaged file would otherwise list every page.
        conn->run(QStringLiteral("PRAGMA integrity_check(100)"), {}, [&](const db_detail::Row& row) {
            const QString line = row.value(0).toString();
            // A sound file answers with the single row "ok", which must not be listed as a fault.
            if (line != QLatin1String("ok")) {
                faults->append(line);
            }
        });
    } catch (const CDbError& e) {
        *error = e.description();
        return false;
    }
    return true;
}

void CAdoDatabase::ReadTogether(const std::function<void()>& reads) {
    const ConnectionPtr conn = d->connection();
    if (!conn) {
        throw CDbError(dberr::kClosed, kNoConnection);
    }
    conn->readTogether(reads);
}

// Null before the first query and after Close.
RecordsetPtr CAdoDatabase::LastRecordset() const {
    const std::lock_guard lock(d->mutex);
    return d->last;
}

// A later success does not clear the text, so it says nothing about whether the latest call
// worked.
QString CAdoDatabase::LastError() const {
    const std::lock_guard lock(d->mutex);
    return d->lastError;
}

// Reserves the file first, then lets SQLite fill it with the tables. error must not be null, as
// each failure writes to it.
bool CreateStudentDatabase(const QString& path, QString* error) {
    const QByteArray native = QFile::encodeName(path);
    // Created by us, exclusively and for the owner only, before SQLite opens it: an
    // existing roster is never overwritten.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        *error = errno == EEXIST
                     ? QStringLiteral("数据库 %1 已经存在，不会覆盖它。").arg(path)
                     : QStringLiteral("无法建立数据库 %1：%2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    ::close(fd);
    sqlite3* handle = nullptr;
    // Without the create flag SQLite can only open the file made above; it accepts an empty file
    // as a new database.
    int rc = sqlite3_open_v2(native.constData(), &handle, SQLITE_OPEN_READWRITE, nullptr);
    // Set up before rc is looked at because SQLite usually hands out a handle even when opening
    // fails; that handle supplies the error text and must still be closed.
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(handle, sqlite3_close_v2);
    if (rc == SQLITE_OK) {
        const QByteArray ddl = schema::CreateStatements().toUtf8();
        char* message = nullptr;
        rc = sqlite3_exec(handle, ddl.constData(), nullptr, nullptr, &message);
        if (rc != SQLITE_OK) {
            *error = QStringLiteral("无法建立数据库 %1：%2").arg(path, QString::fromUtf8(message));
            // SQLite allocated the message, so it goes back through sqlite3_free, after its text
            // has been copied into *error.
            sqlite3_free(message);
        }
    } else {
        *error = QStringLiteral("无法建立数据库 %1：%2").arg(path, QString::fromUtf8(sqlite3_errmsg(handle)));
    }
    // Reached after a failed open or failed table creation. Removing the half-made file lets a
    // retry start afresh instead of being refused as already existing; the exclusive creation
    // guarantees that it is not an earlier roster.
    if (rc != SQLITE_OK) {
        ::unlink(native.constData());
        return false;
    }
    return true;
}

namespace {

// user:secret@ after the scheme, and password= as an option of either form.
const QRegularExpression kUserPassword(QStringLiteral("(://[^/@:?]*):[^@/?]*@"));
const QRegularExpression kPasswordOption(QStringLiteral("(\\bpassword\\s*=\\s*)('(?:[^'\\\\]|\\\\.)*'?|[^&\\s]*)"),
                                         QRegularExpression::CaseInsensitiveOption);

}  // namespace

QString AddressForMessages(const QString& address) {
    QString shown = address;
    shown.replace(kUserPassword, QStringLiteral("\\1:***@"));
    shown.replace(kPasswordOption, QStringLiteral("\\1***"));
    return shown;
}

bool AddressHoldsPassword(const QString& address) {
    return address.contains(kUserPassword) || address.contains(kPasswordOption);
}

bool CreateServerTables(const QString& url, QString* error, const QString& password, ConnectFault* fault) {
    if (!IsServerAddress(url)) {
        *error = QStringLiteral("数据库地址 %1 无法识别：它应当以 postgresql:// 开头。").arg(AddressForMessages(url));
        if (fault != nullptr) {
            *fault = ConnectFault::BadAddress;
        }
        return false;
    }
    return db_detail::CreatePostgresTables(url, password, fault, error);
}
