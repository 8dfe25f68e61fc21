/*
 * Accepts TCP connections for the HTTP server and keeps a record of each accepted one, with a
 * count per client address. incomingConnection() refuses or registers a socket, readyRead marks
 * the start of a request, Answered() ends it, and forget() strikes the record when the socket is
 * destroyed. A timer calls sweep(), which closes connections that have overrun their limit. Times
 * are milliseconds on clock_, which starts with the gate.
 */
#include "web/ConnectionGate.h"

#include <QTcpSocket>

namespace web {

ConnectionGate::ConnectionGate(const Limits& limits, QObject* parent) : QTcpServer(parent), limits_(limits) {
    clock_.start();
    sweep_.setInterval(1000);
    connect(&sweep_, &QTimer::timeout, this, &ConnectionGate::sweep);
    sweep_.start();
}

ConnectionGate::~ConnectionGate() {
    // The sockets go first, while the books they are struck from still exist.
    const QList<QTcpSocket*> sockets = connections_.keys();
    // Cutting the signals first keeps forget() from running for these sockets, and the key list is
    // a copy, so deleting is independent of the hash.
    for (QTcpSocket* socket : sockets) {
        socket->disconnect(this);
        delete socket;
    }
}

void ConnectionGate::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    const QHostAddress peer = socket->peerAddress();
    if (connections_.size() >= limits_.maxConnections) {
        refuse(socket, "the server has as many connections as it takes");
        return;
    }
    if (perClient_.value(peer) >= limits_.clientConnections) {
        refuse(socket, "this client has as many connections as one client may have");
        return;
    }
    // The socket reads no more than a request may hold: the HTTP parser keeps what it has
    // read of an unfinished request, so this caps what a connection can make us keep.
    socket->setReadBufferSize(limits_.maxRequestBytes);
    // With requestSince at -1 and lastActive set to now, a client that connects and sends nothing
    // falls under the idle limit.
    connections_.insert(socket, Connection{peer, clock_.elapsed(), -1, false});
    ++perClient_[peer];
    // Only the first bytes set the time. Later bytes of the same request do not move it, so a
    // client trickling its request still runs out of time.
    connect(socket, &QIODevice::readyRead, this, [this, socket] {
        const auto it = connections_.find(socket);
        if (it != connections_.end() && it->requestSince < 0) {
            it->requestSince = clock_.elapsed();
        }
    });
    connect(socket, &QObject::destroyed, this, [this, socket] { forget(socket); });
    addPendingConnection(socket);
}

void ConnectionGate::refuse(QTcpSocket* socket, const char* reason) {
    const QByteArray body = QByteArray(reason) + '\n';
    socket->write(
        "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nRetry-After: 10\r\n"
        "Content-Type: text/plain\r\nCache-Control: no-store\r\nContent-Length: " +
        QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // A refused socket never enters connections_, so it has to delete itself. disconnectFromHost()
    // lets the pending answer go out before closing.
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
}

void ConnectionGate::forget(QTcpSocket* socket) {
    const auto it = connections_.find(socket);
    if (it == connections_.end()) {
        return;
    }
    const auto client = perClient_.find(it->peer);
    // A count of 2 drops to 1 and stays; a count of 1 drops to 0 and its entry goes, so addresses
    // that have left take no room.
    if (client != perClient_.end() && --client.value() <= 0) {
        perClient_.erase(client);
    }
    connections_.erase(it);
}

void ConnectionGate::Answered(QTcpSocket* socket) {
    const auto it = connections_.find(socket);
    if (it != connections_.end()) {
        it->requestSince = -1;
        it->lastActive = clock_.elapsed();
    }
}

void ConnectionGate::BecameStream(QTcpSocket* socket) {
    const auto it = connections_.find(socket);
    if (it != connections_.end()) {
        it->stream = true;
    }
}

void ConnectionGate::sweep() {
    const qint64 now = clock_.elapsed();
    QList<QTcpSocket*> late;
    QList<QTcpSocket*> idle;
    for (auto it = connections_.cbegin(); it != connections_.cend(); ++it) {
        if (it->stream) {
            continue;
        }
        if (it->requestSince >= 0 && now - it->requestSince > limits_.requestTimeoutMs) {
            late.append(it.key());
        } else if (it->requestSince < 0 && now - it->lastActive > limits_.idleTimeoutMs) {
            idle.append(it.key());
        }
    }
    // Sockets are closed after the loop above, so nothing a close sets off can change connections_
    // during the iteration. Late ones are cut at once; idle ones may finish sending.
    for (QTcpSocket* socket : late) {
        socket->abort();
    }
    for (QTcpSocket* socket : idle) {
        socket->disconnectFromHost();
    }
}

}  // namespace web
