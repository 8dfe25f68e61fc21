/*
 * Sends hand-written HTTP requests over a blocking socket and collects what comes back in a byte
 * buffer. parseHead serves both kinds of reading: HttpRaw goes on to gather one whole body, while
 * EventStream drops the head and lets next() cut messages off the front of the buffer. Failure
 * shows as status 0 or an empty object, not as an exception.
 */
#include "web/HttpClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTcpSocket>

namespace {

// Reads status line and headers from buf; false while they are not all there.
bool parseHead(const QByteArray& buf, HttpAnswer* out, qsizetype* bodyAt) {
    // Nothing is written to out or bodyAt until the empty line has arrived, so callers can retry
    // with a longer buffer.
    const qsizetype end = buf.indexOf("\r\n\r\n");
    if (end < 0) {
        return false;
    }
    const QList<QByteArray> lines = buf.left(end).split('\n');
    // "HTTP/1.1 200 OK" gives 200; a line without a number gives 0, which callers read as no
    // answer.
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    out->status = status.value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) {
            // trimmed() also removes the carriage return left by splitting at the line feed. A
            // repeated header keeps its last value.
            out->headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
    }
    *bodyAt = end + 4;
    return true;
}

}  // namespace

QJsonObject HttpAnswer::json() const {
    // A body that is not a JSON object gives an empty one, so lookups in it fall back to their
    // defaults.
    return QJsonDocument::fromJson(body).object();
}

HttpAnswer HttpRaw(quint16 port, const QByteArray& request, int timeoutMs) {
    HttpAnswer answer;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(timeoutMs)) {
        return answer;
    }
    socket.write(request);
    QByteArray buf;
    // Starts after the connection is made, so connecting has its own timeoutMs.
    QDeadlineTimer deadline(timeoutMs);
    qsizetype bodyAt = -1;
    HttpAnswer head;
    while (!deadline.hasExpired()) {
        if (bodyAt < 0 && parseHead(buf, &head, &bodyAt)) {
            answer = head;
        }
        if (bodyAt >= 0) {
            const qsizetype length = answer.headers.value("content-length", "-1").toLongLong();
            // With the body at 100 and a length of 20, the answer is complete at 120 bytes.
            // Without the header the length is -1, and reading goes on until the close or the
            // deadline.
            if (length >= 0 && buf.size() - bodyAt >= length) {
                answer.body = buf.mid(bodyAt, length);
                return answer;
            }
        }
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0) {
            break;
        }
        // At least 1 ms, because a wait of -1 would have no time limit.
        if (socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
            buf += socket.readAll();
        }
    }
    if (bodyAt >= 0 && answer.headers.value("content-length").isEmpty()) {
        answer.body = buf.mid(bodyAt);
        return answer;
    }
    // A body shorter than its announced length is dropped along with its head, so a partial answer
    // can't pass for a whole one.
    return HttpAnswer{};
}

HttpAnswer HttpGet(quint16 port, const QByteArray& target, const QByteArray& method,
                   const QList<std::pair<QByteArray, QByteArray>>& headers, int timeoutMs) {
    QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [key, value] : headers) {
        request += key + ": " + value + "\r\n";
    }
    request += "\r\n";
    return HttpRaw(port, request, timeoutMs);
}

EventStream::EventStream(quint16 port, const QString& token) : socket_(std::make_unique<QTcpSocket>()) {
    socket_->connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket_->waitForConnected(5000)) {
        return;
    }
    socket_->write("GET /api/events?token=" + token.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    readHead(5000);
}

// Defined here because the header only declares QTcpSocket, and unique_ptr needs the full type to
// delete it.
EventStream::~EventStream() = default;

bool EventStream::readHead(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        HttpAnswer head;
        qsizetype bodyAt = -1;
        if (parseHead(buffer_, &head, &bodyAt)) {
            status_ = head.status;
            // Keeps the bytes behind the head, as the first messages may arrive in the same read.
            buffer_ = buffer_.mid(bodyAt);
            return true;
        }
        socket_->waitForReadyRead(50);
        buffer_ += socket_->readAll();
    }
    return false;
}

QJsonObject EventStream::next(int ms) {
    QDeadlineTimer deadline(ms);
    while (status_ == 200) {
        // Messages end with an empty line; comments (heartbeats) and retry lines carry
        // no data.
        const qsizetype end = buffer_.indexOf("\n\n");
        if (end >= 0) {
            const QByteArray message = buffer_.left(end);
            buffer_ = buffer_.mid(end + 2);
            if (message.contains("event: progress")) {
                const qsizetype data = message.indexOf("data: ");
                return QJsonDocument::fromJson(message.mid(data + 6)).object();
            }
            continue;
        }
        // Checked only when no complete message is buffered, so even next(0) returns a progress
        // message that has already been read.
        if (deadline.hasExpired()) {
            break;
        }
        // The roster's changes reach the server on this thread's event loop.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The event loop above may have read the bytes into the socket already.
        socket_->waitForReadyRead(10);
        buffer_ += socket_->readAll();
        if (socket_->state() != QAbstractSocket::ConnectedState && socket_->bytesAvailable() == 0) {
            break;
        }
    }
    return {};
}
