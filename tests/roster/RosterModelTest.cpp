/*
 * The tests feed roster::Change values into a RosterModel and read back row order, signal counts,
 * class counts, code lookups and the filtered list of a ClassRosterProxy built on the model. The
 * builders below prepare the input: pupil() makes a student, wholeRoster() and rows() wrap
 * students into a change, and load() fills a fresh model with the same four students. The expected
 * numbers of the signal table and the proxy test are counted from that start. No test here opens a
 * database or runs an event loop, so signals are read straight after Apply().
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <algorithm>

#include "db/StudentTable.h"
#include "roster/ClassRosterProxy.h"
#include "roster/RosterModel.h"

// The roster model's one input, each kind of change, and what the views see of it: the
// model's own signals (a changed row in place, a new or gone row where its class keeps
// its rows), the counts, the class list, and the class filter of the list.

using roster::Change;
using roster::Origin;
using roster::Student;

namespace {

// The name and the picture name come from the id, so pupil(3, ...) can be looked up as "p3", which
// the code lookup test relies on. With photo set, the size, status and revision are filled in
// together; otherwise they keep Student's defaults.
Student pupil(qint64 id, const QString& cls, const QString& serial, bool photo = false) {
    Student s;
    s.recordId = id;
    s.className = cls;
    s.serialNo = serial;
    s.name = QStringLiteral("学生%1").arg(id);
    s.imageName = QStringLiteral("p%1").arg(id);
    if (photo) {
        s.photoBytes = 1000;
        s.status = student::kPhotographed;
        s.revision = 1;
    }
    return s;
}

// The fourth member, the ids of removed students, stays empty; the deletion case in the table
// below fills it by hand.
Change wholeRoster(std::vector<Student> rows) {
    return {Change::Kind::Roster, Origin::Load, std::move(rows), {}};
}

// Carries new students as well as changed ones: the model has to tell them apart by record id.
// After load(), id 2 is an update and id 9 an insert.
Change rows(Origin origin, std::vector<Student> changed) {
    return {Change::Kind::Rows, origin, std::move(changed), {}};
}

// The record ids from the first row to the last, so one comparison shows both which students are
// there and where.
std::vector<qint64> order(const roster::RosterModel& m) {
    std::vector<qint64> ids;
    for (int row = 0; row < m.rowCount(); ++row) {
        ids.push_back(m.At(row).recordId);
    }
    return ids;
}

// Classes 1 (ids 1, 2, 3) and 2 (id 4), student 3 photographed.
void load(roster::RosterModel& m) {
    // Class 1 starts at 3 students with 1 photographed, class 2 at 1 student with none. Changing a
    // row here shifts the expected counts of the tests that call load().
    m.Apply(wholeRoster({pupil(1, "1", "1"), pupil(2, "1", "2"), pupil(3, "1", "3", true), pupil(4, "2", "1")}));
}

}  // namespace

TEST(RosterModel, EachKindOfChangeReachesTheViewsAsItsOwnSignal) {
    // The three signal numbers count emissions, not ranges: the outbox case changes the
    // neighbouring rows of students 1 and 2 and still expects two dataChanged signals. The
    // photographed and student counts are those of class "1" after the change.
    struct Case {
        const char* what;
        Change change;
        int changedRows;   // dataChanged
        int insertedRows;  // rowsInserted
        int removedRows;   // rowsRemoved
        std::vector<qint64> order;
        int classOnePhotographed;
        int classOneStudents;
        QStringList classes;
    };
    // Moving student 4 to class 1 is expected as one removal and one insert, because rows are
    // grouped by class; serial 9 puts it last there, and class 2, now empty, leaves the class
    // list. In the final case all four rows are sent again but only student 1 differs, so a single
    // dataChanged is expected and the equal rows stay silent.
    Case cases[] = {
        {"own store", rows(Origin::ThisStation, {pupil(2, "1", "2", true)}), 1, 0, 0, {1, 2, 3, 4}, 2, 3, {"1", "2"}},
        {"another station's photo",
         rows(Origin::OtherStation, {pupil(1, "1", "1", true)}),
         1,
         0,
         0,
         {1, 2, 3, 4},
         2,
         3,
         {"1", "2"}},
        {"outbox send",
         rows(Origin::Outbox, {pupil(1, "1", "1", true), pupil(2, "1", "2", true)}),
         2,
         0,
         0,
         {1, 2, 3, 4},
         3,
         3,
         {"1", "2"}},
        {"undo to no photo", rows(Origin::Undo, {pupil(3, "1", "3")}), 1, 0, 0, {1, 2, 3, 4}, 0, 3, {"1", "2"}},
        {"a student imported into a class",
         rows(Origin::Import, {pupil(9, "1", "4")}),
         0,
         1,
         0,
         {1, 2, 3, 9, 4},
         1,
         4,
         {"1", "2"}},
        {"a new class sorts where it belongs",
         rows(Origin::Import, {pupil(8, "0", "1")}),
         0,
         1,
         0,
         {8, 1, 2, 3, 4},
         1,
         3,
         {"0", "1", "2"}},
        {"an edit moves a student to another class",
         rows(Origin::Edit, {pupil(4, "1", "9")}),
         0,
         1,
         1,
         {1, 2, 3, 4},
         1,
         4,
         {"1"}},
        {"a student deleted", {Change::Kind::Removed, Origin::Edit, {}, {2}}, 0, 0, 1, {1, 3, 4}, 1, 2, {"1", "2"}},
        {"a reload with the same students changes rows in place",
         wholeRoster({pupil(1, "1", "1", true), pupil(2, "1", "2"), pupil(3, "1", "3", true), pupil(4, "2", "1")}),
         1,
         0,
         0,
         {1, 2, 3, 4},
         2,
         3,
         {"1", "2"}},
    };
    for (const Case& c : cases) {
        roster::RosterModel m;
        load(m);
        // The spies are attached after load(), so the signals of the first filling are not
        // counted.
        QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
        QSignalSpy event(&m, &roster::RosterModel::changed);
        m.Apply(c.change);
        EXPECT_EQ(changed.count(), c.changedRows) << c.what;
        EXPECT_EQ(inserted.count(), c.insertedRows) << c.what;
        EXPECT_EQ(removed.count(), c.removedRows) << c.what;
        // A reset makes Qt's views drop their selection and current row, so none of these changes
        // may cause one.
        EXPECT_EQ(reset.count(), 0) << c.what;
        EXPECT_EQ(order(m), c.order) << c.what;
        EXPECT_EQ(m.CountOf(QStringLiteral("1")).photographed, c.classOnePhotographed) << c.what;
        EXPECT_EQ(m.CountOf(QStringLiteral("1")).students, c.classOneStudents) << c.what;
        EXPECT_EQ(m.Classes(), c.classes) << c.what;
        // One event for the whole change, even when it touches two rows. The check is an ASSERT
        // because first() on the next line needs an entry.
        ASSERT_EQ(event.count(), 1) << c.what;
        EXPECT_EQ(event.first().first().value<Change>().origin, c.change.origin) << c.what;
        // Every row is found by its identity where it now is.
        for (int row = 0; row < m.rowCount(); ++row) {
            // Once student 9 has gone in at row 3, for example, student 4 must be found at row 4.
            EXPECT_EQ(m.RowOf(m.At(row).recordId), row) << c.what;
        }
    }
}

// Ids 7 and 5 share nothing with the four loaded students, so a single reset is expected here,
// unlike the reload in the table above, which keeps the same ids.
TEST(RosterModel, AReloadWithOtherStudentsStartsTheViewsAfresh) {
    roster::RosterModel m;
    load(m);
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    QSignalSpy classes(&m, &roster::RosterModel::classesChanged);
    m.Apply(wholeRoster({pupil(7, "3", "1"), pupil(5, "3", "2")}));
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(classes.count(), 1);
    EXPECT_EQ(m.Classes(), QStringList{QStringLiteral("3")});
    EXPECT_EQ(m.SchoolCount().students, 2);
    EXPECT_EQ(m.RangeOf(QStringLiteral("3")).count, 2);
    // A class that is gone gives an empty range rather than its old rows.
    EXPECT_EQ(m.RangeOf(QStringLiteral("1")).count, 0);
}

// The list shows one class; "只显示未照" hides the photographed students, but for the one
// pinned (selected); a photo stored takes its row out of that list at once.
TEST(ClassRosterProxy, ShowsOneClassAndItsStudentsWithoutAPhoto) {
    roster::RosterModel m;
    load(m);
    roster::ClassRosterProxy proxy(&m);
    EXPECT_EQ(proxy.rowCount(), 0);  // no class chosen yet
    proxy.SetClass(QStringLiteral("1"));
    EXPECT_EQ(proxy.rowCount(), 3);
    proxy.SetMissingOnly(true);
    EXPECT_EQ(proxy.rowCount(), 2);
    EXPECT_EQ(proxy.RowOf(3), -1);
    proxy.SetPinned(3);
    // The pinned student comes back at its own place, row 2 behind students 1 and 2, not at the
    // top.
    EXPECT_EQ(proxy.RowOf(3), 2);
    // There is one pin at a time: moving it to student 1 hides photographed student 3 again.
    proxy.SetPinned(1);
    EXPECT_EQ(proxy.RowOf(3), -1);

    // Student 2 is not the pinned one, so its new photo hides it and only student 1 is left.
    m.Apply(rows(Origin::ThisStation, {pupil(2, "1", "2", true)}));
    EXPECT_EQ(proxy.rowCount(), 1);
    EXPECT_EQ(proxy.RecordIdAt(0), 1);
    // Without its photo student 3 passes the filter again, next to student 1.
    m.Apply(rows(Origin::Undo, {pupil(3, "1", "3")}));
    EXPECT_EQ(proxy.rowCount(), 2);
    proxy.SetMissingOnly(false);
    proxy.SetClass(QStringLiteral("2"));
    EXPECT_EQ(proxy.rowCount(), 1);
    EXPECT_EQ(proxy.RecordIdAt(0), 4);
}

TEST(RosterModel, NextClassAndScannedCodesComeFromTheRows) {
    roster::RosterModel m;
    m.Apply(wholeRoster({pupil(1, "高一2班", "1", true), pupil(2, "高一1班", "1"), pupil(3, "高一3班", "1", true),
                         pupil(4, "高一3班", "2")}));
    EXPECT_EQ(m.Classes(), (QStringList{"高一1班", "高一2班", "高一3班"}));
    // 高一2班 is skipped because its one student has a photo. From the last class the search wraps
    // round to the first, as the next line checks.
    EXPECT_EQ(m.NextClassWithMissing(QStringLiteral("高一1班")), QStringLiteral("高一3班"));
    EXPECT_EQ(m.NextClassWithMissing(QStringLiteral("高一3班")), QStringLiteral("高一1班"));
    // Student 3 has a photo, so the first one missing in 高一3班 is student 4; the result is a row of
    // the whole model, not one counted within the class.
    EXPECT_EQ(m.FirstMissingRow(QStringLiteral("高一3班")), m.RowOf(4));

    // A picture name wins over a serial; serials repeat, and the class on screen wins.
    const auto byImage = m.FindCode(QStringLiteral("p3"), QStringLiteral("高一1班"));
    // "p3" is found although its student is in 高一3班 and the class given is 高一1班.
    ASSERT_TRUE(byImage.has_value());
    EXPECT_EQ(byImage->recordId, 3);
    // Records 1, 2 and 3 all have serial "1"; the class given picks record 3.
    const auto bySerial = m.FindCode(QStringLiteral("1"), QStringLiteral("高一3班"));
    ASSERT_TRUE(bySerial.has_value());
    EXPECT_EQ(bySerial->recordId, 3);
    // A code changed by an edit is found by its new text.
    Student renamed = pupil(2, "高一1班", "1");
    renamed.imageName = QStringLiteral("2024001");
    m.Apply(rows(Origin::Edit, {renamed}));
    ASSERT_TRUE(m.FindCode(QStringLiteral("2024001"), QString()).has_value());
    // The old picture name must stop matching, or a scan of it would still lead to this student.
    EXPECT_FALSE(m.FindCode(QStringLiteral("p2"), QString()).has_value());
    EXPECT_EQ(roster::ClassLabel(QStringLiteral("高一3班"), m.CountOf(QStringLiteral("高一3班"))),
              QStringLiteral("高一3班  1/2"));
}

// The class selector's order: case-insensitive by the user's locale, classes that compare
// equal in the order the roster keeps them (code point order), whatever order the rows
// came in.
TEST(RosterModel, ClassesComeInTheSelectorsOrder) {
    // The list holds pairs that differ only in case, such as "a" and "A", and a name with a
    // trailing space, so ties and near ties both occur.
    const QStringList given = {QStringLiteral("b"),       QStringLiteral("A"), QStringLiteral("10"),
                               QStringLiteral("a"),       QStringLiteral("2"), QStringLiteral("二班"),
                               QStringLiteral("B"),       QStringLiteral("1"), QStringLiteral("a "),
                               QStringLiteral("高一(3)"), QStringLiteral("c"), QStringLiteral("C")};
    std::vector<Student> rows;
    qint64 id = 0;
    for (const QString& cls : given) {
        rows.push_back(pupil(++id, cls, "1"));
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Student& x, const Student& y) { return student::ClassBefore(x.className, y.className); });
    roster::RosterModel m;
    m.Apply(wholeRoster(rows));
    QStringList expected = given;
    std::sort(expected.begin(), expected.end(), student::ClassBefore);
    // The sort has to be stable: names equal after case folding then keep the ClassBefore order of
    // the line above, while a plain std::sort could swap "A" and "a".
    std::stable_sort(expected.begin(), expected.end(), [](const QString& x, const QString& y) {
        return QString::localeAwareCompare(x.toCaseFolded(), y.toCaseFolded()) < 0;
    });
    // The expected order is computed with the locale of the machine running the test, so it is not
    // written out as a fixed list.
    EXPECT_EQ(m.Classes(), expected);
    // "A" before "a" (code point order among equals), both before "b".
    EXPECT_LT(m.Classes().indexOf(QStringLiteral("A")), m.Classes().indexOf(QStringLiteral("a")));
    EXPECT_LT(m.Classes().indexOf(QStringLiteral("a")), m.Classes().indexOf(QStringLiteral("b")));
}
