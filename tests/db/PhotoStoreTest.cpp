#include <gtest/gtest.h>

#include <QDateTime>

#include "db/AdoDatabase.h"
#include "db/PhotoChecks.h"
#include "db/StudentTable.h"
#include "support/EngineFixture.h"

namespace {

class PhotoStore : public EngineTest {};

QByteArray photoOf(CAdoDatabase& db, qint64 id) {
    RecordsetPtr rs = db.OpenQuery(student::SelectRecord(id));
    if (!rs->IsOpen() || rs->IsEOF()) {
        return {};
    }
    CField f = rs->Fields().Item(student::kPhoto);
    return f.GetChunk(f.ActualSize());
}

}  // namespace

QUORVEL_BOTH_ENGINES(PhotoStore);

// Two stations read the same row; the second to store finds the first's photo, who took
// it and when, and stores only when told to replace it.
TEST_P(PhotoStore, TheSecondStationFindsTheFirstsPhotoAndChooses) {
    if (!onServer()) {
        GTEST_SKIP() << "a station file has one program at a time: its store has no other station to find";
    }
    addStudent(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("甲"), QStringLiteral("a"));
    addStudent(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("乙"), QStringLiteral("b"));
    CAdoDatabase door1;
    CAdoDatabase door2;
    QString error;
    ASSERT_TRUE(door1.Open(address(), &error)) << error.toStdString();
    ASSERT_TRUE(door2.Open(address(), &error)) << error.toStdString();
    door1.SetStationName(QStringLiteral("东门"));
    door2.SetStationName(QStringLiteral("西门"));
    RecordsetPtr seen1 = door1.OpenQuery(student::SelectClass(QStringLiteral("1")));
    RecordsetPtr seen2 = door2.OpenQuery(student::SelectClass(QStringLiteral("1")));
    const qint64 id = seen1->RecordId();
    const qint64 read = seen1->RecordRevision();
    EXPECT_EQ(seen2->RecordRevision(), read);

    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const PhotoStoreResult first = door1.StorePhoto(id, read, QByteArray("east"));
    EXPECT_EQ(first.kind, PhotoStoreResult::Kind::Stored);
    EXPECT_GT(first.revision, read);

    const PhotoStoreResult second = door2.StorePhoto(id, seen2->RecordRevision(), QByteArray("west"));
    ASSERT_EQ(second.kind, PhotoStoreResult::Kind::Conflict);
    EXPECT_EQ(second.station, QStringLiteral("东门"));
    const QDateTime at = QDateTime::fromString(second.storedAt, Qt::ISODate);
    EXPECT_TRUE(at.isValid() && at >= before && at <= QDateTime::currentDateTimeUtc().addSecs(1))
        << second.storedAt.toStdString();
    EXPECT_EQ(second.revision, first.revision);
    EXPECT_EQ(photoOf(door2, id), QByteArray("east"));  // nothing written

    // Replacing: stored against the revision found.
    const PhotoStoreResult replaced = door2.StorePhoto(id, second.revision, QByteArray("west"));
    EXPECT_EQ(replaced.kind, PhotoStoreResult::Kind::Stored);
    EXPECT_EQ(photoOf(door1, id), QByteArray("west"));
    RecordsetPtr now = door1.OpenQuery(student::SelectRecord(id));
    EXPECT_EQ(now->CollectText(student::kStatusColumn), student::kPhotographed);
    EXPECT_EQ(now->RecordRevision(), replaced.revision);
    // The stamp stays out of the columns callers see.
    EXPECT_EQ(now->FieldCount(), 6);
    EXPECT_THROW(now->Fields().Item(QStringLiteral("quorvel_rev")), CDbError);

    // The other student was not touched; a deleted row takes nothing.
    seen1->MoveNext();
    EXPECT_EQ(photoOf(door1, seen1->RecordId()), QByteArray());
    ASSERT_TRUE(door1.RunStatement(student::DeleteRecord(id)));
    EXPECT_EQ(door2.StorePhoto(id, replaced.revision, QByteArray("late")).kind, PhotoStoreResult::Kind::NoRecord);
}

// A store writes the photo and the status of its record and nothing else, counts the
// row's revision up on both engines, and finds a deleted record gone. On a station file
// table info keeps exactly its six columns: the revision is kept beside it.
TEST_P(PhotoStore, StoresThePhotoOfItsRecordOnly) {
    addStudent(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("甲"), QStringLiteral("a"));
    addStudent(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("乙"), QStringLiteral("b"));
    CAdoDatabase db;
    QString error;
    ASSERT_TRUE(db.Open(address(), &error)) << error.toStdString();
    RecordsetPtr seen = db.OpenQuery(student::SelectClass(QStringLiteral("1")));
    ASSERT_EQ(seen->RecordCount(), 2);
    const qint64 id = seen->RecordId();
    const qint64 read = seen->RecordRevision();
    seen->MoveNext();
    const qint64 otherId = seen->RecordId();

    qint64 revision = read;
    for (const char* photo : {"first", "second"}) {
        const PhotoStoreResult r = db.StorePhoto(id, revision, photo);
        ASSERT_EQ(r.kind, PhotoStoreResult::Kind::Stored) << photo;
        EXPECT_EQ(photoOf(db, id), QByteArray(photo));
        EXPECT_EQ(r.revision, revision + 1) << photo;
        revision = r.revision;
    }
    RecordsetPtr now = db.OpenQuery(student::SelectRecord(id));
    EXPECT_EQ(now->CollectText(student::kStatusColumn), student::kPhotographed);
    EXPECT_EQ(now->FieldCount(), 6);
    EXPECT_EQ(photoOf(db, otherId), QByteArray());
    if (!onServer()) {
        // The file's own table, read outside the program's connection.
        station.exec(QStringLiteral("CREATE TABLE seen AS SELECT count(*) AS n FROM pragma_table_info('info')"));
        RecordsetPtr columns = db.OpenQuery({.table = QStringLiteral("seen")});
        EXPECT_EQ(columns->CollectText(0), QStringLiteral("6"));
    }
    ASSERT_TRUE(db.RunStatement(student::DeleteRecord(id)));
    EXPECT_EQ(db.StorePhoto(id, 0, QByteArray("late")).kind, PhotoStoreResult::Kind::NoRecord);
}

// The checks of the stored photos are kept on both engines: the latest of each record
// counts, and each class says how many of its photos failed one.
TEST_P(PhotoStore, KeepsTheChecksOfEachPhoto) {
    addStudent(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("甲"), QStringLiteral("a"));
    addStudent(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("乙"), QStringLiteral("b"));
    addStudent(QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("丙"), QStringLiteral("c"));
    CAdoDatabase db;
    QString error;
    ASSERT_TRUE(db.Open(address(), &error)) << error.toStdString();
    RecordsetPtr all = db.OpenQuery(student::SelectAll());
    std::vector<qint64> ids;
    for (; !all->IsEOF(); all->MoveNext()) {
        ids.push_back(all->RecordId());
    }
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_TRUE(photo_check::LatestFailures(db).isEmpty());
    struct Check {
        qint64 record;
        const char* at;
        int faces;
        QString failed;
    };
    const Check checks[] = {
        {ids[0], "2026-12-18T10:00:00", 2, QStringLiteral("face,sharpness")},
        {ids[1], "2026-12-18T10:00:05", 1, QString()},
        {ids[2], "2026-12-18T10:00:09", 0, QStringLiteral("face")},
        {ids[0], "2026-12-18T10:01:00", 1, QString()},
        {ids[1], "2026-12-18T10:01:30", 1, QStringLiteral("exposure")},
    };
    for (const Check& c : checks) {
        ASSERT_TRUE(photo_check::Record(db, {c.record, QString::fromLatin1(c.at), c.faces, c.failed}))
            << db.LastError().toStdString();
    }
    const QHash<qint64, QString> latest = photo_check::LatestFailures(db);
    ASSERT_EQ(latest.size(), 3);
    EXPECT_TRUE(latest.value(ids[0]).isEmpty());
    EXPECT_EQ(latest.value(ids[1]), QStringLiteral("exposure"));
    EXPECT_EQ(latest.value(ids[2]), QStringLiteral("face"));
    const QHash<QString, int> byClass = photo_check::FailedPhotosByClass(db);
    EXPECT_EQ(byClass.value(QStringLiteral("1")), 1);
    EXPECT_EQ(byClass.value(QStringLiteral("2")), 1);
    EXPECT_EQ(byClass.size(), 2);
    // The rows keep what was written, in the columns of the station file's table.
    RecordsetPtr rows = db.OpenQuery({.table = QStringLiteral("photo_check")});
    ASSERT_EQ(rows->RecordCount(), 5);
    ASSERT_EQ(rows->FieldCount(), 5);
    EXPECT_EQ(rows->CollectText(QStringLiteral("id")), QString::number(rows->RecordId()));
    EXPECT_EQ(rows->CollectText(QStringLiteral("record_id")), QString::number(ids[0]));
    EXPECT_EQ(rows->CollectText(QStringLiteral("checked_at")), QStringLiteral("2026-12-18T10:00:00"));
    EXPECT_EQ(rows->CollectText(QStringLiteral("faces")), QStringLiteral("2"));
    EXPECT_EQ(rows->CollectText(QStringLiteral("failed")), QStringLiteral("face,sharpness"));
}
