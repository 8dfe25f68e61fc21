#include "web/WebServer.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>
#include <mutex>
#include <semaphore>

#include "web/HttpService.h"
#include "web/Mailbox.h"

namespace web {
namespace {

QLoggingCategory::CategoryFilter g_previousFilter = nullptr;

// The HTTP library writes every request, address and all, to its debug log, and the
// address holds the token: its debug and info messages stay off whatever the rules say.
void quietHttpLibrary(QLoggingCategory* category) {
    if (g_previousFilter != nullptr) {
        g_previousFilter(category);
    }
    if (qstrncmp(category->categoryName(), "qt.httpserver", 13) == 0) {
        category->setEnabled(QtDebugMsg, false);
        category->setEnabled(QtInfoMsg, false);
    }
}

}  // namespace

WebServer::WebServer(const roster::RosterModel& model, const CAdoDatabase& db, QByteArray tokenDigest,
                     ServerOptions options, QObject* parent)
    : QObject(parent)
    , model_(model)
    , db_(db)
    , digest_(std::move(tokenDigest))
    , options_(std::move(options))
    , streams_(std::make_shared<std::atomic<int>>(0)) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { g_previousFilter = QLoggingCategory::installFilter(quietHttpLibrary); });
    thread_.setObjectName(QStringLiteral("web-server"));
}

WebServer::~WebServer() {
    Stop();
}

bool WebServer::Start(QString* error) {
    if (running()) {
        return true;
    }
    ProgressFeed::Settings settings = options_.feed;
    settings.thumbnails = options_.thumbnails;
    feed_ = std::make_unique<ProgressFeed>(model_, settings);
    thread_.start();
    anchor_ = new Mailbox;
    anchor_->moveToThread(&thread_);
    ProgressFeed* feed = feed_.get();
    HttpService* service = nullptr;
    quint16 port = 0;
    QString failure;
    // Binding the socket is a system call, not a wait on the network. The hand-over is a
    // semaphore, which ThreadSanitizer sees (a blocking queued call, a future or a
    // condition variable synchronise inside libQt6Core or libstdc++, where it does not).
    std::binary_semaphore made{0};
    anchor_->Post([&] {
        service = new HttpService(
            TokenCheck(digest_), [feed] { return feed->current(); }, db_, options_, streams_);
        port = service->Listen(&failure);
        if (port == 0) {
            delete service;
            service = nullptr;
        }
        made.release();
    });
    made.acquire();
    if (service == nullptr) {
        *error = failure;
        Stop();
        return false;
    }
    service_ = service;
    port_ = port;
    Mailbox* box = anchor_;
    QPointer<QObject> target(service);
    feed_->SetPublishedCallback([box, target] {
        box->Post([target] {
            if (target) {
                static_cast<HttpService*>(target.data())->Publish();
            }
        });
    });
    return true;
}

void WebServer::Stop() {
    if (feed_) {
        feed_->SetPublishedCallback({});
    }
    if (anchor_ != nullptr) {
        HttpService* service = service_;
        Mailbox* anchor = anchor_;
        std::binary_semaphore gone{0};
        anchor->Post([service, &gone] {
            delete service;
            gone.release();
        });
        gone.acquire();
        // Its last call has run; nothing posts to it any more.
        anchor->deleteLater();
    }
    service_ = nullptr;
    anchor_ = nullptr;
    thread_.quit();
    thread_.wait();
    feed_.reset();
    streams_->store(0);
}

QString WebServer::PageUrl(const QString& token) const {
    QUrl url(PageAddress(options_.listen.host, port_));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("token"), token);
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

}  // namespace web
