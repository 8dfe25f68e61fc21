/*
 * Serves the progress page, its JSON, the event stream and the photos from one port. Requests come
 * through the gate into handleRequest(), which checks the connection, the token and the method in
 * that order, then answer() picks the reply by path. Data comes from the current snapshot, fetched
 * anew for each request. Most replies are complete when handleRequest() returns; a stream stays
 * open and is handed to EventStreams, and a thumbnail is written later from a callback. The gate
 * is told when a request is answered, since its time limits depend on that.
 */
#include "web/HttpService.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <QUrlQuery>

#include "web/ConnectionGate.h"
#include "web/EventStreams.h"
#include "web/ProgressFeed.h"
#include "web/Thumbnails.h"

// Qt resources of a static library are registered by name, outside any namespace.
static void registerPageResources() {
    Q_INIT_RESOURCE(web);
}

namespace web {
namespace {

using Status = QHttpServerResponder::StatusCode;

// No inline script or style, nothing from any other address, no framing, no referrer (the
// page's address holds the token), and nothing kept by a cache.
const std::pair<QByteArray, QByteArray> kSecurityHeaders[] = {
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
     "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    {"X-Frame-Options", "DENY"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
    {"Cross-Origin-Resource-Policy", "same-origin"},
    {"Cross-Origin-Opener-Policy", "same-origin"},
};

const QByteArray kJson = "application/json; charset=utf-8";
const QByteArray kText = "text/plain; charset=utf-8";

// Gives an empty array when the path cannot be opened, which callers cannot tell from an empty
// file.
QByteArray resource(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The message goes in without JSON escaping, so it must hold no quote, backslash or control
// character. The callers here pass fixed texts.
QByteArray errorJson(const QString& message) {
    return "{\"error\":\"" + message.toUtf8() + "\"}";
}

// Writes a complete answer of known length, in the order HTTP needs: status, headers, body. extra
// adds one header for the statuses that call for it, such as Allow with 405, and is read only
// during the call.
void reply(QHttpServerResponder&& responder, Status status, const QByteArray& type, const QByteArray& body,
           const std::pair<QByteArray, QByteArray>* extra = nullptr) {
    responder.writeStatusLine(status);
    for (const auto& [key, value] : kSecurityHeaders) {
        responder.writeHeader(key, value);
    }
    if (extra != nullptr) {
        responder.writeHeader(extra->first, extra->second);
    }
    responder.writeHeader("Content-Type", type);
    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    responder.writeBody(body);
}

// The token a request carries: ?token= (the page's address, and the event stream, which
// cannot send headers) or an Authorization: Bearer header.
QString presentedToken(const QHttpServerRequest& request) {
    // The header wins over the address: once it starts with "Bearer " (7 characters, matched with
    // its case), the query is not looked at, even if nothing follows. A request with neither gives
    // an empty string.
    const QByteArray authorization = request.value("authorization");
    if (authorization.startsWith("Bearer ")) {
        return QString::fromLatin1(authorization.mid(7).trimmed());
    }
    return request.query().queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
}

}  // namespace

HttpService::HttpService(TokenCheck token, std::function<std::shared_ptr<const Snapshot>()> snapshots,
                         const CAdoDatabase& db, const ServerOptions& options,
                         std::shared_ptr<std::atomic<int>> streamCount)
    : token_(std::move(token))
    , snapshots_(std::move(snapshots))
    , options_(options)
    , gate_(new ConnectionGate(options.limits, this)) {
    // Registration has to precede the reads below, which find the files under :/web/. They are
    // read once and served from memory.
    registerPageResources();
    page_ = resource(QStringLiteral(":/web/index.html"));
    script_ = resource(QStringLiteral(":/web/app.js"));
    style_ = resource(QStringLiteral(":/web/style.css"));
    icon_ = resource(QStringLiteral(":/web/favicon.svg"));
    streams_ = new EventStreams(options.limits, *gate_, std::move(streamCount), this);
    // Without this option thumbnails_ stays null, and answer() then treats photo addresses as
    // unknown.
    if (options.thumbnails) {
        thumbnails_ = new Thumbnails(db, options.limits.thumbnailReads, this);
    }
}

HttpService::~HttpService() {
    // The thumbnails' reads and the streams go before the connections they answer.
    delete thumbnails_;
    // EventStreams holds a reference to the gate, which is left to the QObject parent and so is
    // destroyed after this body.
    delete streams_;
}

quint16 HttpService::Listen(QString* error) {
    if (!gate_->listen(options_.listen.host, options_.listen.port)) {
        *error = QStringLiteral("无法在 %1:%2 上监听：%3")
                     .arg(options_.listen.host.toString())
                     .arg(options_.listen.port)
                     .arg(gate_->errorString());
        return 0;
    }
    // Connections are taken up by the event loop, so none is handled between listen() and bind().
    // The port returned is the real one, also when the options ask for port 0.
    bind(gate_);
    return gate_->serverPort();
}

void HttpService::Publish() {
    // Before the first snapshot there is nothing to send. The shared pointer keeps the snapshot
    // alive while it is written to the streams.
    if (const std::shared_ptr<const Snapshot> snapshot = snapshots_()) {
        streams_->Publish(*snapshot);
    }
}

// Has nothing to do, because handleRequest() returns true on every path and so leaves no request
// over.
void HttpService::missingHandler(const QHttpServerRequest&, QTcpSocket*) {}

bool HttpService::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // A client that reads none of its answers while asking for more is dropped, and so is
    // one that asks anything on the connection of its event stream.
    if (socket->bytesToWrite() > options_.limits.backlogBytes || gate_->IsStream(socket)) {
        // True tells the base class the request is dealt with, though no answer is written.
        socket->abort();
        return true;
    }
    const QString token = presentedToken(request);
    // The token is checked before method and path, so a caller without it gets the same 401 for
    // every address and cannot learn which ones exist.
    if (!token_.Matches(token.toUtf8())) {
        const std::pair<QByteArray, QByteArray> challenge{"WWW-Authenticate", "Bearer realm=\"quorvel\""};
        reply(makeResponder(request, socket), Status::Unauthorized, kText,
              QStringLiteral("需要访问令牌：请打开工作站给出的完整网址（含 ?token=…）。\n").toUtf8(), &challenge);
    } else if (request.method() != QHttpServerRequest::Method::Get) {
        const std::pair<QByteArray, QByteArray> allow{"Allow", "GET"};
        reply(makeResponder(request, socket), Status::MethodNotAllowed, kJson, errorJson(QStringLiteral("只能读取")),
              &allow);
    } else {
        answer(request, socket, token);
    }
    // For a thumbnail this runs while the picture may still be on its way: the request's time
    // limit ends here, and the wait counts as idle time until the callback calls Answered() again.
    gate_->Answered(socket);
    return true;
}

void HttpService::answer(const QHttpServerRequest& request, QTcpSocket* socket, const QString& token) {
    // Holding the pointer keeps one snapshot for the whole answer, even if a newer one is
    // published meanwhile.
    const std::shared_ptr<const Snapshot> snapshot = snapshots_();
    // The path stays percent-encoded so that a class name is decoded just once, after its prefix
    // is cut off: /api/class/A%2F1 looks up "A/1".
    const QString path = request.url().path(QUrl::FullyEncoded);
    static const QString kClass = QStringLiteral("/api/class/");
    static const QString kPhoto = QStringLiteral("/api/photo/");
    if (path == QLatin1String("/") || path == QLatin1String("/index.html")) {
        // The page names its script and style with the token, which it matched, so it is
        // the station's own and holds only base64url characters.
        QByteArray page = page_;
        page.replace("%TOKEN%", token.toLatin1());
        reply(makeResponder(request, socket), Status::Ok, "text/html; charset=utf-8", page);
    } else if (path == QLatin1String("/app.js")) {
        reply(makeResponder(request, socket), Status::Ok, "text/javascript; charset=utf-8", script_);
    } else if (path == QLatin1String("/style.css")) {
        reply(makeResponder(request, socket), Status::Ok, "text/css; charset=utf-8", style_);
    } else if (path == QLatin1String("/favicon.svg")) {
        reply(makeResponder(request, socket), Status::Ok, "image/svg+xml", icon_);
    } else if (path == QLatin1String("/api/progress")) {
        reply(makeResponder(request, socket), Status::Ok, kJson, snapshot->progress);
    } else if (path == QLatin1String("/api/events")) {
        openStream(request, socket, *snapshot);
    } else if (path.startsWith(kClass)) {
        const QString name = QUrl::fromPercentEncoding(path.mid(kClass.size()).toUtf8());
        const auto it = snapshot->classes.constFind(name);
        if (it == snapshot->classes.constEnd()) {
            reply(makeResponder(request, socket), Status::NotFound, kJson, errorJson(QStringLiteral("没有这个班级")));
        } else {
            reply(makeResponder(request, socket), Status::Ok, kJson, (*it)->json);
        }
    } else if (path.startsWith(kPhoto) && thumbnails_ != nullptr) {
        thumbnail(request, socket, *snapshot, path.mid(kPhoto.size()));
    } else {
        reply(makeResponder(request, socket), Status::NotFound, kJson, errorJson(QStringLiteral("没有这个地址")));
    }
}

void HttpService::openStream(const QHttpServerRequest& request, QTcpSocket* socket, const Snapshot& snapshot) {
    // Room is checked before anything is written, since a 503 can no longer be sent once the 200
    // status line is out.
    if (!streams_->HasRoom()) {
        const std::pair<QByteArray, QByteArray> retry{"Retry-After", "10"};
        reply(makeResponder(request, socket), Status::ServiceUnavailable, kJson,
              errorJson(QStringLiteral("同时打开的页面太多")), &retry);
        return;
    }
    // The stream has no length: it ends when the connection closes.
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(Status::Ok);
    for (const auto& [key, value] : kSecurityHeaders) {
        responder.writeHeader(key, value);
    }
    responder.writeHeader("Content-Type", "text/event-stream; charset=utf-8");
    responder.writeHeader("Connection", "close");
    // The empty body closes the header block, so what Add() writes straight to the socket is read
    // as the start of the event stream.
    responder.writeBody("");
    streams_->Add(socket, snapshot);
}

void HttpService::thumbnail(const QHttpServerRequest& request, QTcpSocket* socket, const Snapshot& snapshot,
                            const QString& id) {
    bool ok = false;
    const qint64 recordId = id.toLongLong(&ok);
    qint64 revision = -1;
    // Only the photos the roster shows are read, at the revision it shows.
    for (auto it = snapshot.classes.cbegin(); ok && revision < 0 && it != snapshot.classes.cend(); ++it) {
        revision = (*it)->photos.value(recordId, -1);
    }
    if (revision < 0) {
        reply(makeResponder(request, socket), Status::NotFound, kJson, errorJson(QStringLiteral("没有这张照片")));
        return;
    }
    // The request object goes when this returns: what the answer needs is kept apart.
    QPointer<QTcpSocket> guard(socket);
    auto* self = this;
    // The callback may come after the reader has left, when guard is null or no longer connected.
    // self is a plain pointer, so no callback may run once the service is gone; the destructor
    // deletes thumbnails_ first.
    thumbnails_->Request(recordId, revision, [self, guard](const QByteArray& jpeg, bool busy) {
        if (!guard || guard->state() != QAbstractSocket::ConnectedState) {
            return;
        }
        // The answer is put together by hand because a responder needs the request object. Picture
        // data gives 200; empty data gives 503 if busy, else 404, with a Content-Length of 0.
        QByteArray head = "HTTP/1.1 ";
        head += jpeg.isEmpty() ? (busy ? "503 Service Unavailable" : "404 Not Found") : "200 OK";
        head += "\r\n";
        for (const auto& [key, value] : kSecurityHeaders) {
            head += key + ": " + value + "\r\n";
        }
        head += "Content-Type: " + (jpeg.isEmpty() ? kText : QByteArray("image/jpeg")) + "\r\n";
        head += "Content-Length: " + QByteArray::number(jpeg.size()) + "\r\n\r\n";
        guard->write(head + jpeg);
        self->gate_->Answered(guard);
    });
}

}  // namespace web
