/*
 * Runs at most one WebServer at a time and holds the plain token its address needs. Start() makes
 * a token if there is none, builds a server on its digest and keeps that server only once it runs.
 * The address, the QR code and the network list are worked out from the running server on each
 * call.
 */
#include "web/PageHost.h"

#include "roster/RosterModel.h"
#include "web/AccessToken.h"
#include "web/QrCode.h"

namespace web {

PageHost::PageHost(const roster::RosterModel& model, const CAdoDatabase& db, QString stationFolder, QObject* parent)
    : QObject(parent), model_(model), db_(db), folder_(std::move(stationFolder)) {
    // A model that goes first takes the page with it: nothing may read it any more.
    connect(&model_, &QObject::destroyed, this, &PageHost::Stop);
}

PageHost::~PageHost() = default;

bool PageHost::makeToken(QString* error) {
    const QString token = web::NewToken();
    if (!SaveTokenDigest(TokenPath(folder_), TokenDigest(token.toLatin1()), error)) {
        return false;
    }
    // Set only after the digest is saved, so a failed save leaves the earlier token in use.
    token_ = token;
    return true;
}

bool PageHost::Start(const Choice& choice, QString* error) {
    // The old server must go first to free its port, so a failed start leaves the page stopped.
    Stop();
    if (token_.isEmpty() && !makeToken(error)) {
        return false;
    }
    ServerOptions options;
    options.listen.host = QHostAddress(choice.network ? QHostAddress::Any : QHostAddress::LocalHost);
    options.listen.port = choice.port;
    options.thumbnails = choice.thumbnails;
    auto server = std::make_unique<WebServer>(model_, db_, TokenDigest(token_.toLatin1()), options);
    if (!server->Start(error)) {
        return false;
    }
    choice_ = choice;
    server_ = std::move(server);
    Q_EMIT runningChanged(true);
    return true;
}

void PageHost::Stop() {
    if (!server_) {
        return;
    }
    // The server is gone before the signal, so a slot that asks running() gets false.
    server_.reset();
    Q_EMIT runningChanged(false);
}

bool PageHost::NewToken(QString* error) {
    if (!makeToken(error)) {
        return false;
    }
    if (running()) {
        // A copy, with the port read while the server still exists, because Start() destroys it.
        Choice choice = choice_;
        // The port it had (the one chosen when the choice said 0).
        choice.port = server_->port();
        return Start(choice, error);
    }
    return true;
}

QString PageHost::PageUrl() const {
    return running() ? server_->PageUrl(token_) : QString();
}

QImage PageHost::QrCode(int scale) const {
    return running() ? QrCodeImage(PageUrl(), scale) : QImage();
}

QStringList PageHost::NetworkAddresses() const {
    return running() ? web::NetworkAddresses(server_->options().listen.host, server_->port()) : QStringList();
}

}  // namespace web
