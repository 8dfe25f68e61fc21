#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <vector>

#include "web/AccessToken.h"
#include "web/ListenAddress.h"
#include "web/WebFixture.h"

// What a client may hold of the server, the token kept as its digest, and the listening
// addresses the command line takes.

namespace {

// Waits until the server closes the connection (or ms pass); true when it closed.
bool ClosedByServer(QTcpSocket& socket, int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (socket.state() == QAbstractSocket::UnconnectedState) {
            return true;
        }
        socket.waitForReadyRead(20);
        socket.readAll();
    }
    return socket.state() == QAbstractSocket::UnconnectedState;
}

class WebLimitsTest : public WebTest {
  protected:
    void SetUp() override {
        WebTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        web::ServerOptions options;
        options.limits.maxStreams = 2;
        options.limits.clientConnections = 4;
        options.limits.maxRequestBytes = 4096;
        options.limits.requestTimeoutMs = 1500;
        options.limits.idleTimeoutMs = 1500;
        startPage(options);
    }
};

}  // namespace

// A request longer than a request may be is never read whole: the connection is closed
// once it has waited its time, and the server answers the next client as before.
TEST_P(WebLimitsTest, OversizedAndUnfinishedRequestsAreClosed) {
    QTcpSocket huge;
    huge.connectToHost(QStringLiteral("127.0.0.1"), server->port());
    ASSERT_TRUE(huge.waitForConnected(3000));
    huge.write(withToken("GET /api/progress") + " HTTP/1.1\r\nX-Filler: " + QByteArray(64 * 1024, 'a') + "\r\n\r\n");
    // A request that never ends its headers (one byte now and then keeps it alive).
    QTcpSocket slow;
    slow.connectToHost(QStringLiteral("127.0.0.1"), server->port());
    ASSERT_TRUE(slow.waitForConnected(3000));
    slow.write("GET /api/progress HTTP/1.1\r\n");
    QDeadlineTimer deadline(6000);
    while (!deadline.hasExpired() && slow.state() == QAbstractSocket::ConnectedState) {
        slow.write("X");
        slow.waitForBytesWritten(100);
        QThread::msleep(200);
        slow.readAll();
    }
    EXPECT_EQ(slow.state(), QAbstractSocket::UnconnectedState) << "a request that never ends stays open";
    EXPECT_TRUE(ClosedByServer(huge, 3000));
    EXPECT_FALSE(huge.readAll().contains("students"));
    EXPECT_EQ(get("/api/progress").status, 200);
}

// One client holds at most its share of connections (the next one is refused with 503),
// all clients at most so many streams; a closed stream gives its place back, and a
// kept-alive connection that says nothing is closed.
TEST_P(WebLimitsTest, ConnectionsStreamsAndIdleConnectionsAreBounded) {
    {
        EventStream one(server->port(), token);
        EventStream two(server->port(), token);
        ASSERT_EQ(one.status(), 200);
        ASSERT_EQ(two.status(), 200);
        const HttpAnswer third = get("/api/events");
        EXPECT_EQ(third.status, 503);
        EXPECT_EQ(third.headers.value("retry-after"), "10");
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int i = 0; i < 2; ++i) {
            held.push_back(std::make_unique<QTcpSocket>());
            held.back()->connectToHost(QStringLiteral("127.0.0.1"), server->port());
            ASSERT_TRUE(held.back()->waitForConnected(3000));
        }
        // Four are open (two streams, two idle): a fifth connection is one too many.
        const HttpAnswer fifth = get("/api/progress");
        EXPECT_EQ(fifth.status, 503);
        EXPECT_FALSE(fifth.body.contains("students"));
        // Said nothing for longer than the idle time: closed by the server.
        EXPECT_TRUE(ClosedByServer(*held.front(), 5000));
    }
    ASSERT_TRUE(WaitUntil([&] { return server->openStreams() == 0; }, 5000));
    EventStream again(server->port(), token);
    EXPECT_EQ(again.status(), 200);
}

INSTANTIATE_TEST_SUITE_P(Engines, WebLimitsTest, ::testing::Values(TestEngine::Sqlite), EngineName);

// The token: 256 random bits in 43 address-safe characters, never the same twice; the
// station keeps only its digest (readable by its owner only), and only the token itself
// matches it.
TEST(AccessToken, KeptAsDigestAndMatchedExactly) {
    const QString token = web::NewToken();
    EXPECT_EQ(token.size(), 43);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{43}$")).match(token).hasMatch())
        << token.toStdString();
    EXPECT_NE(web::NewToken(), token);

    QTemporaryDir dir;
    const QString path = web::TokenPath(dir.path());
    QString error;
    EXPECT_FALSE(web::LoadTokenDigest(path, &error).has_value());
    EXPECT_TRUE(error.isEmpty());
    ASSERT_TRUE(web::SaveTokenDigest(path, web::TokenDigest(token.toLatin1()), &error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray kept = file.readAll();
    EXPECT_FALSE(kept.contains(token.toLatin1()));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const std::optional<QByteArray> digest = web::LoadTokenDigest(path, &error);
    ASSERT_TRUE(digest.has_value()) << error.toStdString();
    const web::TokenCheck check(*digest);
    EXPECT_TRUE(check.Matches(token.toLatin1()));
    for (const QByteArray& wrong : {QByteArray(), token.toLatin1().left(42), token.toLatin1() + 'A',
                                    token.toLatin1().toLower(), QByteArray(10000, 'a'), kept.trimmed()}) {
        EXPECT_FALSE(check.Matches(wrong)) << wrong.left(60).data();
    }

    // A damaged file is an error, not a missing token (a new one would silently open the
    // page with a token nobody was shown).
    file.close();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("sha256 not-hex\n");
    file.close();
    error.clear();
    EXPECT_FALSE(web::LoadTokenDigest(path, &error).has_value());
    EXPECT_FALSE(error.isEmpty());
}

TEST(ListenAddress, ParsesAddressAndPort) {
    const struct {
        const char* text;
        const char* host;  // nullptr: refused
        quint16 port;
        bool loopback;
    } cases[] = {
        {"127.0.0.1:8765", "127.0.0.1", 8765, true},
        {"localhost:80", "127.0.0.1", 80, true},
        {"[::1]:8765", "::1", 8765, true},
        {"0.0.0.0:9000", "0.0.0.0", 9000, false},
        {"[::]:0", "::", 0, false},
        {"127.0.0.1", nullptr, 0, false},
        {":8765", nullptr, 0, false},
        {"::1:8765", nullptr, 0, false},
        {"127.0.0.1:65536", nullptr, 0, false},
        {"127.0.0.1:+80", nullptr, 0, false},
        {"schule:8765", nullptr, 0, false},
    };
    for (const auto& c : cases) {
        QString error;
        const std::optional<web::ListenAddress> parsed = web::ParseListenAddress(QString::fromUtf8(c.text), &error);
        if (c.host == nullptr) {
            EXPECT_FALSE(parsed.has_value()) << c.text;
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.text))) << error.toStdString();
            continue;
        }
        ASSERT_TRUE(parsed.has_value()) << c.text << ": " << error.toStdString();
        EXPECT_EQ(parsed->host, QHostAddress(QString::fromUtf8(c.host))) << c.text;
        EXPECT_EQ(parsed->port, c.port) << c.text;
        EXPECT_EQ(parsed->loopbackOnly(), c.loopback) << c.text;
    }
    EXPECT_EQ(web::PageAddress(QHostAddress(QStringLiteral("::1")), 8765), QStringLiteral("http://[::1]:8765/"));
    EXPECT_TRUE(web::NetworkAddresses(QHostAddress(QHostAddress::LocalHost), 8765).isEmpty());
}
