#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include "platform/Message.h"
#include "roster/RosterWatch.h"
#include "roster/ServiceFixture.h"
#include "vision/CodeReader.h"
#include "web/HttpClient.h"
#include "web/PageHost.h"
#include "web/ProgressPageDlg.h"

// The window's dialog: it starts the page over a roster model that follows the station,
// shows the address as a QR code a phone reads, renews the token and stops the page.

namespace {

quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QString TokenOf(const QString& url) {
    return QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("token"));
}

class ProgressPageDlgTest : public ServiceTest {
  protected:
    template <typename T>
    T* child(const char* name) {
        T* w = dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void SetUp() override {
        ServiceTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        QString error;
        ASSERT_TRUE(reader.Open(address(), &error)) << error.toStdString();
        watch = std::make_unique<roster::RosterWatch>(reader, model);
        watch->Start();
        dialog = std::make_unique<web::ProgressPageDlg>(model, reader, station.path());
        port = FreePort();
        child<QSpinBox>("port")->setValue(port);
    }
    QJsonObject progress(const QString& url) {
        return HttpGet(port, "/api/progress?token=" + TokenOf(url).toLatin1()).json();
    }

    // The window's roster, as a reader's model that follows the station.
    CAdoDatabase reader;
    roster::RosterModel model;
    std::unique_ptr<roster::RosterWatch> watch;
    std::unique_ptr<web::ProgressPageDlg> dialog;
    quint16 port = 0;
};

}  // namespace

TEST_P(ProgressPageDlgTest, StartsShowsTheAddressAsQrCodeAndStops) {
    platform::MessageHook boxes;
    auto* startStop = child<QPushButton>("startStop");
    EXPECT_EQ(startStop->text(), QStringLiteral("启动网页"));
    startStop->click();
    ASSERT_TRUE(dialog->host().running()) << boxes.texts().join(u'\n').toStdString();
    EXPECT_EQ(startStop->text(), QStringLiteral("停止网页"));
    const QString url = child<QPlainTextEdit>("address")->toPlainText();
    EXPECT_TRUE(url.startsWith(QStringLiteral("http://127.0.0.1:%1/?token=").arg(port))) << url.toStdString();
    // What a phone reads off the screen is the address shown.
    const QImage shown = child<QLabel>("qr")->pixmap().toImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(vision::ReadCodes(shown), QStringList{url});
    EXPECT_TRUE(child<QLabel>("note")->text().contains(QStringLiteral("只有这台电脑")));
    EXPECT_FALSE(child<QCheckBox>("network")->isEnabled());

    // The page follows the station's photos.
    ASSERT_TRUE(WaitUntil([&] { return progress(url).value(QStringLiteral("loaded")).toBool(); }, 10000));
    ASSERT_EQ(a->shoot(idOf(QStringLiteral("1")), Qt::red).kind, roster::PhotoResult::Kind::Stored);
    EXPECT_TRUE(WaitUntil(
        [&] {
            return progress(url)
                       .value(QStringLiteral("school"))
                       .toObject()
                       .value(QStringLiteral("photographed"))
                       .toInt() == 1;
        },
        10000));

    // A new token: the address and its code change, the old address stops working.
    child<QPushButton>("newToken")->click();
    const QString renewed = child<QPlainTextEdit>("address")->toPlainText();
    EXPECT_NE(TokenOf(renewed), TokenOf(url));
    EXPECT_EQ(vision::ReadCodes(child<QLabel>("qr")->pixmap().toImage()), QStringList{renewed});
    EXPECT_EQ(HttpGet(port, "/api/progress?token=" + TokenOf(url).toLatin1()).status, 401);
    EXPECT_EQ(HttpGet(port, "/api/progress?token=" + TokenOf(renewed).toLatin1()).status, 200);

    startStop->click();
    EXPECT_FALSE(dialog->host().running());
    EXPECT_TRUE(child<QPlainTextEdit>("address")->toPlainText().isEmpty());
    EXPECT_EQ(HttpGet(port, "/api/progress?token=" + TokenOf(renewed).toLatin1(), "GET", {}, 1000).status, 0);
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'\n').toStdString();
}

// A roster model that goes before the dialog takes the page down with it.
TEST_P(ProgressPageDlgTest, PageStopsWithItsRoster) {
    auto own = std::make_unique<roster::RosterModel>();
    web::ProgressPageDlg other(*own, reader, station.path());
    other.findChild<QSpinBox*>(QStringLiteral("port"))->setValue(port);
    other.findChild<QPushButton*>(QStringLiteral("startStop"))->click();
    ASSERT_TRUE(other.host().running());
    own.reset();
    EXPECT_FALSE(other.host().running());
    EXPECT_EQ(HttpGet(port, "/api/progress", "GET", {}, 1000).status, 0);
}

// Listening on the network is the operator's choice, and the dialog says what it means; a
// port in use is a message, not a page that seems to run.
TEST_P(ProgressPageDlgTest, NetworkChoiceIsSaidAndABusyPortIsReported) {
    platform::MessageHook boxes;
    child<QCheckBox>("network")->setChecked(true);
    child<QPushButton>("startStop")->click();
    ASSERT_TRUE(dialog->host().running());
    EXPECT_TRUE(child<QLabel>("note")->text().contains(QStringLiteral("学生名单现在可以从网络上访问")));
    EXPECT_EQ(HttpGet(port, "/api/progress").status, 401);
    if (const char* dir = std::getenv("QUORVEL_SCREENSHOTS")) {
        dialog->show();
        dialog->adjustSize();
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
        dialog->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/progress-page-dialog.png"));
    }
    child<QPushButton>("startStop")->click();

    QTcpServer busy;
    ASSERT_TRUE(busy.listen(QHostAddress::Any, port));
    child<QCheckBox>("network")->setChecked(false);
    child<QPushButton>("startStop")->click();
    EXPECT_FALSE(dialog->host().running());
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts().first().contains(QStringLiteral("进度网页无法启动")))
        << boxes.texts().first().toStdString();
    EXPECT_EQ(child<QPushButton>("startStop")->text(), QStringLiteral("启动网页"));
}

INSTANTIATE_TEST_SUITE_P(Engines, ProgressPageDlgTest, ::testing::Values(TestEngine::Sqlite), EngineName);
