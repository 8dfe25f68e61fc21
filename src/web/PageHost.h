#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <memory>

#include "web/WebServer.h"

class CAdoDatabase;

namespace roster {
class RosterModel;
}

namespace web {

// The progress page inside the program, for the window's dialog: starts and stops the
// same server `quorvel serve` runs, over the window's roster model, and knows the token
// of its address. The station keeps only the token's digest, so a token is shown only by
// the program that made it: the first start in a program makes a new one (the address a
// phone kept from an earlier day stops working), later starts keep it until NewToken().
class PageHost : public QObject {
    Q_OBJECT
  public:
    PageHost(const roster::RosterModel& model, const CAdoDatabase& db, QString stationFolder,
             QObject* parent = nullptr);
    ~PageHost() override;

    struct Choice {
        bool network = false;  // listen on every interface, not only this computer's loopback
        quint16 port = 8765;
        bool thumbnails = false;
    };
    // False with the reason in *error (the port in use, the token file not writable).
    bool Start(const Choice& choice, QString* error);
    void Stop();
    bool running() const { return server_ && server_->running(); }
    // A new token; a running page restarts with it. False with the reason in *error.
    bool NewToken(QString* error);

    // The address to open, with the token (empty while stopped), and as a QR code.
    QString PageUrl() const;
    QImage QrCode(int scale) const;
    // Every address the network reaches the page at (empty for loopback only).
    QStringList NetworkAddresses() const;
    int openStreams() const { return server_ ? server_->openStreams() : 0; }

  Q_SIGNALS:
    void runningChanged(bool running);

  private:
    bool makeToken(QString* error);

    const roster::RosterModel& model_;
    const CAdoDatabase& db_;
    const QString folder_;
    QString token_;
    Choice choice_;
    std::unique_ptr<WebServer> server_;
};

}  // namespace web
