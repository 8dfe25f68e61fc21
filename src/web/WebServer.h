#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>

#include "web/ListenAddress.h"
#include "web/ProgressFeed.h"

class CAdoDatabase;

namespace roster {
class RosterModel;
}

namespace web {

class HttpService;
class Mailbox;

// What one client, and all of them together, may hold of the server. A client is one
// peer address.
struct Limits {
    int maxConnections = 512;          // open connections, all clients together
    int maxStreams = 256;              // open event streams, all clients together
    int clientConnections = 32;        // connections of one client, its streams included
    int maxRequestBytes = 16384;       // a request's line and headers; a longer one is never read whole
    int requestTimeoutMs = 10000;      // a request must arrive whole within this
    int idleTimeoutMs = 30000;         // a kept-alive connection sending nothing is closed after this
    qint64 backlogBytes = 512 * 1024;  // a client that leaves this much unread is dropped
    int heartbeatMs = 15000;           // an event stream hears at least this often
    int thumbnailReads = 16;           // photos waiting to be read for thumbnails
};

struct ServerOptions {
    ListenAddress listen;
    bool thumbnails = false;  // photos as small thumbnails; without it no photo byte leaves
    Limits limits;
    ProgressFeed::Settings feed;  // its thumbnails follow the option above
};

// The coordinator's page over a roster model: the page itself, its JSON and its event
// stream, read-only, to requests that carry the station's token. The HTTP side runs on a
// thread of its own (the model's thread only prepares the JSON when the roster changes);
// thumbnails are read on a database worker of their own.
//
// Lives on the model's thread; the model and the database outlive it.
class WebServer : public QObject {
    Q_OBJECT
  public:
    WebServer(const roster::RosterModel& model, const CAdoDatabase& db, QByteArray tokenDigest, ServerOptions options,
              QObject* parent = nullptr);
    ~WebServer() override;

    // Listens; false with the reason in *error (address in use, not this computer's).
    bool Start(QString* error);
    void Stop();
    bool running() const { return service_ != nullptr; }

    const ServerOptions& options() const { return options_; }
    // The port listened on (the one chosen when the options said 0).
    quint16 port() const { return port_; }
    // The address to open, with the token: http://127.0.0.1:8765/?token=...
    QString PageUrl(const QString& token) const;
    // Event streams open now (any thread).
    int openStreams() const { return streams_->load(); }

  private:
    const roster::RosterModel& model_;
    const CAdoDatabase& db_;
    const QByteArray digest_;
    const ServerOptions options_;
    quint16 port_ = 0;
    std::shared_ptr<std::atomic<int>> streams_;
    std::unique_ptr<ProgressFeed> feed_;
    QThread thread_;
    Mailbox* anchor_ = nullptr;       // on thread_: calls for the server thread
    HttpService* service_ = nullptr;  // on thread_
};

}  // namespace web
