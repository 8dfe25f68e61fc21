// The layout version kept in the file: older databases are upgraded on open, newer ones
// refused, and a failed upgrade leaves the file as it was. The files are made with
// plain SQLite, the way an older tool made them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>

#include "db/AdoDatabase.h"
#include "db/PhotoChecks.h"
#include "db/Schema.h"
#include "db/StudentTable.h"
#include "support/TempStation.h"

namespace {

// Setting no user_version leaves a file made from this at version 0. The first row has every
// column filled, with a 4-byte photo; the second has NULL for status and photo, so an upgrade is
// tested on both.
const char* const kOldInfo =
    "CREATE TABLE info (班级 TEXT, 序号 TEXT, 姓名 TEXT, 图片命名 TEXT, 采集状态 TEXT, 图片数据 BLOB);"
    "INSERT INTO info VALUES ('一班', '1', '张三', 'z3', '已照', x'FFD8FFD9');"
    "INSERT INTO info VALUES ('二班', '2', '李四', 'l4', NULL, NULL);";
const char* const kOldTemplate = "CREATE TABLE infomb (班级 TEXT, 序号 TEXT, 姓名 TEXT, 图片命名 TEXT, 采集状态 TEXT);";

// Runs all the statements in sql, stopping at the first that fails. ASSERT_EQ leaves only this
// helper, not the calling test, and a failed statement is an EXPECT, so the message is still freed
// and the connection closed.
void Exec(const QString& path, const QString& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message != nullptr ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

// One number from the file, read without the program's connection.
int Query(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    // Read-only, so a check can neither create a missing file nor change the one whose bytes are
    // compared.
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    // Stays -1 when the statement can't be prepared or gives no row, so a missing table never
    // passes for a count of 0.
    int value = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
        value = sqlite3_column_int(st, 0);
    }
    // The statement goes first: sqlite3_close refuses a connection that still has one open.
    // Finalizing a null statement does nothing.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return value;
}

int Version(const QString& path) {
    return Query(path, "PRAGMA user_version");
}

// Counts tables, indexes and triggers alike. The name goes into the SQL unescaped, so it must hold
// no quote. The temporary byte array lives until Query returns, which keeps the pointer valid.
int Objects(const QString& path, const char* name) {
    return Query(path, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = '%1'")
                           .arg(QLatin1String(name))
                           .toUtf8()
                           .constData());
}

// The bytes of the main database file alone; anything still in a -wal file beside it is not
// included.
QByteArray Contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(SchemaVersion, AnOlderDatabaseIsUpgradedAndKeepsItsRows) {
    struct Case {
        const char* what;
        QString sql;
    };
    // The second case has no infomb, so the upgrade has to make it; the empty template record set
    // below shows that it did.
    const Case cases[] = {
        {"roster and template", QString::fromUtf8(kOldInfo) + QString::fromUtf8(kOldTemplate)},
        {"roster only", QString::fromUtf8(kOldInfo)},
    };
    for (const Case& c : cases) {
        TempStation station(false);
        const QString path = station.databasePath();
        Exec(path, c.sql);
        ASSERT_EQ(Version(path), 0) << c.what;

        CAdoDatabase db;
        QString error;
        ASSERT_TRUE(db.Connect(&error)) << c.what << ": " << error.toStdString();
        EXPECT_EQ(Version(path), schema::kVersion) << c.what;
        // The class index of version 1 gave way to the text index of version 3.
        EXPECT_EQ(Objects(path, "info_class"), 0) << c.what;
        EXPECT_EQ(Objects(path, "info_texts"), 1) << c.what;
        EXPECT_EQ(db.OpenQuery(student::SelectTemplate())->RecordCount(), 0) << c.what;
        const RecordsetPtr rs = db.OpenQuery(student::SelectAll());
        ASSERT_EQ(rs->RecordCount(), 2) << c.what;
        EXPECT_EQ(student::TextColumns(*rs),
                  (QStringList{QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("张三"),
                               QStringLiteral("z3"), QStringLiteral("已照")}))
            << c.what;
        // Asks for 10 bytes where 4 are stored: the chunk ends with the photo and is not padded.
        EXPECT_EQ(rs->Fields().Item(student::kPhoto).GetChunk(10), QByteArray("\xFF\xD8\xFF\xD9", 4)) << c.what;
        rs->MoveNext();
        // The second row's NULL status must come through as null, not as an empty text.
        EXPECT_TRUE(rs->Collect(student::kStatusColumn).isNull()) << c.what;

        // Opened again, it is current and nothing more happens to it.
        db.Close();
        ASSERT_TRUE(db.Connect(&error)) << c.what << ": " << error.toStdString();
        EXPECT_EQ(Version(path), schema::kVersion) << c.what;
        EXPECT_EQ(db.OpenQuery(student::SelectAll())->RecordCount(), 2) << c.what;
    }
}

TEST(SchemaVersion, ACurrentDatabaseOpensAsItIs) {
    TempStation station;
    station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("z3"));
    const QString path = station.databasePath();
    ASSERT_EQ(Version(path), schema::kVersion);
    CAdoDatabase db;
    QString error;
    ASSERT_TRUE(db.Open(path, &error)) << error.toStdString();
    EXPECT_EQ(Version(path), schema::kVersion);
    EXPECT_EQ(db.OpenQuery(student::SelectAll())->RecordCount(), 1);
}

TEST(SchemaVersion, ANewerDatabaseIsRefusedAndLeftAlone) {
    TempStation station;
    station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("z3"));
    const QString path = station.databasePath();
    // One above the supported version is the smallest that must be refused.
    const int newer = schema::kVersion + 1;
    // Leaving WAL mode first puts all content into the main file, so the byte comparison covers
    // everything and a -wal file found later can only come from the program's attempt to open.
    Exec(path, QStringLiteral("PRAGMA journal_mode=DELETE; PRAGMA user_version=%1").arg(newer));
    const QByteArray before = Contents(path);

    CAdoDatabase db;
    QString error;
    EXPECT_FALSE(db.Connect(&error));
    EXPECT_FALSE(db.IsConnected());
    EXPECT_EQ(error, QStringLiteral("数据库 data/stuinfo.db 由较新版本的程序创建（版本 %1），本程序只支持到版本 %2。")
                         .arg(newer)
                         .arg(schema::kVersion));
    EXPECT_EQ(Contents(path), before);
    // The refusal has to come before any switch to WAL mode, which would also rewrite the file's
    // header.
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
}

TEST(SchemaVersion, AFailedUpgradeLeavesTheFileAsItWas) {
    TempStation station(false);
    const QString path = station.databasePath();
    // Version 0 without a template table, and a table where the upgrade puts the class
    // index: the template table is made first, then the index fails.
    Exec(path, QString::fromUtf8(kOldInfo) + QStringLiteral("CREATE TABLE info_class (x);"));
    const QByteArray before = Contents(path);

    CAdoDatabase db;
    QString error;
    EXPECT_FALSE(db.Connect(&error));
    EXPECT_TRUE(
        error.contains(QStringLiteral("无法把学生数据库 data/stuinfo.db 从版本 0 升级到版本 %1").arg(schema::kVersion)))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("info_class"))) << error.toStdString();
    EXPECT_EQ(Contents(path), before);
    EXPECT_EQ(Version(path), 0);
    // The template table was made before the failing step, so its absence shows that the whole
    // upgrade was rolled back, not just the last statement.
    EXPECT_EQ(Objects(path, "infomb"), 0);
}

// A version 1 database gains table photo_check (and, going on to the current version,
// the text index and the kept photo sizes); info and infomb keep their columns and rows.
TEST(SchemaVersion, Version1GainsThePhotoChecks) {
    TempStation station(false);
    const QString path = station.databasePath();
    // The class index and template table are already there, as version 1 has them, so the upgrade
    // must start after the step that makes them.
    Exec(path, QString::fromUtf8(kOldInfo) + QString::fromUtf8(kOldTemplate) +
                   QStringLiteral("CREATE INDEX info_class ON info (班级); PRAGMA user_version=1;"));
    CAdoDatabase db;
    QString error;
    ASSERT_TRUE(db.Connect(&error)) << error.toStdString();
    EXPECT_EQ(Version(path), schema::kVersion);
    EXPECT_EQ(Objects(path, "photo_check"), 1);
    EXPECT_EQ(Query(path, "SELECT count(*) FROM info"), 2);
    EXPECT_EQ(Query(path, "SELECT count(*) FROM pragma_table_info('info')"), 6);
    EXPECT_EQ(Query(path, "SELECT count(*) FROM pragma_table_info('infomb')"), 5);

    EXPECT_TRUE(photo_check::LatestFailures(db).isEmpty());
    ASSERT_TRUE(
        photo_check::Record(db, {1, QStringLiteral("2026-12-18T10:00:00"), 2, QStringLiteral("face,sharpness")}));
    ASSERT_TRUE(photo_check::Record(db, {2, QStringLiteral("2026-12-18T10:00:05"), 1, QString()}));
    // A second check of record 1, a minute later: its "exposure" must win over the earlier
    // "face,sharpness".
    ASSERT_TRUE(photo_check::Record(db, {1, QStringLiteral("2026-12-18T10:01:00"), 1, QStringLiteral("exposure")}));
    const QHash<qint64, QString> latest = photo_check::LatestFailures(db);
    EXPECT_EQ(latest.value(1), QStringLiteral("exposure"));
    // A record whose last check failed nothing is still listed, with an empty text. value(2) alone
    // would also be empty for a record not in the hash, so contains is needed to tell them apart.
    EXPECT_TRUE(latest.contains(2));
    EXPECT_TRUE(latest.value(2).isEmpty());
    // Three calls for two records leave three rows: a later check is added and does not replace
    // the earlier one.
    EXPECT_EQ(Query(path, "SELECT count(*) FROM photo_check"), 3);
}
