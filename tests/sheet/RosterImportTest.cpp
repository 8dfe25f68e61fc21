// ImportRoster as the import worker runs it, on a real station database: hostile
// workbooks, a workbook without the template sheet, the stop flag, and exceptions from
// anywhere inside the import, none of which may leave it.
#include <QFile>
#include <atomic>
#include <functional>
#include <new>
#include <stdexcept>

#include "HostileBooks.h"
#include "SheetDlgSupport.h"
#include "db/DbError.h"
#include "sheet/Ole2.h"
#include "sheet/RosterImport.h"
#include "sheet/Workbook.h"

namespace {

using Status = roster::ImportResult::Status;

// Runs against the db that SheetDlgTest::SetUp opened and builds its input files in the inherited
// temporary folder. The helpers return a path, so they check with EXPECT_TRUE; the ASSERT_ macros
// return from the function without a value and need a void one.
class RosterImportTest : public SheetDlgTest {
  protected:
    // Wraps a raw workbook stream in an OLE2 container, going around SaveWorkbookFile so that the
    // stream reaches the importer exactly as the caller built it. The local QFile closes on
    // return, which flushes the bytes before the caller opens the path.
    QString WriteStream(const QString& name, const QByteArray& stream) {
        QByteArray file;
        QString error;
        EXPECT_TRUE(xls::WriteOle2WorkbookStream(stream, &file, &error)) << error.toStdString();
        QFile f(files.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(file);
        return f.fileName();
    }
    // Writes the header row and the given number of students under a fixed file name, so a test
    // gets one template at a time. Student rows carry four values under five headings, leaving
    // 采集状态 without a cell, and the picture names p1, p2 and so on do not repeat within the file.
    QString WriteTemplate(int students) {
        QList<QStringList> grid = {{"班级", "序号", "姓名", "图片命名", "采集状态"}};
        for (int i = 1; i <= students; ++i) {
            grid.append({"1", QString::number(i), QStringLiteral("学生%1").arg(i), QStringLiteral("p%1").arg(i)});
        }
        const QString path = files.filePath(QStringLiteral("template.xls"));
        QString error;
        EXPECT_TRUE(xls::SaveWorkbookFile(path, {{xls::Worksheet{roster::kTemplateSheet, false, grid}}}, &error))
            << error.toStdString();
        return path;
    }
};

}  // namespace

TEST_F(RosterImportTest, HostileWorkbooksImportWhatTheyHold) {
    // Every row's only cell lies far beyond the five stored columns: no empty students.
    const roster::ImportResult far =
        roster::ImportRoster(db, WriteStream("far.xls", hostile::FarCellStream(roster::kTemplateSheet, 500, 10)));
    EXPECT_EQ(far.status, Status::Finished) << far.description.toStdString();
    // Rows are counted whether or not they give a student, so this count is high while nothing is
    // stored.
    EXPECT_EQ(far.sheetRows, 499);
    EXPECT_EQ(far.stored, 0);
    EXPECT_EQ(StoredCount(station), 0);

    const QStringList strings = hostile::SplitSstStrings(3000);
    const roster::ImportResult split = roster::ImportRoster(
        db, WriteStream("split.xls", hostile::SplitSstStream(roster::kTemplateSheet, strings, 10)));
    EXPECT_EQ(split.status, Status::Finished) << split.description.toStdString();
    EXPECT_EQ(split.stored, 10);
    // The strings fill the sheet five to a row. The first five are the header, so the tenth
    // student starts at index 5 + 9 * 5 = 50 and takes strings 50 to 54. Checking the last row
    // shows that the strings did not shift anywhere before it.
    EXPECT_EQ(StoredRows(station).last(), strings.mid(5 + 9 * 5, 5));
}

TEST_F(RosterImportTest, AWorkbookWithoutTheTemplateSheetSaysWhichSheetsItHas) {
    QList<xls::Worksheet> sheets;
    // More sheets than the message lists: it names the first 20 and then gives the total, 25.
    for (int i = 1; i <= 25; ++i) {
        sheets.append(xls::Worksheet{QStringLiteral("班级%1").arg(i), false, {{"x"}}});
    }
    // The first workbook has a sheet named 学生信息, which is the beginning of the wanted 学生信息模板, so a
    // lookup that accepted a partial name would be caught here. The second case covers the
    // shortened list.
    const struct {
        const char* what;
        QList<xls::Worksheet> sheets;
        QString description;
    } cases[] = {
        {"两个名为",
         {xls::Worksheet{QStringLiteral("学生信息"), false, {{"x"}}}, xls::Worksheet{QStringLiteral("Sheet2")}},
         QStringLiteral("导入文件中没有名为“学生信息模板”的工作表。文件中的工作表：“学生信息”、“Sheet2”。")},
        {"25 sheets", sheets,
         QStringLiteral("导入文件中没有名为“学生信息模板”的工作表。文件中的工作表："
                        "“班级1”、“班级2”、“班级3”、“班级4”、“班级5”、“班级6”、“班级7”、“班级8”、“班级9”、"
                        "“班级10”、“班级11”、“班级12”、“班级13”、“班级14”、“班级15”、“班级16”、“班级17”、"
                        "“班级18”、“班级19”、“班级20”等25个。")},
    };
    for (const auto& c : cases) {
        // Both cases use the same path, so the second save replaces the first workbook.
        const QString path = files.filePath(QStringLiteral("book.xls"));
        QString error;
        ASSERT_TRUE(xls::SaveWorkbookFile(path, {c.sheets}, &error)) << error.toStdString();
        const roster::ImportResult result = roster::ImportRoster(db, path);
        EXPECT_EQ(result.status, Status::SheetMissing) << c.what;
        EXPECT_EQ(result.description, c.description) << c.what;
        EXPECT_EQ(StoredCount(station), 0);
    }
    // An empty template sheet is there: nothing to import, and no complaint.
    const QString path = files.filePath(QStringLiteral("empty.xls"));
    QString error;
    ASSERT_TRUE(xls::SaveWorkbookFile(path, {{xls::Worksheet{roster::kTemplateSheet}}}, &error));
    EXPECT_EQ(roster::ImportRoster(db, path).status, Status::Finished);
}

TEST_F(RosterImportTest, ARaisedStopFlagEndsTheReadAndStoresNothing) {
    const QString path = WriteTemplate(50);
    // Raised before the import begins, so the outcome does not depend on timing. The observer
    // holds a pointer to this flag, which therefore has to outlive the ImportRoster call.
    std::atomic<bool> stop{true};
    roster::ImportObserver observer;
    observer.stop = &stop;
    bool started = false;
    observer.started = [&](int) { started = true; };
    const roster::ImportResult result = roster::ImportRoster(db, path, observer);
    EXPECT_EQ(result.status, Status::Stopped);
    // A stop carries no message, unlike a missing sheet or an aborted import.
    EXPECT_TRUE(result.description.isEmpty());
    EXPECT_FALSE(started);  // the workbook was never read to its end
    EXPECT_EQ(StoredCount(station), 0);
}

// The observer callbacks run inside ImportRoster, so throwing from them injects a failure at a
// chosen point of the import. The four cases need four different messages. std::bad_alloc is
// itself a std::exception, so its own message appears only if it is caught ahead of the general
// case, and the thrown int matches no exception class at all.
TEST_F(RosterImportTest, AnExceptionFromAnywhereEndsTheImportAsAborted) {
    const QString path = WriteTemplate(10);
    const struct {
        const char* what;
        // Called before the first row is stored, so a throw from here leaves 0 rows.
        std::function<void(int)> started;
        // Called with the running count after a row has been stored. A throw when done is 4
        // therefore leaves 4 rows in the table, not 3.
        std::function<void(int)> rowDone;
        int stored;
        QString description;
    } cases[] = {
        {"out of memory", [](int) { throw std::bad_alloc(); }, nullptr, 0, QStringLiteral("内存不足，导入无法继续。")},
        {"database", nullptr,
         [](int done) {
             if (done == 4) {
                 throw CDbError(5, QStringLiteral("database is locked"));
             }
         },
         4, QStringLiteral("数据库操作失败：database is locked")},
        {"anything else", nullptr,
         [](int done) {
             if (done == 3) {
                 throw std::runtime_error("boom");
             }
         },
         3, QStringLiteral("导入时发生意外错误：boom")},
        {"not even an exception", [](int) { throw 42; }, nullptr, 0, QStringLiteral("导入时发生未知错误。")},
    };
    // The table is not cleared between cases, so this carries the running total: 0, then 4, then
    // 7, and still 7 after the last case. The same file is imported each time, which relies on the
    // default duplicate policy storing picture names the roster already holds.
    int before = 0;
    for (const auto& c : cases) {
        roster::ImportObserver observer;
        // A nullptr in the table gives an empty std::function, so these cases also show that the
        // import copes with an observer that sets just one callback.
        observer.started = c.started;
        observer.rowDone = c.rowDone;
        const roster::ImportResult result = roster::ImportRoster(db, path, observer);
        EXPECT_EQ(result.status, Status::Aborted) << c.what;
        EXPECT_EQ(result.description, c.description) << c.what;
        // The rows stored before the failure stay, and are counted.
        EXPECT_EQ(result.stored, c.stored) << c.what;
        EXPECT_EQ(StoredCount(station), before + c.stored) << c.what;
        before += c.stored;
    }
    // The record set is left usable: the next import stores everything.
    EXPECT_EQ(roster::ImportRoster(db, path).stored, 10);
    // 7 rows from the failed imports and 10 from this one make 17.
    EXPECT_EQ(StoredCount(station), before + 10);
}

// Row numbers count from 1 with the header as row 1, so the first student is row 2. The same file
// runs under each policy against a freshly filled roster holding p1 and p2.
TEST_F(RosterImportTest, DuplicatePictureNamesAreCountedListedAndHandledAsChosen) {
    // Rows 2 and 4 name pictures the roster holds; row 5 repeats row 3 of the same file.
    const QList<QStringList> grid = {{"班级", "序号", "姓名", "图片命名", "采集状态"},
                                     {"5", "1", "新名", "p1"},
                                     {"2", "9", "丙", "p9"},
                                     {"6", "", "", "p2"},
                                     {"7", "3", "丁", "p9"}};
    const QString path = files.filePath(QStringLiteral("dup.xls"));
    QString error;
    ASSERT_TRUE(xls::SaveWorkbookFile(path, {{xls::Worksheet{roster::kTemplateSheet, false, grid}}}, &error));
    // The two roster rows differ in 采集状态: one has a value and the other is NULL. That shows
    // whether an update leaves the stored status alone, since the file has no status cells.
    const QStringList before1 = {"1", "1", "甲", "p1", "已照"};
    const QStringList before2 = {"1", "2", "乙", "p2", kNull};
    const struct {
        roster::DuplicatePolicy policy;
        // The three counts add up to the file's four students under each policy: 4+0+0 for Add,
        // 1+0+3 for Skip and 1+3+0 for Update.
        int stored, updated, skipped;
        // The whole table in stored order. Under Update, row 2 rewrites 甲 but keeps 已照, because
        // the file gives no status. Row 4 has blank 序号 and 姓名, so just the class changes to 6
        // while 2 and 乙 stay. Row 5 then overwrites the p9 that row 3 had just stored, leaving 7,
        // 3, 丁. Updated rows keep their place.
        QList<QStringList> rows;
    } cases[] = {
        {roster::DuplicatePolicy::Add,
         4,
         0,
         0,
         {before1,
          before2,
          {"5", "1", "新名", "p1", kNull},
          {"2", "9", "丙", "p9", kNull},
          {"6", kNull, kNull, "p2", kNull},
          {"7", "3", "丁", "p9", kNull}}},
        {roster::DuplicatePolicy::Skip, 1, 0, 3, {before1, before2, {"2", "9", "丙", "p9", kNull}}},
        {roster::DuplicatePolicy::Update,
         1,
         3,
         0,
         {{"5", "1", "新名", "p1", "已照"}, {"6", "2", "乙", "p2", kNull}, {"7", "3", "丁", "p9", kNull}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.policy));
        // The expected rows describe the whole table, so what the previous policy left has to go
        // first.
        ASSERT_TRUE(db.ExecuteSql(QStringLiteral("delete from info")));
        ASSERT_TRUE(
            db.ExecuteSql(QStringLiteral("insert into info (班级, 序号, 姓名, 图片命名, 采集状态) values "
                                         "('1', '1', '甲', 'p1', '已照'), ('1', '2', '乙', 'p2', NULL)")));
        roster::ImportObserver observer;
        observer.duplicates = c.policy;
        const roster::ImportResult result = roster::ImportRoster(db, path, observer);
        EXPECT_EQ(result.status, Status::Finished) << result.description.toStdString();
        EXPECT_EQ(result.stored, c.stored);
        EXPECT_EQ(result.updated, c.updated);
        EXPECT_EQ(result.skipped, c.skipped);
        // The list is the same whichever policy is chosen. This has to be an ASSERT because the
        // lines below index into the list.
        ASSERT_EQ(result.duplicates.size(), 3);
        EXPECT_EQ(result.duplicates[0].row, 2);
        EXPECT_TRUE(result.duplicates[0].inRoster);
        EXPECT_EQ(result.duplicates[1].imageName, QStringLiteral("p2"));
        EXPECT_EQ(result.duplicates[2].row, 5);
        // inRoster tells whether the roster held the name before the import. Row 5 repeats row 3
        // of the file, so it is false even under Add and Update, where p9 is already in the table
        // by then.
        EXPECT_FALSE(result.duplicates[2].inRoster);
        EXPECT_EQ(StoredRows(station), c.rows);
    }
}

// The fixtures differ in writer, encoding or separator, yet must give identical rows. An absent
// status must arrive as NULL rather than as an empty string, and a status outside the usual words,
// such as x, is stored as it stands.
TEST_F(RosterImportTest, EveryFormatImportsTheSameStudents) {
    const QList<QStringList> students = {
        {"3", "7", "王五", "wangwu", kNull}, {"4", "2", "赵六", "zhaoliu", "已照"}, {"5", "3", "钱七", "qianqi", "x"}};
    for (const char* fixture :
         {"xlsx_openpyxl.xlsx", "xlsx_libxlsxwriter.xlsx", "xlsx_ssconvert.xlsx", "xlsx_libreoffice.xlsx",
          "csv_utf8_bom.csv", "csv_utf8.csv", "csv_gb18030.csv", "csv_semicolon.csv", "csv_tab.csv"}) {
        SCOPED_TRACE(fixture);
        ASSERT_TRUE(db.ExecuteSql(QStringLiteral("delete from info")));
        const QString name = QString::fromUtf8(fixture);
        // The copy keeps the fixture's own name because the extension decides how the file is
        // read.
        const QString path = CopyFixture(files, fixture, name);
        const QByteArray before = FileBytes(path);
        const roster::ImportResult result = roster::ImportRoster(db, path);
        EXPECT_EQ(result.status, Status::Finished) << result.description.toStdString();
        // Four rows are counted and three students stored, so sheetRows must not be taken for the
        // number of students.
        EXPECT_EQ(result.sheetRows, 4);
        EXPECT_EQ(result.stored, 3);
        EXPECT_EQ(StoredRows(station), students);
        EXPECT_EQ(FileBytes(path), before);  // reading never writes
    }
    // A workbook without the template sheet says which sheets it has, as an .xls one does.
    const roster::ImportResult missing =
        roster::ImportRoster(db, CopyFixture(files, "school_libreoffice.xlsx", QStringLiteral("school.xlsx")));
    EXPECT_EQ(missing.status, Status::SheetMissing);
    EXPECT_TRUE(missing.description.contains(QStringLiteral("“学生信息”、“校历”")))
        << missing.description.toStdString();
}
