#include "web/EventStreams.h"

#include <QTcpSocket>
#include <algorithm>

#include "web/ConnectionGate.h"
#include "web/ProgressFeed.h"

namespace web {

EventStreams::EventStreams(const Limits& limits, ConnectionGate& gate, std::shared_ptr<std::atomic<int>> count,
                           QObject* parent)
    : QObject(parent), limits_(limits), gate_(gate), count_(std::move(count)) {
    heartbeat_.setInterval(limits_.heartbeatMs);
    // A comment line keeps the connection busy (and proxies from closing it), and a write
    // to a reader that is gone without a word is how its end shows.
    connect(&heartbeat_, &QTimer::timeout, this, [this] { send(QByteArrayLiteral(": ping\n\n")); });
    heartbeat_.start();
}

void EventStreams::Add(QTcpSocket* socket, const Snapshot& current) {
    gate_.BecameStream(socket);
    // The reader reconnects two seconds after a dropped connection.
    socket->write("retry: 2000\n\n" + current.event);
    streams_.emplace_back(socket);
    // A reader that leaves gives its place back at once.
    connect(socket, &QAbstractSocket::disconnected, this, [this] { send({}); });
    count_->store(static_cast<int>(streams_.size()));
    sent_ = std::max(sent_, current.version);
}

void EventStreams::Publish(const Snapshot& snapshot) {
    if (snapshot.version <= sent_) {
        return;
    }
    sent_ = snapshot.version;
    send(snapshot.event);
}

void EventStreams::send(const QByteArray& message) {
    std::vector<QPointer<QTcpSocket>> live;
    live.reserve(streams_.size());
    for (const QPointer<QTcpSocket>& socket : streams_) {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
            continue;
        }
        if (socket->bytesToWrite() > limits_.backlogBytes) {
            socket->abort();
            continue;
        }
        if (!message.isEmpty()) {
            socket->write(message);
        }
        live.push_back(socket);
    }
    streams_ = std::move(live);
    count_->store(static_cast<int>(streams_.size()));
}

}  // namespace web
