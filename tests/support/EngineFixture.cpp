/*
 * Gives each test an empty roster on the engine its parameter names and a way to change it from
 * outside the code under test. SetUp() fixes address_ first; after that the helpers go through
 * station on SQLite and through side(), a separate connection to address_, on PostgreSQL.
 */
#include "support/EngineFixture.h"

#include "db/StudentTable.h"
#include "support/PgCluster.h"

std::string EngineName(const ::testing::TestParamInfo<TestEngine>& info) {
    return info.param == TestEngine::Postgres ? "PostgreSQL" : "SQLite";
}

void EngineTest::SetUp() {
    if (!onServer()) {
        address_ = station.databasePath();
        return;
    }
    QString error;
    PgCluster* cluster = PgCluster::Shared(&error);
    ASSERT_NE(cluster, nullptr) << error.toStdString();
    // The cluster outlives a single test, so each test takes a new name, roster_1, then roster_2;
    // CREATE DATABASE fails on a name already in use.
    static int counter = 0;
    address_ = cluster->createDatabase(QStringLiteral("roster_%1").arg(++counter), &error);
    ASSERT_FALSE(address_.isEmpty()) << error.toStdString();
    ASSERT_TRUE(CreateServerTables(address_, &error)) << error.toStdString();
}

CAdoDatabase& EngineTest::side() {
    // Opened at first use, when address_ must be set. ASSERT would not compile here, since it
    // returns without a value.
    if (!side_) {
        side_ = std::make_unique<CAdoDatabase>();
        QString error;
        EXPECT_TRUE(side_->Open(address_, &error)) << error.toStdString();
    }
    return *side_;
}

bool AddNumberedStudents(CAdoDatabase& db, const QString& className, int count) {
    for (int s = 1; s <= count; ++s) {
        if (!db.ExecuteSql(
                QStringLiteral("INSERT INTO info (\"班级\", \"序号\", \"姓名\", \"图片命名\") VALUES (?, ?, ?, ?)"),
                {className, QString::number(s), QStringLiteral("学生%1").arg(s), QStringLiteral("p%1").arg(s)})) {
            return false;
        }
    }
    return true;
}

void EngineTest::addStudent(const QString& className, const QString& serialNo, const QString& name,
                            const QString& imageName, const QString& status, const QByteArray& photo) {
    if (!onServer()) {
        station.addStudent(className, serialNo, name, imageName, status, photo);
        return;
    }
    RecordsetPtr rs = side().OpenQuery(student::SelectAllForWriting());
    ASSERT_TRUE(rs->IsOpen()) << rs->OpenError().toStdString();
    rs->AddNew();
    const QString texts[] = {className, serialNo, name, imageName, status};
    // SetCollect goes by position, so texts must keep the query's column order, with the photo
    // right after them. A null text becomes NULL, but "" stays an empty text.
    for (int i = 0; i < student::kTextColumns; ++i) {
        rs->SetCollect(i, texts[i].isNull() ? QVariant() : QVariant(texts[i]));
    }
    rs->SetCollect(student::kTextColumns, photo.isNull() ? QVariant() : QVariant(photo));
    rs->Update();
}

void EngineTest::exec(const QString& sqliteSql, const QString& serverSql) {
    if (!onServer()) {
        station.exec(sqliteSql);
        return;
    }
    const QString sql = serverSql.isEmpty() ? sqliteSql : serverSql;
    EXPECT_TRUE(side().ExecuteSql(sql)) << side().LastError().toStdString() << " in " << sql.toStdString();
}
