/*
 * Checks record sets on a SQLite station file and on a PostgreSQL server: moving, reading,
 * editing, adding and the reporting of errors. Each test starts from the same three students and
 * opens its record sets through the fixture's db. Edits are made on the current record and written
 * by Update, and a second query then shows what the table really holds. Where a test needs the
 * database itself to interfere, exec runs SQL outside the record set, with a separate text for the
 * server where the two dialects differ.
 */
#include <gtest/gtest.h>

#include <map>

#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "support/EngineFixture.h"

namespace {

class RecordsetTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the rows would be added to a database that was not set up.
        if (HasFatalFailure()) {
            return;
        }
        // The tests count on these rows in this order: 张三 and 李四 in class 1, 王五 in class 2. Only
        // 李四 has a photo (six bytes) and a status, and only 王五 has a null in column 3.
        addStudent(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("z3"));
        addStudent(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("李四"), QStringLiteral("l4"),
                   QStringLiteral("已照"), QByteArray("\xFF\xD8jpeg", 6));
        addStudent(QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("王五"), QString());
        ASSERT_TRUE(db.Open(address(), &error)) << error.toStdString();
    }
    CAdoDatabase db;
    QString error;
};

}  // namespace

QUORVEL_BOTH_ENGINES(RecordsetTest);

TEST_P(RecordsetTest, NavigatesWithExactCountsAndPositions) {
    RecordsetPtr rs = db.OpenQuery(student::SelectAll());
    ASSERT_TRUE(rs->IsOpen());
    EXPECT_EQ(rs->RecordCount(), 3);
    EXPECT_FALSE(rs->IsEOF());
    EXPECT_EQ(rs->AbsolutePosition(), 1);
    // Move counts from the current record: from position 1, two steps lead to position 3.
    rs->Move(2);
    EXPECT_EQ(rs->AbsolutePosition(), 3);
    EXPECT_EQ(rs->CollectText(student::kNameColumn), QStringLiteral("王五"));
    rs->MoveFirst();
    rs->Move(3);  // exactly after the last row: EOF, no error
    EXPECT_TRUE(rs->IsEOF());
    // After the last row there is no current record, so both moving on and reading a column throw.
    EXPECT_THROW(rs->MoveNext(), CDbError);
    EXPECT_THROW(rs->Collect(0), CDbError);
    rs->MoveFirst();
    // From row 1, four steps would lead to position 5, one beyond the end position 4 that Move(3)
    // reached. The call throws and the position stays at 1.
    EXPECT_THROW(rs->Move(4), CDbError);
    EXPECT_EQ(rs->AbsolutePosition(), 1);
}

TEST_P(RecordsetTest, ReadsByOrdinalAndNameWithNullAsEmptyText) {
    RecordsetPtr rs = db.OpenQuery(student::SelectAll());
    rs->Move(2);
    // Collect keeps the null of 王五's column 3 visible, while CollectText turns it into empty text.
    // Code that must tell null from empty has to use Collect.
    EXPECT_TRUE(rs->Collect(3).isNull());
    EXPECT_EQ(rs->CollectText(3), QString());
    EXPECT_EQ(rs->CollectText(student::kClass), QStringLiteral("2"));
    EXPECT_EQ(rs->Fields().Item(1).Name(), QStringLiteral("序号"));
    EXPECT_EQ(rs->Fields().Count(), 6);
    EXPECT_THROW(rs->Fields().Item(QStringLiteral("nosuch")), CDbError);
    // An integer keeps all its digits: written as a double with Qt's default six significant
    // digits it would read 2.01301e+07.
    EXPECT_EQ(ValueText(QVariant::fromValue<qint64>(20130101)), QStringLiteral("20130101"));
    EXPECT_EQ(ValueText(QVariant(2.5)), QStringLiteral("2.5"));
}

TEST_P(RecordsetTest, PhotoBytesAreReadOnlyWhenAsked) {
    RecordsetPtr rs = db.OpenQuery(student::SelectAll());
    // The field belongs to the record set, not to one row: after MoveNext the same object reports
    // the photo of 李四, so its size goes from 0 to 6.
    CField photo = rs->Fields().Item(student::kPhoto);
    EXPECT_EQ(photo.ActualSize(), 0);
    rs->MoveNext();
    EXPECT_EQ(photo.ActualSize(), 6);
    EXPECT_EQ(photo.GetChunk(6), QByteArray("\xFF\xD8jpeg", 6));
    // The whole photo was read just before, yet this call returns its first two bytes: GetChunk
    // starts at the beginning each time. Its argument is an upper limit, so asking for 100 bytes
    // of a two-byte photo below returns two.
    EXPECT_EQ(photo.GetChunk(2), QByteArray("\xFF\xD8", 2));
    // The bytes come from the database at the time of the call, not from the snapshot.
    exec(QStringLiteral("UPDATE info SET 图片数据 = x'0102' WHERE 姓名 = '李四'"),
         QStringLiteral("UPDATE info SET 图片数据 = '\\x0102'::bytea WHERE 姓名 = '李四'"));
    EXPECT_EQ(photo.GetChunk(100), QByteArray("\x01\x02", 2));
}

TEST_P(RecordsetTest, UpdatesGoToTheRowTheRecordCameFrom) {
    // Two rows that share every value: only the record's own row changes.
    addStudent(QStringLiteral("3"), QStringLiteral("9"), QStringLiteral("同名"), QStringLiteral("t"));
    addStudent(QStringLiteral("3"), QStringLiteral("9"), QStringLiteral("同名"), QStringLiteral("t"));
    RecordsetPtr rs = db.OpenQuery(student::SelectClass(QStringLiteral("3")));
    ASSERT_EQ(rs->RecordCount(), 2);
    rs->MoveNext();
    // With equal values in both rows, the identity is the only thing that tells the edited row
    // from its twin in the second query.
    const qint64 second = rs->RecordId();
    rs->Fields().Item(student::kPhoto).AppendChunk(QByteArray("AB"));
    rs->Fields().Item(student::kPhoto).AppendChunk(QByteArray("CD"));  // later chunks append
    rs->Fields().Item(student::kStatus).SetValue(student::kPhotographed);
    rs->Update();

    RecordsetPtr check = db.OpenQuery(student::SelectClass(QStringLiteral("3")));
    // The first twin must still have no photo and no status. An update that looked for its row by
    // column values would have changed it too.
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

TEST_P(RecordsetTest, AddNewAppendsAndEveryCallerKeepsItsOwnResult) {
    RecordsetPtr all = db.OpenQuery(student::SelectAllForWriting());
    RecordsetPtr one = db.OpenQuery(student::SelectClass(QStringLiteral("2")));
    // LastRecordset is the result of the latest OpenQuery, here one and not all, though both
    // remain usable.
    EXPECT_EQ(db.LastRecordset(), one);
    all->AddNew();
    all->SetCollect(0, QStringLiteral("4"));
    // The apostrophe would end a quoted SQL text early if the name were pasted into the statement.
    // The name has to survive both this insert and the search by name below.
    all->SetCollect(2, QStringLiteral("O'Neil"));
    all->Update();
    // The new row joins the open result and becomes its current record: the count goes from 3 to 4
    // without another query.
    EXPECT_EQ(all->RecordCount(), 4);
    EXPECT_EQ(all->AbsolutePosition(), 4);
    EXPECT_TRUE(all->Collect(1).isNull());  // columns not set keep the table's default
    EXPECT_GT(all->RecordId(), 0);
    // The earlier result is still usable and unchanged.
    EXPECT_EQ(one->RecordCount(), 1);
    EXPECT_EQ(one->CollectText(2), QStringLiteral("王五"));
    RecordsetPtr found = db.OpenQuery(student::SelectByName(QStringLiteral("O'Neil")));
    EXPECT_EQ(found->RecordCount(), 1);
}

TEST_P(RecordsetTest, FailedUpdateLeavesTheRecordAsItWas) {
    RecordsetPtr rs = db.OpenQuery(student::SelectAll());
    const qint64 id = rs->RecordId();
    // Removes the row behind the record set's back. The result still shows 张三, but Update no
    // longer finds a row with that identity.
    exec(QStringLiteral("DELETE FROM info WHERE rowid = %1").arg(id));
    rs->SetCollect(2, QStringLiteral("新名字"));
    EXPECT_THROW(rs->Update(), CDbError);
    // A failed Update drops the edit, so the record shows the name it was read with and a later
    // Update does not send the change again.
    EXPECT_FALSE(rs->EditPending());
    EXPECT_EQ(rs->CollectText(2), QStringLiteral("张三"));

    // A write the database refuses (a trigger stands in for a full disk) changes nothing.
    exec(QStringLiteral("CREATE TRIGGER no_photos BEFORE UPDATE OF 图片数据 ON info "
                        "BEGIN SELECT RAISE(ABORT, 'disk full'); END"),
         QStringLiteral("CREATE FUNCTION no_photos() RETURNS trigger LANGUAGE plpgsql AS "
                        "'BEGIN RAISE EXCEPTION ''disk full''; END'"));
    // PostgreSQL needs two statements, the function first and then the trigger that names it. The
    // station file's trigger was complete with the first call.
    if (onServer()) {
        exec({}, QStringLiteral("CREATE TRIGGER no_photos BEFORE UPDATE OF 图片数据 ON info "
                                "FOR EACH ROW EXECUTE FUNCTION no_photos()"));
    }
    // The deleted 张三 is still the first record of this older result, so one step leads to 李四, who
    // has a photo to lose.
    rs->MoveNext();
    rs->Fields().Item(student::kPhoto).AppendChunk(QByteArray("new"));
    rs->Fields().Item(student::kStatus).SetValue(student::kPhotographed);
    try {
        rs->Update();
        ADD_FAILURE() << "update should have failed";
    } catch (const CDbError& e) {
        // The database's own reason has to reach the caller within the description.
        EXPECT_TRUE(e.description().contains(QStringLiteral("disk full")));
    }
    // The first row was deleted above, so 李四 comes first now.
    RecordsetPtr check = db.OpenQuery(student::SelectAll());
    EXPECT_EQ(check->CollectText(student::kNameColumn), QStringLiteral("李四"));
    EXPECT_EQ(check->Fields().Item(student::kPhoto).GetChunk(100), QByteArray("\xFF\xD8jpeg", 6));
}

TEST_P(RecordsetTest, FailingStatementsChangeNothingAndSayWhy) {
    using db::Statement;
    const QString info = student::kTable;
    // One expected text serves both engines, so the server's errors must come out in the same
    // words as the station file's. PostgreSQL itself says that a table "does not exist", not "no
    // such table".
    struct Case {
        const char* what;
        Statement statement;
        const char* error;  // part of the description
    };
    // The where text of the second-statement case closes a bracket before its DELETE and opens
    // another after its last SELECT, so it would fit into a condition that is put in brackets. It
    // must be refused as a whole, before the DELETE can run.
    const Case queries[] = {
        {"no such table", {.table = QStringLiteral("nosuchtable")}, "no such table"},
        {"parameter missing", {.table = info, .where = QStringLiteral("班级 = ?")}, "parameters"},
        {"no such column", {.table = info, .columns = {QStringLiteral("nosuch")}}, "no such column"},
        // A quoted name that matches no column is an error, not a constant to sort by.
        {"no such order column", {.table = info, .orderBy = {QStringLiteral("nosuch")}}, "no such column"},
        {"a second statement",
         {.table = info, .where = QStringLiteral("1) ORDER BY rowid; DELETE FROM info; SELECT (1")},
         "more than one statement"},
        {"not a query", student::DeleteAll(), "RunStatement"},
    };
    for (const Case& c : queries) {
        RecordsetPtr rs = db.OpenQuery(c.statement);
        // OpenQuery reports failure through its result, not by throwing: the pointer is set, but
        // the record set is closed. Callers must check IsOpen first, because even IsEOF throws on
        // it.
        ASSERT_TRUE(rs) << c.what;
        EXPECT_FALSE(rs->IsOpen()) << c.what;
        EXPECT_THROW(rs->IsEOF(), CDbError) << c.what;
        EXPECT_TRUE(rs->OpenError().contains(QLatin1String(c.error)))
            << c.what << ": " << rs->OpenError().toStdString();
        EXPECT_EQ(db.LastError(), rs->OpenError()) << c.what;
    }
    const Case statements[] = {
        {"no such table", {.kind = Statement::Kind::Delete, .table = QStringLiteral("nosuchtable")}, "no such table"},
        {"a second statement",
         {.kind = Statement::Kind::Delete, .table = info, .where = QStringLiteral("0); DELETE FROM info WHERE (1")},
         "more than one statement"},
        {"a query", student::SelectAll(), "OpenQuery"},
    };
    // RunStatement returns false and leaves the reason in LastError. Each of the two calls refuses
    // the other's kind of statement and names the right one in its message.
    for (const Case& c : statements) {
        EXPECT_FALSE(db.RunStatement(c.statement)) << c.what;
        EXPECT_TRUE(db.LastError().contains(QLatin1String(c.error))) << c.what << ": " << db.LastError().toStdString();
    }
    // A delete that matches no row counts as success. The three rows counted afterwards show that
    // none of the refused deletes ran either.
    EXPECT_TRUE(db.RunStatement(student::DeleteBySerial(QStringLiteral("none"))));
    EXPECT_EQ(db.OpenQuery(student::SelectAll())->RecordCount(), 3);
}

TEST_P(RecordsetTest, ColumnsAndOrderComeFromTheStatement) {
    // The requested columns in the requested order; ties in the order (serial "1")
    // in stored order.
    RecordsetPtr rs = db.OpenQuery(
        {.table = student::kTable, .columns = {student::kPhoto, student::kName}, .orderBy = {student::kSerial}});
    ASSERT_TRUE(rs->IsOpen()) << rs->OpenError().toStdString();
    ASSERT_EQ(rs->FieldCount(), 2);
    EXPECT_EQ(rs->Fields().Item(0).Name(), student::kPhoto);
    QStringList names;
    QList<qint64> sizes;
    for (; !rs->IsEOF(); rs->MoveNext()) {
        names.append(rs->CollectText(1));
        sizes.append(rs->Fields().Item(0).ActualSize());
    }
    // The serials in stored order are 1, 2, 1, so 张三 and 王五 tie and keep their stored order, and
    // 李四 with serial 2 comes last.
    EXPECT_EQ(names, (QStringList{QStringLiteral("张三"), QStringLiteral("王五"), QStringLiteral("李四")}));
    EXPECT_EQ(sizes, (QList<qint64>{0, 0, 6}));
    // The photo of a narrowed result is still read by row identity, and a change is
    // written back to the record's own row.
    rs->MoveLast();
    EXPECT_EQ(rs->Fields().Item(student::kPhoto).GetChunk(100), QByteArray("\xFF\xD8jpeg", 6));
    // Ordinals count the columns of this result: 1 is the name here, while in the full table it is
    // the serial.
    rs->SetCollect(1, QStringLiteral("李四四"));
    rs->Update();
    RecordsetPtr all = db.OpenQuery(student::SelectAll());
    all->MoveNext();
    EXPECT_EQ(all->CollectText(student::kNameColumn), QStringLiteral("李四四"));
    // A column that was not part of the narrowed result keeps its value when the record is
    // written.
    EXPECT_EQ(all->CollectText(student::kImageColumn), QStringLiteral("l4"));
}

TEST_P(RecordsetTest, AStoredRowThatCannotBeReadBackIsNotReportedAsLost) {
    // Another writer takes the row away right after it was stored (a trigger here), so
    // reading it back fails although the insert went through.
    exec(QStringLiteral("CREATE TRIGGER take AFTER INSERT ON info BEGIN "
                        "INSERT INTO infomb (姓名) VALUES (new.姓名); "
                        "DELETE FROM info WHERE rowid = new.rowid; END"),
         QStringLiteral("CREATE FUNCTION take() RETURNS trigger LANGUAGE plpgsql AS "
                        "'BEGIN INSERT INTO infomb (姓名) VALUES (new.姓名); "
                        "DELETE FROM info WHERE rowid = new.rowid; RETURN NULL; END'"));
    if (onServer()) {
        exec({}, QStringLiteral("CREATE TRIGGER take AFTER INSERT ON info FOR EACH ROW EXECUTE FUNCTION take()"));
    }
    RecordsetPtr rs = db.OpenQuery(student::SelectAllForWriting());
    rs->AddNew();
    rs->SetCollect(student::kNameColumn, QStringLiteral("新生"));
    // An exception here would tell the caller that nothing was stored, although the insert
    // succeeded.
    EXPECT_NO_THROW(rs->Update());
    // The record stays in the result with the name that was set, even though its row has already
    // left info.
    EXPECT_EQ(rs->RecordCount(), 4);
    EXPECT_EQ(rs->CollectText(student::kNameColumn), QStringLiteral("新生"));
    // The row copied by the trigger proves that the insert took place.
    EXPECT_EQ(db.OpenQuery(student::SelectTemplate())->RecordCount(), 1);
}

TEST_P(RecordsetTest, AStoredRecordHoldsWhatItsRowHolds) {
    // Rows stored elsewhere by a trigger on every insert must not be taken for the
    // record's own row; the template table has rows already, so its identities differ.
    for (int i = 0; i < 5; ++i) {
        exec(QStringLiteral("INSERT INTO infomb (姓名) VALUES ('模板')"));
    }
    // The first new student is the fourth row of info, but its copy is the sixth row of infomb. An
    // identity taken from the trigger's insert would therefore point to the wrong row.
    exec(QStringLiteral(
             "CREATE TRIGGER copy AFTER INSERT ON info BEGIN INSERT INTO infomb (姓名) VALUES (new.姓名); END"),
         QStringLiteral("CREATE FUNCTION copy() RETURNS trigger LANGUAGE plpgsql AS "
                        "'BEGIN INSERT INTO infomb (姓名) VALUES (new.姓名); RETURN NULL; END'"));
    if (onServer()) {
        exec({}, QStringLiteral("CREATE TRIGGER copy AFTER INSERT ON info FOR EACH ROW EXECUTE FUNCTION copy()"));
    }
    // A table of an older layout, whose columns convert texts and have defaults.
    exec(QStringLiteral("CREATE TABLE kinds (t TEXT, n INTEGER, r REAL, d TEXT DEFAULT '未照', u, b BLOB)"),
         QStringLiteral("CREATE TABLE kinds (t text, n integer, r double precision, d text DEFAULT '未照', u text, "
                        "b bytea, rowid bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY)"));
    using Values = std::map<int, QVariant>;
    const QString text = QStringLiteral("07 班");
    // Values are keyed by column ordinal, and ordinals left out are not set at all, so the table's
    // default applies to a new row.
    struct Case {
        const char* what;
        QString table;
        bool isNew;
        Values values;
    };
    // The order matters: kinds starts empty, so its changed row needs the new rows before it.
    // There the text "07" in the integer column is stored as 7, and the record must show that too.
    // Four cases add a student, which gives the four copies counted at the end. The changed
    // student adds none, because the trigger fires on inserts only.
    const Case cases[] = {
        {"new student, some columns", student::kTable, true, {{0, QStringLiteral("3")}, {2, QStringLiteral("新生")}}},
        {"new student, every text column",
         student::kTable,
         true,
         {{0, text},
          {1, QStringLiteral("007")},
          {2, QString()},
          {3, QStringLiteral("x.jpg")},
          {4, QStringLiteral("")}}},
        {"new student, nothing", student::kTable, true, {}},
        {"new student, a photo", student::kTable, true, {{5, QByteArray("\xFF\xD8", 2)}, {2, QStringLiteral("照")}}},
        {"changed student", student::kTable, false, {{1, QStringLiteral("9")}, {4, QStringLiteral("已照")}}},
        {"new row, converted and defaults",
         QStringLiteral("kinds"),
         true,
         {{0, text}, {1, QStringLiteral("07")}, {2, QStringLiteral("2.5")}}},
        {"new row, nothing", QStringLiteral("kinds"), true, {}},
        {"changed row", QStringLiteral("kinds"), false, {{1, QStringLiteral("8")}, {3, QString()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordsetPtr rs = db.OpenQuery({.table = c.table});
        ASSERT_TRUE(rs->IsOpen()) << rs->OpenError().toStdString();
        const int before = rs->RecordCount();
        if (c.isNew) {
            rs->AddNew();
        } else {
            ASSERT_GT(before, 0);
            // A changed record is the last row, just as a new one is, so the comparison below can
            // treat both alike.
            rs->MoveLast();
        }
        for (const auto& [ordinal, value] : c.values) {
            rs->SetCollect(ordinal, value);
        }
        rs->Update();
        EXPECT_EQ(rs->RecordCount(), c.isNew ? before + 1 : before);

        // The record as a fresh read of the table finds its row, column by column.
        RecordsetPtr fresh = db.OpenQuery({.table = c.table});
        // Finding the identity shows that the row exists. Going to the last row and comparing
        // identities then shows that it is the row just written and not an earlier one.
        ASSERT_TRUE(fresh->MoveToRecordId(rs->RecordId()));
        fresh->MoveLast();
        EXPECT_EQ(fresh->RecordId(), rs->RecordId());
        for (int i = 0; i < rs->FieldCount(); ++i) {
            EXPECT_EQ(rs->Collect(i), fresh->Collect(i)) << "column " << i;
            EXPECT_EQ(rs->Fields().Item(i).ActualSize(), fresh->Fields().Item(i).ActualSize()) << "column " << i;
        }
    }
    // What the trigger stored meanwhile: one copy per new student.
    EXPECT_EQ(db.OpenQuery(student::SelectTemplate())->RecordCount(), 5 + 4);
}
