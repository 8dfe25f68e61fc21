/*
 * Runs a page server inside the test process over a second database connection, so tests see
 * changes only as a separate reader would. Setup opens that connection and makes a fresh token;
 * each page start then builds model, watch and server in turn and polls over HTTP until the roster
 * is loaded.
 */
#include "web/WebFixture.h"

#include <QJsonArray>

#include "web/AccessToken.h"

void WebTest::SetUp() {
    ServiceTest::SetUp();
    // A fatal assertion in the base setup only returns from that function, so it must be checked
    // here.
    if (HasFatalFailure()) {
        return;
    }
    QString error;
    reader.SetStationName(QStringLiteral("进度网页"));
    ASSERT_TRUE(reader.Open(address(), &error)) << error.toStdString();
    token = web::NewToken();
    startPage();
}

void WebTest::TearDown() {
    server.reset();
    watch.reset();
    model.reset();
    ServiceTest::TearDown();
}

void WebTest::startPage(web::ServerOptions options) {
    // Users go before what they refer to: the old watch must not outlive the model replaced below.
    server.reset();
    watch.reset();
    model = std::make_unique<roster::RosterModel>();
    watch = std::make_unique<roster::RosterWatch>(reader, *model);
    watch->SetIntervals(100, 60000);
    // Port 0 lets the system pick a free port; requests must ask the server for it.
    options.listen = {QHostAddress(QHostAddress::LocalHost), 0};
    options.feed.coalesceMs = 10;
    server = std::make_unique<web::WebServer>(*model, reader, web::TokenDigest(token.toLatin1()), options);
    QString error;
    ASSERT_TRUE(server->Start(&error)) << error.toStdString();
    watch->Start();
    ASSERT_TRUE(waitForProgress([](const QJsonObject& p) { return p.value(QStringLiteral("loaded")).toBool(); }));
}

QByteArray WebTest::withToken(const QByteArray& path) const {
    return path + (path.contains('?') ? "&token=" : "?token=") + token.toLatin1();
}

bool WebTest::waitForProgress(const std::function<bool(const QJsonObject&)>& condition, int ms) const {
    return WaitUntil([&] { return condition(get("/api/progress").json()); }, ms);
}

QJsonObject ClassOf(const QJsonObject& progress, const QString& name) {
    for (const auto& c : progress.value(QStringLiteral("classes")).toArray()) {
        if (c.toObject().value(QStringLiteral("name")).toString() == name) {
            return c.toObject();
        }
    }
    // An unknown class gives an empty object, whose counts then read as 0.
    return {};
}
