/*
 * Runs the quorvel command against a station whose roster lives in a PostgreSQL database and
 * compares exit codes, JSON, messages and exported files with the rows put there. The fixture
 * takes a new database on a shared cluster, has the command itself make the station folder, and
 * then adds students through the station's own database classes. The commands start in a separate
 * folder, so their output does not mix with the station's files. The url in the station's
 * config.ini decides which server a command reaches, and the password test rewrites it, so
 * students must be added before that.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QTemporaryDir>

#include "CliRun.h"
#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "platform/Profile.h"
#include "station/Station.h"
#include "station/StationFolder.h"
#include "support/PgCluster.h"
#include "support/TempStation.h"

using clitest::FilesUnder;
using clitest::Outcome;
using clitest::Quorvel;

namespace {

// The same picture size and dpi give the same group in the sizes that check reports, while the
// colour keeps the bytes of two photos apart.
QByteArray Jpeg(QRgb colour, int width, int height, int dpi) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    // QImage counts dots per metre and an inch is 0.0254 m: 300 dpi becomes 300 / 0.0254 =
    // 11811.02, rounded to 11811, which check must report as 300 again.
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

// A file that cannot be opened gives an empty array, so comparing it with a real photo fails
// instead of stopping the test.
QByteArray ReadAllOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A station whose roster is on a throwaway server: made as an operator makes one
// (quorvel --init-station DIR --database URL), named 南门.
class ServerStationCli : public ::testing::Test {
  protected:
    // The order matters: the database must exist before --init-station gets its url, and the
    // folder must exist before config.ini in it can be changed. A failed ASSERT here keeps the
    // test body from running.
    void SetUp() override {
        QString error;
        pg = PgCluster::Shared(&error);
        ASSERT_NE(pg, nullptr) << error.toStdString();
        // The cluster is shared by the tests of this process, so each one needs a database name of
        // its own: cli_1, then cli_2 and so on. Without the counter a test would meet the rows of
        // the one before it.
        static int databases = 0;
        database = QStringLiteral("cli_%1").arg(++databases);
        url = pg->createDatabase(database, &error);
        ASSERT_FALSE(url.isEmpty()) << error.toStdString();
        dir = root.filePath(QStringLiteral("south"));
        ASSERT_EQ(Quorvel({QStringLiteral("--init-station"), dir, QStringLiteral("--database"), url}).code, 0);
        ASSERT_TRUE(platform::WriteProfileString(dir + QStringLiteral("/config.ini"), QStringLiteral("database"),
                                                 QStringLiteral("station"), QStringLiteral("南门")));
        // A sibling of the station folder, not a folder inside it, so listing it shows just what
        // the commands wrote there.
        shell = root.filePath(QStringLiteral("shell"));
        ASSERT_TRUE(QDir().mkpath(shell));
    }

    // Adds a student on the server; a photo is stored as a station stores it.
    void addStudent(const QString& className, const QString& serial, const QString& name, const QString& imageName,
                    const QByteArray& photo = {}) {
        CAdoDatabase db;
        QString error;
        // Given nothing but the folder, the station has to find the server through its own
        // settings, as the command does. A wrong config.ini would therefore fail here already.
        const station::Station s(dir);
        ASSERT_TRUE(s.OpenDatabase(db, &error)) << error.toStdString();
        RecordsetPtr rs = db.OpenQuery(student::SelectAllForWriting());
        rs->AddNew();
        rs->SetCollect(student::kClassColumn, className);
        rs->SetCollect(student::kSerialColumn, serial);
        rs->SetCollect(student::kNameColumn, name);
        rs->SetCollect(student::kImageColumn, imageName);
        // The row has to be stored before the photo, because the photo is attached by the record
        // id of that row.
        rs->Update();
        // An empty array, the default argument, means a student not photographed yet. A failed
        // ASSERT leaves this helper but not the test that called it.
        if (!photo.isEmpty()) {
            ASSERT_EQ(db.StorePhoto(rs->RecordId(), 0, photo).kind, PhotoStoreResult::Kind::Stored);
        }
    }

    // The command run from a directory of its own, with --station naming the station.
    Outcome run(const QStringList& args, const QStringList& env = {}) {
        return Quorvel(QStringList{QStringLiteral("--station"), dir} + args, shell, 120000, env);
    }

    // Borrowed from PgCluster::Shared; the fixture does not delete it.
    PgCluster* pg = nullptr;
    QString database;
    QString url;
    // Holds the station, the shell's folder and the password files, and removes them all when the
    // fixture goes.
    QTemporaryDir root;
    QString dir;
    QString shell;
};

}  // namespace

TEST_F(ServerStationCli, EveryCommandReadsAndWritesTheRosterOnTheServer) {
    // Two photos that differ in colour alone: the exports below would show a mix-up between
    // students, while check still counts both as one size.
    const QByteArray zs = Jpeg(qRgb(200, 40, 40), 296, 414, 300);
    const QByteArray qq = Jpeg(qRgb(40, 200, 40), 296, 414, 300);
    addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("zs"), zs);
    addStudent(QStringLiteral("一班"), QStringLiteral("2"), QStringLiteral("王五"), QStringLiteral("ww"));
    addStudent(QStringLiteral("二班"), QStringLiteral("1"), QStringLiteral("钱七"), QStringLiteral("qq"), qq);

    Outcome r = run({QStringLiteral("stats"), QStringLiteral("--json")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.json().value(QStringLiteral("students")).toInt(), 3);
    EXPECT_EQ(r.json().value(QStringLiteral("photographed")).toInt(), 2);
    // 一班 comes first with 张三 photographed and 王五 not, so 2 students and 1 photo; 二班 has the
    // remaining student and photo.
    const QJsonArray classes = r.json().value(QStringLiteral("classes")).toArray();
    ASSERT_EQ(classes.size(), 2);
    EXPECT_EQ(classes[0].toObject().value(QStringLiteral("students")).toInt(), 2);
    EXPECT_EQ(classes[0].toObject().value(QStringLiteral("photographed")).toInt(), 1);

    // No file of the station's to check: said so, and the photos are checked all the same.
    r = run({QStringLiteral("check"), QStringLiteral("--json")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QJsonObject o = r.json();
    // The default of true makes a missing key fail too: the report has to say outright that no
    // integrity check was made.
    EXPECT_FALSE(o.value(QStringLiteral("integrityChecked")).toBool(true));
    EXPECT_EQ(o.value(QStringLiteral("photos")).toInt(), 2);
    const QJsonArray sizes = o.value(QStringLiteral("sizes")).toArray();
    ASSERT_EQ(sizes.size(), 1);
    EXPECT_EQ(sizes[0].toObject().value(QStringLiteral("dpi")).toInt(), 300);
    EXPECT_EQ(sizes[0].toObject().value(QStringLiteral("photos")).toInt(), 2);
    // Grouped by class, with classes that lack nothing left out: 二班 is absent and the one entry is
    // 一班 with 王五.
    const QJsonArray missing = o.value(QStringLiteral("withoutPhoto")).toArray();
    ASSERT_EQ(missing.size(), 1);
    EXPECT_EQ(
        missing[0].toObject().value(QStringLiteral("students")).toArray()[0].toObject().value(QStringLiteral("name")),
        QStringLiteral("王五"));
    // The same finding in the text form, which must not claim that a database file was found in
    // order.
    r = run({QStringLiteral("check")});
    EXPECT_TRUE(r.out.contains(QStringLiteral("没有数据库文件可以检查"))) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("数据库完整性：正常")));

    // The dot is the folder the command runs in, so the class folders appear directly under shell.
    r = run({QStringLiteral("export-photos"), QStringLiteral("."), QStringLiteral("--json")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.json().value(QStringLiteral("written")).toInt(), 2);
    // Comparing the whole list also catches a stray file, or one written for 王五, who has no photo.
    EXPECT_EQ(FilesUnder(shell), (QStringList{QStringLiteral("一班/zs.jpg"), QStringLiteral("二班/qq.jpg")}));
    // Byte for byte: the export hands out the stored JPEG and does not encode it again.
    EXPECT_EQ(ReadAllOf(shell + QStringLiteral("/一班/zs.jpg")), zs);
    EXPECT_EQ(ReadAllOf(shell + QStringLiteral("/二班/qq.jpg")), qq);

    r = run({QStringLiteral("export-roster"), QStringLiteral("roster.xlsx"), QStringLiteral("--json")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.json().value(QStringLiteral("rows")).toInt(), 3);
    QString sheetOut;
    // Another library reads the workbook, so a mistake shared by the program's own reader and
    // writer would not go unnoticed. Rows start at 2 to skip the headings, and r[2] is the third
    // column, the name.
    ASSERT_EQ(
        RunProgram(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-c"),
                    QStringLiteral("import sys, openpyxl\n"
                                   "s = openpyxl.load_workbook(sys.argv[1])['学生信息']\n"
                                   "print(','.join(str(r[2]) for r in s.iter_rows(min_row=2, values_only=True)))"),
                    shell + QStringLiteral("/roster.xlsx")},
                   &sheetOut),
        0)
        << sheetOut.toStdString();
    // Class order, then serial: 一班 1 and 2, then 二班 1. Trimming removes the newline that print
    // adds.
    EXPECT_EQ(sheetOut.trimmed(), QStringLiteral("张三,王五,钱七"));

    // Rows imported on the server: another command sees them, and the station kept no
    // file of its own meanwhile.
    r = run({QStringLiteral("import"), TestData(QStringLiteral("sheet/xlsx_openpyxl.xlsx")), QStringLiteral("--json")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const int stored = r.json().value(QStringLiteral("stored")).toInt();
    EXPECT_EQ(stored, 3);
    // A new run of the command, so the rows must have reached the server and not just the
    // importing process: 3 + 3 = 6 students.
    o = run({QStringLiteral("stats"), QStringLiteral("--json")}).json();
    EXPECT_EQ(o.value(QStringLiteral("students")).toInt(), 3 + stored);
    QStringList names;
    for (const auto& v : o.value(QStringLiteral("classes")).toArray()) {
        names.append(v.toObject().value(QStringLiteral("class")).toString());
    }
    // "3班" of the workbook is class 3, as in the import dialog.
    EXPECT_EQ(names, (QStringList{QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("一班"),
                                  QStringLiteral("二班")}));
    // Checked after reading, exporting and importing, any of which could have made a local
    // database by mistake.
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/data/stuinfo.db")));

    // A photo that is no JPEG is found on the server as in a file.
    addStudent(QStringLiteral("二班"), QStringLiteral("2"), QStringLiteral("坏图"), QStringLiteral("bad"),
               QByteArray("\xFF\xD8\xFF\xE0 cut off", 12));
    // The 12 bytes just stored begin like a JPEG but hold no picture. Exit code 1 still comes with
    // a full report naming the student, unlike the 2 of a command that could not run.
    r = run({QStringLiteral("check"), QStringLiteral("--json")});
    EXPECT_EQ(r.code, 1);
    const QJsonArray bad = r.json().value(QStringLiteral("undecodable")).toArray();
    ASSERT_EQ(bad.size(), 1);
    EXPECT_EQ(bad[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("坏图"));
}

// Import writes: the window of the same station holds it, and the command is refused
// without touching the server.
TEST_F(ServerStationCli, ImportIsRefusedWhileTheWindowHoldsTheServerStation) {
    addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("zs"));
    // Lives to the end of the test, so the lock is held during both commands below.
    station::Lock window;
    ASSERT_EQ(window.Acquire(dir), station::Lock::Result::Acquired);
    const Outcome r = run({QStringLiteral("import"), TestData(QStringLiteral("sheet/xlsx_openpyxl.xlsx"))});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("窗口"))) << r.err.toStdString();
    // Reading needs no lock, so stats runs beside the window. Its count of 1 also shows that the
    // refused import stored nothing.
    EXPECT_EQ(run({QStringLiteral("stats"), QStringLiteral("--json")}).json().value(QStringLiteral("students")), 1);
}

// A command asks nothing: a server that wants a password gets it from libpq's password
// file or PGPASSWORD, and without one the command stops, saying where to put it. No
// password ever appears in what the command prints.
TEST_F(ServerStationCli, AServerThatWantsAPasswordGetsItFromLibpqsOwnPlaces) {
    addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("zs"));
    // pwuser does not own the tables, so it needs this grant. It must follow --init-station, since
    // it covers only tables that exist at that moment; SELECT is enough for stats.
    ASSERT_TRUE(pg->psql(database, QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO pwuser")));
    const QString pwUrl = pg->url(database, QStringLiteral("pwuser"));
    QTemporaryDir noServer;
    // libpq takes a host that begins with a slash as the folder of a Unix socket. This one is
    // empty, so connecting fails at once without waiting on a network.
    const QString nowhere = QStringLiteral("postgresql://quorvel@/x?host=%1&port=5999").arg(noServer.path());
    const QString rightFile = root.filePath(QStringLiteral("right.pgpass"));
    const QString wrongFile = root.filePath(QStringLiteral("wrong.pgpass"));
    // Both passwords contain the word secret, so the one search at the end of the loop finds
    // either.
    for (const auto& [file, secret] : {std::pair{rightFile, "right-secret"}, std::pair{wrongFile, "wrong-secret"}}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A password file line is host:port:database:user:password. The three stars match whatever
        // socket folder, port and database name this run got.
        f.write(QByteArray("*:*:*:pwuser:") + secret + '\n');
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);  // libpq ignores a file others can read
    }
    // Names a file that is not made, which also keeps libpq from falling back to the password file
    // of whoever runs the tests.
    const QString noFile = QStringLiteral("PGPASSFILE=") + root.filePath(QStringLiteral("none"));
    const struct {
        const char* what;
        QString url;
        QStringList env;
        int code;
        const char* says;  // in stderr when the command could not run
    } cases[] = {
        {"no password anywhere", pwUrl, {noFile, QStringLiteral("PGPASSWORD")}, 2, ".pgpass"},
        {"a wrong one in the file",
         pwUrl,
         {QStringLiteral("PGPASSFILE=") + wrongFile, QStringLiteral("PGPASSWORD")},
         2,
         "拒绝"},
        {"the password file", pwUrl, {QStringLiteral("PGPASSFILE=") + rightFile, QStringLiteral("PGPASSWORD")}, 0, ""},
        {"PGPASSWORD", pwUrl, {noFile, QStringLiteral("PGPASSWORD=right-secret")}, 0, ""},
        {"a server that does not answer", nowhere, {noFile}, 2, ":5999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The station stays the same and only its address changes, so each case has to write its
        // own url before the command starts.
        ASSERT_TRUE(platform::WriteProfileString(dir + QStringLiteral("/config.ini"), QStringLiteral("database"),
                                                 QStringLiteral("url"), c.url));
        const Outcome r = run({QStringLiteral("stats"), QStringLiteral("--json")}, c.env);
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        if (c.code == 0) {
            EXPECT_EQ(r.json().value(QStringLiteral("students")).toInt(), 1);
        } else {
            EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
            // With --json a failure is reported as JSON as well, besides the message in stderr.
            EXPECT_EQ(r.json().value(QStringLiteral("status")).toString(), QStringLiteral("error"));
        }
        // Checked for successes too, and in both streams: a password that worked must not be
        // printed either.
        EXPECT_FALSE((r.out + r.err).contains(QLatin1String("secret"))) << (r.out + r.err).toStdString();
    }
}
