// The SQLite engine: a station's own database file.

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUrl>
#include <algorithm>
#include <list>
#include <mutex>
#include <optional>

#include "db/Backend.h"
#include "db/Schema.h"
#include "db/SqliteHandle.h"

namespace db_detail {

namespace {

class SqliteRow final : public Row {
  public:
    explicit SqliteRow(sqlite3_stmt* st) : st_(st) {}
    CellKind kind(int column) const override {
        switch (sqlite3_column_type(st_, column)) {
            case SQLITE_NULL:
                return CellKind::Null;
            case SQLITE_INTEGER:
                return CellKind::Integer;
            case SQLITE_FLOAT:
                return CellKind::Float;
            case SQLITE_BLOB:
                return CellKind::Blob;
            default:
                return CellKind::Text;
        }
    }
    qint64 integer(int column) const override { return sqlite3_column_int64(st_, column); }
    double real(int column) const override { return sqlite3_column_double(st_, column); }
    QByteArrayView bytes(int column) const override {
        const void* data = kind(column) == CellKind::Blob ? sqlite3_column_blob(st_, column)
                                                          : static_cast<const void*>(sqlite3_column_text(st_, column));
        return {static_cast<const char*>(data), sqlite3_column_bytes(st_, column)};
    }

    CellValue cell(int column) const override {
        // One call into the statement for the value; the value's own accessors take no
        // lock (the connection is held by the reader).
        sqlite3_value* v = sqlite3_column_value(st_, column);
        CellValue c;
        switch (sqlite3_value_type(v)) {
            case SQLITE_NULL:
                break;
            case SQLITE_INTEGER:
                c.kind = CellKind::Integer;
                c.integer = sqlite3_value_int64(v);
                break;
            case SQLITE_FLOAT:
                c.kind = CellKind::Float;
                c.real = sqlite3_value_double(v);
                break;
            case SQLITE_BLOB: {
                c.kind = CellKind::Blob;
                const void* data = sqlite3_value_blob(v);
                c.bytes = QByteArrayView(static_cast<const char*>(data), sqlite3_value_bytes(v));
                break;
            }
            default: {
                c.kind = CellKind::Text;
                const unsigned char* text = sqlite3_value_text(v);
                c.bytes = QByteArrayView(reinterpret_cast<const char*>(text), sqlite3_value_bytes(v));
                break;
            }
        }
        return c;
    }

  private:
    sqlite3_stmt* st_;
};

// True when a column of that declared type stores a text as that text: SQLite's TEXT
// affinity (the type names CHAR, CLOB or TEXT) and no affinity (BLOB or no type at
// all); INTEGER, REAL and NUMERIC affinities may turn a text into a number.
bool KeepsText(const QString& type) {
    const auto has = [&type](const char* word) { return type.contains(QLatin1String(word), Qt::CaseInsensitive); };
    if (has("INT")) {
        return false;
    }
    return has("CHAR") || has("CLOB") || has("TEXT") || has("BLOB") || type.trimmed().isEmpty();
}

class SqliteBackend final : public Backend {
  public:
    SqliteBackend(sqlite3* handle, QString path, bool readOnly)
        : handle_(handle), path_(std::move(path)), readOnly_(readOnly) {}
    ~SqliteBackend() override {
        statements_.clear();  // finalized before the connection closes
        sqlite3_close_v2(handle_);
    }
    SqliteBackend(const SqliteBackend&) = delete;
    SqliteBackend& operator=(const SqliteBackend&) = delete;

    Engine engine() const override { return Engine::Sqlite; }
    // Every use of the handle is in this class and holds this lock, for a whole
    // statement (its steps, every cell read, a failure and the message read after it):
    // the handle is opened without SQLite's own per-call mutex, which would be locked
    // again inside every call, for every cell of a snapshot. The lock is recursive.
    void lock() override { mutex_.lock(); }
    void unlock() override { mutex_.unlock(); }

    void run(const QString& sql, const QVariantList& params, const std::function<void(const Row&)>& onRow) override {
        const std::lock_guard lock(*this);
        // The program runs the same few statements over and over (one insert per row
        // of an import, one read per record): each is compiled once and kept.
        CachedStatement* entry = cachedStatement(sql);
        std::optional<Prepared> uncached;
        Prepared* st = nullptr;
        if (entry != nullptr) {
            entry->busy = true;
            st = entry->statement.get();
        } else {
            st = &uncached.emplace(handle_, sql);
        }
        // Whatever happens, a kept statement is left ready for its next run, holding no
        // read of the file and no bound values.
        const auto ready = qScopeGuard([&] {
            if (entry != nullptr) {
                st->reset();
                entry->busy = false;
            }
        });
        BindParameters(*st, params);
        const SqliteRow row(st->get());
        while (st->step()) {
            if (onRow) {
                onRow(row);
            }
        }
    }

    qint64 insertRow(const QString& sql, const QVariantList& params) override {
        // Under the lock no other thread's statement comes between the insert and the
        // reading of its identity; rows that triggers insert do not count.
        const std::lock_guard lock(*this);
        run(sql, params, {});
        return sqlite3_changes(handle_) > 0 ? sqlite3_last_insert_rowid(handle_) : 0;
    }

    std::vector<TableColumn> columns(const QString& table) override {
        const std::lock_guard lock(*this);
        std::vector<TableColumn> result;
        Prepared info(handle_, QStringLiteral("PRAGMA table_info(%1)").arg(QuoteIdentifier(table)));
        while (info.step()) {
            TableColumn c;
            c.name = info.column(1).toString();
            const QString type = info.column(2).toString();
            c.lazy = type.contains(QLatin1String("BLOB"), Qt::CaseInsensitive);
            c.hidden = IsHiddenColumn(c.name);
            c.keepsText = KeepsText(type) && info.column(4).isNull();
            result.push_back(c);
        }
        return result;
    }

    QString sizeExpression(const QString& /*table*/, const QString& column) const override {
        // typeof() and length() on a BLOB read only the record header, never the bytes.
        const QString quoted = QuoteIdentifier(column);
        return QStringLiteral(
                   "CASE typeof(%1) WHEN 'null' THEN 0 WHEN 'blob' THEN length(%1) "
                   "ELSE length(CAST(%1 AS BLOB)) END")
            .arg(quoted);
    }

    // The photos' sizes are kept apart from the rows: reading them leaves the pages of
    // the rows, which hold the photos, unread.
    QString keptSizeExpression(const QString& table, const QString& column) const override {
        return isKeptPhoto(table, column) ? schema::KeptPhotoSize(QuoteIdentifier(table)) : QString();
    }

    QString keptSizesQuery(const QString& table, const QString& column) const override {
        return isKeptPhoto(table, column) ? schema::KeptPhotoSizes() : QString();
    }

    // A savepoint: a read transaction of its own, or a part of the caller's transaction.
    void readTogether(const std::function<void()>& reads) override {
        const std::lock_guard lock(*this);
        Exec(handle_, QStringLiteral("SAVEPOINT quorvel_read"));
        try {
            reads();
        } catch (...) {
            sqlite3_exec(handle_, "ROLLBACK TO quorvel_read; RELEASE quorvel_read", nullptr, nullptr, nullptr);
            throw;
        }
        Exec(handle_, QStringLiteral("RELEASE quorvel_read"));
    }

    std::shared_ptr<Backend> openAnother(QString* error) const override { return OpenSqlite(path_, error, readOnly_); }
    QString where() const override { return QDir::toNativeSeparators(path_); }

  private:
    static bool isKeptPhoto(const QString& table, const QString& column) {
        return table.compare(schema::kPhotoTable, Qt::CaseInsensitive) == 0 &&
               column.compare(schema::kPhotoColumn, Qt::CaseInsensitive) == 0;
    }

    struct CachedStatement {
        QString sql;
        std::unique_ptr<Prepared> statement;
        bool busy = false;  // running: a row callback runs the same text again
    };
    static constexpr size_t kCachedStatements = 16;

    // The kept statement for sql, compiled and kept when it is new (the one used least
    // recently makes room); null when that statement is running already, or every kept
    // one is. Throws CDbError when sql does not compile.
    CachedStatement* cachedStatement(const QString& sql) {
        for (auto it = statements_.begin(); it != statements_.end(); ++it) {
            if (it->sql == sql) {
                if (it->busy) {
                    return nullptr;
                }
                statements_.splice(statements_.end(), statements_, it);  // most recent last
                return &statements_.back();
            }
        }
        if (statements_.size() >= kCachedStatements) {
            const auto idle =
                std::find_if(statements_.begin(), statements_.end(), [](const CachedStatement& c) { return !c.busy; });
            if (idle == statements_.end()) {
                return nullptr;
            }
            statements_.erase(idle);
        }
        auto statement = std::make_unique<Prepared>(handle_, sql, true);
        statements_.push_back(CachedStatement{sql, std::move(statement), false});
        return &statements_.back();
    }

    sqlite3* handle_;
    QString path_;
    bool readOnly_;
    std::recursive_mutex mutex_;
    // Guarded by mutex_ (run holds it); a list, so that an entry stays
    // where it is while a row callback adds others.
    std::list<CachedStatement> statements_;
};

}  // namespace

namespace {

// The file opened for reading only. A database in WAL mode needs its shared-memory
// file, which a folder this user cannot write cannot hold: there the file is opened as
// immutable, which no process of this user can change anyway.
sqlite3* OpenForReading(const QString& path, bool immutable) {
    sqlite3* handle = nullptr;
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | (immutable ? SQLITE_OPEN_URI : 0);
    const QByteArray name = immutable ? QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded() +
                                            QByteArrayLiteral("?immutable=1")
                                      : QFile::encodeName(path);
    sqlite3_open_v2(name.constData(), &handle, flags, nullptr);
    return handle;
}

}  // namespace

ConnectionPtr OpenSqlite(const QString& path, QString* error, bool readOnly) {
    const QString shown = QDir::toNativeSeparators(path);
    if (!QFileInfo::exists(path)) {
        *error = QStringLiteral("找不到学生数据库 %1。请在工作站文件夹中启动程序，或用 --init-station 建立新的工作站。")
                     .arg(shown);
        return nullptr;
    }
    // A station that cannot be written would take photos and lose them: refuse it with
    // a message that says why (SQLite itself would only say it cannot open the file).
    const QString notWritable = QStringLiteral(
                                    "学生数据库 %1 是只读的（文件或它所在的文件夹不能写入），照片和修改都无法保存。"
                                    "请检查写权限，或把工作站文件夹放到可写的位置。")
                                    .arg(shown);
    const QByteArray native = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const bool writable = ::access(native.constData(), W_OK) == 0 && ::access(folder.constData(), W_OK) == 0;
    if (!readOnly && !writable) {
        *error = notWritable;
        return nullptr;
    }
    // A station that can be written is opened as ever, also for reading: a connection
    // for reading only cannot remove the WAL files it makes when it closes.
    readOnly = readOnly && !writable;
    sqlite3* handle = nullptr;
    // A connection may be used from the GUI thread and a worker thread: SqliteBackend
    // serialises every use of the handle with a lock of its own.
    int rc = SQLITE_OK;
    if (readOnly) {
        handle = OpenForReading(path, false);
        // The first read shows whether the WAL's shared memory could be had.
        if (!writable &&
            sqlite3_exec(handle, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(handle);
            handle = OpenForReading(path, true);
        }
        rc = handle != nullptr ? sqlite3_errcode(handle) : SQLITE_NOMEM;
    } else {
        rc = sqlite3_open_v2(native.constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    }
    auto conn = std::make_shared<SqliteBackend>(handle, path, readOnly);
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
    if (readOnly) {
        // Nothing is written: an older layout cannot be brought up to date here.
        if (version < schema::kVersion) {
            *error = QStringLiteral(
                         "数据库 %1 是较旧的版本（%2），需要升级才能读取，但只读打开时不能升级。"
                         "请先在可写的工作站里打开一次。")
                         .arg(shown)
                         .arg(version);
            return nullptr;
        }
        return conn;
    }
    if (sqlite3_db_readonly(handle, "main") != 0) {
        *error = notWritable;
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
    try {
        schema::RestoreKeptSizes(handle);
    } catch (const CDbError& e) {
        *error =
            QStringLiteral("无法重建学生数据库 %1 中的照片大小表（%2），数据库没有改动。").arg(shown, e.description());
        return nullptr;
    }
    // WAL lets the photo strip read while a photo is stored, and a killed process never
    // leaves a torn write behind; NORMAL sync keeps every committed row across a crash
    // of the program.
    sqlite3_exec(handle, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(handle, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    return conn;
}

}  // namespace db_detail
