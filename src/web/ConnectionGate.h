#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>

#include "web/WebServer.h"

class QTcpSocket;

namespace web {

// The listening socket, and the limits every connection meets before the HTTP server sees
// it: how many connections, all told and per client; how many bytes a request may take
// (the socket reads no further, so a longer request is never held whole); how long a
// request may take to arrive and a kept-alive connection may stay silent.
class ConnectionGate : public QTcpServer {
    Q_OBJECT
  public:
    ConnectionGate(const Limits& limits, QObject* parent);
    ~ConnectionGate() override;

    // A response went out: the connection waits for its next request.
    void Answered(QTcpSocket* socket);
    // The connection carries an event stream now: no time limits (the stream's own
    // heartbeat finds a dead reader).
    void BecameStream(QTcpSocket* socket);
    bool IsStream(QTcpSocket* socket) const { return connections_.value(socket).stream; }

  protected:
    void incomingConnection(qintptr descriptor) override;

  private:
    struct Connection {
        QHostAddress peer;
        qint64 lastActive = 0;
        qint64 requestSince = -1;  // first byte of a request not answered yet; -1: none
        bool stream = false;
    };
    void refuse(QTcpSocket* socket, const char* reason);
    void forget(QTcpSocket* socket);
    void sweep();

    const Limits limits_;
    QHash<QTcpSocket*, Connection> connections_;
    QHash<QHostAddress, int> perClient_;
    QElapsedTimer clock_;
    QTimer sweep_;
};

}  // namespace web
