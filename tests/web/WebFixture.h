#pragma once

#include <memory>

#include "db/AdoDatabase.h"
#include "roster/RosterModel.h"
#include "roster/RosterWatch.h"
#include "roster/ServiceFixture.h"
#include "web/HttpClient.h"
#include "web/WebServer.h"

// The roster of ServiceTest (station 甲站 stores photos through its photo service) and,
// beside it, a reader as `quorvel serve` is one: its own connection, roster model and
// watch, and the page's server on a free loopback port.
class WebTest : public ServiceTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the page (again) with these options; the roster is read when it returns.
    void startPage(web::ServerOptions options = {});

    QByteArray withToken(const QByteArray& path) const;
    HttpAnswer get(const QByteArray& path) const { return HttpGet(server->port(), withToken(path)); }
    // Waits, running the event loop, until /api/progress says the condition.
    bool waitForProgress(const std::function<bool(const QJsonObject&)>& condition, int ms = 10000) const;

    QString token;
    CAdoDatabase reader;
    std::unique_ptr<roster::RosterModel> model;
    std::unique_ptr<roster::RosterWatch> watch;
    std::unique_ptr<web::WebServer> server;
};

// The class's entry of a progress answer.
QJsonObject ClassOf(const QJsonObject& progress, const QString& name);
