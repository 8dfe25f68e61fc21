/*
 * Checks which Qt catalogue a locale selects, then that the catalogue really reaches the screen.
 * The second test installs the translation and opens the program's file chooser, which blocks
 * until it is closed. A timer callback therefore inspects the dialog from inside its event loop,
 * collects the texts and rejects it; the checks on those texts run after the call returns.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <algorithm>

#include "platform/QtTranslations.h"
#include "platform/Shell.h"

namespace {

// One character in the range is enough, so a label with a Latin shortcut letter beside its Chinese
// passes. Empty text gives false.
bool hasChinese(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

}  // namespace

// Unrelated locales such as C and de_DE fall back to Simplified. The script outweighs the
// territory: zh_Hant_CN gets the Traditional catalogue although CN alone means Simplified.
TEST(QtTranslations, SimplifiedChineseUnlessTheLocaleAsksForTraditional) {
    const struct {
        const char* locale;
        const char* catalogue;
    } cases[] = {
        {"zh_CN", "qtbase_zh_CN"}, {"zh_SG", "qtbase_zh_CN"},      {"C", "qtbase_zh_CN"},
        {"en_US", "qtbase_zh_CN"}, {"de_DE", "qtbase_zh_CN"},      {"zh_TW", "qtbase_zh_TW"},
        {"zh_HK", "qtbase_zh_TW"}, {"zh_Hant_CN", "qtbase_zh_TW"}, {"zh_MO", "qtbase_zh_TW"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::QtCatalogueFor(QLocale(QString::fromLatin1(c.locale))).toStdString(), c.catalogue)
            << c.locale;
    }
}

// The file chooser the import dialog opens, as Qt draws it itself (no desktop's own
// dialog): its buttons and captions come from Qt's catalogue, so they read Chinese.
TEST(QtTranslations, TheFileDialogSpeaksChinese) {
    // Must run before the dialog is built, since its texts are looked up then. The C locale shows
    // that Chinese does not depend on the machine's language.
    const QString loaded = platform::InstallQtTranslations(qApp, QLocale(QStringLiteral("C")));
    ASSERT_FALSE(loaded.isEmpty()) << "qtbase_zh_CN.qm not found: is qt6-translations-l10n installed?";
    EXPECT_TRUE(loaded.endsWith(QStringLiteral("qtbase_zh_CN.qm"))) << loaded.toStdString();

    // A folder with a few rosters, as the operator would see it.
    QTemporaryDir folder;
    for (const char* name : {"学生信息模板.xls", "高一名单.xlsx", "高二名单.csv"}) {
        QFile f(folder.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    const QString before = QDir::currentPath();
    // The chooser call below names no folder, so the current directory is what makes it list these
    // three files.
    ASSERT_TRUE(QDir::setCurrent(folder.path()));

    QStringList buttons;
    QStringList labels;
    bool nonNative = false;
    // Queued before the blocking call and run by the dialog's own event loop. Capturing by
    // reference is sound because the call returns before these locals go away.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // The widget-based dialog has a button box; a desktop's own one has no Qt children.
        const auto* box = dialog->findChild<QDialogButtonBox*>();
        nonNative = box != nullptr;
        if (box != nullptr) {
            for (const QAbstractButton* b : box->buttons()) {
                buttons.append(b->text());
            }
        }
        for (const QLabel* l : dialog->findChildren<QLabel*>()) {
            // Hidden labels are not seen by the operator, and empty ones would fail the Chinese
            // check for no reason.
            if (l->isVisible() && !l->text().isEmpty()) {
                labels.append(l->text());
            }
        }
        // The folder's files are listed by a background thread; the picture waits for them.
        if (const auto* files = dialog->findChild<QTreeView*>()) {
            // Waiting keeps events running, so the rows can arrive; all three names match the
            // filter, hence 3.
            EXPECT_TRUE(QTest::qWaitFor([files] { return files->model()->rowCount(files->rootIndex()) == 3; }, 5000));
        }
        const QString shots = qEnvironmentVariable("QUORVEL_SHOTS_DIR");
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            dialog->grab().save(shots + QStringLiteral("/file-dialog.png"));
        }
        // Ends the modal loop, so the chooser returns an empty name; without it the test would
        // hang.
        dialog->reject();
    });
    const QString chosen =
        platform::GetOpenFileName(nullptr, QStringLiteral("表格文件|*.xlsx;*.xls;*.csv|"), QStringLiteral("xlsx"));
    // Restored before the fatal checks, which could leave the test early, and before the temporary
    // folder is removed.
    QDir::setCurrent(before);
    EXPECT_TRUE(chosen.isEmpty());
    // Texts were collected only if the button box was found, so the comparisons below mean nothing
    // without it.
    ASSERT_TRUE(nonNative);
    ASSERT_EQ(buttons.size(), 2);
    for (const QString& text : buttons + labels) {
        EXPECT_TRUE(hasChinese(text)) << text.toStdString();
    }
    for (const char* english : {"&Open", "Open", "Cancel", "Look in:", "File &name:", "Files of type:"}) {
        EXPECT_FALSE((buttons + labels).contains(QString::fromLatin1(english))) << english;
    }

    // Translators belong to the application and would outlast this test, leaving later ones in the
    // same process with Chinese texts. The loop walks a returned list, so deleting children during
    // it is fine.
    for (QTranslator* t : qApp->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
}
