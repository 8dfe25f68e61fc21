#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include "app/CaptureApp.h"
#include "app/Station.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "support/TempStation.h"

namespace {

QString quorvelBinary() {
    return QStringLiteral(QUORVEL_BINARY_DIR "/src/app/quorvel");
}

}  // namespace

TEST(Startup, WithoutADatabaseTheProgramEndsBeforeAnyWindow) {
    TempStation station(false);
    platform::MessageHook messages;
    bool windowSeen = false;
    messages.onMessage(
        [&](const platform::MessageRecord&) { windowSeen = windowSeen || !QApplication::topLevelWidgets().isEmpty(); });
    CCaptureApp app;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_NE(app.ExitInstance(), 0);
    ASSERT_EQ(messages.records().size(), 1);
    EXPECT_TRUE(messages.records()[0].text.contains(QStringLiteral("data/stuinfo.db")));
    EXPECT_FALSE(windowSeen);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

TEST(Startup, ResolvesDatabaseAndSettingsAgainstTheWorkingDirectory) {
    TempStation station;
    platform::MessageHook messages;
    QString title;
    // Close the main window as soon as its modal loop runs.
    QTimer::singleShot(0, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            title = w->windowTitle();
            w->close();
        }
    });
    CCaptureApp app;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_EQ(title, QStringLiteral("QuorvelV2.0"));
    EXPECT_EQ(app.configPath(), QDir(station.path()).canonicalPath() + QStringLiteral("/config.ini"));
    EXPECT_TRUE(app.db().IsConnected());
    EXPECT_TRUE(messages.records().isEmpty());
}

TEST(Station, InitStationCreatesAWorkingFolderAndNeverOverwrites) {
    TempStation scratch(false);
    const QString dir = scratch.file(QStringLiteral("new-station"));
    QString out;
    ASSERT_EQ(RunProgram(quorvelBinary(), {QStringLiteral("--init-station"), dir}, &out), 0) << out.toStdString();
    for (const char* f : {"data/stuinfo.db", "data/back.bmp", "data/shou.gif", "config.ini"}) {
        EXPECT_TRUE(QFile::exists(dir + QLatin1Char('/') + QLatin1String(f))) << f;
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir + QStringLiteral("/data")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0) << "data folder readable by others";
    ASSERT_EQ(::stat(QFile::encodeName(dir + QStringLiteral("/data/stuinfo.db")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    const QString config = dir + QStringLiteral("/config.ini");
    EXPECT_EQ(platform::ReadProfileString(config, QStringLiteral("pho"), QStringLiteral("width")),
              QStringLiteral("25"));
    EXPECT_EQ(platform::ReadProfileString(config, QStringLiteral("pho"), QStringLiteral("height")),
              QStringLiteral("35"));
    EXPECT_EQ(platform::ReadProfileString(config, QStringLiteral("pho"), QStringLiteral("dpi")), QStringLiteral("300"));

    // A second run refuses and keeps the roster.
    QFile marker(dir + QStringLiteral("/data/stuinfo.db"));
    const qint64 size = marker.size();
    EXPECT_NE(RunProgram(quorvelBinary(), {QStringLiteral("--init-station"), dir}, &out), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("已经存在"))) << out.toStdString();
    EXPECT_EQ(marker.size(), size);
}

TEST(Station, StartingInAFolderWithoutDatabaseFailsWithNonZeroExit) {
    TempStation scratch(false);
    QFile::remove(scratch.databasePath());
    // --station with a folder that does not exist ends at once, without a window.
    QString out;
    EXPECT_NE(RunProgram(quorvelBinary(), {QStringLiteral("--station"), scratch.file(QStringLiteral("nope"))}, &out),
              0);
    EXPECT_NE(RunProgram(quorvelBinary(), {QStringLiteral("--bogus")}, &out), 0);
}
