#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

#include "db/AdoDatabase.h"
#include "platform/Message.h"
#include "support/TempStation.h"

TEST(Connect, OpensTheStationDatabaseOfTheWorkingDirectory) {
    TempStation station;
    platform::MessageHook messages;
    CAdoDatabase db;
    EXPECT_TRUE(db.Connect());
    EXPECT_TRUE(messages.records().isEmpty());
    EXPECT_EQ(db.OpenQuery(QStringLiteral("select * from info"))->RecordCount(), 0);
}

TEST(Connect, FailuresShowTheirDescription) {
    struct Case {
        const char* what;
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
            QFile f(station.databasePath());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.contents);
        }
        platform::MessageHook messages;
        CAdoDatabase db;
        EXPECT_FALSE(db.Connect()) << c.what;
        ASSERT_EQ(messages.records().size(), 1) << c.what;
        EXPECT_TRUE(messages.records()[0].text.contains(QString::fromUtf8(c.expected)))
            << c.what << ": " << messages.records()[0].text.toStdString();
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
    EXPECT_EQ(st.st_mode & 0777, 0600);

    CAdoDatabase db;
    ASSERT_TRUE(db.Open(station.databasePath(), &error));
    RecordsetPtr info = db.OpenQuery(QStringLiteral("select * from info"));
    RecordsetPtr infomb = db.OpenQuery(QStringLiteral("select * from infomb"));
    const QStringList columns = {QStringLiteral("班级"),     QStringLiteral("序号"),     QStringLiteral("姓名"),
                                 QStringLiteral("图片命名"), QStringLiteral("采集状态"), QStringLiteral("图片数据")};
    ASSERT_EQ(info->Fields().Count(), 6);
    ASSERT_EQ(infomb->Fields().Count(), 5);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(info->Fields().Item(i).Name(), columns[i]);
        if (i < 5) {
            EXPECT_EQ(infomb->Fields().Item(i).Name(), columns[i]);
        }
    }
    EXPECT_EQ(infomb->RecordCount(), 0);
    db.RunStatement(QStringLiteral("insert into info (姓名) values ('keep')"));
    EXPECT_FALSE(CreateStudentDatabase(station.databasePath(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("已经存在")));
    EXPECT_EQ(db.OpenQuery(QStringLiteral("select * from info"))->RecordCount(), 1);
}
