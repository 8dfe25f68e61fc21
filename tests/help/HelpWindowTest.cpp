// 帮助手册 from the real main window on a machine with no program that opens documents:
// the manual shows in the program's own window, with its pictures, and its headings
// can be searched.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include "app/CaptureDlg.h"
#include "db/AdoDatabase.h"
#include "help/HelpDlg.h"
#include "platform/Message.h"
#include "support/TempStation.h"
#include "support/WindowCheck.h"

namespace {

// PATH holds only an empty folder while it exists: no xdg-open, no browser.
class NoLaunchers {
  public:
    NoLaunchers() : path_(qgetenv("PATH")), browser_(qgetenv("BROWSER")) {
        qputenv("PATH", QFile::encodeName(empty_.path()));
        qunsetenv("BROWSER");
    }
    ~NoLaunchers() {
        qputenv("PATH", path_);
        if (!browser_.isEmpty()) {
            qputenv("BROWSER", browser_);
        }
    }
    NoLaunchers(const NoLaunchers&) = delete;
    NoLaunchers& operator=(const NoLaunchers&) = delete;

  private:
    QTemporaryDir empty_;
    QByteArray path_;
    QByteArray browser_;
};

QStringList listed(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        out.append(list->item(i)->text().trimmed());
    }
    return out;
}

}  // namespace

TEST(HelpWindow, OpensFromTheMainWindowWithNoLauncherOnPath) {
    TempStation station;
    station.addStudent(QStringLiteral("高一(3)班"), QStringLiteral("1"), QStringLiteral("王芳"),
                       QStringLiteral("20240001"));
    platform::MessageHook messages;
    CAdoDatabase db;
    ASSERT_TRUE(db.Connect());
    CCaptureDlg main(db);
    main.show();
    const NoLaunchers noLaunchers;
    const qsizetype messagesBefore = messages.texts().size();

    main.OnHelpManual();
    auto* help = main.findChild<CHelpDlg*>();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->windowTitle(), QStringLiteral("帮助手册"));
    EXPECT_EQ(messages.texts().size(), messagesBefore) << "no box: nothing failed";
    EXPECT_TRUE(help->page()->toPlainText().contains(QStringLiteral("操作手册")));

    // Every picture of the page is found among the program's resources.
    const QRegularExpression image(QStringLiteral("<img src=\"([^\"]+)\""));
    int pictures = 0;
    for (auto it = image.globalMatch(help::BuiltInManual().html); it.hasNext(); ++pictures) {
        const QString name = it.next().captured(1);
        const QVariant loaded = help->page()->loadResource(QTextDocument::ImageResource, QUrl(name));
        QImage picture = loaded.value<QImage>();
        if (picture.isNull()) {
            picture.loadFromData(loaded.toByteArray());
        }
        EXPECT_FALSE(picture.isNull()) << name.toStdString();
        EXPECT_LE(picture.width(), 640) << name.toStdString() << ": wider than the page";
    }
    EXPECT_GE(pictures, 5);

    // Every heading is listed; typing narrows the list, choosing one scrolls to it.
    const QStringList all = listed(help->headings());
    EXPECT_GE(all.size(), 5);
    EXPECT_TRUE(all.contains(QStringLiteral("六、导出名单和照片")));
    // Chinese is typed through an input method, which inserts whole words.
    help->searchField()->insert(QStringLiteral("导出"));
    const QStringList found = listed(help->headings());
    EXPECT_LT(found.size(), all.size());
    ASSERT_FALSE(found.isEmpty());
    EXPECT_EQ(found.first(), QStringLiteral("六、导出名单和照片")) << "a heading that names it comes first";
    EXPECT_FALSE(help->page()->extraSelections().isEmpty()) << "the words are marked";
    QTest::keyClick(help->searchField(), Qt::Key_Return);
    EXPECT_EQ(help->headings()->currentRow(), 0);
    EXPECT_GT(help->page()->verticalScrollBar()->value(), 0);
    checkAndSave(help, QStringLiteral("help"));

    help->searchField()->insert(QStringLiteral("没有这个词"));
    EXPECT_EQ(listed(help->headings()), QStringList{QStringLiteral("没有找到“导出没有这个词”")});

    // A second 帮助手册 brings the same window back.
    help->close();
    main.OnHelpManual();
    EXPECT_EQ(main.findChildren<CHelpDlg*>().size(), 1);
    EXPECT_TRUE(help->isVisible());
}
