#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <memory>
#include <string>

#include "db/AdoDatabase.h"
#include "support/TempStation.h"

// The database engines the same test cases run against.
enum class TestEngine { Sqlite, Postgres };

// A station folder and an empty roster on the engine of the test's parameter: the
// station's own SQLite file, or a new database with the roster tables on the test
// executable's PostgreSQL cluster (see PgCluster).
class EngineTest : public ::testing::TestWithParam<TestEngine> {
  protected:
    void SetUp() override;

    bool onServer() const { return GetParam() == TestEngine::Postgres; }
    // The database's address: the file's path or the postgresql:// address.
    const QString& address() const { return address_; }
    // Adds a student row outside the connection under test; an empty QString() stores
    // NULL.
    void addStudent(const QString& className, const QString& serialNo, const QString& name, const QString& imageName,
                    const QString& status = QString(), const QByteArray& photo = QByteArray());
    // Runs SQL outside the connection under test: sqliteSql on SQLite, serverSql (the
    // same when not given) on PostgreSQL.
    void exec(const QString& sqliteSql, const QString& serverSql = QString());

    TempStation station;

  private:
    CAdoDatabase& side();
    QString address_;
    std::unique_ptr<CAdoDatabase> side_;
};

// Students 1..count of the class (name 学生N, picture pN) added through db, as the tests
// of a shared roster start; false at the first row that cannot be stored.
bool AddNumberedStudents(CAdoDatabase& db, const QString& className, int count);

std::string EngineName(const ::testing::TestParamInfo<TestEngine>& info);

#define QUORVEL_BOTH_ENGINES(suite) \
    INSTANTIATE_TEST_SUITE_P(Engines, suite, ::testing::Values(TestEngine::Sqlite, TestEngine::Postgres), EngineName)
