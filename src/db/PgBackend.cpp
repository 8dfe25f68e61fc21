// The PostgreSQL engine: a roster shared by several stations on a server, through libpq.
//
// The tables have the station file's columns in the same order; behind them each table
// has a column "rowid" (an identity, the row's permanent number: the physical position
// a row has on PostgreSQL changes with every update) and info has the stamp of the
// last stored photo, which the conflict check of a store compares (several stations
// store into one table here). Callers never see those columns.

#include "db/PgBackend.h"

#include <libpq-fe.h>
#include <poll.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "db/AdoDatabase.h"
#include "db/Backend.h"
#include "db/DbError.h"

namespace db_detail {

namespace {

constexpr Oid kByteaOid = 17;
constexpr Oid kBoolOid = 16;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kOidOid = 26;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
// A generic failure of a statement the server refused; the description says which.
constexpr int kServerError = 1;

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

struct ConnDeleter {
    void operator()(PGconn* c) const { PQfinish(c); }
};
using Conn = std::unique_ptr<PGconn, ConnDeleter>;

void ignoreNotice(void* /*arg*/, const char* /*message*/) {}

// How long a statement may wait for the server's next bytes; see SetServerAnswerTimeout.
std::atomic<int> g_answerTimeoutMs{10000};

// Waits until the connection's socket can be read (or written), at most ms; false when
// the time ran out.
bool waitForSocket(PGconn* conn, bool write, int ms) {
    pollfd p{PQsocket(conn), static_cast<short>(write ? POLLOUT : POLLIN), 0};
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const int left = ms - static_cast<int>(waited.elapsed());
        if (left <= 0) {
            return false;
        }
        const int rc = ::poll(&p, 1, left);
        if (rc > 0) {
            return true;
        }
        if (rc == 0) {
            return false;
        }
        if (errno != EINTR) {
            return true;  // the error shows when libpq reads the socket
        }
    }
}

QString fromUtf8(const char* text) {
    return QString::fromUtf8(text != nullptr ? text : "").trimmed();
}

class PgRow final : public Row {
  public:
    PgRow(PGresult* result, int row) : r_(result), row_(row) {}
    CellKind kind(int column) const override {
        if (PQgetisnull(r_, row_, column) != 0) {
            return CellKind::Null;
        }
        switch (PQftype(r_, column)) {
            case kInt8Oid:
            case kInt4Oid:
            case kInt2Oid:
            case kOidOid:
            case kBoolOid:
                return CellKind::Integer;
            case kFloat4Oid:
            case kFloat8Oid:
                return CellKind::Float;
            case kByteaOid:
                return CellKind::Blob;
            default:
                return CellKind::Text;
        }
    }
    qint64 integer(int column) const override {
        const char* text = PQgetvalue(r_, row_, column);
        if (PQftype(r_, column) == kBoolOid) {
            return text[0] == 't' ? 1 : 0;
        }
        return std::strtoll(text, nullptr, 10);
    }
    double real(int column) const override { return std::strtod(PQgetvalue(r_, row_, column), nullptr); }
    QByteArrayView bytes(int column) const override {
        if (PQftype(r_, column) != kByteaOid) {
            return {PQgetvalue(r_, row_, column), PQgetlength(r_, row_, column)};
        }
        // Binary values come as text in the server's hex form; decoded once per cell.
        auto it = decoded_.find(column);
        if (it == decoded_.end()) {
            size_t length = 0;
            unsigned char* raw =
                PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(r_, row_, column)), &length);
            if (raw == nullptr) {
                throw std::bad_alloc();
            }
            QByteArray bytes(reinterpret_cast<const char*>(raw), static_cast<qsizetype>(length));
            PQfreemem(raw);
            it = decoded_.emplace(column, std::move(bytes)).first;
        }
        return it->second;
    }

  private:
    PGresult* r_;
    int row_;
    mutable std::map<int, QByteArray> decoded_;
};

// The statement with each '?' outside quotes numbered as PostgreSQL wants it ($1, $2,
// ...). Text after a ';' is refused, as the SQLite engine refuses it: it would be a
// second statement.
QByteArray numberPlaceholders(const QString& sql, int* count) {
    const QByteArray in = sql.toUtf8();
    QByteArray out;
    out.reserve(in.size() + 16);
    int n = 0;
    char quote = 0;
    bool ended = false;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (quote != 0) {
            out.append(c);
            if (c == quote) {
                quote = 0;
            }
            continue;
        }
        if (ended) {
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ';') {
                throw CDbError(kServerError, QStringLiteral("more than one statement in a command"));
            }
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            out.append(c);
        } else if (c == '?') {
            out.append('$').append(QByteArray::number(++n));
        } else if (c == ';') {
            ended = true;
        } else {
            out.append(c);
        }
    }
    *count = n;
    return out;
}

Conn connectTo(const QByteArray& url, const QByteArray& password);

// Host and port a connection goes to, as the operator knows them.
QString serverName(PGconn* conn) {
    const QString host = fromUtf8(PQhost(conn));
    const QString port = fromUtf8(PQport(conn));
    return port.isEmpty() ? host : host + QLatin1Char(':') + port;
}

class PgBackend final : public Backend {
  public:
    PgBackend(Conn conn, QByteArray url, QByteArray password)
        : conn_(std::move(conn)), url_(std::move(url)), password_(std::move(password)) {}
    ~PgBackend() override { password_.fill('\0'); }
    PgBackend(const PgBackend&) = delete;
    PgBackend& operator=(const PgBackend&) = delete;

    Engine engine() const override { return Engine::Postgres; }
    void lock() override { mutex_.lock(); }
    void unlock() override { mutex_.unlock(); }

    void run(const QString& sql, const QVariantList& params, const std::function<void(const Row&)>& onRow) override {
        const std::lock_guard lock(mutex_);
        int count = 0;
        const QByteArray text = numberPlaceholders(sql, &count);
        if (count != params.size()) {
            throw CDbError(
                kServerError,
                QStringLiteral("the statement takes %1 parameters, %2 were given").arg(count).arg(params.size()));
        }
        std::vector<QByteArray> storage(static_cast<size_t>(count));
        std::vector<const char*> values(static_cast<size_t>(count), nullptr);
        std::vector<int> lengths(static_cast<size_t>(count), 0);
        std::vector<int> formats(static_cast<size_t>(count), 0);
        std::vector<Oid> types(static_cast<size_t>(count), 0);
        for (int i = 0; i < count; ++i) {
            const QVariant& v = params[i];
            const auto k = static_cast<size_t>(i);
            if (v.isNull() || !v.isValid()) {
                continue;
            }
            if (v.typeId() == QMetaType::QByteArray) {
                storage[k] = v.toByteArray();
                formats[k] = 1;
                types[k] = kByteaOid;
            } else if (v.typeId() == QMetaType::Double) {
                storage[k] = QByteArray::number(v.toDouble(), 'g', 17);
            } else {
                // Untyped text: the server takes the type the statement gives the value.
                storage[k] = v.toString().toUtf8();
            }
            values[k] = storage[k].constData();
            lengths[k] = static_cast<int>(storage[k].size());
        }
        ensureConnected();
        Result r = exec(text, count, types.data(), values.data(), lengths.data(), formats.data());
        check(r.get());
        if (onRow && PQresultStatus(r.get()) == PGRES_TUPLES_OK) {
            const int rows = PQntuples(r.get());
            for (int i = 0; i < rows; ++i) {
                onRow(PgRow(r.get(), i));
            }
        }
    }

    // Runs statements without parameters, several in one text (the layout's DDL).
    void script(const QByteArray& sql) {
        const std::lock_guard lock(mutex_);
        ensureConnected();
        Result r(PQexec(conn_.get(), sql.constData()));
        check(r.get());
    }

    std::vector<TableColumn> columns(const QString& table) override {
        std::vector<TableColumn> result;
        run(QStringLiteral("SELECT a.attname, format_type(a.atttypid, a.atttypmod) FROM pg_attribute a "
                           "WHERE a.attrelid = to_regclass(?) AND a.attnum > 0 AND NOT a.attisdropped "
                           "ORDER BY a.attnum"),
            {QuoteIdentifier(table)}, [&](const Row& row) {
                TableColumn c;
                c.name = row.value(0).toString();
                c.lazy = row.value(1).toString() == QLatin1String("bytea");
                c.hidden = IsHiddenColumn(c.name);
                result.push_back(c);
            });
        return result;
    }

    QString sizeExpression(const QString& /*table*/, const QString& column) const override {
        return QStringLiteral("COALESCE(octet_length(%1), 0)").arg(QuoteIdentifier(column));
    }

    // The server computes a value's size without sending it; nothing is kept apart.
    QString keptSizeExpression(const QString& /*table*/, const QString& /*column*/) const override { return {}; }
    QString keptSizesQuery(const QString& /*table*/, const QString& /*column*/) const override { return {}; }
    // Every snapshot is one statement, which sees one state of the database.
    void readTogether(const std::function<void()>& reads) override {
        const std::lock_guard lock(*this);
        reads();
    }

    std::shared_ptr<Backend> openAnother(QString* error) const override {
        return OpenPostgres(QString::fromUtf8(url_), QString::fromUtf8(password_), nullptr, error);
    }

    QString where() const override {
        const std::lock_guard lock(mutex_);
        return serverName(conn_.get()) + QLatin1Char('/') + fromUtf8(PQdb(conn_.get()));
    }

  private:
    // Sends the statement and waits for its result, never longer than the answer timeout
    // for the server's next bytes: a server that stops answering (its machine frozen, the
    // process stopped) without closing the connection would otherwise keep the caller
    // waiting for ever, since the system keeps the connection itself alive. Such a
    // connection is given up (its socket closed, so the server drops what it had begun)
    // and the statement fails as a lost connection; the next statement connects anew.
    Result exec(const QByteArray& text, int count, const Oid* types, const char* const* values, const int* lengths,
                const int* formats) {
        PGconn* c = conn_.get();
        if (PQsendQueryParams(c, text.constData(), count, types, values, lengths, formats, 0) == 0) {
            return Result(nullptr);  // check() reads the reason from the connection
        }
        const int timeout = g_answerTimeoutMs.load();
        for (int left = PQflush(c); left != 0; left = PQflush(c)) {
            if (left < 0) {
                return Result(nullptr);
            }
            if (!waitForSocket(c, true, timeout)) {
                giveUp(timeout);
            }
        }
        // The last result, as PQexec keeps it (an error among several results wins).
        Result last;
        for (;;) {
            while (PQisBusy(c) != 0) {
                if (!waitForSocket(c, false, timeout)) {
                    giveUp(timeout);
                }
                if (PQconsumeInput(c) == 0) {
                    break;  // the connection broke: PQgetResult says so
                }
            }
            PGresult* next = PQgetResult(c);
            if (next == nullptr) {
                break;
            }
            const ExecStatusType status = PQresultStatus(next);
            if (!last || (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) ||
                PQresultStatus(last.get()) == PGRES_COMMAND_OK || PQresultStatus(last.get()) == PGRES_TUPLES_OK) {
                last.reset(next);
            } else {
                PQclear(next);
            }
            if (PQstatus(c) != CONNECTION_OK) {
                break;
            }
        }
        return last;
    }

    [[noreturn]] void giveUp(int timeoutMs) {
        const QString server = serverName(conn_.get());
        conn_.reset();
        throw CDbError(dberr::kConnectionLost, QStringLiteral("数据库服务器 %1 在 %2 秒内没有回答，连接已经放弃。")
                                                   .arg(server)
                                                   .arg(timeoutMs / 1000.0, 0, 'g', 3));
    }

    // A connection the server dropped is tried again once, within the connect timeout;
    // a server still gone is reported as a lost connection.
    void ensureConnected() {
        // A server that ended the connection while it was idle has left its last words
        // on the socket: reading them (without waiting) finds out before the statement
        // is sent, so that the statement goes to a new connection instead of failing.
        // (The message and the end of the connection may take one read each.)
        if (conn_ && PQstatus(conn_.get()) == CONNECTION_OK && PQconsumeInput(conn_.get()) != 0 &&
            PQconsumeInput(conn_.get()) != 0 && PQstatus(conn_.get()) == CONNECTION_OK) {
            return;
        }
        if (conn_) {
            PQreset(conn_.get());
        } else {
            conn_ = connectTo(url_, password_);
        }
        if (PQstatus(conn_.get()) != CONNECTION_OK) {
            throw CDbError(dberr::kConnectionLost,
                           QStringLiteral("与数据库服务器 %1 的连接断开了：%2")
                               .arg(serverName(conn_.get()), fromUtf8(PQerrorMessage(conn_.get()))));
        }
    }

    void check(PGresult* r) {
        const ExecStatusType status = r != nullptr ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            return;
        }
        if (PQstatus(conn_.get()) != CONNECTION_OK) {
            throw CDbError(dberr::kConnectionLost,
                           QStringLiteral("与数据库服务器 %1 的连接断开了：%2")
                               .arg(serverName(conn_.get()), fromUtf8(PQerrorMessage(conn_.get()))));
        }
        const char* primary = r != nullptr ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        const QString message = primary != nullptr ? fromUtf8(primary) : fromUtf8(PQerrorMessage(conn_.get()));
        const char* state = r != nullptr ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        const QByteArray sqlState(state != nullptr ? state : "");
        // The two mistakes a statement of the program can make are named as the SQLite
        // engine names them, so a caller's message reads the same on both.
        if (sqlState == "42P01") {
            throw CDbError(kServerError, QStringLiteral("no such table: ") + message);
        }
        if (sqlState == "42703") {
            throw CDbError(kServerError, QStringLiteral("no such column: ") + message);
        }
        throw CDbError(kServerError, message);
    }

    mutable std::recursive_mutex mutex_;
    Conn conn_;
    QByteArray url_;
    QByteArray password_;
};

// The layout: the station file's columns in the same order, texts compared byte by
// byte (as SQLite does) whatever the server's locale, then the hidden columns.
const char* const kCreateTables =
    "BEGIN;"
    // Two stations set up at once: the second waits and then finds the tables made.
    "SELECT pg_advisory_xact_lock(720170001);"
    "CREATE TABLE IF NOT EXISTS info ("
    " \"班级\" text COLLATE \"C\", \"序号\" text COLLATE \"C\", \"姓名\" text COLLATE \"C\","
    " \"图片命名\" text COLLATE \"C\", \"采集状态\" text COLLATE \"C\", \"图片数据\" bytea,"
    " rowid bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " quorvel_rev integer NOT NULL DEFAULT 0, quorvel_by text, quorvel_at text);"
    "CREATE TABLE IF NOT EXISTS infomb ("
    " \"班级\" text COLLATE \"C\", \"序号\" text COLLATE \"C\", \"姓名\" text COLLATE \"C\","
    " \"图片命名\" text COLLATE \"C\", \"采集状态\" text COLLATE \"C\","
    " rowid bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY);"
    "CREATE INDEX IF NOT EXISTS info_class ON info (\"班级\");"
    // The checks of each stored photo, the columns of the station file's table. There
    // id is the row identity itself; here rowid follows id, so both are the same number.
    "CREATE TABLE IF NOT EXISTS photo_check ("
    " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, record_id bigint NOT NULL,"
    " checked_at text COLLATE \"C\" NOT NULL, faces integer NOT NULL, failed text COLLATE \"C\" NOT NULL,"
    " rowid bigint GENERATED ALWAYS AS (id) STORED);"
    "CREATE INDEX IF NOT EXISTS photo_check_record ON photo_check (record_id);"
    "COMMIT;";

}  // namespace

void SetServerAnswerTimeout(int ms) {
    g_answerTimeoutMs.store(std::max(ms, 1));
}

PgAddress ParseAddress(const QString& url, QString* error) {
    PgAddress address;
    char* message = nullptr;
    const QByteArray utf8 = url.toUtf8();
    PQconninfoOption* options = PQconninfoParse(utf8.constData(), &message);
    if (options == nullptr) {
        // libpq's reason quotes pieces of the address, which may be pieces of its password.
        *error = AddressHoldsPassword(url) ? QStringLiteral("数据库地址 %1 无法识别。").arg(AddressForMessages(url))
                                           : QStringLiteral("数据库地址 %1 无法识别：%2").arg(url, fromUtf8(message));
        PQfreemem(message);
        return address;
    }
    bool hasPassword = false;
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        const QString value = fromUtf8(o->val);
        const QByteArray key(o->keyword);
        if (key == "host" || key == "hostaddr") {
            if (address.host.isEmpty()) {
                address.host = value;
            }
        } else if (key == "port") {
            address.port = value;
        } else if (key == "dbname") {
            address.database = value;
        } else if (key == "user") {
            address.user = value;
        } else if (key == "password") {
            hasPassword = o->val != nullptr;
        }
    }
    PQconninfoFree(options);
    if (hasPassword) {
        // The address is kept in config.ini and shown in messages: a password in it
        // would be readable by anyone who sees either.
        *error = QStringLiteral(
            "数据库地址中含有密码。请把密码从地址中去掉，改用 ~/.pgpass、PGPASSFILE 或 PGPASSWORD，"
            "或在连接时按提示输入。");
        return address;
    }
    if (address.port.isEmpty()) {
        address.port = QStringLiteral("5432");
    }
    if (address.host.isEmpty()) {
        address.host = QStringLiteral("localhost");
    }
    address.valid = true;
    return address;
}

bool IsPostgresUrl(const QString& url) {
    return url.startsWith(QLatin1String("postgresql://")) || url.startsWith(QLatin1String("postgres://"));
}

namespace {

Conn connectTo(const QByteArray& url, const QByteArray& password) {
    // Bounded waits: a connection attempt gives up after 5 s, and a server that vanishes
    // without closing the connection (a cable pulled) is noticed within about 15 s
    // instead of a statement waiting for it for ever.
    std::vector<const char*> keys{"dbname",          "connect_timeout", "application_name",    "client_encoding",
                                  "keepalives",      "keepalives_idle", "keepalives_interval", "keepalives_count",
                                  "tcp_user_timeout"};
    std::vector<const char*> values{url.constData(), "5", "quorvel", "UTF8", "1", "5", "2", "3", "15000"};
    if (!password.isEmpty()) {
        keys.push_back("password");
        values.push_back(password.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    Conn conn(PQconnectdbParams(keys.data(), values.data(), 1));
    if (conn) {
        PQsetNoticeProcessor(conn.get(), ignoreNotice, nullptr);
    }
    return conn;
}

// Sorts a failed connection's reason into the faults the window treats differently.
ConnectFault classify(PGconn* conn, bool passwordGiven, const PgAddress& address, QString* error) {
    const QString detail = fromUtf8(PQerrorMessage(conn));
    const QString server = address.host + QLatin1Char(':') + address.port;
    if (PQconnectionNeedsPassword(conn) != 0 && !passwordGiven) {
        *error = QStringLiteral("数据库服务器 %1 要求用户 %2 输入密码。").arg(server, address.user);
        return ConnectFault::NeedsPassword;
    }
    // A password that was sent and a connection that failed all the same: refused (the
    // server's wording may be in any language).
    if ((PQconnectionUsedPassword(conn) != 0 && PQconnectionNeedsPassword(conn) == 0) ||
        detail.contains(QLatin1String("authentication failed")) ||
        (detail.contains(QLatin1String("role \"")) && detail.contains(QLatin1String("does not exist")))) {
        *error = QStringLiteral("数据库服务器 %1 拒绝了用户 %2 的登录：密码或用户名不对。").arg(server, address.user);
        return ConnectFault::WrongPassword;
    }
    if (detail.contains(QLatin1String("database \"")) && detail.contains(QLatin1String("does not exist"))) {
        *error = QStringLiteral("数据库服务器 %1 上没有数据库 %2。请请管理员建立它，或检查 config.ini 中的地址。")
                     .arg(server, address.database);
        return ConnectFault::NoDatabase;
    }
    *error =
        QStringLiteral("无法连接数据库服务器 %1（%2）。请检查服务器是否已启动、网络是否畅通。").arg(server, detail);
    return ConnectFault::Unreachable;
}

std::shared_ptr<PgBackend> openServer(const QString& url, const QString& password, ConnectFault* fault, QString* error,
                                      PgAddress* addressOut) {
    ConnectFault ignored = ConnectFault::None;
    ConnectFault& f = fault != nullptr ? *fault : ignored;
    f = ConnectFault::None;
    const PgAddress address = ParseAddress(url, error);
    if (!address.valid) {
        f = ConnectFault::BadAddress;
        return nullptr;
    }
    *addressOut = address;
    const QByteArray utf8 = url.toUtf8();
    QByteArray secret = password.toUtf8();
    Conn conn = connectTo(utf8, secret);
    if (!conn) {
        f = ConnectFault::Other;
        *error = QStringLiteral("无法连接数据库服务器：内存不足。");
        return nullptr;
    }
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        f = classify(conn.get(), !secret.isEmpty(), address, error);
        secret.fill('\0');
        return nullptr;
    }
    const int major = PQserverVersion(conn.get()) / 10000;
    if (major < kPgMinMajor || major > kPgMaxMajor) {
        f = ConnectFault::ServerVersion;
        *error = QStringLiteral("数据库服务器 %1:%2 是 PostgreSQL %3，本程序只支持 PostgreSQL %4 至 %5。")
                     .arg(address.host, address.port)
                     .arg(major)
                     .arg(kPgMinMajor)
                     .arg(kPgMaxMajor);
        return nullptr;
    }
    auto backend = std::make_shared<PgBackend>(std::move(conn), utf8, secret);
    secret.fill('\0');
    return backend;
}

}  // namespace

ConnectionPtr OpenPostgres(const QString& url, const QString& password, ConnectFault* fault, QString* error) {
    PgAddress address;
    auto backend = openServer(url, password, fault, error, &address);
    if (!backend) {
        return nullptr;
    }
    try {
        bool complete = false;
        backend->run(QStringLiteral("SELECT to_regclass('info') IS NOT NULL AND to_regclass('infomb') IS NOT NULL "
                                    "AND to_regclass('photo_check') IS NOT NULL AND EXISTS (SELECT 1 FROM pg_attribute "
                                    "WHERE attrelid = to_regclass('info') "
                                    "AND attname = 'quorvel_rev' AND NOT attisdropped)"),
                     {}, [&](const Row& row) { complete = row.integer(0) != 0; });
        if (!complete) {
            if (fault != nullptr) {
                *fault = ConnectFault::NoTables;
            }
            *error = QStringLiteral(
                         "数据库 %1（服务器 %2:%3）中缺少本程序的表（info、infomb、photo_check）。"
                         "请用 quorvel --init-station 目录 --database 地址 建立它们。")
                         .arg(address.database, address.host, address.port);
            return nullptr;
        }
    } catch (const CDbError& e) {
        if (fault != nullptr) {
            *fault = ConnectFault::Other;
        }
        *error = QStringLiteral("无法读取数据库 %1：%2").arg(address.database, e.description());
        return nullptr;
    }
    return backend;
}

bool CreatePostgresTables(const QString& url, const QString& password, ConnectFault* fault, QString* error) {
    PgAddress address;
    auto backend = openServer(url, password, fault, error, &address);
    if (!backend) {
        return false;
    }
    try {
        bool foreign = false;
        // A table info of someone else's making is left as it is.
        backend->run(QStringLiteral("SELECT to_regclass('info') IS NOT NULL AND NOT EXISTS (SELECT 1 FROM "
                                    "pg_attribute WHERE attrelid = to_regclass('info') AND attname = 'quorvel_rev')"),
                     {}, [&](const Row& row) { foreign = row.integer(0) != 0; });
        if (foreign) {
            if (fault != nullptr) {
                *fault = ConnectFault::NoTables;
            }
            *error = QStringLiteral("数据库 %1 中已有一个不是本程序建立的表 info，没有改动它。").arg(address.database);
            return false;
        }
        backend->script(kCreateTables);
    } catch (const CDbError& e) {
        if (fault != nullptr) {
            *fault = ConnectFault::Other;
        }
        *error = QStringLiteral("无法在数据库 %1 中建立学生表：%2").arg(address.database, e.description());
        return false;
    }
    return true;
}

}  // namespace db_detail
