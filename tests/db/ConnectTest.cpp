/*
 * Covers opening and creating the station's student database. Connect takes no path and finds the
 * database through the working directory, which the temporary station provides; its failures must
 * come back as text, with no message shown. Creation must produce both tables with their expected
 * columns, restrict the file to its owner and refuse to touch a database that already exists.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "platform/Message.h"
#include "support/TempStation.h"

TEST(Connect, OpensTheStationDatabaseOfTheWorkingDirectory) {
    TempStation station;
    platform::MessageHook messages;
    CAdoDatabase db;
    EXPECT_TRUE(db.Connect());
    EXPECT_TRUE(messages.records().isEmpty());
    EXPECT_EQ(db.OpenQuery(student::SelectAll())->RecordCount(), 0);
}

// The database shows nothing itself: the description comes back for the caller to show.
TEST(Connect, FailuresReturnTheirDescription) {
    struct Case {
        const char* what;
        // Null and empty differ here: QByteArray() leaves the file out, while QByteArray("")
        // creates a file of zero length. SQLite accepts a zero-length file as a database without
        // tables, so that case fails on the missing table and not as unreadable.
        QByteArray contents;  // null: no file at all
        const char* expected;
    };
    const Case cases[] = {
        {"missing", QByteArray(), "找不到学生数据库"},
        {"not a database", QByteArray("this is not a database file, only text").leftJustified(60, '.'),
         "无法读取学生数据库"},
        {"empty file", QByteArray(""), "没有学生表 info"},
    };
    for (const Case& c : cases) {
        TempStation station(false);
        if (!c.contents.isNull()) {
            // The file object ends with this block, which flushes and closes it before Connect
            // reads the contents.
            QFile f(station.databasePath());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.contents);
        }
        platform::MessageHook messages;
        CAdoDatabase db;
        QString error;
        EXPECT_FALSE(db.Connect(&error)) << c.what;
        EXPECT_TRUE(messages.records().isEmpty()) << c.what;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.expected))) << c.what << ": " << error.toStdString();
        EXPECT_FALSE(db.IsConnected()) << c.what;
        // Nothing was created where there was no database.
        if (c.contents.isNull()) {
            EXPECT_FALSE(QFileInfo::exists(station.databasePath()));
        }
    }
}

TEST(CreateDatabase, MakesBothTablesForTheOwnerOnlyAndNeverOverwrites) {
    TempStation station(false);
    QString error;
    ASSERT_TRUE(CreateStudentDatabase(station.databasePath(), &error)) << error.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(station.databasePath()).constData(), &st), 0);
    // The mask keeps only the permission bits; 0600 means read and write for the owner and nothing
    // for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600);

    CAdoDatabase db;
    ASSERT_TRUE(db.Open(station.databasePath(), &error));
    RecordsetPtr info = db.OpenQuery(student::SelectAll());
    RecordsetPtr infomb = db.OpenQuery(student::SelectTemplate());
    const QStringList columns = {QStringLiteral("班级"),     QStringLiteral("序号"),     QStringLiteral("姓名"),
                                 QStringLiteral("图片命名"), QStringLiteral("采集状态"), QStringLiteral("图片数据")};
    ASSERT_EQ(info->Fields().Count(), 6);
    ASSERT_EQ(infomb->Fields().Count(), 5);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(info->Fields().Item(i).Name(), columns[i]);
        // The template table has the same first five columns but no photo column, so index 5 must
        // not be asked of it.
        if (i < 5) {
            EXPECT_EQ(infomb->Fields().Item(i).Name(), columns[i]);
        }
    }
    EXPECT_EQ(infomb->RecordCount(), 0);
    // This row is a marker: the second creation attempt must fail, and the row still being counted
    // at the end shows that the existing table was not replaced.
    EXPECT_TRUE(db.ExecuteSql(QStringLiteral("INSERT INTO info (姓名) VALUES (?)"), {QStringLiteral("keep")}));
    EXPECT_FALSE(CreateStudentDatabase(station.databasePath(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("已经存在")));
    EXPECT_EQ(db.OpenQuery(student::SelectAll())->RecordCount(), 1);
}
