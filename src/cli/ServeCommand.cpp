/*
 * Serves a web page with the station's photo progress until Ctrl+C or SIGTERM arrives. RunServe
 * checks the arguments first, then opens the database, obtains the access token digest and
 * connects three parts: the watch is given the database and the model, and the server is given the
 * model and the database. A first event loop waits for the roster before the address is printed,
 * then the application's main loop runs until the stop. The signal handler shares one atomic flag
 * with a timer, which ends whichever loop is running. Only addresses go to the output stream;
 * notices and errors go to the error stream.
 */
#include "cli/ServeCommand.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <csignal>

#include "cli/Cli.h"
#include "db/AdoDatabase.h"
#include "roster/RosterModel.h"
#include "roster/RosterWatch.h"
#include "station/StationFolder.h"
#include "web/AccessToken.h"
#include "web/WebServer.h"

namespace cli {
namespace {

// The signal handler does nothing but set this flag, because very little is allowed inside a
// handler. A lock-free atomic is allowed there; one that used a lock could deadlock, hence the
// assertion below.
std::atomic<bool> g_stopServing{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnServeSignal(int) {
    g_stopServing.store(true);
}

// Returns the exit code so that a caller can report and leave in one statement.
int Refuse(Context& c, const QString& message) {
    c.err << message << '\n';
    return kCannotRun;
}

// Accepts 1 to max and leaves *value alone otherwise, so the default stays in place. toInt would
// read "+5" as 5, so the plus sign is refused separately; with max 10000, "0" and "10001" fail
// too.
bool ParseCount(const QString& text, int max, int* value) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < 1 || v > max || text.startsWith(u'+')) {
        return false;
    }
    *value = v;
    return true;
}

// The token's digest: the one kept, or that of a new token (then *token holds it, the
// only time it is known).
bool TokenFor(Context& c, bool renew, QByteArray* digest, QString* token, QString* error) {
    const QString path = web::TokenPath(c.station.folder());
    if (!renew) {
        if (std::optional<QByteArray> kept = web::LoadTokenDigest(path, error)) {
            *digest = *kept;
            return true;
        }
        // No digest and no error means that none is kept yet, so a new token is made below. A read
        // error stops here instead, so a digest that could not be read is not overwritten. This
        // needs *error to be empty on entry.
        if (!error->isEmpty()) {
            return false;
        }
    }
    *token = web::NewToken();
    *digest = web::TokenDigest(token->toLatin1());
    return web::SaveTokenDigest(path, *digest, error);
}

// The order matters: a mistake in the arguments is refused before the database is opened, and
// --new-token replaces the kept digest only after the database has opened.
int RunServe(Context& c) {
    if (!c.args.positional.isEmpty()) {
        return Refuse(c, QStringLiteral("serve 不带参数，多余的是 %1").arg(c.args.positional.join(u' ')));
    }
    web::ServerOptions options;
    QString error;
    if (c.args.has(QStringLiteral("listen"))) {
        const std::optional<web::ListenAddress> listen =
            web::ParseListenAddress(c.args.value(QStringLiteral("listen")), &error);
        if (!listen) {
            return Refuse(c, error);
        }
        options.listen = *listen;
    }
    options.thumbnails = c.args.has(QStringLiteral("thumbnails"));
    if (c.args.has(QStringLiteral("max-streams")) &&
        !ParseCount(c.args.value(QStringLiteral("max-streams")), 10000, &options.limits.maxStreams)) {
        return Refuse(c, QStringLiteral("--max-streams 要 1 到 10000 之间的整数"));
    }
    if (c.args.has(QStringLiteral("client-connections")) &&
        !ParseCount(c.args.value(QStringLiteral("client-connections")), 10000, &options.limits.clientConnections)) {
        return Refuse(c, QStringLiteral("--client-connections 要 1 到 10000 之间的整数"));
    }
    // Raises the total, never lowers it, so that full streams still leave room for one client's
    // whole allowance. With --max-streams 1000 and --client-connections 50 the total is at least
    // 1050.
    options.limits.maxConnections =
        std::max(options.limits.maxConnections, options.limits.maxStreams + options.limits.clientConnections);
    if (!c.station.isStation()) {
        return Refuse(c, c.station.notStationReason() +
                             QStringLiteral("请在工作站文件夹里运行命令，或用 --station DIR 指明工作站。"));
    }
    CAdoDatabase db;
    if (!c.station.OpenDatabase(db, &error)) {
        return Refuse(c, error);
    }
    QByteArray digest;
    QString token;
    if (!TokenFor(c, c.args.has(QStringLiteral("new-token")), &digest, &token, &error)) {
        return Refuse(c, error);
    }

    roster::RosterModel model;
    roster::RosterWatch watch(db, model);
    // Flushed at once, since the command may run for hours before anything else is written.
    QObject::connect(&watch, &roster::RosterWatch::readFailed, &watch, [&c](const QString& message) {
        c.err << message << '\n';
        c.err.flush();
    });
    web::WebServer server(model, db, digest, options);
    if (!server.Start(&error)) {
        return Refuse(c, error);
    }
    // Ctrl+C (or SIGTERM) from here on ends the command in order.
    g_stopServing.store(false);
    // The previous handlers are kept so that they can be put back at the end. Every refusal above
    // returns before this point and has nothing to restore.
    const auto previousInt = std::signal(SIGINT, OnServeSignal);
    const auto previousTerm = std::signal(SIGTERM, OnServeSignal);
    QEventLoop loaded;
    QTimer stop;
    // Turns the flag into an orderly quit from the event loop, at most about 200 ms after the
    // signal while the loop is free. Both loops are told, as the signal may come during the wait
    // or later.
    QObject::connect(&stop, &QTimer::timeout, &stop, [&loaded] {
        if (g_stopServing.load()) {
            loaded.quit();
            QCoreApplication::quit();
        }
    });
    stop.start(200);
    watch.Start();
    // The address goes out once the roster is read, so its first answer has the school in
    // it; a database that is slow to answer delays it ten seconds at most.
    QObject::connect(&model, &roster::RosterModel::changed, &loaded, &QEventLoop::quit);
    QObject::connect(&watch, &roster::RosterWatch::readFailed, &loaded, &QEventLoop::quit);
    QTimer::singleShot(10000, &loaded, &QEventLoop::quit);
    // watch.Start() ran before the connections above, so a roster loaded during that call would
    // have signalled unheard; asking the model avoids a needless wait.
    if (!model.loaded()) {
        loaded.exec();
    }

    // The first line is the address to open; the token is known only when it was made now.
    if (!token.isEmpty()) {
        c.out << server.PageUrl(token) << '\n';
    } else {
        c.out << web::PageAddress(options.listen.host, server.port()) << '\n';
        c.err << QStringLiteral(
            "访问令牌只在生成时显示一次（工作站只保存它的摘要）。忘记了就用 quorvel serve --new-token "
            "生成新的令牌，旧的网址随即失效。\n");
    }
    c.out.flush();
    c.err << QStringLiteral("正在提供工作站 %1 的拍照进度网页，只读；按 Ctrl+C 结束。\n")
                 .arg(QDir::toNativeSeparators(c.station.folder()));
    if (!options.listen.loopbackOnly()) {
        const QStringList reachable = web::NetworkAddresses(options.listen.host, server.port());
        c.err << QStringLiteral("注意：学生名单现在可以从网络上访问（%1），凭访问令牌即可读取。\n")
                     .arg(reachable.isEmpty() ? options.listen.host.toString() : reachable.join(QStringLiteral("、")));
    }
    if (options.thumbnails) {
        c.err << QStringLiteral("页面显示照片的缩略图。\n");
    }
    c.err.flush();

    // A stop during the wait has already ended the first loop, so the main loop is not entered at
    // all.
    if (!g_stopServing.load()) {
        QCoreApplication::exec();
    }
    // Restored before Stop(), so another Ctrl+C during the shutdown gets its earlier behaviour.
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
    server.Stop();
    return kDone;
}

}  // namespace

// The option names must match those RunServe looks up. The first flag is true for the options
// whose value it reads and false for those it only tests for presence.
Command ServeCommand() {
    return {"serve",
            {{QStringLiteral("listen"), true, false},
             {QStringLiteral("thumbnails"), false, false},
             {QStringLiteral("new-token"), false, false},
             {QStringLiteral("max-streams"), true, false},
             {QStringLiteral("client-connections"), true, false}},
            QStringLiteral(
                "serve [--listen ADDR:PORT] [--thumbnails] [--new-token] [--max-streams N] [--client-connections N]\n"
                "  在浏览器里实时显示全校的拍照进度：每个班已照/人数、还没照的学生、最近存过照片的工作站。\n"
                "  只读，不改名单。第一行输出要打开的网址（含访问令牌）；按 Ctrl+C 结束。\n"
                "  --listen ADDR:PORT      监听的地址，默认 127.0.0.1:8765（只有本机能打开）；\n"
                "                          0.0.0.0:8765 让局域网里的手机和电脑也能打开\n"
                "  --thumbnails            页面上显示照片的小缩略图（默认不发出任何照片）\n"
                "  --new-token             生成新的访问令牌，以前的网址随即失效\n"
                "  --max-streams N         同时打开的页面（事件流）最多 N 个，默认 256\n"
                "  --client-connections N  每个客户端（IP 地址）最多 N 个连接，默认 32"),
            RunServe};
}

}  // namespace cli
