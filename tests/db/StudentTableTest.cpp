/*
 * Runs the statements of the student namespace on a real database and compares the rows they
 * return or leave behind. The suite is parameterised, so the same expectations hold for both
 * engines behind EngineTest. Rows are added through the fixture, then a CAdoDatabase opened on its
 * address runs each statement. The deletions come last because they use up the rows that the
 * queries before them need.
 */
#include <gtest/gtest.h>

#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "support/EngineFixture.h"

namespace {

// Goes back to the first row itself, so the result does not depend on where the cursor stood, and
// leaves the recordset at its end. An empty result gives an empty list.
QStringList names(const RecordsetPtr& rs) {
    QStringList out;
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
        out.append(rs->CollectText(student::kNameColumn));
    }
    return out;
}

// The statement is often a temporary that is gone when the caller reads the rows, so the recordset
// must not need it after OpenQuery returns.
RecordsetPtr run(CAdoDatabase& db, const student::Statement& st) {
    return db.OpenQuery(st);
}

class StudentTable : public EngineTest {};

}  // namespace

// A TEST_P body runs only once its suite is instantiated, which has to name the same fixture
// class.
QUORVEL_BOTH_ENGINES(StudentTable);

TEST_P(StudentTable, EveryStatementOfTheCatalogue) {
    // The names begin with A to E in the order of insertion, so an expected list shows at a glance
    // how it was sorted. The classes 3, 1, null, O'3, 1 make the class order C, B, E, A, D.
    addStudent(QStringLiteral("3"), QStringLiteral("10"), QStringLiteral("A十"), QStringLiteral("a"));
    addStudent(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("B一"), QStringLiteral("b"));
    addStudent(QString(), QStringLiteral("5"), QStringLiteral("C无班"), QStringLiteral("c"));
    addStudent(QStringLiteral("O'3"), QStringLiteral("1"), QStringLiteral("D引号"), QStringLiteral("d"));
    addStudent(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("E_%"), QStringLiteral("e"));
    // One row in infomb, written past the catalogue. It must still be there after every deletion
    // from info at the end of the test.
    exec(QStringLiteral("INSERT INTO infomb VALUES ('班','1','名','图','')"));
    CAdoDatabase db;
    QString error;
    ASSERT_TRUE(db.Open(address(), &error));

    // Stored order, the same every time.
    const QStringList stored = {QStringLiteral("A十"), QStringLiteral("B一"), QStringLiteral("C无班"),
                                QStringLiteral("D引号"), QStringLiteral("E_%")};
    EXPECT_EQ(names(run(db, student::SelectAll())), stored);
    EXPECT_EQ(names(run(db, student::SelectAllForWriting())), stored);
    // Null classes first, ties in stored order.
    EXPECT_EQ(names(run(db, student::SelectOrderedByClass())),
              (QStringList{QStringLiteral("C无班"), QStringLiteral("B一"), QStringLiteral("E_%"), QStringLiteral("A十"),
                           QStringLiteral("D引号")}));
    // A class with a quote character is a value like any other.
    EXPECT_EQ(names(run(db, student::SelectClass(QStringLiteral("O'3")))), QStringList{QStringLiteral("D引号")});
    EXPECT_EQ(names(run(db, student::SelectClass(QStringLiteral("1")))),
              (QStringList{QStringLiteral("B一"), QStringLiteral("E_%")}));

    struct SearchCase {
        QString text;
        QStringList expected;
    };
    // Serial 10 shows the difference between equal and contains: "1" finds B and D but not A. "_"
    // stands for any one character, so every name matches, not only the one that contains an
    // underscore.
    const SearchCase searches[] = {
        {QStringLiteral("1"), {QStringLiteral("B一"), QStringLiteral("D引号")}},  // serial equals, not contains
        {QStringLiteral("十"), {QStringLiteral("A十")}},                          // name contains
        {QStringLiteral("_"), stored},                                            // the operator's wildcards work
        {QStringLiteral("'"), {}},                                                // a quote is just a character
    };
    for (const SearchCase& c : searches) {
        EXPECT_EQ(names(run(db, student::Search(c.text))), c.expected) << c.text.toStdString();
    }
    EXPECT_EQ(names(run(db, student::SelectByName(QStringLiteral("B一")))), QStringList{QStringLiteral("B一")});
    EXPECT_EQ(run(db, student::SelectTemplate())->RecordCount(), 1);

    // Deleting by serial number removes every row with it; by identity exactly one.
    RecordsetPtr all = run(db, student::SelectAll());
    // The cursor starts on the first row, so one step leads to B, the second student stored.
    all->Move(1);
    const qint64 b = all->RecordId();
    const student::Statement del = student::DeleteRecord(b);
    EXPECT_TRUE(db.RunStatement(del));
    EXPECT_EQ(names(run(db, student::SelectAll())).size(), 4);
    // B had serial 1 as well but is already gone, so of the four rows left this takes D. A stays,
    // because 10 is not 1.
    const student::Statement bySerial = student::DeleteBySerial(QStringLiteral("1"));
    EXPECT_TRUE(db.RunStatement(bySerial));
    EXPECT_EQ(names(run(db, student::SelectAll())),
              (QStringList{QStringLiteral("A十"), QStringLiteral("C无班"), QStringLiteral("E_%")}));
    const student::Statement all8 = student::DeleteAll();
    EXPECT_TRUE(db.RunStatement(all8));
    EXPECT_EQ(run(db, student::SelectAll())->RecordCount(), 0);
    // DeleteAll empties info only; the row of infomb is kept.
    EXPECT_EQ(run(db, student::SelectTemplate())->RecordCount(), 1);
}

TEST_P(StudentTable, ReadStudentTakesTextsIdentityAndPhotoSize) {
    addStudent(QStringLiteral("1"), QStringLiteral("7"), QStringLiteral("甲"), QStringLiteral("p"),
               QStringLiteral("已照"), QByteArray(1234, 'x'));
    CAdoDatabase db;
    QString error;
    ASSERT_TRUE(db.Open(address(), &error));
    RecordsetPtr rs = run(db, student::SelectAll());
    // ReadStudent takes the row the cursor is on, here the first one after opening. The photo is
    // represented by its size, 1234 bytes, and not by its contents.
    const student::StudentRecord r = student::ReadStudent(*rs);
    EXPECT_EQ(r.className, QStringLiteral("1"));
    EXPECT_EQ(r.serialNo, QStringLiteral("7"));
    EXPECT_EQ(r.studentName, QStringLiteral("甲"));
    EXPECT_EQ(r.imageName, QStringLiteral("p"));
    EXPECT_EQ(r.captureStatus, QStringLiteral("已照"));
    EXPECT_EQ(r.photoSize, 1234);
    EXPECT_GT(r.recordId, 0);
}
