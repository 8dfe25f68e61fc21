/*
 * Tests how the program starts and how a station folder is set up, from two sides. Inside the test
 * process, CCaptureApp is driven through InitInstance and then ExitInstance, while a MessageHook
 * records the message boxes and supplies queued answers. From outside, the built program runs with
 * command-line options and is judged by its exit code, its output and the files it leaves. Both
 * sides meet in the station lock: a real copy holds a station while an in-process copy is refused.
 * CCaptureApp is given no path, so it works on the station in the current working directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "app/CaptureApp.h"
#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "station/Station.h"
#include "support/PgCluster.h"
#include "support/TempStation.h"

namespace {

QString quorvelBinary() {
    // The macro has to expand to a string literal, because it is joined to the path by literal
    // concatenation.
    return QStringLiteral(QUORVEL_BINARY_DIR "/src/app/quorvel");
}

// Whether process pid holds an flock on file, read from the kernel's list of locks so
// that looking never takes the lock itself.
bool holdsFlock(qint64 pid, const QString& file) {
    struct stat st {};
    // The kernel's list names a file by device and inode, not by path, so the path is turned into
    // its inode first. A file that does not exist yet counts as not locked, which lets a caller
    // poll before the lock file is made.
    if (::stat(QFile::encodeName(file).constData(), &st) != 0) {
        return false;
    }
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly)) {
        return false;
    }
    // "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234567 0 EOF"
    const QString suffix = QStringLiteral(":%1").arg(st.st_ino);
    // Files under /proc report a size of 0, so the whole text is read at once instead of looping
    // on atEnd().
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QStringList f = QString::fromLatin1(line).simplified().split(QLatin1Char(' '));
        // For the sample line, simplified() folds the double blanks and the split gives f[1]
        // "FLOCK", f[4] "4242" and f[5] "08:01:1234567". With inode 1234567 the suffix is
        // ":1234567"; its colon keeps inode 34567 from matching the same line. A process still
        // waiting for a lock is listed with "->" in f[1], so it is not taken for the holder.
        if (f.size() >= 6 && f[1] == QLatin1String("FLOCK") && f[4] == QString::number(pid) && f[5].endsWith(suffix)) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST(Startup, WithoutADatabaseTheProgramEndsBeforeAnyWindow) {
    TempStation station(false);
    platform::MessageHook messages;
    bool windowSeen = false;
    // Looks for windows at the moment a message comes up, since one opened and closed again within
    // InitInstance would escape the check at the end. Once true, the flag stays true.
    messages.onMessage(
        [&](const platform::MessageRecord&) { windowSeen = windowSeen || !QApplication::topLevelWidgets().isEmpty(); });
    CCaptureApp app;
    EXPECT_FALSE(app.InitInstance());
    // InitInstance returns false after a normal session as well, so only the exit code tells a
    // failed start from a finished one.
    EXPECT_NE(app.ExitInstance(), 0);
    ASSERT_EQ(messages.records().size(), 1);
    EXPECT_TRUE(messages.records()[0].text.contains(QStringLiteral("data/stuinfo.db")));
    EXPECT_FALSE(windowSeen);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

// A server that does not answer is named with its host and port, and may be tried
// again; a password the server asks for is prompted for and never shown.
TEST(Startup, AServerStationRetriesAndAsksForThePassword) {
    QString error;
    PgCluster* pg = PgCluster::Shared(&error);
    ASSERT_NE(pg, nullptr) << error.toStdString();
    const QString url = pg->createDatabase(QStringLiteral("startup"), &error);
    ASSERT_TRUE(CreateServerTables(url, &error)) << error.toStdString();
    // A role has no rights on tables another role created until they are granted. pwuser needs
    // these to read the roster once its password is accepted.
    ASSERT_TRUE(pg->psql(QStringLiteral("startup"), QStringLiteral("GRANT SELECT ON info, infomb TO pwuser")));
    QTemporaryDir noServer;
    // A host that is a directory makes libpq look for a Unix socket in it. The directory is empty,
    // so the connection fails at once, without a name lookup or a network timeout, and the port
    // still gives the message something to name.
    const QString nowhere = QStringLiteral("postgresql://quorvel@/startup?host=%1&port=5999").arg(noServer.path());
    {
        // The block ends this station, its message hook and its app before the password half sets
        // up its own.
        TempStation station(false);
        ASSERT_TRUE(platform::WriteProfileString(station.file(QStringLiteral("config.ini")), QStringLiteral("database"),
                                                 QStringLiteral("url"), nowhere));
        platform::MessageHook messages;
        messages.queueAnswer(platform::Answer::Ok);      // retry
        messages.queueAnswer(platform::Answer::Cancel);  // then quit
        CCaptureApp app;
        EXPECT_FALSE(app.InitInstance());
        EXPECT_NE(app.ExitInstance(), 0);
        // Two boxes show that the retry really tried again: Ok on the first leads to a second
        // failed attempt, and Cancel on that one ends the start.
        ASSERT_EQ(messages.records().size(), 2);
        EXPECT_TRUE(messages.records()[1].text.contains(QStringLiteral(":5999"))) << messages.texts()[1].toStdString();
        EXPECT_EQ(messages.records()[1].buttons, platform::Buttons::OkCancel);
    }
    TempStation station(false);
    ASSERT_TRUE(platform::WriteProfileString(station.file(QStringLiteral("config.ini")), QStringLiteral("database"),
                                             QStringLiteral("url"),
                                             pg->url(QStringLiteral("startup"), QStringLiteral("pwuser"))));
    const CCaptureApp::PasswordPrompt saved = CCaptureApp::passwordPrompt();
    QStringList prompts;
    const QStringList answers = {QStringLiteral("wrong-secret"), QStringLiteral("right-secret")};
    CCaptureApp::passwordPrompt() = [&](const QString& text, QString* password) {
        // The text is appended before the answer is picked, so the first call has size 1 and takes
        // answers[0], the wrong password, and the second takes answers[1]. A third call would get
        // an empty string from value(), not an index out of range, and the count below would then
        // fail.
        prompts.append(text);
        *password = answers.value(prompts.size() - 1);
        return true;
    };
    platform::MessageHook messages;
    // Has to be queued before InitInstance, which does not return until the main window is closed.
    // The zero timer fires once an event loop runs; without it the test would hang on the open
    // window.
    QTimer::singleShot(0, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            w->close();
        }
    });
    CCaptureApp app;
    // False although this start succeeds: the main window has opened and closed again inside the
    // call. Success shows in the exit code 0.
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.ExitInstance(), 0);
    ASSERT_EQ(prompts.size(), 2);
    EXPECT_TRUE(prompts[0].contains(QStringLiteral("要求用户 pwuser 输入密码"))) << prompts[0].toStdString();
    EXPECT_TRUE(prompts[1].contains(QStringLiteral("拒绝了用户 pwuser"))) << prompts[1].toStdString();
    // Both passwords contain "secret", so one search covers the refused and the accepted one, in
    // the prompts as well as in the message boxes.
    for (const QString& text : prompts + messages.texts()) {
        EXPECT_FALSE(text.contains(QLatin1String("secret"))) << text.toStdString();
    }
    CCaptureApp::passwordPrompt() = saved;
}

TEST(Startup, ResolvesDatabaseAndSettingsAgainstTheWorkingDirectory) {
    TempStation station;
    platform::MessageHook messages;
    QString title;
    // Close the main window as soon as its modal loop runs.
    QTimer::singleShot(0, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            // The title is read here because the window is on screen only while InitInstance is
            // still running.
            title = w->windowTitle();
            w->close();
        }
    });
    CCaptureApp app;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_EQ(title, QStringLiteral("QuorvelV2.0"));
    // The working directory is reported with symbolic links resolved, so the expected path must be
    // resolved too, or a linked temporary folder would make the two differ.
    EXPECT_EQ(app.configPath(), QDir(station.path()).canonicalPath() + QStringLiteral("/config.ini"));
    // The connection is still open after ExitInstance, which is why it can be checked this late.
    EXPECT_TRUE(app.db().IsConnected());
    EXPECT_TRUE(messages.records().isEmpty());
}

// Two stations set up on one server share its tables: the second finds the first's
// rows and keeps them; the address goes into config.ini, and the station then opens
// the server.
TEST(Station, InitStationOnAServerCreatesTheTablesOnceAndWritesTheAddress) {
    QString error;
    PgCluster* pg = PgCluster::Shared(&error);
    ASSERT_NE(pg, nullptr) << error.toStdString();
    const QString url = pg->createDatabase(QStringLiteral("school"), &error);
    ASSERT_FALSE(url.isEmpty()) << error.toStdString();
    TempStation scratch(false);
    const QString first = scratch.file(QStringLiteral("door1"));
    const QString second = scratch.file(QStringLiteral("door2"));
    QString out;
    ASSERT_EQ(
        RunProgram(quorvelBinary(), {QStringLiteral("--init-station"), first, QStringLiteral("--database"), url}, &out),
        0)
        << out.toStdString();
    // This row is the marker: had the second set-up created the tables afresh, it would be gone
    // when the roster is read below.
    ASSERT_TRUE(pg->psql(QStringLiteral("school"), QStringLiteral("INSERT INTO info (姓名) VALUES ('先到')")));
    // The options come in the opposite order to the first run, so neither order may matter.
    ASSERT_EQ(RunProgram(quorvelBinary(), {QStringLiteral("--database"), url, QStringLiteral("--init-station"), second},
                         &out),
              0)
        << out.toStdString();
    for (const QString& dir : {first, second}) {
        EXPECT_EQ(platform::ReadProfileString(dir + QStringLiteral("/config.ini"), QStringLiteral("database"),
                                              QStringLiteral("url"), QString(), 1024),
                  url);
        EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/data/stuinfo.db")));
    }
    // Connect gets no address and has to find it in the config.ini of the working directory, here
    // the second station's.
    QDir::setCurrent(second);
    CAdoDatabase db;
    ASSERT_TRUE(db.Connect(&error)) << error.toStdString();
    EXPECT_TRUE(db.IsShared());
    EXPECT_EQ(db.OpenQuery(student::SelectAll())->CollectText(student::kNameColumn), QStringLiteral("先到"));
    EXPECT_NE(
        RunProgram(quorvelBinary(),
                   {QStringLiteral("--init-station"), first, QStringLiteral("--database"), QStringLiteral("mysql://x")},
                   &out),
        0);
    // The folder already holds a station, so the exit code alone would not say why the run failed.
    // The expected scheme in the output ties the refusal to the address.
    EXPECT_TRUE(out.contains(QStringLiteral("postgresql://"))) << out.toStdString();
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
    // 077 covers the bits of group and others: 0700 gives 0 and passes, while 0750 gives 050 and
    // fails.
    EXPECT_EQ(st.st_mode & 077, 0) << "data folder readable by others";
    ASSERT_EQ(::stat(QFile::encodeName(dir + QStringLiteral("/data/stuinfo.db")).constData(), &st), 0);
    // The mask drops the file type bits that st_mode also carries: 0100600 becomes 0600.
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
    // An unknown option has to end the program with an error too, not be skipped over.
    EXPECT_NE(RunProgram(quorvelBinary(), {QStringLiteral("--bogus")}, &out), 0);
}

TEST(Station, ALockHoldsAStationForOneHolderAtATime) {
    QTemporaryDir one;
    QTemporaryDir two;
    // The lock file lives in the data folder, so that folder must exist before a lock can be
    // taken.
    ASSERT_TRUE(QDir(one.path()).mkpath(QStringLiteral("data")) && QDir(two.path()).mkpath(QStringLiteral("data")));
    station::Lock first;
    station::Lock second;
    station::Lock elsewhere;
    ASSERT_EQ(first.Acquire(one.path()), station::Lock::Result::Acquired);
    EXPECT_TRUE(first.held());
    // Busy even within one process: an flock belongs to the open file, not to the process, so a
    // second open of the same file conflicts with the first.
    EXPECT_EQ(second.Acquire(one.path()), station::Lock::Result::Busy);
    EXPECT_FALSE(second.held());
    EXPECT_EQ(elsewhere.Acquire(two.path()), station::Lock::Result::Acquired);  // another station is free
    first.Release();
    EXPECT_EQ(second.Acquire(one.path()), station::Lock::Result::Acquired);

    // Creating a station that is held is refused and makes no database.
    QString error;
    // The holder by now is second, which took the station over after the release above.
    EXPECT_FALSE(station::Initialize(one.path(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("正在被打开的程序使用"))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(one.filePath(QStringLiteral("data/stuinfo.db"))));

    // Where no lock can be made the station is reported as not protected, with the reason.
    QTemporaryDir bare;
    station::Lock none;
    QString why;
    EXPECT_EQ(none.Acquire(bare.path(), &why), station::Lock::Result::Unavailable);  // no data folder
    EXPECT_FALSE(why.isEmpty());
    // A folder of that name cannot be opened for writing even by root, whereas taking away
    // permissions would not stop root.
    ASSERT_TRUE(QDir(bare.path()).mkpath(QStringLiteral("data/.lock")));  // a folder where the file should be
    EXPECT_EQ(none.Acquire(bare.path(), &why), station::Lock::Result::Unavailable);
    EXPECT_FALSE(none.held());
}

TEST(Station, ASecondCopyOnAnOpenStationIsRefusedWithAMessage) {
    TempStation station;
    // The first copy: the real program, with its window on the offscreen platform.
    QProcess first;
    // With both channels merged, the output printed when the wait below fails includes what the
    // program wrote to stderr.
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(quorvelBinary(), {QStringLiteral("--station"), station.path()});
    ASSERT_TRUE(first.waitForStarted(10000));
    const QString lockFile = station::LockPath(station.path());
    QElapsedTimer waited;
    waited.start();
    // Waits for the lock itself, not for a fixed time: a second copy started too early would take
    // the station and open its window. The loop also ends when the first copy quits or after 20
    // seconds, so the assertion after it decides which case it was. qWait keeps events running,
    // which lets first.state() notice an exit.
    while (!holdsFlock(first.processId(), lockFile) && first.state() == QProcess::Running && waited.elapsed() < 20000) {
        QTest::qWait(20);
    }
    ASSERT_TRUE(holdsFlock(first.processId(), lockFile)) << first.readAll().toStdString();

    // The second copy says why it ends, before any window, and ends with its own code.
    platform::MessageHook messages;
    bool windowSeen = false;
    messages.onMessage(
        [&](const platform::MessageRecord&) { windowSeen = windowSeen || !QApplication::topLevelWidgets().isEmpty(); });
    {
        CCaptureApp app;
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(app.ExitInstance(), CCaptureApp::kStationBusy);
        // The refusal comes before the database is opened, so the busy station's data is not
        // touched by this copy.
        EXPECT_FALSE(app.db().IsConnected());
    }
    ASSERT_EQ(messages.records().size(), 1);
    EXPECT_TRUE(messages.records()[0].text.contains(QStringLiteral("这个工作站已经打开了")))
        << messages.records()[0].text.toStdString();
    EXPECT_TRUE(messages.records()[0].text.contains(QDir::toNativeSeparators(QDir::currentPath())));
    EXPECT_EQ(messages.records()[0].caption, platform::applicationTitle());
    EXPECT_FALSE(windowSeen);

    // Creating a station elsewhere is not held up; creating this one again is refused.
    TempStation scratch(false);
    QString out;
    EXPECT_EQ(
        RunProgram(quorvelBinary(), {QStringLiteral("--init-station"), scratch.file(QStringLiteral("new"))}, &out), 0)
        << out.toStdString();
    EXPECT_NE(RunProgram(quorvelBinary(), {QStringLiteral("--init-station"), station.path()}, &out), 0);

    // However the first copy ends, the station is free again.
    first.kill();
    ASSERT_TRUE(first.waitForFinished(10000));
    station::Lock after;
    EXPECT_EQ(after.Acquire(station.path()), station::Lock::Result::Acquired);
}
