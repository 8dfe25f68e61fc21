/*
 * Exercises CEditStudentDlg from the outside, on a station of its own for each test. A test puts
 * rows into the table info, fills controls and calls the dialog's handlers or sends it real key
 * and mouse events, then compares the controls, the recorded messages and the rows stored. A
 * request of the dialog is answered later, from the event loop, so settle() has to stand between a
 * handler that may start one and the checks of its result. Message boxes end up in the hook: an
 * answer must be queued before the handler that asks, and recorded texts pile up until clear().
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "controls/RosterListCtrl.h"
#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "edit/EditStudentDlg.h"
#include "platform/Message.h"
#include "support/TempStation.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The dialog's controls are looked up by these numbers alone, so each must stay equal to the id
// the dialog gives that control.
enum Id {
    ClassEdit = 1000,
    NameEdit = 1038,
    SerialEdit = 1037,
    ImageEdit = 1001,
    SaveButton = 1046,
    DeleteButton = 3,
    ClearButton = 4,
    ExitButton = 2,
    List = 1044,
    SearchEdit = 1162,
    SearchButton = 1163,
    PrevButton = 1125,
    PageCombo = 1128,
    NextButton = 1126,
    Totals = 1129,
};

using platform::Answer;

// GoogleTest builds a new fixture for every test, so rows, messages and the dialog's state never
// carry over from one test to the next. Within one test they do, which is why loops over cases
// clear what they compare.
class EditStudentDlgTest : public ::testing::Test {
  protected:
    // The connection comes first because the dialog works on db. A failed ASSERT here makes
    // GoogleTest skip the test body, so no test runs on a half-built dialog.
    void SetUp() override {
        ASSERT_TRUE(db.Connect());
        ASSERT_TRUE(dlg.OnInitDialog());
    }

    // n students of one class: serial numbers 1..n, names 学生1..学生n.
    void addNumbered(int n, const char* className = "一班") const {
        // The recursive part adds i + 1 while i is below n: for n = 3 it yields 1, 2, 3 and stops.
        // The starting row 1 comes without a condition, so n = 0 would still insert one student.
        // Serial numbers are stored as text.
        station.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                    "INSERT INTO info (班级, 序号, 姓名, 图片命名) "
                                    "SELECT '%2', CAST(i AS TEXT), '学生' || i, 'p' || i FROM n")
                         .arg(n)
                         .arg(QString::fromUtf8(className)));
    }

    // Until the request on its way has been answered (the answer shown).
    void settle() {
        // qWaitFor keeps the event loop running, without which the answer could not reach the
        // dialog. It returns at once when nothing is on its way. After 15 seconds the ASSERT
        // records a failure but leaves only this helper; the calling test goes on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.IsBusy(); }, 15000));
    }

    QLineEdit* edit(int id) const { return dlg.controlAs<QLineEdit>(id); }
    QComboBox* combo() const { return dlg.controlAs<QComboBox>(PageCombo); }
    QString totals() const { return dlg.controlAs<QLabel>(Totals)->text(); }
    CRosterListCtrl* list() const { return dlg.list(); }

    // Calls the handler directly instead of pressing the button, and returns once the answer is
    // shown, so callers can check list, combo, totals and messages right away.
    void search(const QString& text) {
        edit(SearchEdit)->setText(text);
        dlg.OnSearch();
        settle();
    }
    // Replaces all four fields, with empty texts too, so nothing from an earlier case or a loaded
    // row stays behind. The order is class, serial number, name, picture name, as in the table.
    void fill(const QString& cls, const QString& serial, const QString& name, const QString& image) {
        edit(ClassEdit)->setText(cls);
        edit(SerialEdit)->setText(serial);
        edit(NameEdit)->setText(name);
        edit(ImageEdit)->setText(image);
    }
    // Reads one column of the page on show, not of the whole search result. Columns count from 0:
    // class, serial number, name, picture name, status.
    QStringList column(int c) const {
        QStringList out;
        for (int r = 0; r < list()->RowCount(); ++r) {
            out.append(list()->CellText(r, c));
        }
        return out;
    }
    QStringList comboItems() const {
        QStringList out;
        for (int i = 0; i < combo()->count(); ++i) {
            out.append(combo()->itemText(i));
        }
        return out;
    }
    // Every row of the table as "class|serial|name|image|status", nulls as "<null>".
    QStringList tableRows() {
        // Reads through db and not through the dialog's list, so a save or delete is judged by
        // what was really stored.
        const student::Statement st = student::SelectAll();
        RecordsetPtr rs = db.OpenQuery(st);
        QStringList out;
        for (; !rs->IsEOF(); rs->MoveNext()) {
            QStringList cells;
            for (int c = 0; c < student::kTextColumns; ++c) {
                const QVariant v = rs->Collect(c);
                // A null QVariant turns into an empty string, so without the marker a field stored
                // as null and one stored as an empty text would look the same in the expected
                // rows.
                cells.append(v.isNull() ? QStringLiteral("<null>") : v.toString());
            }
            out.append(cells.join(u'|'));
        }
        return out;
    }
    // Focus changes and focusWidget() need an active window, and visualRect() needs a laid-out
    // list, so tests with real key or mouse events call this first.
    void showActive() {
        dlg.show();
        dlg.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    }

    // The order of these members matters: dlg is built on db, so db is declared before it.
    // Destruction runs backwards, so the dialog goes first, while its connection, the message hook
    // and the station still exist.
    TempStation station;
    platform::MessageHook messages;
    CAdoDatabase db;
    CEditStudentDlg dlg{db};
};

}  // namespace

// The table is empty here, so an empty list alone would not show that opening runs no search. The
// empty message list at the end does, since a search without a hit reports one.
TEST_F(EditStudentDlgTest, OpensEmptyWithTheAllRowsSearch) {
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("编辑学生信息"));
    EXPECT_EQ(edit(SearchEdit)->text(), QStringLiteral("(全部)"));
    EXPECT_EQ(list()->RowCount(), 0);
    EXPECT_EQ(list()->GetExtendedStyle(), 0x61);
    EXPECT_EQ(list()->ColumnCount(), 5);
    EXPECT_EQ(list()->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("图片命名"));
    EXPECT_EQ(list()->toolTip(), QStringLiteral("双击左键可选定记录进行编辑、修改!"));
    EXPECT_EQ(dlg.pageSize(), 30);
    EXPECT_EQ(dlg.controlAs<QPushButton>(ExitButton)->text(), QStringLiteral("退     出"));
    // Paging before any search does nothing at all.
    dlg.OnPrevPage();
    settle();
    dlg.OnNextPage();
    settle();
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(EditStudentDlgTest, PagesOfThirtyWithTotalsAndEndMessages) {
    struct Case {
        int rows;
        int pages;
        int lastPageRows;
    };
    // The cases sit on the edges of a page of 30: 30 rows fill one page exactly and must not open
    // an empty second one, 31 leave a single row for page 2, and 60 fill two pages.
    for (const Case c : {Case{30, 1, 30}, Case{31, 2, 1}, Case{60, 2, 30}}) {
        SCOPED_TRACE(c.rows);
        // The rounds share one dialog and one table, so the rows of the round before must go, or
        // the totals would add up.
        station.exec(QStringLiteral("DELETE FROM info"));
        addNumbered(c.rows);
        messages.clear();
        search(QStringLiteral("(全部)"));
        EXPECT_EQ(dlg.pageCount(), c.pages);
        EXPECT_EQ(totals(), QStringLiteral("共计：%1页  %2条记录").arg(c.pages).arg(c.rows));
        QStringList expectedItems;
        for (int p = 1; p <= c.pages; ++p) {
            expectedItems.append(QString::number(p));
        }
        EXPECT_EQ(comboItems(), expectedItems);
        EXPECT_EQ(combo()->currentIndex(), 0);
        EXPECT_EQ(list()->RowCount(), std::min(c.rows, 30));
        EXPECT_EQ(list()->CellText(0, 2), QStringLiteral("学生1"));

        // Already on page 1, so this only brings the message. The loop below starts at page 2 and
        // relies on the page not having moved; with a single page it does not run, and that page
        // is first and last at once.
        dlg.OnPrevPage();
        settle();
        EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("已是第一页！")});
        for (int p = 2; p <= c.pages; ++p) {
            dlg.OnNextPage();
            settle();
        }
        EXPECT_EQ(dlg.currentPage(), c.pages);
        EXPECT_EQ(combo()->currentText(), QString::number(c.pages));
        EXPECT_EQ(list()->RowCount(), c.lastPageRows);
        // The last row must be the student with the highest number: with 31 rows, row 0 of page 2
        // is 学生31. Were the rows sorted as text, 学生9 would come last.
        EXPECT_EQ(list()->CellText(c.lastPageRows - 1, 2), QStringLiteral("学生%1").arg(c.rows));
        messages.clear();
        dlg.OnNextPage();
        settle();
        EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("已是最后一页！")});
        EXPECT_EQ(dlg.currentPage(), c.pages);

        // Choosing an entry of the combo shows that page.
        dlg.OnPageSelected(0);
        // The handler takes the combo's index, which counts from 0, while currentPage() counts
        // from 1: index 0 is page 1.
        settle();
        EXPECT_EQ(dlg.currentPage(), 1);
        EXPECT_EQ(list()->CellText(0, 2), QStringLiteral("学生1"));
        EXPECT_EQ(list()->RowCount(), std::min(c.rows, 30));
    }
}

TEST_F(EditStudentDlgTest, SearchesBySerialOrNamePartWithWildcards) {
    // The rows are chosen to tell the matching rules apart. Searching 1 finds 张三 by the equal
    // serial number and 王1 by name, but not 李四, whose 12 merely contains a 1.
    station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("a"));
    station.addStudent(QStringLiteral("一班"), QStringLiteral("12"), QStringLiteral("李四"), QStringLiteral("b"));
    station.addStudent(QStringLiteral("二班"), QStringLiteral("2"), QStringLiteral("张小三"), QStringLiteral("c"),
                       QStringLiteral("已照"));
    station.addStudent(QStringLiteral("二班"), QStringLiteral("3"), QStringLiteral("王1"), QString());
    struct Case {
        QString text;
        QStringList names;
    };
    // In the wildcard cases _ stands for exactly one character, so 张_三 finds 张小三 but not 张三, while
    // % also matches nothing at all and finds both.
    const Case cases[] = {
        {QStringLiteral("(全部)"),
         {QStringLiteral("张三"), QStringLiteral("李四"), QStringLiteral("张小三"), QStringLiteral("王1")}},
        {QStringLiteral("1"), {QStringLiteral("张三"), QStringLiteral("王1")}},  // serial equal, or name contains
        {QStringLiteral("三"), {QStringLiteral("张三"), QStringLiteral("张小三")}},
        {QStringLiteral("张_三"), {QStringLiteral("张小三")}},  // the operator's wildcards stay wildcards
        {QStringLiteral("张%三"), {QStringLiteral("张三"), QStringLiteral("张小三")}},
    };
    for (const Case& c : cases) {
        search(c.text);
        EXPECT_EQ(column(2), c.names) << c.text.toStdString();
    }
    EXPECT_TRUE(messages.texts().isEmpty());
    // Brings all four students back, which the checks after the failing search depend on: they
    // expect these 4 rows, the single page and the totals unchanged.
    search(QStringLiteral("(全部)"));
    EXPECT_EQ(column(4), (QStringList{QString(), QString(), QStringLiteral("已照"), QString()}));
    EXPECT_EQ(column(3).last(), QString()) << "nothing stored reads as an empty text";

    // Nothing found: the message, and the earlier list, pages and totals stay.
    search(QStringLiteral("赵"));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("器材库没有数据!")});
    EXPECT_EQ(list()->RowCount(), 4);
    EXPECT_EQ(comboItems(), QStringList{QStringLiteral("1")});
    EXPECT_EQ(totals(), QStringLiteral("共计：1页  4条记录"));

    messages.clear();
    search(QString());
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("请输入用查询信息！")});
}

TEST_F(EditStudentDlgTest, SaveChecksClassThenSerialThenName) {
    struct Case {
        const char* cls;
        const char* serial;
        const char* name;
        const char* message;
    };
    // Each case expects one message, for the first gap in the order class, serial number, name.
    // With all three empty only the class is asked for; a name without a serial number still stops
    // at the serial number.
    const Case cases[] = {
        {"", "", "", "请输入班级!"},         {"", "7", "张三", "请输入班级!"}, {"一班", "", "", "请输入序号!"},
        {"一班", "", "张三", "请输入序号!"}, {"一班", "7", "", "请输入姓名!"},
    };
    for (const Case& c : cases) {
        messages.clear();
        fill(QString::fromUtf8(c.cls), QString::fromUtf8(c.serial), QString::fromUtf8(c.name), QStringLiteral("p"));
        dlg.OnSave();
        settle();
        EXPECT_EQ(messages.texts(), QStringList{QString::fromUtf8(c.message)});
    }
    // A refused save must not write, so the table is still empty after all five cases.
    EXPECT_TRUE(tableRows().isEmpty());
}

TEST_F(EditStudentDlgTest, SaveAddsANewStudentAndListsItsSerialNumber) {
    // Has the serial number of the new student but another name and class. The save must add a
    // second row without asking, because only an equal name counts as an existing student.
    station.addStudent(QStringLiteral("二班"), QStringLiteral("7"), QStringLiteral("李四"), QStringLiteral("old"));
    fill(QStringLiteral("一班"), QStringLiteral("7"), QStringLiteral("张三"), QString());
    dlg.OnSave();
    settle();
    EXPECT_TRUE(messages.texts().isEmpty());
    EXPECT_EQ(tableRows(),
              (QStringList{QStringLiteral("二班|7|李四|old|<null>"), QStringLiteral("一班|7|张三|<null>|<null>")}))
        << "an empty picture name and the status stay empty";
    // After storing, the dialog puts the saved serial number into the search field and searches
    // for it. That is why the list shows both students numbered 7 and not just the new one.
    EXPECT_EQ(edit(SearchEdit)->text(), QStringLiteral("7"));
    EXPECT_EQ(column(2), (QStringList{QStringLiteral("李四"), QStringLiteral("张三")}));
    EXPECT_EQ(totals(), QStringLiteral("共计：1页  2条记录"));
}

TEST_F(EditStudentDlgTest, SaveOverwritesTheFirstStudentOfThatNameAfterYes) {
    // The literal spells out 11 bytes (2 + space + 5 + space + 2); the length 12 takes in its
    // closing zero byte as well.
    const QByteArray photo("\xff\xd8 photo \xff\xd9", 12);
    station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("zs"),
                       QStringLiteral("已照"), photo);
    station.addStudent(QStringLiteral("二班"), QStringLiteral("9"), QStringLiteral("张三"), QStringLiteral("zs2"));
    const QStringList before = tableRows();

    // No: nothing changes and nothing is refreshed.
    messages.queueAnswer(Answer::No);
    // Class and serial number fit neither stored 张三, so the question can only come from the name.
    fill(QStringLiteral("三班"), QStringLiteral("5"), QStringLiteral("张三"), QStringLiteral("new"));
    dlg.OnSave();
    settle();
    ASSERT_EQ(messages.records().size(), 1);
    EXPECT_EQ(messages.records()[0].text, QStringLiteral("学生信息已存在,如果确定则覆盖已有记录!\n"));
    EXPECT_EQ(messages.records()[0].caption, QStringLiteral("Warning!!"));
    EXPECT_EQ(messages.records()[0].buttons, platform::Buttons::YesNo);
    EXPECT_EQ(messages.records()[0].icon, platform::Icon::None);
    EXPECT_EQ(tableRows(), before);
    EXPECT_EQ(edit(SearchEdit)->text(), QStringLiteral("(全部)"));

    // Yes with only the picture name changed and the picture name of the second try
    // left empty: the empty field keeps what is stored.
    messages.queueAnswer(Answer::Yes);
    fill(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("new"));
    dlg.OnSave();
    settle();
    // Only the first 张三 changes, from zs to new, and keeps its status; before[1], the second
    // student of that name, must stay as it was.
    EXPECT_EQ(tableRows(), (QStringList{QStringLiteral("一班|1|张三|new|已照"), before[1]}));
    messages.queueAnswer(Answer::Yes);
    fill(QStringLiteral("三班"), QStringLiteral("5"), QStringLiteral("张三"), QString());
    dlg.OnSave();
    settle();
    // Class and serial number are replaced this time, while the empty picture field leaves new
    // from the save before in place.
    EXPECT_EQ(tableRows(), (QStringList{QStringLiteral("三班|5|张三|new|已照"), before[1]}));
    // The messages were never cleared: the three are the questions of the three saves, so a
    // successful overwrite adds no message of its own.
    EXPECT_EQ(messages.texts().size(), 3) << messages.texts().join(u',').toStdString();
    EXPECT_EQ(edit(SearchEdit)->text(), QStringLiteral("5"));
    EXPECT_EQ(column(0), QStringList{QStringLiteral("三班")});

    // The photo of the overwritten row is untouched.
    const student::Statement st = student::SelectClass(QStringLiteral("三班"));
    RecordsetPtr rs = db.OpenQuery(st);
    EXPECT_EQ(rs->Fields().Item(student::kPhoto).GetChunk(photo.size()), photo);
}

TEST_F(EditStudentDlgTest, DeleteRemovesOnlyTheSelectedRowsStudent) {
    // Serial numbers start again in every class.
    station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("a"));
    // Shares serial number 1 with the student of the other class, so a delete that went by the
    // serial number alone would hit the wrong row or both.
    station.addStudent(QStringLiteral("二班"), QStringLiteral("1"), QStringLiteral("李四"), QStringLiteral("b"));
    search(QStringLiteral("(全部)"));

    // A fresh search selects no row, so the dialog reports that and does not even ask.
    dlg.OnDeleteRecord();
    settle();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("没有选定记录!\n")});

    list()->SelectRow(1);
    messages.clear();
    messages.queueAnswer(Answer::Cancel);
    dlg.OnDeleteRecord();
    settle();
    ASSERT_EQ(messages.records().size(), 1);
    EXPECT_EQ(messages.records()[0].text, QStringLiteral("确实删除该信息吗？"));
    EXPECT_EQ(messages.records()[0].caption, QStringLiteral("清除记录"));
    EXPECT_EQ(messages.records()[0].buttons, platform::Buttons::OkCancel);
    EXPECT_EQ(messages.records()[0].icon, platform::Icon::Question);
    EXPECT_EQ(tableRows().size(), 2);

    // A double click loaded the other student's serial number: the selected row counts.
    list()->SelectRow(0);
    dlg.OnListDblClk();
    list()->SelectRow(1);
    // No answer is queued here, so the deletion rests on the hook's own default, which lets it go
    // ahead.
    dlg.OnDeleteRecord();
    settle();
    EXPECT_EQ(tableRows(), QStringList{QStringLiteral("一班|1|张三|a|<null>")});
    EXPECT_EQ(column(2), QStringList{QStringLiteral("张三")}) << "the list is searched again";

    // Deleting the last student that the search finds leaves no stale row behind.
    search(QStringLiteral("张三"));
    list()->SelectRow(0);
    messages.clear();
    dlg.OnDeleteRecord();
    settle();
    EXPECT_TRUE(tableRows().isEmpty());
    // The question comes first, then the message of the search that follows the deletion. Unlike
    // an ordinary search without a hit, which keeps the earlier list, this one has to empty list
    // and combo, because their only row no longer exists.
    EXPECT_EQ(messages.texts(), (QStringList{QStringLiteral("确实删除该信息吗？"), QStringLiteral("器材库没有数据!")}));
    EXPECT_EQ(list()->RowCount(), 0);
    EXPECT_EQ(combo()->count(), 0);
    messages.clear();
    // With the pages gone, paging is silent again, as before the first search; leftover page
    // numbers would bring the last-page message.
    dlg.OnNextPage();
    settle();
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(EditStudentDlgTest, DoubleClickLoadsTheRowAndClearEmptiesTheFields) {
    station.addStudent(QStringLiteral("一班"), QStringLiteral("3"), QStringLiteral("张三"), QStringLiteral("zs"));
    station.addStudent(QStringLiteral("二班"), QStringLiteral("4"), QStringLiteral("李四"), QString());
    dlg.OnListDblClk();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("请选定记录！")});

    showActive();
    search(QStringLiteral("(全部)"));
    // visualRect() answers in coordinates of the viewport, so the mouse events below go to
    // viewport() and not to the list itself.
    const QRect cell = list()->visualRect(list()->model()->index(0, 2));
    // A real double click: a click, then the second press that arrives as the double click.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(edit(ClassEdit)->text(), QStringLiteral("一班"));
    EXPECT_EQ(edit(SerialEdit)->text(), QStringLiteral("3"));
    EXPECT_EQ(edit(NameEdit)->text(), QStringLiteral("张三"));
    EXPECT_EQ(edit(ImageEdit)->text(), QStringLiteral("zs"));
    // A single click selects but loads nothing.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                      list()->visualRect(list()->model()->index(1, 2)).center());
    EXPECT_EQ(list()->SelectedRow(), 1);
    EXPECT_EQ(edit(NameEdit)->text(), QStringLiteral("张三"));

    QTest::mouseClick(dlg.controlAs<QPushButton>(ClearButton), Qt::LeftButton);
    for (int id : {ClassEdit, SerialEdit, NameEdit, ImageEdit}) {
        EXPECT_TRUE(edit(id)->text().isEmpty()) << id;
    }
    // The one message is still that of the double click without a selection at the start, so
    // loading a row and clearing the fields showed none.
    EXPECT_EQ(messages.texts().size(), 1);
}

TEST_F(EditStudentDlgTest, EnterSearchesInTheSearchFieldAndMovesOnElsewhere) {
    station.addStudent(QStringLiteral("一班"), QStringLiteral("3"), QStringLiteral("张三"), QStringLiteral("zs"));
    showActive();

    // Entering the search field empties it; leaving it empty puts "(全部)" back.
    edit(SearchEdit)->setFocus();
    EXPECT_TRUE(edit(SearchEdit)->text().isEmpty());
    QTest::keyClick(edit(SearchEdit), Qt::Key_Return);
    settle();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("请输入用查询信息！")});
    edit(ClassEdit)->setFocus();
    EXPECT_EQ(edit(SearchEdit)->text(), QStringLiteral("(全部)"));
    edit(SearchEdit)->setFocus();
    edit(SearchEdit)->insert(QStringLiteral("张"));
    // Key_Enter is the key of the number pad, Key_Return above the main one; both have to start
    // the search.
    QTest::keyClick(edit(SearchEdit), Qt::Key_Enter);
    settle();
    EXPECT_EQ(column(2), QStringList{QStringLiteral("张三")});
    EXPECT_EQ(edit(SearchEdit)->text(), QStringLiteral("张")) << "a typed text stays when the field is left";

    // Elsewhere Enter moves to the next control, buttons included, and never closes.
    struct Step {
        int from;
        int to;
    };
    // Enter goes from class to name and then to serial number, whereas saving checks the serial
    // number before the name. The last two steps are separate samples from other parts of the
    // dialog.
    for (const Step s : {Step{ClassEdit, NameEdit}, Step{NameEdit, SerialEdit}, Step{SerialEdit, ImageEdit},
                         Step{ImageEdit, SaveButton}, Step{SaveButton, DeleteButton}, Step{ExitButton, List},
                         Step{PageCombo, NextButton}}) {
        QWidget* from = dlg.control(s.from);
        from->setFocus();
        // Without the focus on the starting control, the check after the key press would say
        // nothing about this step.
        ASSERT_EQ(QApplication::focusWidget(), from);
        QTest::keyClick(from, Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), dlg.control(s.to)) << s.from;
    }
    // QDialog::Rejected is 0, the same value result() has before any closing, so it is the
    // visibility that tells an open dialog from a closed one.
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), 0);
    // Enter on the save button moved on instead of saving; F2 and D do nothing either.
    edit(ClassEdit)->setFocus();
    QTest::keyClick(edit(ClassEdit), Qt::Key_F2);
    settle();
    dlg.control(DeleteButton)->setFocus();
    QTest::keyClick(dlg.control(DeleteButton), Qt::Key_D);
    settle();
    // Still only the message of the empty search. A save would have complained about the empty
    // class field, and a delete about the missing selection.
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("请输入用查询信息！")});
    EXPECT_EQ(tableRows().size(), 1);

    // Escape closes the dialog.
    QTest::keyClick(edit(ClassEdit), Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

TEST_F(EditStudentDlgTest, RefusedWritesAndUnreadableTablesAreReported) {
    station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("zs"));
    // The database refuses every change, as a read-only or full disk would.
    station.exec(
        QStringLiteral("CREATE TRIGGER no_insert BEFORE INSERT ON info BEGIN SELECT RAISE(ABORT, 'full'); END;"
                       "CREATE TRIGGER no_update BEFORE UPDATE ON info BEGIN SELECT RAISE(ABORT, 'full'); END;"));
    const QStringList before = tableRows();
    fill(QStringLiteral("一班"), QStringLiteral("2"), QStringLiteral("李四"), QString());
    dlg.OnSave();
    settle();
    // The dialog's message, and the database's reason.
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("操作失败!\n\nfull")}) << "add";
    messages.clear();
    messages.queueAnswer(Answer::Yes);
    // 张三 exists, so this save takes the overwrite path: first the question, then the refused
    // update. Its failure text has no exclamation mark, unlike that of adding, so the two expected
    // texts are not interchangeable.
    fill(QStringLiteral("二班"), QStringLiteral("1"), QStringLiteral("张三"), QString());
    dlg.OnSave();
    settle();
    EXPECT_EQ(messages.texts(), (QStringList{QStringLiteral("学生信息已存在,如果确定则覆盖已有记录!\n"),
                                             QStringLiteral("操作失败\n\nfull")}))
        << "change";
    EXPECT_EQ(tableRows(), before);
    // A successful save would have replaced this text with the serial number.
    EXPECT_EQ(edit(SearchEdit)->text(), QStringLiteral("(全部)")) << "a failed save lists nothing";

    // A table that cannot be read: the search says so and the list keeps its rows.
    search(QStringLiteral("(全部)"));
    ASSERT_EQ(list()->RowCount(), 1);
    // From here on statements that name info fail, reads included. The search before it is needed
    // to give the list a row that it can keep.
    station.exec(QStringLiteral("ALTER TABLE info RENAME TO gone"));
    messages.clear();
    search(QStringLiteral("(全部)"));
    fill(QStringLiteral("一班"), QStringLiteral("2"), QStringLiteral("李四"), QString());
    dlg.OnSave();
    settle();
    // Each says what failed, and why: the table is gone.
    ASSERT_EQ(messages.texts().size(), 2);
    // Only the beginning is compared, as what follows is the database's own wording. The search's
    // text comes first, without the exclamation mark, then that of the save.
    EXPECT_TRUE(messages.texts()[0].startsWith(QStringLiteral("操作失败\n\n"))) << messages.texts()[0].toStdString();
    EXPECT_TRUE(messages.texts()[1].startsWith(QStringLiteral("操作失败!\n\n"))) << messages.texts()[1].toStdString();
    EXPECT_TRUE(messages.texts()[1].contains(QStringLiteral("info"))) << messages.texts()[1].toStdString();
    EXPECT_EQ(list()->RowCount(), 1);
}
