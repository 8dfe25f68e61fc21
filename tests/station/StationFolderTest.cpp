/*
 * Runs a station folder through reading, opening, locking and server faults. Folders are built in
 * temporary directories, config.ini settings are written into them, and a Station made afterwards
 * is questioned about its name, address and database. Opening goes through OpenDatabase into a
 * CAdoDatabase, from which OpenAnother makes a second connection that must keep the station's
 * name. Rows with distinct student names show which database was really opened, and the station
 * returned by a refused photo store shows who stored the photo. The server test needs a PostgreSQL
 * cluster and changes environment variables of the whole process.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "platform/Profile.h"
#include "station/StationFolder.h"
#include "support/PgCluster.h"
#include "support/TempStation.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The assertion is fatal to this helper alone: a failed write marks the test as failed, but the
// calling test goes on with its next line.
void WriteSetting(const QString& folder, const QString& key, const QString& value) {
    ASSERT_TRUE(platform::WriteProfileString(QDir(folder).filePath(QStringLiteral("config.ini")),
                                             QStringLiteral("database"), key, value));
}

// The names come back in the order of the query. Comparing the whole list with a single expected
// name therefore also proves that no row of another database is present.
QStringList Names(CAdoDatabase& db) {
    QStringList names;
    RecordsetPtr rs = db.OpenQuery(student::SelectOrderedByClass());
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
        names.append(student::ReadStudent(*rs).studentName);
    }
    return names;
}

// Which station stored the row's photo, as a later store with a stale revision is told.
QString StampOf(CAdoDatabase& db, qint64 recordId) {
    // Revision -1 matches no row stored here, so the store is expected to be refused and the
    // result to carry the station of the photo already there. A wrong kind is reported without
    // stopping, and the station is still returned for the caller to compare.
    const PhotoStoreResult r = db.StorePhoto(recordId, -1, QByteArray("late"));
    EXPECT_EQ(r.kind, PhotoStoreResult::Kind::Conflict);
    return r.station;
}

}  // namespace

// What a folder is, read from its files alone: a station on a file, on a server, or none,
// with the name it stamps photos with.
TEST(StationFolder, ReadsWhichDatabaseAFolderUsesAndItsName) {
    // The default name holds the machine's host name, so the expected value has to be built at run
    // time.
    const QString host = QSysInfo::machineHostName();
    const struct {
        const char* what;
        bool withFile;
        const char* url;
        const char* name;
        bool isStation;
        bool onServer;
        const char* expectedName;  // empty: host name and folder name
        const char* reasonSays;    // part of notStationReason()
    } cases[] = {
        {"empty folder", false, nullptr, nullptr, false, false, "", "data/stuinfo.db"},
        {"station file", true, nullptr, nullptr, true, false, "", ""},
        {"server station without a file", false, "postgresql://photo@db.school.lan/roster", "南门", true, true, "南门",
         ""},
        {"server and a file: the server", true, "postgres://photo@db/roster", "  东门  ", true, true, "东门", ""},
        {"an address of no server, a file", true, "sqlite:other.db", nullptr, true, false, "", ""},
        {"an address of no server, no file", false, "pgsql://photo:hunter2@db/roster", nullptr, false, false, "",
         "url="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        // The space and the non-ASCII characters must survive into both the path and the default
        // name.
        const QString folder = root.filePath(QStringLiteral("楼下 station"));
        // The data folder exists in every row, so a row without the file differs by the missing
        // file alone.
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/data")));
        if (c.withFile) {
            QString error;
            ASSERT_TRUE(CreateStudentDatabase(folder + QStringLiteral("/data/stuinfo.db"), &error));
        }
        // Settings are in place before the Station below is constructed, so its answers reflect
        // them whenever it reads them.
        if (c.url != nullptr) {
            WriteSetting(folder, QStringLiteral("url"), QString::fromUtf8(c.url));
        }
        if (c.name != nullptr) {
            WriteSetting(folder, QStringLiteral("station"), QString::fromUtf8(c.name));
        }
        const station::Station s(folder);
        EXPECT_EQ(s.folder(), folder);
        EXPECT_EQ(s.configPath(), folder + QStringLiteral("/config.ini"));
        EXPECT_EQ(s.isStation(), c.isStation);
        EXPECT_EQ(s.onServer(), c.onServer);
        // An address that names no server is not reported back: with sqlite:other.db the result is
        // still the path of the folder's own file.
        EXPECT_EQ(s.databaseAddress(),
                  c.onServer ? QString::fromUtf8(c.url) : folder + QStringLiteral("/data/stuinfo.db"));
        const QString expectedName = QString::fromUtf8(c.expectedName);
        // A configured name is trimmed, so "  东门  " gives 东门. Without one the name is the host, a
        // slash and the last part of the path, as in host/楼下 station.
        EXPECT_EQ(s.name(), expectedName.isEmpty() ? host + QStringLiteral("/楼下 station") : expectedName);
        const QString reason = s.notStationReason();
        EXPECT_EQ(reason.isEmpty(), c.isStation);
        EXPECT_TRUE(reason.contains(QString::fromUtf8(c.reasonSays))) << reason.toStdString();
        // One row has a password inside its address. The reason may point to the url setting but
        // must not repeat that password.
        EXPECT_FALSE(reason.contains(QLatin1String("hunter2")));
        if (!c.isStation) {
            CAdoDatabase db;
            QString error;
            // Starts as None so that the Other expected below must have been written by
            // OpenDatabase.
            ConnectFault fault = ConnectFault::None;
            EXPECT_FALSE(s.OpenDatabase(db, &error, {}, &fault));
            EXPECT_EQ(error, reason);
            EXPECT_EQ(fault, ConnectFault::Other);
            // SQLite by default creates a missing file when opening it, and the data folder is
            // there to receive it, so a refused open has to stop before that point.
            EXPECT_FALSE(QFile::exists(s.databaseFile())) << "opening made a database";
        }
    }
}

// A station named by its folder is that folder's, whatever the working directory holds:
// its own file, its own name, a relative folder taken from the working directory.
TEST(StationFolder, OpensItsOwnDatabaseFromAnyWorkingDirectory) {
    TempStation here;  // the working directory: a station of its own
    here.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("这里的学生"), QStringLiteral("h"));
    WriteSetting(here.path(), QStringLiteral("station"), QStringLiteral("这里"));
    QTemporaryDir other;
    const QString folder = other.filePath(QStringLiteral("别处"));
    QString error;
    ASSERT_TRUE(station::Initialize(folder, &error)) << error.toStdString();
    WriteSetting(folder, QStringLiteral("station"), QStringLiteral("别处"));
    {
        // The row goes in by the file's full path, not through a Station, so its place does not
        // depend on the code under test. The block ends this connection before the station opens
        // the file.
        CAdoDatabase db;
        ASSERT_TRUE(db.Open(folder + QStringLiteral("/data/stuinfo.db"), &error));
        ASSERT_TRUE(db.ExecuteSql(QStringLiteral("INSERT INTO info (班级, 姓名) VALUES ('二班', '别处的学生')")));
    }
    // The same folder is given once as an absolute path and once relative to the working
    // directory; both must resolve to one absolute folder.
    for (const QString& given : {folder, QDir(here.path()).relativeFilePath(folder)}) {
        SCOPED_TRACE(given.toStdString());
        const station::Station s(given);
        EXPECT_EQ(s.folder(), QDir(folder).absolutePath());
        CAdoDatabase db;
        ASSERT_TRUE(s.OpenDatabase(db, &error)) << error.toStdString();
        EXPECT_EQ(Names(db), QStringList{QStringLiteral("别处的学生")});
        EXPECT_EQ(db.StationName(), QStringLiteral("别处"));
        QString anotherError;
        // The second connection is made from db without the Station, so the name and the file must
        // be carried over from the first.
        const std::unique_ptr<CAdoDatabase> worker = db.OpenAnother(&anotherError);
        ASSERT_NE(worker, nullptr) << anotherError.toStdString();
        EXPECT_EQ(worker->StationName(), QStringLiteral("别处"));
        EXPECT_EQ(Names(*worker), QStringList{QStringLiteral("别处的学生")});
    }
    // The default is the working directory.
    const station::Station current;
    EXPECT_EQ(current.folder(), QDir::currentPath());
    CAdoDatabase db;
    ASSERT_TRUE(current.OpenDatabase(db, &error)) << error.toStdString();
    EXPECT_EQ(Names(db), QStringList{QStringLiteral("这里的学生")});
}

// Both objects live in one process, yet the second is refused while the first holds the lock:
// ownership belongs to the object, not the process. The refusal must come back at once, since the
// same thread does the release and a waiting call would hang.
TEST(StationFolder, TwoObjectsOfOneFolderShareItsLock) {
    TempStation folder;
    station::Station window(folder.path());
    station::Station command(folder.path());
    EXPECT_EQ(window.TakeLock(), station::Lock::Result::Acquired);
    EXPECT_TRUE(window.locked());
    EXPECT_EQ(command.TakeLock(), station::Lock::Result::Busy);
    EXPECT_FALSE(command.locked());
    window.ReleaseLock();
    EXPECT_EQ(command.TakeLock(), station::Lock::Result::Acquired);
}

// A server station opens the server under its own name, also on a worker's connection,
// and photos stored on either carry that name; faults come back as values.
TEST(StationFolder, OpensTheServerItNamesAndReportsItsFaults) {
    QString error;
    PgCluster* pg = PgCluster::Shared(&error);
    ASSERT_NE(pg, nullptr) << error.toStdString();
    const QString url = pg->createDatabase(QStringLiteral("station_folder"), &error);
    ASSERT_FALSE(url.isEmpty()) << error.toStdString();
    TempStation here(false);  // a working directory of another name
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("south"));
    ASSERT_TRUE(station::Initialize(folder, &error, url)) << error.toStdString();
    WriteSetting(folder, QStringLiteral("station"), QStringLiteral("南门"));
    // This grant covers tables that exist when it runs, so it has to follow Initialize. The role
    // pwuser connects in the last row of the fault table.
    ASSERT_TRUE(pg->psql(QStringLiteral("station_folder"),
                         QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO pwuser")));

    const station::Station s(folder);
    // The test wrote just the station name, so the url that makes this true has to come from
    // Initialize.
    ASSERT_TRUE(s.onServer());
    CAdoDatabase db;
    ASSERT_TRUE(s.OpenDatabase(db, &error)) << error.toStdString();
    EXPECT_TRUE(db.IsShared());
    EXPECT_EQ(db.StationName(), QStringLiteral("南门"));
    ASSERT_TRUE(db.ExecuteSql(QStringLiteral("INSERT INTO info (班级, 姓名) VALUES ('一班', '甲'), ('一班', '乙')")));
    QList<qint64> ids;
    RecordsetPtr rs = db.OpenQuery(student::SelectAllForWriting());
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
        ids.append(rs->RecordId());
    }
    // Fatal, because ids[0] and ids[1] are used below.
    ASSERT_EQ(ids.size(), 2);
    const std::unique_ptr<CAdoDatabase> worker = db.OpenAnother(&error);
    ASSERT_NE(worker, nullptr) << error.toStdString();
    // Both rows are new and have no photo yet, so revision 0 is accepted. One photo goes through
    // each connection.
    EXPECT_EQ(db.StorePhoto(ids[0], 0, QByteArray("one")).kind, PhotoStoreResult::Kind::Stored);
    EXPECT_EQ(worker->StorePhoto(ids[1], 0, QByteArray("two")).kind, PhotoStoreResult::Kind::Stored);
    EXPECT_EQ(StampOf(db, ids[0]), QStringLiteral("南门"));
    // Stored by the worker but asked through db, so the stamp is read from the shared database and
    // not from the connection that wrote it.
    EXPECT_EQ(StampOf(db, ids[1]), QStringLiteral("南门"));
    EXPECT_FALSE(QFile::exists(s.databaseFile()));

    // A server that does not answer (a socket folder with no server in it), and one that
    // wants a password: the fault and a message, never the password.
    QTemporaryDir noServer;
    const QString pwUrl = pg->url(QStringLiteral("station_folder"), QStringLiteral("pwuser"));
    // Passwords are handed to OpenDatabase separately from the address. The three pwuser rows
    // share one address and differ in the password alone, which separates a missing one from a
    // wrong one.
    const struct {
        const char* what;
        QString url;
        QString password;
        ConnectFault fault;
        const char* says;
    } cases[] = {
        {"no server",
         QStringLiteral("postgresql://quorvel@/x?host=%1&port=5999").arg(noServer.path()),
         {},
         ConnectFault::Unreachable,
         ":5999"},
        {"no password", pwUrl, {}, ConnectFault::NeedsPassword, "pwuser"},
        {"wrong password", pwUrl, QStringLiteral("wrong-secret"), ConnectFault::WrongPassword, "pwuser"},
        {"right password", pwUrl, QStringLiteral("right-secret"), ConnectFault::None, ""},
    };
    // No password file of the machine's user may answer for the test.
    qputenv("PGPASSFILE", QFile::encodeName(noServer.filePath(QStringLiteral("none"))));
    // libpq takes a password from this variable when none is given, which would change the outcome
    // of the row without a password.
    qunsetenv("PGPASSWORD");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteSetting(folder, QStringLiteral("url"), c.url);
        const station::Station faulty(folder);
        CAdoDatabase other;
        QString message;
        // Starts as Other, a value no row expects, so even the None of the successful row must be
        // set by the call.
        ConnectFault fault = ConnectFault::Other;
        EXPECT_EQ(faulty.OpenDatabase(other, &message, c.password, &fault), c.fault == ConnectFault::None);
        EXPECT_EQ(fault, c.fault);
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.says))) << message.toStdString();
        // Both passwords in the table contain this word, so one check covers the wrong and the
        // right one.
        EXPECT_FALSE(message.contains(QLatin1String("secret"))) << message.toStdString();
    }
    // The path lies in a temporary folder that goes away with this test, and later tests in the
    // process would otherwise inherit it.
    qunsetenv("PGPASSFILE");
}
