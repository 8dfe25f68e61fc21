#include "db/AdoDatabase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <mutex>

#include "db/RecordsetImpl.h"
#include "db/Schema.h"

using db_detail::Connection;
using db_detail::ConnectionLock;
using db_detail::ConnectionPtr;
using db_detail::Prepared;
using db_detail::QuoteIdentifier;

struct CAdoDatabase::Impl {
    // Guards the members below; the work on the connection itself runs outside it, under
    // the connection's own lock.
    mutable std::mutex mutex;
    QString path;
    ConnectionPtr conn;
    RecordsetPtr last;
    QString lastError;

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

ConnectionPtr openConnection(const QString& path, QString* error) {
    const QString shown = QDir::toNativeSeparators(path);
    if (!QFileInfo::exists(path)) {
        *error = QStringLiteral("找不到学生数据库 %1。请在工作站文件夹中启动程序，或用 --init-station 建立新的工作站。")
                     .arg(shown);
        return nullptr;
    }
    // A station that cannot be written would take photos and lose them: refuse it with
    // a message that says why (SQLite itself would only say it cannot open the file).
    const QString readOnly = QStringLiteral(
                                 "学生数据库 %1 是只读的（文件或它所在的文件夹不能写入），照片和修改都无法保存。"
                                 "请检查写权限，或把工作站文件夹放到可写的位置。")
                                 .arg(shown);
    const QByteArray native = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::access(native.constData(), W_OK) != 0 || ::access(folder.constData(), W_OK) != 0) {
        *error = readOnly;
        return nullptr;
    }
    sqlite3* handle = nullptr;
    // Full mutex: a connection may be used from the GUI thread and a worker thread.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
    int rc = sqlite3_open_v2(native.constData(), &handle, flags, nullptr);
    auto conn = std::make_shared<Connection>(handle);
    if (rc != SQLITE_OK) {
        *error = QStringLiteral("无法打开学生数据库 %1：%2").arg(shown, QString::fromUtf8(sqlite3_errmsg(handle)));
        return nullptr;
    }
    sqlite3_busy_timeout(handle, 5000);
    sqlite3_extended_result_codes(handle, 1);
    // A double-quoted name that matches no column is an error, never a text constant.
    sqlite3_db_config(handle, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    int version = 0;
    try {
        // Reading the layout version is the first access to the file: it fails here for
        // a file that is not a database or cannot be read.
        version = schema::StoredVersion(handle);
        if (version > schema::kVersion) {
            *error = QStringLiteral("数据库 %1 由较新版本的程序创建（版本 %2），本程序只支持到版本 %3。")
                         .arg(shown)
                         .arg(version)
                         .arg(schema::kVersion);
            return nullptr;
        }
        if (version < 0) {
            *error = QStringLiteral("数据库 %1 的版本号 %2 不是本程序写入的，无法使用。").arg(shown).arg(version);
            return nullptr;
        }
        Prepared check(handle,
                       QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'info'"));
        if (!check.step() || check.column(0).toLongLong() == 0) {
            *error = QStringLiteral("%1 中没有学生表 info，它不是本程序的数据库。").arg(shown);
            return nullptr;
        }
    } catch (const CDbError& e) {
        *error = QStringLiteral("无法读取学生数据库 %1：%2").arg(shown, e.description());
        return nullptr;
    }
    if (sqlite3_db_readonly(handle, "main") != 0) {
        *error = readOnly;
        return nullptr;
    }
    if (version < schema::kVersion) {
        try {
            schema::Upgrade(handle);
        } catch (const CDbError& e) {
            *error = QStringLiteral("无法把学生数据库 %1 从版本 %2 升级到版本 %3（%4），数据库没有改动。")
                         .arg(shown)
                         .arg(version)
                         .arg(schema::kVersion)
                         .arg(e.description());
            return nullptr;
        }
    }
    {
        // WAL lets the photo strip read while a photo is stored, and a killed process
        // never leaves a torn write behind; NORMAL sync keeps every committed row
        // across a crash of the program.
        sqlite3_exec(handle, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(handle, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    }
    return conn;
}

// Runs one statement that returns no rows; the description of a failure in *error.
bool execute(const ConnectionPtr& conn, const QString& sql, const QStringList& params, QString* error) {
    try {
        // Statement and lock in one scope: the failure's message is read under it.
        const ConnectionLock lock(conn->handle);
        Prepared st(conn->handle, sql);
        db_detail::BindParameters(st, params);
        while (st.step()) {
        }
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

QString CAdoDatabase::DefaultPath() {
    return QStringLiteral("data/stuinfo.db");
}

bool CAdoDatabase::Open(const QString& path, QString* error) {
    QString message;
    ConnectionPtr conn = openConnection(path, &message);
    if (!conn) {
        if (error != nullptr) {
            *error = message;
        }
        return false;
    }
    const std::lock_guard lock(d->mutex);
    d->path = path;
    d->conn = std::move(conn);
    return true;
}

bool CAdoDatabase::Connect(QString* error) {
    return Open(DefaultPath(), error);
}

std::unique_ptr<CAdoDatabase> CAdoDatabase::OpenAnother(QString* error) const {
    QString path;
    {
        const std::lock_guard lock(d->mutex);
        if (!d->conn) {
            if (error != nullptr) {
                *error = kNoConnection;
            }
            return nullptr;
        }
        path = d->path;
    }
    auto other = std::make_unique<CAdoDatabase>();
    if (!other->Open(path, error)) {
        return nullptr;
    }
    return other;
}

bool CAdoDatabase::IsConnected() const {
    return d->connection() != nullptr;
}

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

RecordsetPtr CAdoDatabase::OpenQuery(const db::Statement& statement) {
    ConnectionPtr conn = d->connection();
    QString connectError;
    if (!conn && Connect(&connectError)) {
        conn = d->connection();
    }
    auto impl = std::make_unique<CRecordset::Impl>();
    impl->conn = conn;
    if (!conn) {
        impl->openError = connectError.isEmpty() ? kNoConnection : connectError;
    } else if (statement.kind != db::Statement::Kind::Select) {
        impl->openError = QStringLiteral("the statement returns no rows: run it with RunStatement");
    } else {
        try {
            impl->load(statement);
            impl->open = true;
        } catch (const CDbError& e) {
            impl->openError = e.description();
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
    if (!execute(conn, sql, params, &error)) {
        d->failed(error);
        return false;
    }
    return true;
}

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
    try {
        const ConnectionLock lock(conn->handle);
        // At most 100 faults: a badly damaged file would otherwise list every page.
        Prepared st(conn->handle, QStringLiteral("PRAGMA integrity_check(100)"));
        while (st.step()) {
            const QString line = st.column(0).toString();
            if (line != QLatin1String("ok")) {
                faults->append(line);
            }
        }
    } catch (const CDbError& e) {
        *error = e.description();
        return false;
    }
    return true;
}

RecordsetPtr CAdoDatabase::LastRecordset() const {
    const std::lock_guard lock(d->mutex);
    return d->last;
}

QString CAdoDatabase::LastError() const {
    const std::lock_guard lock(d->mutex);
    return d->lastError;
}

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
    int rc = sqlite3_open_v2(native.constData(), &handle, SQLITE_OPEN_READWRITE, nullptr);
    Connection conn(handle);
    if (rc == SQLITE_OK) {
        const QByteArray ddl = schema::CreateStatements().toUtf8();
        char* message = nullptr;
        rc = sqlite3_exec(handle, ddl.constData(), nullptr, nullptr, &message);
        if (rc != SQLITE_OK) {
            *error = QStringLiteral("无法建立数据库 %1：%2").arg(path, QString::fromUtf8(message));
            sqlite3_free(message);
        }
    } else {
        *error = QStringLiteral("无法建立数据库 %1：%2").arg(path, QString::fromUtf8(sqlite3_errmsg(handle)));
    }
    if (rc != SQLITE_OK) {
        ::unlink(native.constData());
        return false;
    }
    return true;
}
