#include "db/AdoDatabase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QMutex>

#include "db/RecordsetImpl.h"
#include "db/Schema.h"
#include "platform/Message.h"

using db_detail::Connection;
using db_detail::ConnectionPtr;
using db_detail::Statement;

struct CAdoDatabase::Impl {
    ConnectionPtr conn;
    RecordsetPtr last;
    QString lastError;
};

namespace {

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
    // Full mutex: the import worker uses the same connection as the GUI thread.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
    int rc = sqlite3_open_v2(native.constData(), &handle, flags, nullptr);
    auto conn = std::make_shared<Connection>(handle);
    if (rc != SQLITE_OK) {
        *error = QStringLiteral("无法打开学生数据库 %1：%2").arg(shown, QString::fromUtf8(sqlite3_errmsg(handle)));
        return nullptr;
    }
    sqlite3_busy_timeout(handle, 5000);
    sqlite3_extended_result_codes(handle, 1);
    try {
        // Reading the schema is the first access to the file: it fails here for a file
        // that is not a database or cannot be read.
        Statement check(handle,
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
    {
        // WAL lets the photo strip read while a photo is stored, and a killed process
        // never leaves a torn write behind; NORMAL sync keeps every committed row
        // across a crash of the program.
        sqlite3_exec(handle, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(handle, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    }
    return conn;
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
    d->conn = std::move(conn);
    return true;
}

bool CAdoDatabase::Connect(QWidget* owner) {
    QString error;
    if (!Open(DefaultPath(), &error)) {
        platform::ShowMessage(owner, error, QString(), platform::Buttons::Ok, platform::Icon::Error);
        return false;
    }
    return true;
}

bool CAdoDatabase::IsConnected() const {
    return d->conn != nullptr;
}

void CAdoDatabase::Close() {
    d->last.reset();
    d->conn.reset();
}

RecordsetPtr CAdoDatabase::OpenQuery(const QString& sql, const QStringList& params) {
    if (!d->conn) {
        Connect();
    }
    auto impl = std::make_unique<CRecordset::Impl>();
    impl->conn = d->conn;
    if (!d->conn) {
        impl->openError = QStringLiteral("no connection to the database");
    } else {
        try {
            impl->load(sql, params);
            impl->open = true;
        } catch (const CDbError& e) {
            impl->openError = e.description();
            impl->ids.clear();
            impl->cells.clear();
            impl->arena.clear();
            impl->columns.clear();
        }
    }
    if (!impl->open) {
        d->lastError = impl->openError;
    }
    d->last = RecordsetPtr(new CRecordset(std::move(impl)));
    return d->last;
}

bool CAdoDatabase::RunStatement(const QString& sql, const QStringList& params) {
    if (!d->conn) {
        Connect();
    }
    if (!d->conn) {
        d->lastError = QStringLiteral("no connection to the database");
        return false;
    }
    try {
        Statement st(d->conn->handle, sql);
        if (sqlite3_bind_parameter_count(st.get()) != params.size()) {
            throw CDbError(SQLITE_RANGE, QStringLiteral("wrong number of parameters"));
        }
        for (int i = 0; i < params.size(); ++i) {
            st.bindText(i + 1, params[i]);
        }
        while (st.step()) {
        }
        return true;
    } catch (const CDbError& e) {
        d->lastError = e.description();
        return false;
    }
}

RecordsetPtr CAdoDatabase::LastRecordset() const {
    return d->last;
}

QString CAdoDatabase::LastError() const {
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
