#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "web/WebServer.h"

class QTcpSocket;

namespace web {

class ConnectionGate;
struct Snapshot;

// The open event streams (Server-Sent Events): each gets the snapshot it missed as soon
// as one is published, a comment line as heartbeat, and is dropped when its reader has
// gone or falls too far behind (what it leaves unread would otherwise pile up here).
class EventStreams : public QObject {
  public:
    EventStreams(const Limits& limits, ConnectionGate& gate, std::shared_ptr<std::atomic<int>> count, QObject* parent);

    // Whether another stream may open now.
    bool HasRoom() const { return static_cast<int>(streams_.size()) < limits_.maxStreams; }
    // The connection, whose response headers are written, becomes a stream and gets the
    // current snapshot at once.
    void Add(QTcpSocket* socket, const Snapshot& current);
    // A new snapshot: every stream gets it (once, however often it is announced).
    void Publish(const Snapshot& snapshot);

  private:
    // Writes to every live stream (nothing: writes nothing); drops the gone and the
    // lagging.
    void send(const QByteArray& message);

    const Limits limits_;
    ConnectionGate& gate_;
    std::shared_ptr<std::atomic<int>> count_;
    std::vector<QPointer<QTcpSocket>> streams_;
    quint64 sent_ = 0;
    QTimer heartbeat_;
};

}  // namespace web
