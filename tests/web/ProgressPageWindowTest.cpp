/*
 * Drives the real main window from menu item to closing and checks the page from outside, through
 * HTTP requests that carry the token from the displayed address. The steps build on each other:
 * the roster must be loaded and a class chosen before the page starts, and the count is read
 * before and after one photo to show that it moved.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QJsonArray>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

#include "app/CaptureDlg.h"
#include "db/AdoDatabase.h"
#include "driver/WindowDriver.h"
#include "platform/Message.h"
#include "roster/ServiceFixture.h"
#include "support/TempStation.h"
#include "web/HttpClient.h"
#include "web/PageHost.h"
#include "web/ProgressPageDlg.h"

// 【系统操作】→“进度网页” in the main window: the page it starts shows the window's own
// roster, follows the photos the window takes, and stops when the window closes.

using namespace window;

TEST(ProgressPageWindow, TheMenuItemServesTheWindowsRoster) {
    TempStation station;
    UseTestCamera(station.path());
    // Three students in class 2 are the basis of the later counts: one photographed leaves two
    // missing.
    for (int s = 1; s <= 3; ++s) {
        station.addStudent(QStringLiteral("2"), QString::number(s), QStringLiteral("学生%1").arg(s),
                           QStringLiteral("p2_%1").arg(s));
    }
    platform::MessageHook messages;
    CAdoDatabase db;
    ASSERT_TRUE(db.Connect());
    auto dlg = std::make_unique<CCaptureDlg>(db);
    dlg->show();
    ASSERT_TRUE(WaitRoster(*dlg));
    ASSERT_TRUE(ChooseClass(*dlg, QStringLiteral("2")));
    SelectRow(*dlg, 0);

    // Found by object name, so a wrong label or a wrong menu fails in its own check below.
    QAction* item = dlg->findChild<QAction*>(QStringLiteral("32790"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("进度网页"));
    const QList<QMenu*> menus = dlg->findChildren<QMenu*>();
    const auto system =
        std::find_if(menus.begin(), menus.end(), [](QMenu* m) { return m->title() == QStringLiteral("【系统操作】"); });
    // Has to stop the test here, since the iterator is dereferenced next.
    ASSERT_NE(system, menus.end());
    EXPECT_TRUE((*system)->actions().contains(item));
    if (const char* dir = std::getenv("QUORVEL_SCREENSHOTS")) {
        (*system)->popup(dlg->mapToGlobal(QPoint(0, 0)));
        WaitUntil([&] { return (*system)->isVisible(); }, 2000);
        (*system)->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/menu-progress-page.png"));
        (*system)->hide();
    }

    // The lines below run only once trigger() returns, so the dialog must not block in a modal
    // loop of its own.
    item->trigger();
    auto* page = dlg->findChild<web::ProgressPageDlg*>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    QTcpServer probe;
    // Port 0 lets the system pick a free port. The probe must be closed before the page starts, or
    // it would still hold that port.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    page->findChild<QSpinBox*>(QStringLiteral("port"))->setValue(port);
    page->findChild<QPushButton*>(QStringLiteral("startStop"))->click();
    ASSERT_TRUE(page->host().running()) << messages.texts().join(u'|').toStdString();
    const QString url = page->findChild<QPlainTextEdit*>(QStringLiteral("address"))->toPlainText();
    const QByteArray query = "?token=" + QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("token")).toLatin1();
    // Returns -1 when the request fails or the field is absent, so a 0 really comes from the page.
    const auto photographed = [&] {
        return HttpGet(port, "/api/progress" + query)
            .json()
            .value(QStringLiteral("school"))
            .toObject()
            .value(QStringLiteral("photographed"))
            .toInt(-1);
    };
    EXPECT_EQ(photographed(), 0);

    // The window's own photo reaches the page through the window's roster model.
    ASSERT_TRUE(OpenCamera(*dlg)) << messages.texts().join(u'|').toStdString();
    ASSERT_TRUE(TakePhoto(*dlg)) << messages.texts().join(u'|').toStdString();
    // Asks again for up to 5 seconds, as the new count need not be there on the first request.
    EXPECT_TRUE(WaitUntil([&] { return photographed() == 1; }, 5000));
    // A failed request would give an empty array of size 0, so 2 also proves that the class was
    // served.
    EXPECT_EQ(HttpGet(port, "/api/class/2" + query).json().value(QStringLiteral("missing")).toArray().size(), 2);

    dlg->OnOpenClose();
    dlg->reject();
    // The window object still exists here, so the page must have stopped through reject() and not
    // through a destructor. Status 0 means no answer at all; a running page that refused the token
    // would still send a status.
    EXPECT_EQ(HttpGet(port, "/api/progress" + query, "GET", {}, 1000).status, 0);
    EXPECT_TRUE(messages.records().isEmpty()) << messages.texts().join(u'|').toStdString();
}
