/*
 * Keeps a libpq connection that has issued LISTEN and turns what arrives on it into Qt signals.
 * Open and Reconnect both go through connectNow, which makes the connection and, as its last step,
 * a socket notifier; that notifier calls onReadable, which emits photoStored for each payload it
 * can read. A lost connection is torn down and announced with connectionLost. No code here retries
 * by itself: the caller has to use Reconnect.
 */
#include "db/ChangeListener.h"

#include <libpq-fe.h>

#include <QSocketNotifier>

// The channel the photo store notifies (see CAdoDatabase::StorePhoto).
static constexpr const char* kChannel = "quorvel_photo";

struct CChangeListener::Impl {
    QByteArray url;
    QByteArray password;
    PGconn* conn = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;

    // The notifier goes first, because PQfinish closes the socket it watches. Calling this with
    // nothing open does nothing.
    void close() {
        notifier.reset();
        if (conn != nullptr) {
            PQfinish(conn);
            conn = nullptr;
        }
    }
    ~Impl() {
        close();
        password.fill('\0');
    }
};

CChangeListener::CChangeListener() : d(std::make_unique<Impl>()) {}

CChangeListener::~CChangeListener() = default;

std::unique_ptr<CChangeListener> CChangeListener::Open(const QString& url, const QString& password, QString* error) {
    // The constructor is private, so std::make_unique could not reach it.
    std::unique_ptr<CChangeListener> listener(new CChangeListener);
    listener->d->url = url.toUtf8();
    listener->d->password = password.toUtf8();
    // A failed attempt leaves its PGconn in place, so the server's message can still be read
    // below; the listener's destructor then frees it.
    if (!listener->connectNow()) {
        if (error != nullptr) {
            *error =
                QStringLiteral("无法收听其他工作站的照片：%1")
                    .arg(listener->d->conn != nullptr ? QString::fromUtf8(PQerrorMessage(listener->d->conn)).trimmed()
                                                      : QStringLiteral("no connection"));
        }
        return nullptr;
    }
    return listener;
}

bool CChangeListener::connectNow() {
    // Also frees a connection that an earlier failed attempt left behind.
    d->close();
    std::vector<const char*> keys{"dbname", "connect_timeout", "application_name"};
    std::vector<const char*> values{d->url.constData(), "3", "quorvel-listener"};
    if (!d->password.isEmpty()) {
        keys.push_back("password");
        values.push_back(d->password.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // The last argument makes libpq expand dbname as a connection string. Later keywords win over
    // the same ones in the address, so the 3 second timeout holds whatever the address says. The
    // call blocks this thread meanwhile.
    d->conn = PQconnectdbParams(keys.data(), values.data(), 1);
    if (d->conn == nullptr || PQstatus(d->conn) != CONNECTION_OK) {
        return false;
    }
    // The server's notices (its shutdown message among them) are not the operator's.
    PQsetNoticeProcessor(
        d->conn, [](void*, const char*) {}, nullptr);
    PGresult* r = PQexec(d->conn, (QByteArray("LISTEN ") + kChannel).constData());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!ok || PQsetnonblocking(d->conn, 1) != 0) {
        return false;
    }
    // Made only once LISTEN has succeeded, which is why IsListening can take its existence as the
    // answer.
    d->notifier = std::make_unique<QSocketNotifier>(PQsocket(d->conn), QSocketNotifier::Read);
    connect(d->notifier.get(), &QSocketNotifier::activated, this, [this] { onReadable(); });
    return true;
}

bool CChangeListener::IsListening() const {
    return d->notifier != nullptr;
}

bool CChangeListener::Reconnect() {
    return connectNow();
}

void CChangeListener::onReadable() {
    if (d->conn == nullptr) {
        return;
    }
    if (PQconsumeInput(d->conn) == 0 || PQstatus(d->conn) != CONNECTION_OK) {
        // The server went away: stop watching a dead socket (it would stay readable).
        d->close();
        // Emitted after the close, so a slot already sees IsListening() return false.
        Q_EMIT connectionLost();
        return;
    }
    // One read can bring several notifications, so the queue is emptied before returning to the
    // event loop.
    while (PGnotify* n = PQnotifies(d->conn)) {
        // "<record id> <station>"
        const QByteArray payload(n->extra);
        PQfreemem(n);
        // Only the first space splits: "42 Gate A" gives id 42 and station "Gate A", and "42"
        // gives an empty station. "abc x" and "0 x" are dropped.
        const qsizetype space = payload.indexOf(' ');
        bool ok = false;
        const qint64 id = payload.left(space < 0 ? payload.size() : space).toLongLong(&ok);
        if (ok && id > 0) {
            Q_EMIT photoStored(id, space < 0 ? QString() : QString::fromUtf8(payload.mid(space + 1)));
        }
    }
}
