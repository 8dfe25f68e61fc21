#include <gtest/gtest.h>

#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "support/TempStation.h"

namespace {

class RecordsetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        station.addStudent(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("z3"));
        station.addStudent(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("李四"), QStringLiteral("l4"),
                           QStringLiteral("已照"), QByteArray("\xFF\xD8jpeg", 6));
        station.addStudent(QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("王五"), QString());
        ASSERT_TRUE(db.Open(station.databasePath(), &error)) << error.toStdString();
    }
    TempStation station;
    CAdoDatabase db;
    QString error;
};

}  // namespace

TEST_F(RecordsetTest, NavigatesWithExactCountsAndPositions) {
    RecordsetPtr rs = db.OpenQuery(QStringLiteral("select * from info"));
    ASSERT_TRUE(rs->IsOpen());
    EXPECT_EQ(rs->RecordCount(), 3);
    EXPECT_FALSE(rs->IsEOF());
    EXPECT_EQ(rs->AbsolutePosition(), 1);
    rs->Move(2);
    EXPECT_EQ(rs->AbsolutePosition(), 3);
    EXPECT_EQ(rs->CollectText(student::kNameColumn), QStringLiteral("王五"));
    rs->MoveFirst();
    rs->Move(3);  // exactly after the last row: EOF, no error
    EXPECT_TRUE(rs->IsEOF());
    EXPECT_THROW(rs->MoveNext(), CDbError);
    EXPECT_THROW(rs->Collect(0), CDbError);
    rs->MoveFirst();
    EXPECT_THROW(rs->Move(4), CDbError);
    EXPECT_EQ(rs->AbsolutePosition(), 1);
}

TEST_F(RecordsetTest, ReadsByOrdinalAndNameWithNullAsEmptyText) {
    RecordsetPtr rs = db.OpenQuery(QStringLiteral("select * from info"));
    rs->Move(2);
    EXPECT_TRUE(rs->Collect(3).isNull());
    EXPECT_EQ(rs->CollectText(3), QString());
    EXPECT_EQ(rs->CollectText(student::kClass), QStringLiteral("2"));
    EXPECT_EQ(rs->Fields().Item(1).Name(), QStringLiteral("序号"));
    EXPECT_EQ(rs->Fields().Count(), 6);
    EXPECT_THROW(rs->Fields().Item(QStringLiteral("nosuch")), CDbError);
    EXPECT_EQ(ValueText(QVariant::fromValue<qint64>(20130101)), QStringLiteral("20130101"));
    EXPECT_EQ(ValueText(QVariant(2.5)), QStringLiteral("2.5"));
}

TEST_F(RecordsetTest, PhotoBytesAreReadOnlyWhenAsked) {
    RecordsetPtr rs = db.OpenQuery(QStringLiteral("select * from info"));
    CField photo = rs->Fields().Item(student::kPhoto);
    EXPECT_EQ(photo.ActualSize(), 0);
    rs->MoveNext();
    EXPECT_EQ(photo.ActualSize(), 6);
    EXPECT_EQ(photo.GetChunk(6), QByteArray("\xFF\xD8jpeg", 6));
    EXPECT_EQ(photo.GetChunk(2), QByteArray("\xFF\xD8", 2));
    // The bytes come from the database at the time of the call, not from the snapshot.
    station.exec(QStringLiteral("UPDATE info SET 图片数据 = x'0102' WHERE 姓名 = '李四'"));
    EXPECT_EQ(photo.GetChunk(100), QByteArray("\x01\x02", 2));
}

TEST_F(RecordsetTest, UpdatesGoToTheRowTheRecordCameFrom) {
    // Two rows that share every value: only the record's own row changes.
    station.addStudent(QStringLiteral("3"), QStringLiteral("9"), QStringLiteral("同名"), QStringLiteral("t"));
    station.addStudent(QStringLiteral("3"), QStringLiteral("9"), QStringLiteral("同名"), QStringLiteral("t"));
    RecordsetPtr rs = db.OpenQuery(student::SelectClass(QStringLiteral("3")).sql, {QStringLiteral("3")});
    ASSERT_EQ(rs->RecordCount(), 2);
    rs->MoveNext();
    const qint64 second = rs->RecordId();
    rs->Fields().Item(student::kPhoto).AppendChunk(QByteArray("AB"));
    rs->Fields().Item(student::kPhoto).AppendChunk(QByteArray("CD"));  // later chunks append
    rs->Fields().Item(student::kStatus).SetValue(student::kPhotographed);
    rs->Update();

    RecordsetPtr check = db.OpenQuery(QStringLiteral("select * from info where 班级 = ?"), {QStringLiteral("3")});
    EXPECT_EQ(check->Fields().Item(student::kPhoto).ActualSize(), 0);
    EXPECT_TRUE(check->Collect(student::kStatusColumn).isNull());
    ASSERT_TRUE(check->MoveToRecordId(second));
    EXPECT_EQ(check->Fields().Item(student::kPhoto).GetChunk(10), QByteArray("ABCD"));
    EXPECT_EQ(check->CollectText(student::kStatusColumn), student::kPhotographed);

    // A new edit replaces the photo with its first chunk.
    check->Fields().Item(student::kPhoto).AppendChunk(QByteArray("Z"));
    check->Update();
    EXPECT_EQ(check->Fields().Item(student::kPhoto).GetChunk(10), QByteArray("Z"));
}

TEST_F(RecordsetTest, AddNewAppendsAndEveryCallerKeepsItsOwnResult) {
    RecordsetPtr all = db.OpenQuery(student::SelectAllForWriting().sql);
    RecordsetPtr one = db.OpenQuery(QStringLiteral("select * from info where 班级 = ?"), {QStringLiteral("2")});
    EXPECT_EQ(db.LastRecordset(), one);
    all->AddNew();
    all->SetCollect(0, QStringLiteral("4"));
    all->SetCollect(2, QStringLiteral("O'Neil"));
    all->Update();
    EXPECT_EQ(all->RecordCount(), 4);
    EXPECT_EQ(all->AbsolutePosition(), 4);
    EXPECT_TRUE(all->Collect(1).isNull());  // columns not set keep the table's default
    EXPECT_GT(all->RecordId(), 0);
    // The earlier result is still usable and unchanged.
    EXPECT_EQ(one->RecordCount(), 1);
    EXPECT_EQ(one->CollectText(2), QStringLiteral("王五"));
    RecordsetPtr found = db.OpenQuery(student::SelectByName(QStringLiteral("O'Neil")).sql,
                                      student::SelectByName(QStringLiteral("O'Neil")).params);
    EXPECT_EQ(found->RecordCount(), 1);
}

TEST_F(RecordsetTest, FailedUpdateLeavesTheRecordAsItWas) {
    RecordsetPtr rs = db.OpenQuery(QStringLiteral("select * from info"));
    const qint64 id = rs->RecordId();
    station.exec(QStringLiteral("DELETE FROM info WHERE rowid = %1").arg(id));
    rs->SetCollect(2, QStringLiteral("新名字"));
    EXPECT_THROW(rs->Update(), CDbError);
    EXPECT_FALSE(rs->EditPending());
    EXPECT_EQ(rs->CollectText(2), QStringLiteral("张三"));

    // A write the database refuses (a trigger stands in for a full disk) changes nothing.
    station.exec(
        QStringLiteral("CREATE TRIGGER no_photos BEFORE UPDATE OF 图片数据 ON info "
                       "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    rs->MoveNext();
    rs->Fields().Item(student::kPhoto).AppendChunk(QByteArray("new"));
    rs->Fields().Item(student::kStatus).SetValue(student::kPhotographed);
    try {
        rs->Update();
        ADD_FAILURE() << "update should have failed";
    } catch (const CDbError& e) {
        EXPECT_TRUE(e.description().contains(QStringLiteral("disk full")));
    }
    // The first row was deleted above, so 李四 comes first now.
    RecordsetPtr check = db.OpenQuery(QStringLiteral("select * from info"));
    EXPECT_EQ(check->CollectText(student::kNameColumn), QStringLiteral("李四"));
    EXPECT_EQ(check->Fields().Item(student::kPhoto).GetChunk(100), QByteArray("\xFF\xD8jpeg", 6));
}

TEST_F(RecordsetTest, FailingQueriesGiveARecordSetThatIsNotOpen) {
    RecordsetPtr rs = db.OpenQuery(QStringLiteral("select * from nosuchtable"));
    ASSERT_TRUE(rs);
    EXPECT_FALSE(rs->IsOpen());
    EXPECT_THROW(rs->IsEOF(), CDbError);
    EXPECT_FALSE(db.OpenQuery(QStringLiteral("select * from info where 班级 = ?"))->IsOpen());  // parameter missing
    EXPECT_FALSE(db.OpenQuery(QStringLiteral("select * from info; delete from info"))->IsOpen());
    EXPECT_FALSE(db.RunStatement(QStringLiteral("delete from nosuchtable")));
    EXPECT_TRUE(db.RunStatement(QStringLiteral("delete from info where 序号 = ?"), {QStringLiteral("none")}));
    EXPECT_EQ(db.OpenQuery(QStringLiteral("select * from info"))->RecordCount(), 3);
}

TEST_F(RecordsetTest, AStoredRowThatCannotBeReadBackIsNotReportedAsLost) {
    // Another writer takes the row away right after it was stored (a trigger here), so
    // reading it back fails although the insert went through.
    station.exec(
        QStringLiteral("CREATE TRIGGER take AFTER INSERT ON info BEGIN "
                       "INSERT INTO infomb (姓名) VALUES (new.姓名); "
                       "DELETE FROM info WHERE rowid = new.rowid; END"));
    RecordsetPtr rs = db.OpenQuery(student::SelectAllForWriting().sql);
    rs->AddNew();
    rs->SetCollect(student::kNameColumn, QStringLiteral("新生"));
    EXPECT_NO_THROW(rs->Update());
    EXPECT_EQ(rs->RecordCount(), 4);
    EXPECT_EQ(rs->CollectText(student::kNameColumn), QStringLiteral("新生"));
    EXPECT_EQ(db.OpenQuery(QStringLiteral("select * from infomb"))->RecordCount(), 1);
}
