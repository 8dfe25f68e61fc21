// The roster's text index and kept photo sizes: made by the upgrade of a version 2 file
// with photos, kept right by every kind of write to table info, and read by the walks
// of the whole table instead of the rows' photo pages. Files are made and checked with
// plain SQLite, beside the program's connection.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <algorithm>
#include <map>
#include <vector>

#include "db/AdoDatabase.h"
#include "db/Backend.h"
#include "db/RecordsetImpl.h"
#include "db/RosterTable.h"
#include "db/Schema.h"
#include "db/StudentTable.h"
#include "support/TempStation.h"

namespace {

using Sizes = std::map<qint64, qint64>;

void Exec(const QString& path, const QString& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message != nullptr ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

// (first column, second column) of every row; the second column's byte length when
// `lengthOfSecond`, as SQLite gives the bytes of any value (0 for nothing).
Sizes Pairs(const QString& path, const char* sql, bool lengthOfSecond) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    Sizes result;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
        qint64 second = 0;
        if (!lengthOfSecond) {
            second = sqlite3_column_int64(st, 1);
        } else if (sqlite3_column_type(st, 1) != SQLITE_NULL) {
            sqlite3_column_blob(st, 1);
            second = sqlite3_column_bytes(st, 1);
        }
        result[sqlite3_column_int64(st, 0)] = second;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return result;
}

// Every row's photo size, from the photos themselves.
Sizes PhotoSizes(const QString& path) {
    return Pairs(path, "SELECT rowid, 图片数据 FROM info", true);
}

// The sizes the layout keeps: a row for every photo that is not empty, and no other.
Sizes KeptSizes(const QString& path) {
    return Pairs(path, "SELECT record_id, bytes FROM info_photo_size", false);
}

Sizes WithoutEmpty(Sizes sizes) {
    std::erase_if(sizes, [](const auto& entry) { return entry.second == 0; });
    return sizes;
}

// The sizes a walk of the record set reports, by row identity.
Sizes WalkedSizes(CAdoDatabase& db, const student::Statement& statement) {
    Sizes result;
    const RecordsetPtr rs = db.OpenQuery(statement);
    EXPECT_TRUE(rs->IsOpen()) << rs->OpenError().toStdString();
    for (; rs->IsOpen() && !rs->IsEOF(); rs->MoveNext()) {
        result[rs->RecordId()] = student::ReadStudent(*rs).photoSize;
    }
    return result;
}

// The kept sizes agree with the photos, and every whole-table walk reports them.
void ExpectSizesRight(CAdoDatabase& db, const QString& path, const char* what) {
    const Sizes photos = PhotoSizes(path);
    EXPECT_EQ(KeptSizes(path), WithoutEmpty(photos)) << what;
    EXPECT_EQ(WalkedSizes(db, student::SelectAll()), photos) << what;
    EXPECT_EQ(WalkedSizes(db, student::SelectOrderedByClass()), photos) << what;
    for (const auto& [id, size] : WalkedSizes(db, student::SelectClass(QStringLiteral("一班")))) {
        EXPECT_EQ(size, photos.at(id)) << what;
    }
}

QByteArray Photo(int seed, int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 31 + seed) & 0xFF);
    }
    return bytes;
}

// The layout version 2 made, and a roster in it: photos big enough to need pages of
// their own, an empty one, none, a text where the photo goes, and a gap in the rows'
// identities.
void MakeVersion2(const TempStation& station) {
    Exec(station.databasePath(),
         QStringLiteral(
             "CREATE TABLE info (班级 TEXT, 序号 TEXT, 姓名 TEXT, 图片命名 TEXT, 采集状态 TEXT, 图片数据 BLOB);"
             "CREATE TABLE infomb (班级 TEXT, 序号 TEXT, 姓名 TEXT, 图片命名 TEXT, 采集状态 TEXT);"
             "CREATE INDEX info_class ON info (班级);"
             "CREATE TABLE photo_check (id INTEGER PRIMARY KEY, record_id INTEGER NOT NULL, "
             "checked_at TEXT NOT NULL, faces INTEGER NOT NULL, failed TEXT NOT NULL);"
             "CREATE INDEX photo_check_record ON photo_check (record_id);"
             "PRAGMA user_version=2;"));
    const QString photographed = QStringLiteral("已照");
    station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("z3"),
                       photographed, Photo(1, 40 * 1024));
    station.addStudent(QStringLiteral("一班"), QStringLiteral("2"), QStringLiteral("李四"), QStringLiteral("l4"));
    station.addStudent(QStringLiteral("二班"), QStringLiteral("1"), QStringLiteral("gone"), QStringLiteral("g"));
    station.addStudent(QString(), QStringLiteral("3"), QStringLiteral("王五"), QStringLiteral("w5"), photographed,
                       Photo(2, 9000));
    station.addStudent(QStringLiteral("二班"), QStringLiteral("2"), QStringLiteral("赵六"), QStringLiteral("z6"));
    station.addStudent(QStringLiteral("二班"), QStringLiteral("3"), QStringLiteral("孙七"), QStringLiteral("s7"),
                       photographed, Photo(3, 700));
    Exec(station.databasePath(), QStringLiteral("UPDATE info SET 图片数据 = x'' WHERE 姓名 = '李四';"
                                                "UPDATE info SET 图片数据 = '照片' WHERE 姓名 = '赵六';"
                                                "DELETE FROM info WHERE 姓名 = 'gone';"));
}

}  // namespace

TEST(RosterLayout, AVersion2FileWithPhotosIsUpgradedAndKeepsEveryRowAndPhoto) {
    TempStation station(false);
    const QString path = station.databasePath();
    MakeVersion2(station);
    const Sizes before = PhotoSizes(path);
    ASSERT_EQ(before.size(), 5U);
    std::map<qint64, QByteArray> photos;
    for (const auto& [id, size] : before) {
        (void)size;
        sqlite3* raw = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &raw);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(raw, "SELECT 图片数据 FROM info WHERE rowid = ?", -1, &st, nullptr);
        sqlite3_bind_int64(st, 1, id);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        photos[id] = QByteArray(static_cast<const char*>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
        sqlite3_finalize(st);
        sqlite3_close(raw);
    }

    CAdoDatabase db;
    QString error;
    ASSERT_TRUE(db.Open(path, &error)) << error.toStdString();
    EXPECT_EQ(Pairs(path, "SELECT 0, user_version FROM pragma_user_version", false), (Sizes{{0, schema::kVersion}}));
    EXPECT_EQ(PhotoSizes(path), before);
    EXPECT_EQ(KeptSizes(path), WithoutEmpty(before));
    EXPECT_EQ(KeptSizes(path).size(), 4U);  // the empty photo is no photo
    // info and infomb keep their columns; the text index replaces the class index.
    EXPECT_EQ(Pairs(path, "SELECT 0, count(*) FROM pragma_table_info('info')", false), (Sizes{{0, 6}}));
    EXPECT_EQ(Pairs(path, "SELECT 0, count(*) FROM pragma_table_info('infomb')", false), (Sizes{{0, 5}}));
    EXPECT_EQ(Pairs(path, "SELECT 0, count(*) FROM sqlite_master WHERE name = 'info_class'", false), (Sizes{{0, 0}}));
    EXPECT_EQ(Pairs(path, "SELECT 0, count(*) FROM pragma_index_info('info_texts')", false), (Sizes{{0, 5}}));

    // Every photo reads back whole through the record set, by the size it reports.
    const RecordsetPtr rs = db.OpenQuery(student::SelectAll());
    ASSERT_EQ(rs->RecordCount(), 5);
    for (; !rs->IsEOF(); rs->MoveNext()) {
        const student::StudentRecord r = student::ReadStudent(*rs);
        EXPECT_EQ(r.photoSize, photos.at(r.recordId).size()) << r.studentName.toStdString();
        EXPECT_EQ(rs->Fields().Item(student::kPhoto).GetChunk(r.photoSize), photos.at(r.recordId))
            << r.studentName.toStdString();
    }
    ExpectSizesRight(db, path, "after the upgrade");

    // Opened again, nothing more happens to it.
    db.Close();
    ASSERT_TRUE(db.Open(path, &error)) << error.toStdString();
    EXPECT_EQ(KeptSizes(path), WithoutEmpty(before));
}

// Each write, through the program or as plain SQL, leaves the kept sizes equal to the
// photos; the cases run one after another on the same roster.
TEST(RosterLayout, TheKeptSizesFollowEveryWrite) {
    TempStation station;
    const QString path = station.databasePath();
    station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("z3"));
    station.addStudent(QStringLiteral("一班"), QStringLiteral("2"), QStringLiteral("李四"), QStringLiteral("l4"),
                       QStringLiteral("已照"), Photo(1, 5000));
    station.addStudent(QStringLiteral("二班"), QStringLiteral("1"), QStringLiteral("王五"), QStringLiteral("w5"));
    CAdoDatabase db;
    QString error;
    ASSERT_TRUE(db.Open(path, &error)) << error.toStdString();
    ExpectSizesRight(db, path, "as made");

    const auto idOf = [&](const char* name) {
        const RecordsetPtr rs = db.OpenQuery(student::SelectByName(QString::fromUtf8(name)));
        return rs->IsOpen() && !rs->IsEOF() ? rs->RecordId() : qint64{0};
    };
    struct Case {
        const char* what;
        std::function<void()> write;
    };
    const Case cases[] = {
        {"a photo stored", [&] { db.StorePhoto(idOf("张三"), 0, Photo(2, 30000)); }},
        {"a photo stored again, smaller", [&] { db.StorePhoto(idOf("张三"), 0, Photo(3, 100)); }},
        {"a photo cleared through a record set",
         [&] {
             const RecordsetPtr rs = db.OpenQuery(student::SelectByName(QStringLiteral("李四")));
             rs->SetCollect(5, QVariant());
             rs->Update();
         }},
        {"a row inserted with a photo",
         [&] {
             const RecordsetPtr rs = db.OpenQuery(student::SelectAllForWriting());
             rs->AddNew();
             rs->SetCollect(student::kClassColumn, QStringLiteral("一班"));
             rs->SetCollect(student::kNameColumn, QStringLiteral("赵六"));
             rs->Fields().Item(student::kPhoto).AppendChunk(Photo(4, 3000));
             rs->Fields().Item(student::kPhoto).AppendChunk(Photo(5, 3000));
             rs->Update();
         }},
        {"a row deleted", [&] { ASSERT_TRUE(db.RunStatement(student::DeleteRecord(idOf("赵六")))); }},
        {"photos of a class written in one statement",
         [&] {
             ASSERT_TRUE(db.ExecuteSql(QStringLiteral("UPDATE info SET 图片数据 = zeroblob(777) WHERE 班级 = ?"),
                                       {QStringLiteral("一班")}));
         }},
        {"a text written where the photo goes",
         [&] { ASSERT_TRUE(db.ExecuteSql(QStringLiteral("UPDATE info SET 图片数据 = '照片' WHERE 姓名 = '王五'"))); }},
        {"only a text column changed",
         [&] { ASSERT_TRUE(db.ExecuteSql(QStringLiteral("UPDATE info SET 采集状态 = '已照'"))); }},
        {"a row replaced under its identity, without a photo",
         [&] {
             ASSERT_TRUE(
                 db.ExecuteSql(QStringLiteral("INSERT OR REPLACE INTO info (rowid, 班级, 姓名) VALUES (?, '三班', "
                                              "'新')"),
                               {QString::number(idOf("李四"))}));
         }},
        {"a row given another identity",
         [&] {
             ASSERT_TRUE(db.ExecuteSql(QStringLiteral("UPDATE info SET rowid = 1000 WHERE rowid = ?"),
                                       {QString::number(idOf("张三"))}));
         }},
        {"rows inserted by plain SQL",
         [&] {
             ASSERT_TRUE(
                 db.ExecuteSql(QStringLiteral("INSERT INTO info (班级, 姓名, 图片数据) VALUES ('一班', 'a', "
                                              "x'FFD8'), ('一班', 'b', NULL), ('一班', 'c', x'')")));
         }},
        {"every row deleted", [&] { ASSERT_TRUE(db.RunStatement(student::DeleteAll())); }},
    };
    for (const Case& c : cases) {
        c.write();
        ExpectSizesRight(db, path, c.what);
        if (HasFailure()) {
            break;
        }
    }
    EXPECT_TRUE(KeptSizes(path).empty());
}

// The whole-table walks and the walk of one class read the text index and the kept
// sizes: none of them reads table info's own pages, which hold the photos.
TEST(RosterLayout, TheWalksUseTheTextIndex) {
    TempStation station;
    for (int i = 0; i < 40; ++i) {
        station.addStudent(QString::number(i % 4), QString::number(i), QStringLiteral("学生%1").arg(i),
                           QStringLiteral("p%1").arg(i), QStringLiteral("已照"), Photo(i, 6000));
    }
    QString error;
    const db_detail::ConnectionPtr conn = db_detail::OpenSqlite(station.databasePath(), &error);
    ASSERT_TRUE(conn) << error.toStdString();
    const student::Statement statements[] = {student::SelectAll(), student::SelectOrderedByClass(),
                                             student::SelectClass(QStringLiteral("1"))};
    for (const student::Statement& statement : statements) {
        CRecordset::Impl impl;
        impl.conn = conn;
        QStringList queries{impl.query(statement)};
        QList<QVariantList> params{db_detail::TextParams(statement.params)};
        for (const auto& kept : impl.keptSizes) {
            queries.append(kept.second);
            params.append(QVariantList());
        }
        QStringList plan;
        for (int q = 0; q < queries.size(); ++q) {
            conn->run(QStringLiteral("EXPLAIN QUERY PLAN ") + queries[q], params[q],
                      [&](const db_detail::Row& row) { plan.append(row.value(3).toString()); });
        }
        const std::string shown =
            (queries.join(QLatin1String("\n")) + QLatin1String("\n") + plan.join(QLatin1String("\n"))).toStdString();
        bool byIndex = false;
        for (const QString& step : plan) {
            if (step.contains(QLatin1String("info USING COVERING INDEX info_texts"))) {
                byIndex = true;
            }
            const bool readsTable =
                (step.startsWith(QLatin1String("SCAN info")) || step.startsWith(QLatin1String("SEARCH info"))) &&
                !step.contains(QLatin1String("COVERING INDEX")) &&
                !step.startsWith(QLatin1String("SCAN info_photo_size")) &&
                !step.startsWith(QLatin1String("SEARCH info_photo_size"));
            EXPECT_FALSE(readsTable) << shown;
        }
        EXPECT_TRUE(byIndex) << shown;
    }
    // A photo is still read when it is asked for, by the row's identity.
    CAdoDatabase db;
    ASSERT_TRUE(db.Open(station.databasePath(), &error)) << error.toStdString();
    const RecordsetPtr rs = db.OpenQuery(student::SelectOrderedByClass());
    rs->Move(7);
    const student::StudentRecord r = student::ReadStudent(*rs);
    EXPECT_EQ(r.photoSize, 6000);
    EXPECT_EQ(rs->Fields().Item(student::kPhoto).GetChunk(r.photoSize), Photo(r.serialNo.toInt(), 6000));
}

// The walk of the whole table gives the rows in the order they were stored, each with
// its own texts, whatever the order of the texts in the index: with identities close
// together and with identities far apart.
TEST(RosterLayout, TheWholeTableComesInStoredOrder) {
    struct Case {
        const char* what;
        const char* spread;  // SQL that spreads the identities
    };
    const Case cases[] = {
        {"identities close together", "DELETE FROM info WHERE rowid % 7 = 3"},
        {"identities far apart", "UPDATE info SET rowid = rowid * 1000003 WHERE rowid % 5 = 0"},
    };
    for (const Case& c : cases) {
        TempStation station;
        const QString path = station.databasePath();
        // Classes and names that sort against the order of the rows.
        for (int i = 0; i < 60; ++i) {
            station.addStudent(QString::number(100 - i % 13), QString::number(i), QStringLiteral("学生%1").arg(99 - i),
                               QStringLiteral("p%1").arg(i), QString(), i % 3 == 0 ? Photo(i, 100 + i) : QByteArray());
        }
        Exec(path, QString::fromUtf8(c.spread));
        Sizes serials = Pairs(path, "SELECT rowid, CAST(序号 AS INTEGER) FROM info", false);
        const Sizes photos = PhotoSizes(path);

        CAdoDatabase db;
        QString error;
        ASSERT_TRUE(db.Open(path, &error)) << error.toStdString();
        const RecordsetPtr rs = db.OpenQuery(student::SelectAll());
        ASSERT_EQ(rs->RecordCount(), static_cast<int>(serials.size())) << c.what;
        qint64 previous = 0;
        for (; !rs->IsEOF(); rs->MoveNext()) {
            const student::StudentRecord r = student::ReadStudent(*rs);
            EXPECT_GT(r.recordId, previous) << c.what;
            previous = r.recordId;
            const int i = r.serialNo.toInt();
            EXPECT_EQ(serials[r.recordId], i) << c.what;
            EXPECT_EQ(r.className, QString::number(100 - i % 13)) << c.what;
            EXPECT_EQ(r.studentName, QStringLiteral("学生%1").arg(99 - i)) << c.what;
            EXPECT_EQ(r.photoSize, photos.at(r.recordId)) << c.what;
        }
    }
}

// The roster's read gives each class's rows together, classes in code point order (no
// class at all as the empty one, first) and each class's rows in stored order, however
// the index orders the rows: classes stored as texts (which the index keeps in the
// roster's order), as bytes (which it keeps after every text), or missing.
TEST(RosterLayout, TheRosterComesClassByClassInStoredOrder) {
    struct Case {
        const char* what;
        const char* rows;  // the values of 班级, 序号 and 姓名, in stored order
    };
    const Case cases[] = {
        {"texts, stored against the index's order",
         "('二班', '3', '丙'), ('一班', '2', '乙'), ('10', '9', '甲'), ('二班', '1', '丁'), ('9', '1', '戊'), "
         "('一班', '1', '己'), ('10', '10', '庚'), ('10', '2', '辛')"},
        {"a class kept as bytes too",
         "('一班', '1', '甲'), (x'39', '1', '乙'), ('10', '2', '丙'), (x'39', '0', '丁'), ('9', '2', '戊')"},
        {"no class and an empty one",
         "(NULL, '2', '甲'), ('', '1', '乙'), ('一班', '1', '丙'), (NULL, '1', '丁'), ('', '0', '戊')"},
        {"already in order", "('1', '1', '甲'), ('1', '2', '乙'), ('2', '1', '丙'), ('3', '1', '丁')"},
    };
    for (const Case& c : cases) {
        TempStation station;
        const QString path = station.databasePath();
        Exec(path, QStringLiteral("INSERT INTO info (班级, 序号, 姓名) VALUES %1").arg(QString::fromUtf8(c.rows)));
        // What the read must give, from the rows as SQLite keeps them.
        std::vector<std::pair<QString, qint64>> expected;
        {
            sqlite3* raw = nullptr;
            ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READONLY, nullptr),
                      SQLITE_OK);
            sqlite3_stmt* st = nullptr;
            ASSERT_EQ(
                sqlite3_prepare_v2(raw, "SELECT coalesce(CAST(班级 AS TEXT), ''), rowid FROM info", -1, &st, nullptr),
                SQLITE_OK);
            while (sqlite3_step(st) == SQLITE_ROW) {
                expected.emplace_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))),
                                      sqlite3_column_int64(st, 1));
            }
            sqlite3_finalize(st);
            sqlite3_close(raw);
        }
        std::sort(expected.begin(), expected.end());  // the texts are all of the first plane

        CAdoDatabase db;
        QString error;
        ASSERT_TRUE(db.Open(path, &error)) << error.toStdString();
        const std::vector<student::RosterRow> rows = student::ReadRoster(db);
        std::vector<std::pair<QString, qint64>> got;
        got.reserve(rows.size());
        for (const student::RosterRow& r : rows) {
            got.emplace_back(r.className, r.recordId);
        }
        EXPECT_EQ(got, expected) << c.what;
    }
}

// A file of the current layout whose kept sizes a tool took away gets them back, right,
// when it is opened.
TEST(RosterLayout, AFileThatLostTheKeptSizesGetsThemBack) {
    struct Case {
        const char* what;
        const char* sql;
    };
    const Case cases[] = {
        {"a trigger dropped, then photos written",
         "DROP TRIGGER info_photo_size_update; UPDATE info SET 图片数据 = x'0102' WHERE 姓名 = '张三';"
         "UPDATE info SET 图片数据 = NULL WHERE 姓名 = '李四';"},
        {"table info made anew",
         "CREATE TABLE copy AS SELECT * FROM info; DROP TABLE info;"
         "CREATE TABLE info (班级 TEXT, 序号 TEXT, 姓名 TEXT, 图片命名 TEXT, 采集状态 TEXT, 图片数据 BLOB);"
         "INSERT INTO info SELECT * FROM copy; DROP TABLE copy; UPDATE info SET 图片数据 = x'03' WHERE 姓名 = '张三';"},
    };
    for (const Case& c : cases) {
        TempStation station;
        const QString path = station.databasePath();
        station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("z3"));
        station.addStudent(QStringLiteral("一班"), QStringLiteral("2"), QStringLiteral("李四"), QStringLiteral("l4"),
                           QStringLiteral("已照"), Photo(1, 5000));
        Exec(path, QString::fromUtf8(c.sql));
        ASSERT_NE(KeptSizes(path), WithoutEmpty(PhotoSizes(path))) << c.what;

        CAdoDatabase db;
        QString error;
        ASSERT_TRUE(db.Open(path, &error)) << c.what << ": " << error.toStdString();
        ExpectSizesRight(db, path, c.what);
        ASSERT_TRUE(db.ExecuteSql(QStringLiteral("UPDATE info SET 图片数据 = zeroblob(9) WHERE 姓名 = '李四'")));
        ExpectSizesRight(db, path, c.what);
        EXPECT_EQ(Pairs(path, "SELECT 0, count(*) FROM sqlite_master WHERE name = 'info_texts'", false),
                  (Sizes{{0, 1}}))
            << c.what;
    }
}
