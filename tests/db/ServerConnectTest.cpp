/*
 * Drives CAdoDatabase against a PostgreSQL server that PgCluster lends to all the tests here. The
 * tests cover addresses that must be refused with a particular fault, the engine chosen by the
 * station's configuration, and CreateServerTables run over databases that already hold something.
 * newRoster makes a database and its tables, then a CAdoDatabase opens the returned address, while
 * psql changes the same database from outside that connection. The cluster is shared, so each
 * database a test creates has a name of its own.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "support/PgCluster.h"
#include "support/TempStation.h"

namespace {

// A failed expectation records the error but null is still returned, because gtest's ASSERT macros
// cannot be used in a function that returns a value. A test that uses the pointer directly
// therefore asserts on it again.
PgCluster* cluster() {
    QString error;
    PgCluster* c = PgCluster::Shared(&error);
    EXPECT_NE(c, nullptr) << error.toStdString();
    return c;
}

// Creates the database first and then the tables through its address. Failures are only recorded,
// so the caller gets the address back in either case and its own Open or Connect is what stops the
// test.
QString newRoster(const QString& name) {
    QString error;
    const QString url = cluster()->createDatabase(name, &error);
    EXPECT_FALSE(url.isEmpty()) << error.toStdString();
    EXPECT_TRUE(CreateServerTables(url, &error)) << error.toStdString();
    return url;
}

}  // namespace

// Each fault has its own message, naming the server; none of them holds a password.
TEST(ServerConnect, EveryFaultSaysWhatIsWrong) {
    PgCluster* pg = cluster();
    ASSERT_NE(pg, nullptr);
    const QString url = newRoster(QStringLiteral("faults"));
    // The connection at the end of this test logs in as pwuser and reads info; without the grant
    // the login could succeed and the query still be refused.
    ASSERT_TRUE(pg->psql(QStringLiteral("faults"), QStringLiteral("GRANT SELECT ON info, infomb TO pwuser")));
    QString error;
    // This database exists but gets no tables, which separates the NoTables case from the
    // NoDatabase one.
    ASSERT_FALSE(pg->createDatabase(QStringLiteral("bare"), &error).isEmpty()) << error.toStdString();
    QTemporaryDir noServer;
    // PostgreSQL takes a host that begins with a slash as the directory of a Unix socket. An empty
    // directory holds no socket, so nothing can answer, whatever servers run on the machine.
    const QString nowhere = QStringLiteral("postgresql://quorvel@/faults?host=%1&port=5999").arg(noServer.path());

    struct Case {
        const char* what;
        QString url;
        QString password;
        ConnectFault fault;
        const char* message;  // part of the description
    };
    // The expected fragments contain the user, database or port taken from the address, so a fixed
    // text per fault would not pass. pwuser appears twice: without a password the fault is
    // NeedsPassword, with a wrong one it is WrongPassword.
    const Case cases[] = {
        {"needs a password",
         pg->url(QStringLiteral("faults"), QStringLiteral("pwuser")),
         {},
         ConnectFault::NeedsPassword,
         "输入密码"},
        {"wrong password", pg->url(QStringLiteral("faults"), QStringLiteral("pwuser")), QStringLiteral("wrong-secret"),
         ConnectFault::WrongPassword, "拒绝了用户 pwuser"},
        {"no such user",
         pg->url(QStringLiteral("faults"), QStringLiteral("nobody_here")),
         {},
         ConnectFault::WrongPassword,
         "拒绝了用户 nobody_here"},
        {"no such database", pg->url(QStringLiteral("nosuchdb")), {}, ConnectFault::NoDatabase, "没有数据库 nosuchdb"},
        {"no tables", pg->url(QStringLiteral("bare")), {}, ConnectFault::NoTables, "--init-station"},
        {"no server", nowhere, {}, ConnectFault::Unreachable, ":5999"},
        {"password in the address",
         QStringLiteral("postgresql://quorvel:in-the-url@/faults?host=%1").arg(pg->socketDir()),
         {},
         ConnectFault::BadAddress,
         "地址中含有密码"},
    };
    for (const Case& c : cases) {
        // A new hook and a new connection for every case keep a fault or message of one case from
        // satisfying the next.
        platform::MessageHook messages;
        CAdoDatabase db;
        QString message;
        EXPECT_FALSE(db.Open(c.url, &message, c.password)) << c.what;
        EXPECT_EQ(db.LastConnectFault(), c.fault) << c.what << ": " << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.message))) << c.what << ": " << message.toStdString();
        // "secret" would betray the password passed as an argument, "in-the-url" the one written
        // into the address.
        EXPECT_FALSE(message.contains(QLatin1String("secret")) || message.contains(QLatin1String("in-the-url")))
            << c.what << ": " << message.toStdString();
        // A refused address is reported only through the return value, the fault and the text;
        // whether to show a message is left to the caller.
        EXPECT_TRUE(messages.records().isEmpty()) << c.what;
        EXPECT_FALSE(db.IsConnected()) << c.what;
    }

    // The right password, given by the caller (as a prompt would), opens it; a second
    // connection for a worker logs in the same way.
    CAdoDatabase db;
    ASSERT_TRUE(
        db.Open(pg->url(QStringLiteral("faults"), QStringLiteral("pwuser")), &error, QStringLiteral("right-secret")))
        << error.toStdString();
    EXPECT_EQ(db.LastConnectFault(), ConnectFault::None);
    EXPECT_TRUE(db.IsShared());
    EXPECT_TRUE(db.OpenQuery(student::SelectAll())->IsOpen());
    // No password is passed here, so the second login has to rely on what the first connection was
    // opened with.
    EXPECT_NE(db.OpenAnother(&error), nullptr) << error.toStdString();
}

// config.ini's [database] url= chooses the engine; without it (or with "sqlite:") the
// station's own file is used.
TEST(ServerConnect, TheStationConfigChoosesTheDatabase) {
    const QString url = newRoster(QStringLiteral("chosen"));
    TempStation station;
    const QString config = station.file(QStringLiteral("config.ini"));
    struct Case {
        QString value;  // null: no entry
        bool shared;
    };
    // The order matters because the cases share one config.ini: the null case must run before any
    // entry has been written, and each later write replaces the url of the case before.
    const Case cases[] = {{QString(), false}, {QStringLiteral("sqlite:"), false}, {url, true}};
    for (const Case& c : cases) {
        if (!c.value.isNull()) {
            ASSERT_TRUE(
                platform::WriteProfileString(config, QStringLiteral("database"), QStringLiteral("url"), c.value));
        }
        CAdoDatabase db;
        QString error;
        ASSERT_TRUE(db.Connect(&error)) << c.value.toStdString() << ": " << error.toStdString();
        EXPECT_EQ(db.IsShared(), c.shared) << c.value.toStdString();
    }
}

// Creating the tables again, or next to a table of someone else's, never drops or
// changes anything.
TEST(ServerConnect, CreatingTablesKeepsWhatIsThere) {
    PgCluster* pg = cluster();
    ASSERT_NE(pg, nullptr);
    const QString url = newRoster(QStringLiteral("kept"));
    QString error;
    {
        // The block closes the writing connection before the tables are created a second time, so
        // the row is found again through a fresh one.
        CAdoDatabase db;
        ASSERT_TRUE(db.Open(url, &error)) << error.toStdString();
        RecordsetPtr rs = db.OpenQuery(student::SelectAllForWriting());
        rs->AddNew();
        rs->SetCollect(student::kNameColumn, QStringLiteral("留下"));
        rs->Update();
    }
    // Existing tables count as success, not as an error. The single row read below shows that they
    // were not made anew.
    EXPECT_TRUE(CreateServerTables(url, &error)) << error.toStdString();
    CAdoDatabase db;
    ASSERT_TRUE(db.Open(url, &error)) << error.toStdString();
    RecordsetPtr rs = db.OpenQuery(student::SelectAll());
    ASSERT_EQ(rs->RecordCount(), 1);
    EXPECT_EQ(rs->CollectText(student::kNameColumn), QStringLiteral("留下"));
    // The caller sees the station file's six columns, in its order.
    ASSERT_EQ(rs->FieldCount(), 6);
    EXPECT_EQ(rs->Fields().Item(5).Name(), student::kPhoto);

    // A roster made before the photo checks were kept: refused at connect, and setting
    // the station up again adds table photo_check and keeps the students.
    ASSERT_TRUE(pg->psql(QStringLiteral("kept"), QStringLiteral("DROP TABLE photo_check")));
    // The same object is refused first and opened later, so a failed Open must leave it fit for
    // another try.
    CAdoDatabase older;
    EXPECT_FALSE(older.Open(url, &error));
    EXPECT_EQ(older.LastConnectFault(), ConnectFault::NoTables) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("photo_check"))) << error.toStdString();
    EXPECT_TRUE(CreateServerTables(url, &error)) << error.toStdString();
    ASSERT_TRUE(older.Open(url, &error)) << error.toStdString();
    EXPECT_EQ(older.OpenQuery(student::SelectAll())->RecordCount(), 1);
    EXPECT_TRUE(older.OpenQuery({.table = QStringLiteral("photo_check")})->IsOpen());

    const QString foreign = pg->createDatabase(QStringLiteral("foreign_info"), &error);
    ASSERT_TRUE(pg->psql(QStringLiteral("foreign_info"),
                         QStringLiteral("CREATE TABLE info (x int); INSERT INTO info VALUES (7)")));
    // Here info exists with a foreign layout, a single column x, so the call has to fail instead
    // of taking the table for a roster.
    EXPECT_FALSE(CreateServerTables(foreign, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("没有改动"))) << error.toStdString();
    // The query names column x, so it would fail if info had been replaced by a roster table.
    EXPECT_TRUE(pg->psql(QStringLiteral("foreign_info"), QStringLiteral("SELECT x FROM info WHERE x = 7")));
}
