// The import dialog on real workbooks written by Perl's Spreadsheet::WriteExcel, with a
// real station database read back through sqlite: what is stored, what the operator
// sees, and what happens when the file or a row is no good.
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "Oracles.h"
#include "SheetDlgSupport.h"
#include "controls/ImageButton.h"
#include "controls/RosterListCtrl.h"
#include "sheet/ImportDlg.h"
#include "sheet/RosterImport.h"
#include "support/WindowCheck.h"

namespace {

const QString kSuccess = QStringLiteral("学生信息导入成功!");

// n counts the students the import added, not the rows on view: it is 8 where the list shows 9
// because one was there before, and 800 where the list stops at 500.
QString Status(int n) {
    return QStringLiteral("共导入%1条记录,本页面只是显示一部分数据！").arg(n);
}

class ImportDlgTest : public SheetDlgTest {
  protected:
    template <class T>
    T* control(int id) const {
        return dlg.controlAs<T>(id);
    }
    CImageButton* importButton() const { return control<CImageButton>(1); }
    CRosterListCtrl* list() const { return control<CRosterListCtrl>(1010); }
    QProgressBar* progress() const { return control<QProgressBar>(1121); }

    // Chooses path with the browse button and imports it; true when the import ended.
    bool Import(const QString& path) {
        // The name is queued first because the click on the browse button opens the file dialog,
        // which takes its answer from the queue.
        shell.queueFileName(path);
        QTest::mouseClick(control<CImageButton>(1113), Qt::LeftButton);
        // The spy must exist before the click that starts the import. wait() counts only signals
        // that arrive while it runs, so importEnded has to come from the event loop after the
        // click has returned.
        QSignalSpy ended(&dlg, &CImportDlg::importEnded);
        QTest::mouseClick(importButton(), Qt::LeftButton);
        // An import that ends in a refusal counts as ended too, so the tests of bad files also
        // expect true and then look at the messages. WaitForReading runs only if the end came
        // within 60 seconds.
        return ended.wait(60000) && WaitForReading(dlg);
    }
    // Gives the columns in the order of StoredRows, so the two can be compared directly once NULL
    // is turned into empty text.
    QList<QStringList> ListRows() const {
        QList<QStringList> rows;
        for (int r = 0; r < list()->RowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < 5; ++c) {
                row.append(list()->CellText(r, c));
            }
            rows.append(row);
        }
        return rows;
    }

    // Members are initialised in the order they are declared, so dlg must stay above initialised,
    // whose initialiser calls it. Each test body thus begins with a dialog that is already set up.
    CImportDlg dlg{db};
    bool initialised = dlg.OnInitDialog();
};

}  // namespace

// In the class and serial columns, blanks and one plus sign may come before the digits. Leading
// zeros go and whatever follows the digits is cut: "  007" gives "7" and "12-1" gives "12". Text
// that yields no number above zero stays whole, so "000", "+0" and "-2" are unchanged, as is
// "0x1F", whose digits end after the 0.
TEST(ImportedCellText, OnlyLeadingPositiveNumbersOfClassAndSerialAreRewritten) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"3", "3"},
        {"3.0", "3"},
        {"07", "7"},
        {"3班", "3"},
        {"  007", "7"},
        {"\t+6", "6"},
        {"12-1", "12"},
        {"abc", "abc"},
        {"0", "0"},
        {"000", "000"},
        {"-2", "-2"},
        {"+0", "+0"},
        {"0x1F", "0x1F"},
        {"+ 5", "+ 5"},
        {"初一(3)班", "初一(3)班"},
        {"３", "３"},
        {"", ""},
        {"2147483648", "2147483648"},
        {"020130101001", "20130101001"},  // beyond the int range: every digit stays
    };
    for (const auto& c : cases) {
        for (int column : {0, 1}) {
            EXPECT_EQ(roster::ImportedCellText(column, QString::fromUtf8(c.in)), QString::fromUtf8(c.out))
                << c.in << " in column " << column;
        }
        // The same inputs must pass through the other columns untouched: a name, picture name or
        // status of "07" keeps its zero.
        for (int column : {2, 3, 4}) {
            EXPECT_EQ(roster::ImportedCellText(column, QString::fromUtf8(c.in)), QString::fromUtf8(c.in));
        }
    }
}

TEST_F(ImportDlgTest, LayoutFollowsTheTemplate) {
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("导入数据"));
    EXPECT_EQ(dlg.templateId(), 149);
    EXPECT_EQ(importButton()->text(), QStringLiteral("导入数据"));
    EXPECT_TRUE(importButton()->isDefault());
    EXPECT_EQ(importButton()->IconImageId(), 162);
    auto* browse = control<CImageButton>(1113);
    EXPECT_EQ(browse->IconImageId(), 149);
    EXPECT_EQ(browse->accessibleName(), QStringLiteral("选择文件"));
    auto* path = control<QLineEdit>(1114);
    // The field cannot be typed in; the browse button fills it.
    EXPECT_FALSE(path->isEnabled());
    EXPECT_EQ(path->accessibleName(), QStringLiteral("导入文件路径"));
    EXPECT_EQ(dlg.duRect(201, 14, 55, 13), progress()->geometry());
    EXPECT_EQ(dlg.duRect(7, 75, 258, 90), list()->geometry());
    auto* duplicates = control<QComboBox>(1131);
    // ASSERT and not EXPECT, because the next lines use the pointer.
    ASSERT_NE(duplicates, nullptr);
    EXPECT_EQ(duplicates->currentIndex(), 0);  // add them anyway, as before
    // Besides adding, index 1 skips the rows whose picture name is taken and index 2 updates the
    // students they name; ImportingTwiceAddsEveryRowTwiceAndTheListStopsAt500 chooses them by
    // these numbers.
    EXPECT_EQ(duplicates->count(), 3);
    EXPECT_EQ(duplicates->accessibleName(), QStringLiteral("图片命名重复的行"));
    EXPECT_EQ(list()->GetExtendedStyle(), 0x61);
    QStringList headings;
    QList<int> widths;
    for (int c = 0; c < list()->ColumnCount(); ++c) {
        headings.append(list()->model()->headerData(c, Qt::Horizontal).toString());
        widths.append(list()->columnWidth(c));
    }
    EXPECT_EQ(headings, (QStringList{"班级", "序号", "姓名", "图片命名", "采集状态"}));
    EXPECT_EQ(widths, (QList<int>{40, 80, 60, 180, 90}));
    EXPECT_EQ(list()->RowCount(), 0);
    EXPECT_EQ(control<QLabel>(1130)->text(), QString());
    EXPECT_EQ(progress()->text(), QStringLiteral("未开始导入"));
    // The dialog says which sheet it reads and the columns it expects, in their order.
    const auto* expected = dlg.findChild<QLabel*>(QStringLiteral("expectedSheet"));
    ASSERT_NE(expected, nullptr);
    EXPECT_TRUE(expected->text().contains(QStringLiteral("“学生信息模板”")));
    EXPECT_TRUE(expected->text().contains(QStringLiteral("班级、序号、姓名、图片命名、采集状态")));
}

TEST_F(ImportDlgTest, StoresTheTemplateSheetCellByCellAndLeavesTheFileAsItWas) {
    // This student is on the roster before the import, so the test can tell what was added (8)
    // from what is stored and shown (9).
    station.addStudent("1", "1", "老生", "laosheng");
    // The import gets a copy in a directory of its own, so the checks at the end can compare the
    // bytes and list everything the directory holds.
    const QString path = CopyFixture(files, "import_template.xls", QStringLiteral("学校名单.xls"));
    const QByteArray before = FileBytes(path);

    // The file dialog may leave the working directory elsewhere; browsing restores it.
    QDir::setCurrent(QDir::tempPath());
    ASSERT_TRUE(Import(path));
    // canonicalPath() because the current directory is reported with symbolic links resolved, and
    // a temporary directory may be reached through one.
    EXPECT_EQ(QDir::currentPath(), QDir(station.path()).canonicalPath());
    EXPECT_EQ(shell.dialogsShown(), QStringList{"open"});
    EXPECT_EQ(dlg.PathText(), path);
    EXPECT_EQ(control<QLineEdit>(1114)->text(), path);

    const QString n = kNull;
    const QList<QStringList> expected = {
        {"1", "1", "老生", "laosheng", n},
        {"3", "7", "张三", "zhangsan", "已照"},      // number 3; text "07"
        {"3", "12", "O'Neil", "o'neil_12", n},       // "3班"; an empty status stays NULL
        {"abc", "0", "07", "3班", "未照"},           // kept; the name and picture name are never rewritten
        {"-2", "-2", "3班", n, n},                   //
        {"3", "7", "  007", "3.5", n},               // "3.0", "  007"
        {"初一(3)班", "20130101001", "李四", n, n},  // a long serial number keeps its digits
        // the blank sheet row adds nobody
        {n, "6", "王五", "wangwu", "已照"},     // "+6"
        {"5", "1", "赵六", "zhaoliu", "未照"},  // a sixth cell does not reach the photo column
    };
    EXPECT_EQ(StoredRows(station), expected);
    EXPECT_EQ(messages.texts(), QStringList{kSuccess});
    EXPECT_EQ(dlg.StatusText(), Status(8));
    EXPECT_EQ(control<QLabel>(1130)->text(), Status(8));

    // The list shows the table as stored, empty for NULL.
    QList<QStringList> shown = expected;
    for (QStringList& row : shown) {
        // The anchors limit this to cells that consist of the NULL mark and nothing else; a cell
        // that merely contained it would stay.
        row.replaceInStrings(QRegularExpression(QStringLiteral("^<null>$")), QString());
    }
    EXPECT_EQ(ListRows(), shown);
    // Nine is the eight students stored plus the blank sheet row. That the roster also holds nine
    // students now is a coincidence of the one added at the start.
    EXPECT_EQ(progress()->maximum(), 9);
    EXPECT_EQ(progress()->value(), 9);
    EXPECT_EQ(progress()->text(), QStringLiteral("已导入 9/9")) << "the bar counts the sheet's rows";
    EXPECT_TRUE(importButton()->isEnabled());
    checkAndSave(&dlg, QStringLiteral("import-done"));

    // Reading a roster never changes the school's workbook: no backup sheet, no other file.
    EXPECT_EQ(FileBytes(path), before);
    EXPECT_EQ(FileNames(files.path()), QStringList{"学校名单.xls"});
}

TEST_F(ImportDlgTest, ATemplateWithoutDataRowsImportsNothingAndReportsSuccess) {
    station.addStudent("1", "1", "老生", "laosheng", "已照");
    ASSERT_TRUE(Import(CopyFixture(files, "template_header_only.xls", QStringLiteral("header.xls"))));
    EXPECT_EQ(messages.texts(), QStringList{kSuccess});
    EXPECT_EQ(StoredRows(station), (QList<QStringList>{{"1", "1", "老生", "laosheng", "已照"}}));
    EXPECT_EQ(control<QLabel>(1130)->text(), Status(0));
    EXPECT_EQ(list()->RowCount(), 1);
    // With no data rows the bar must still end full. It is compared with its own maximum, so the
    // test does not settle what that maximum is.
    EXPECT_EQ(progress()->value(), progress()->maximum());
}

TEST_F(ImportDlgTest, AWorkbookWithoutTheTemplateSheetNamesTheSheetsItHas) {
    station.addStudent("1", "1", "老生", "laosheng", "已照");
    // A roster export, whose only sheet is "学生信息", where the template was meant.
    ASSERT_TRUE(Import(CopyFixture(files, "roster_export.xls", QStringLiteral("export.xls"))));
    EXPECT_EQ(messages.texts(),
              QStringList{QStringLiteral("导入文件中没有名为“学生信息模板”的工作表。文件中的工作表：“学生信息”。"
                                         "\n\n没有导入任何记录。")});
    EXPECT_EQ(StoredCount(station), 1);
    EXPECT_EQ(control<QLabel>(1130)->text(), QString());
    // The stored student is not listed either: a refused file leaves the list as it was, while the
    // header-only import, which finishes, shows the same student.
    EXPECT_EQ(list()->RowCount(), 0);
    EXPECT_TRUE(importButton()->isEnabled());
}

TEST_F(ImportDlgTest, ImportingTwiceAddsEveryRowTwiceAndTheListStopsAt500) {
    const QString path = CopyFixture(files, "template_800.xls", QStringLiteral("big.xls"));
    ASSERT_TRUE(Import(path));
    EXPECT_EQ(StoredCount(station), 800);
    EXPECT_EQ(list()->RowCount(), 500);
    EXPECT_EQ(control<QLabel>(1130)->text(), Status(800));
    // Index 499 is the last row shown, so the list holds the first 500 students in stored order
    // and not the latest ones.
    EXPECT_EQ(list()->CellText(499, 2), QStringLiteral("学生500"));

    ASSERT_TRUE(Import(path));
    const QList<QStringList> rows = StoredRows(station);
    ASSERT_EQ(rows.size(), 1600);
    // With the duplicate choice left at its default, the second import appends the same 800 rows
    // in the same order, taken picture names included.
    EXPECT_EQ(rows.mid(800), rows.mid(0, 800));
    EXPECT_EQ(rows[799], (QStringList{"9", "800", "学生800", "photo_0800", kNull}));
    EXPECT_EQ(list()->RowCount(), 500);
    // The second import finds every picture name in the roster and lists the first rows.
    ASSERT_EQ(messages.texts().size(), 3);
    EXPECT_EQ(messages.texts().mid(0, 2), (QStringList{kSuccess, kSuccess}));
    EXPECT_TRUE(messages.texts()[2].startsWith(QStringLiteral(
        "导入文件中有800行的图片命名已经存在，这些行仍已作为新学生添加：\n\n第2行  photo_0001（名单中已有）")))
        << messages.texts()[2].toStdString();
    EXPECT_TRUE(messages.texts()[2].endsWith(QStringLiteral("……共800行")));

    // Chosen before the import: skip them, or update the students they name.
    messages.clear();
    // From here each import leaves two messages, the success and then the report, so the reports
    // are at 1 and 3. value() gives an empty string if one is missing, which fails the check
    // without a crash.
    control<QComboBox>(1131)->setCurrentIndex(1);
    ASSERT_TRUE(Import(path));
    // Every picture name is on the roster by now, so skipping adds nobody; updating, below, must
    // leave the count alone as well.
    EXPECT_EQ(StoredCount(station), 1600);
    EXPECT_TRUE(messages.texts().value(1).contains(QStringLiteral("这些行已跳过")));
    control<QComboBox>(1131)->setCurrentIndex(2);
    ASSERT_TRUE(Import(path));
    EXPECT_EQ(StoredCount(station), 1600);
    EXPECT_TRUE(messages.texts().value(3).contains(QStringLiteral("更新原有学生")));
}

TEST_F(ImportDlgTest, ATextFileIsReadWithTheSheetNameAsSeparator) {
    const QString sep = roster::kTemplateSheet;
    const QString path = files.filePath(QStringLiteral("名单.txt"));
    // The fields are parted by the whole sheet name, not by a single character. The first
    // student's fields are quoted and the second's are not: the quotes must be gone before the
    // cell rules apply, so "07" in quotes is stored as 7 and a quoted empty status as NULL.
    const QString text = QStringList{"班级", "序号", "姓名", "图片命名", "采集状态"}.join(sep) + "\r\n" +
                         QStringList{"\"3班\"", "\"07\"", "\"王五\"", "\"wangwu\"", "\"\""}.join(sep) + "\r\n" +
                         QStringList{"4", "012", "赵六", "zhaoliu", "已照"}.join(sep) + "\r\n";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
    // Closing flushes the text, so the import finds the whole file.
    f.close();

    ASSERT_TRUE(Import(path));
    EXPECT_EQ(StoredRows(station),
              (QList<QStringList>{{"3", "7", "王五", "wangwu", kNull}, {"4", "12", "赵六", "zhaoliu", "已照"}}));
    EXPECT_EQ(messages.texts(), QStringList{kSuccess});
    EXPECT_EQ(FileBytes(path), text.toUtf8());
    EXPECT_EQ(FileNames(files.path()), QStringList{"名单.txt"});  // no .bak copy
}

TEST_F(ImportDlgTest, FilesThatCannotBeReadImportNothingAndSaySo) {
    // Clicked directly and not through Import(): without a path no import starts, so there would
    // be no importEnded to wait for.
    QTest::mouseClick(importButton(), Qt::LeftButton);
    EXPECT_EQ(messages.texts(), QStringList{"请确认导入文件路径!"});
    EXPECT_FALSE(dlg.IsImporting());

    const QByteArray good = FileBytes(TestData(QStringLiteral("sheet/import_template.xls")));
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(files.filePath(QString::fromUtf8(name)));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    // A folder with a text file's name exists but cannot be opened as a file, which must read
    // differently from the missing gone.xls in the last case.
    QDir(files.path()).mkdir(QStringLiteral("folder.txt"));
    const struct {
        QString path;
        const char* lead;
        const char* detail;
    } cases[] = {
        {write("cut.xls", good.left(good.size() * 3 / 4)), "无法读取导入文件，没有导入任何记录。", "已损坏"},
        {write("text.xls", "班级,序号\r\n3,7\r\n"), "无法读取导入文件，没有导入任何记录。", "不是 Excel 工作簿"},
        {files.filePath(QStringLiteral("folder.txt")), "无法读取导入文件，没有导入任何记录。", "Error in opening file"},
        {files.filePath(QStringLiteral("gone.xls")), "找不到导入文件", "gone.xls"},
    };
    // All cases run on the same dialog, one after the other, so each also shows that the refusal
    // before it left the dialog able to import. lead must open the message, while detail may stand
    // anywhere in it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Cleared each time because the check below expects exactly one message from this file.
        messages.clear();
        const QByteArray before = FileBytes(c.path);
        ASSERT_TRUE(Import(c.path));
        ASSERT_EQ(messages.texts().size(), 1);
        EXPECT_TRUE(messages.texts()[0].startsWith(QString::fromUtf8(c.lead))) << messages.texts()[0].toStdString();
        EXPECT_TRUE(messages.texts()[0].contains(QString::fromUtf8(c.detail))) << messages.texts()[0].toStdString();
        EXPECT_EQ(StoredCount(station), 0);
        EXPECT_EQ(FileBytes(c.path), before);
        EXPECT_TRUE(importButton()->isEnabled());
        EXPECT_EQ(control<QLabel>(1130)->text(), QString());
    }
}

TEST_F(ImportDlgTest, ARowThatCannotBeStoredEndsTheImportAndKeepsTheRowsBeforeIt) {
    // The database refuses one student, as a full disk or a damaged table would.
    station.exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON info WHEN NEW.姓名 = '李四' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // 李四 is the sixth student of this workbook, so five rows are stored before the database
    // refuses.
    ASSERT_TRUE(Import(CopyFixture(files, "import_template.xls", QStringLiteral("t.xls"))));
    EXPECT_EQ(messages.texts(), QStringList{"操作失败!"});
    const QList<QStringList> rows = StoredRows(station);
    // The rows already stored are not rolled back: the count is five, and the last is the student
    // just above 李四 in the sheet.
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows.last(), (QStringList{"3", "7", "  007", "3.5", kNull}));
    // List and status line stay as they were; the dialog can import again.
    EXPECT_EQ(list()->RowCount(), 0);
    EXPECT_EQ(control<QLabel>(1130)->text(), QString());
    EXPECT_TRUE(importButton()->isEnabled());

    station.exec(QStringLiteral("DROP TRIGGER refuse"));
    // A workbook with no data rows adds nobody but finishes, and so fills the list. The five rows
    // it shows are those kept from the import that failed.
    ASSERT_TRUE(Import(CopyFixture(files, "template_header_only.xls", QStringLiteral("h.xls"))));
    EXPECT_EQ(list()->RowCount(), 5);
}
