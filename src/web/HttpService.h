#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <functional>
#include <memory>

#include "web/AccessToken.h"
#include "web/WebServer.h"

class QTcpSocket;

namespace web {

class ConnectionGate;
class EventStreams;
class Thumbnails;
struct Snapshot;

// The page's requests, on the server's thread: the token first (without it a request gets
// 401 and nothing else), then GET only, then the page's few addresses. Nothing here
// writes to the roster; every answer carries the same security headers and may not be
// kept by any cache.
class HttpService : public QAbstractHttpServer {
  public:
    HttpService(TokenCheck token, std::function<std::shared_ptr<const Snapshot>()> snapshots, const CAdoDatabase& db,
                const ServerOptions& options, std::shared_ptr<std::atomic<int>> streamCount);
    ~HttpService() override;

    // Listens on the options' address; 0 (and the reason in *error) on failure.
    quint16 Listen(QString* error);
    // A new snapshot was published.
    void Publish();

  protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

  private:
    void answer(const QHttpServerRequest& request, QTcpSocket* socket, const QString& token);
    void openStream(const QHttpServerRequest& request, QTcpSocket* socket, const Snapshot& snapshot);
    void thumbnail(const QHttpServerRequest& request, QTcpSocket* socket, const Snapshot& snapshot, const QString& id);

    const TokenCheck token_;
    const std::function<std::shared_ptr<const Snapshot>()> snapshots_;
    const ServerOptions options_;
    ConnectionGate* gate_;
    EventStreams* streams_ = nullptr;
    Thumbnails* thumbnails_ = nullptr;
    QByteArray page_;
    QByteArray script_;
    QByteArray style_;
    QByteArray icon_;
};

}  // namespace web
