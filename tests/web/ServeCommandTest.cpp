#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include "support/TempStation.h"
#include "web/AccessToken.h"
#include "web/HttpClient.h"

// `quorvel serve` as a process on a station folder: the first line, the token kept as
// its digest, what it says on stderr, and how it ends.

namespace {

class Serve {
  public:
    explicit Serve(const QStringList& args) {
        process_.setProgram(QStringLiteral(QUORVEL_BINARY_DIR "/src/app/quorvel"));
        process_.setArguments(QStringList{QStringLiteral("serve")} + args);
        process_.start();
    }
    ~Serve() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(10000)) {
                process_.kill();
                process_.waitForFinished();
            }
        }
    }
    // The first line of stdout (empty when none came within ms).
    QString firstLine(int ms = 15000) {
        QDeadlineTimer deadline(ms);
        while (!process_.canReadLine() && !deadline.hasExpired() && process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(100);
        }
        return QString::fromUtf8(process_.readLine()).trimmed();
    }
    // Ends it as Ctrl+C would; its exit code (-1: it did not end).
    int stop() {
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            return -1;
        }
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    int finish() {
        process_.waitForFinished(15000);
        return process_.exitCode();
    }
    QString errors() { return QString::fromUtf8(process_.readAllStandardError()); }

  private:
    QProcess process_;
};

quint16 PortOf(const QString& url) {
    return static_cast<quint16>(QUrl(url).port());
}

QString TokenOf(const QString& url) {
    return QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("token"));
}

}  // namespace

// The first line opens the page; the station keeps the digest only; a later start keeps
// the token (and, not knowing it, prints the address alone and says how to get a new
// one); --new-token makes the old address stop working.
TEST(ServeCommand, FirstLineTokenAndRenewal) {
    TempStation station;
    station.addStudent(QStringLiteral("高一1班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("a1"));
    const QStringList args{QStringLiteral("--station"), station.path(), QStringLiteral("--listen"),
                           QStringLiteral("127.0.0.1:0")};
    QString token;
    {
        Serve serve(args);
        const QString url = serve.firstLine();
        ASSERT_TRUE(QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+/\\?token=[A-Za-z0-9_-]{43}$"))
                        .match(url)
                        .hasMatch())
            << url.toStdString() << serve.errors().toStdString();
        token = TokenOf(url);
        const HttpAnswer progress = HttpGet(PortOf(url), "/api/progress?token=" + token.toLatin1());
        ASSERT_EQ(progress.status, 200);
        EXPECT_EQ(progress.json().value(QStringLiteral("school")).toObject().value(QStringLiteral("students")).toInt(),
                  1);
        QFile kept(web::TokenPath(station.path()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_FALSE(kept.readAll().contains(token.toLatin1()));
        EXPECT_EQ(serve.stop(), 0);
        EXPECT_FALSE(serve.errors().contains(token));
    }
    {
        Serve serve(args);
        const QString url = serve.firstLine();
        ASSERT_TRUE(QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+/$")).match(url).hasMatch())
            << url.toStdString();
        EXPECT_EQ(HttpGet(PortOf(url), "/api/progress?token=" + token.toLatin1()).status, 200);
        EXPECT_EQ(serve.stop(), 0);
        EXPECT_TRUE(serve.errors().contains(QStringLiteral("--new-token")));
    }
    {
        Serve serve(args + QStringList{QStringLiteral("--new-token")});
        const QString url = serve.firstLine();
        ASSERT_FALSE(TokenOf(url).isEmpty()) << url.toStdString();
        EXPECT_NE(TokenOf(url), token);
        EXPECT_EQ(HttpGet(PortOf(url), "/api/progress?token=" + token.toLatin1()).status, 401);
        EXPECT_EQ(HttpGet(PortOf(url), "/api/progress?token=" + TokenOf(url).toLatin1()).status, 200);
    }
}

// Beyond loopback only when asked, and then with a line on stderr saying so.
TEST(ServeCommand, NetworkListeningIsAnnounced) {
    TempStation station;
    {
        Serve serve(
            {QStringLiteral("--station"), station.path(), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
        ASSERT_FALSE(serve.firstLine().isEmpty());
        EXPECT_EQ(serve.stop(), 0);
        EXPECT_FALSE(serve.errors().contains(QStringLiteral("网络")));
    }
    Serve serve({QStringLiteral("--station"), station.path(), QStringLiteral("--listen"), QStringLiteral("0.0.0.0:0")});
    const QString url = serve.firstLine();
    ASSERT_FALSE(url.isEmpty());
    EXPECT_EQ(serve.stop(), 0);
    EXPECT_TRUE(serve.errors().contains(QStringLiteral("学生名单现在可以从网络上访问")));
}

// Arguments it cannot use, or a folder that is no station: exit code 2 and why.
TEST(ServeCommand, RefusesWhatItCannotUse) {
    TempStation station;
    QTemporaryDir empty;
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{QStringLiteral("--listen"), QStringLiteral("8765")}, "--listen 8765"},
        {{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:99999")}, "127.0.0.1:99999"},
        {{QStringLiteral("--max-streams"), QStringLiteral("0")}, "--max-streams"},
        {{QStringLiteral("extra")}, "extra"},
    };
    for (const auto& c : cases) {
        Serve serve(QStringList{QStringLiteral("--station"), station.path()} + c.args);
        EXPECT_EQ(serve.finish(), 2) << c.says;
        EXPECT_TRUE(serve.errors().contains(QString::fromUtf8(c.says))) << c.says;
    }
    Serve serve({QStringLiteral("--station"), empty.path(), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    EXPECT_EQ(serve.finish(), 2);
    EXPECT_FALSE(QFile::exists(web::TokenPath(empty.path())));
}
