// CSheetFile in workbook mode on real .xls files: new workbooks, the export's append
// into an existing sheet with its backup, the import's read, and every refusal.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>

#include "Oracles.h"
#include "sheet/SheetFile.h"
#include "sheet/Workbook.h"

namespace {

// The five columns of the roster. The fixtures' template sheet carries the same names in its first
// row, which the append test relies on to provoke the duplicate message.
const QStringList kHeader = {"班级", "序号", "姓名", "图片命名", "采集状态"};

// Works on copies of fixtures in a temporary folder. Results are checked by reading the file
// again, through the workbook loader, through independent readers or as raw bytes, rather than by
// asking the CSheetFile that wrote it.
class SheetFileWorkbook : public ::testing::Test {
  protected:
    // The copy gets the same name unless one is given, and the old copy is removed first because
    // QFile::copy does not overwrite. A loop over fixtures therefore starts each pass with an
    // untouched book. The permissions are set because a copied fixture may be read-only.
    QString Copy(const char* fixture, const QString& name = QStringLiteral("book.xls")) {
        const QString path = dir.filePath(name);
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(QStringLiteral(QUORVEL_TEST_DATA_DIR "/sheet/") + QLatin1String(fixture), path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }
    // Reads the file afresh on each call, so a Workbook taken earlier stays a picture of the file
    // as it was then.
    static xls::Workbook Book(const QString& path) {
        xls::Workbook book;
        QString error;
        EXPECT_EQ(xls::LoadWorkbookFile(path, &book, &error), xls::LoadResult::Loaded) << error.toStdString();
        return book;
    }
    static QByteArray Bytes(const QString& path) {
        if (!QFileInfo(path).isFile()) {
            return {};  // reading a pipe would wait for a writer
        }
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // Row 0 takes the row after the last one fetched; other numbers count from 1. A failed fetch
    // is reported but does not end the test.
    static QStringList Fetch(CSheetFile& file, int row) {
        QStringList fields;
        EXPECT_TRUE(file.FetchRow(fields, row)) << row;
        return fields;
    }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(SheetFileWorkbook, ANewFileGetsOneSheetWithTheHeaderInRowOne) {
    const QString path = dir.filePath(QStringLiteral("new.xls"));
    CSheetFile file(path, QStringLiteral("学生信息"), true);
    EXPECT_TRUE(file.IsWorkbook());
    EXPECT_EQ(file.RowCount(), 0);
    EXPECT_FALSE(file.SheetOnFile());
    EXPECT_FALSE(QFile::exists(path));  // created by the first write-out

    // From here rows collect in memory until WriteOut, which is why the file still does not exist
    // after the header and two rows.
    file.HoldWrites();
    EXPECT_TRUE(file.SetHeader(kHeader, false));
    EXPECT_TRUE(file.PutRow({"3", "07", "张三", "O'Neil", "\"x\""}, 0, false));
    EXPECT_TRUE(file.PutRow({"4", "12", "李四"}, 0, false));  // fewer values: only the first columns
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_TRUE(file.WriteOut()) << file.LastError().toStdString();
    EXPECT_TRUE(file.SheetOnFile());

    // Without a batch every row is written at once.
    EXPECT_TRUE(file.PutRow({"5", "1", "王五"}, 0, false));
    const OracleBook xlrd = ReadWithXlrd(path);
    ASSERT_TRUE(xlrd.ok) << xlrd.error.toStdString();
    ASSERT_EQ(xlrd.sheets.size(), 1);
    EXPECT_EQ(xlrd.sheets[0].name, QStringLiteral("学生信息"));
    EXPECT_EQ(
        xlrd.sheets[0].rows,
        (QList<QStringList>{kHeader, {"3", "07", "张三", "O'Neil", "\"x\""}, {"4", "12", "李四"}, {"5", "1", "王五"}}));
}

TEST_F(SheetFileWorkbook, ExportAppendsToAnExistingSheetAndBacksItUpOnce) {
    const QString path = Copy("writeexcel.xls");
    const xls::Workbook original = Book(path);
    // Index 2 is the template sheet. Its rows are kept because they serve twice below, as the
    // start of the extended sheet and as the full content of the backup.
    const QList<QStringList> templateRows = original.sheets[2].Grid();
    {
        CSheetFile file(path, QStringLiteral("学生信息模板"), true);
        EXPECT_EQ(file.RowCount(), 3);
        EXPECT_TRUE(file.KeepBackup());
        file.HoldWrites();
        // The header is there already: the names repeat, the old header stays.
        EXPECT_FALSE(file.SetHeader(kHeader, false));
        EXPECT_EQ(file.LastError(), QStringLiteral("Duplicate header row field:班级\n"));
        EXPECT_TRUE(file.PutRow({"5", "1", "新生", "xinsheng", ""}, 0, false));
        ASSERT_TRUE(file.WriteOut()) << file.LastError().toStdString();
    }
    xls::Workbook book = Book(path);
    // The three sheets of the fixture and the backup, which goes last.
    ASSERT_EQ(book.sheets.size(), 4);
    EXPECT_EQ(book.sheets[0].Grid(), original.sheets[0].Grid());  // other sheets keep their cells
    EXPECT_EQ(book.sheets[1].Grid(), original.sheets[1].Grid());
    // The new row was given five values but reads back as four, because Grid leaves off the empty
    // one at the end.
    EXPECT_EQ(book.sheets[2].Grid(), templateRows + QList<QStringList>({{"5", "1", "新生", "xinsheng"}}));
    EXPECT_EQ(book.sheets[3].name, QLatin1String(CSheetFile::kBackupSheetName));
    // The backup was taken when the file was opened, so it lacks the row added afterwards.
    EXPECT_EQ(book.sheets[3].Grid(), templateRows);

    // The backup exists now: creating it fails, opening goes on, the old backup stays.
    CSheetFile again(path, QStringLiteral("学生信息模板"), true);
    EXPECT_FALSE(again.KeepBackup());
    EXPECT_TRUE(again.LastError().contains(QStringLiteral("已经存在"))) << again.LastError().toStdString();
    // Three rows from the fixture and the one appended above. The failed backup did not stop the
    // sheet from loading.
    EXPECT_EQ(again.RowCount(), 4);
    // FetchRow fills a loaded row up to the sheet's width, so the empty fifth field that Grid
    // leaves off is back here.
    EXPECT_EQ(Fetch(again, 4), (QStringList{"5", "1", "新生", "xinsheng", ""}));
    book = Book(path);
    ASSERT_EQ(book.sheets.size(), 4);
    EXPECT_EQ(book.sheets[3].Grid(), templateRows);
}

TEST_F(SheetFileWorkbook, AWorkbookWithoutTheSheetKeepsItsOtherSheets) {
    const QString path = Copy("gnumeric_roster.xls");
    const QByteArray before = Bytes(path);
    const xls::Workbook original = Book(path);
    CSheetFile file(path, QStringLiteral("学生信息"), true);
    // A missing sheet is no error: the file opens with no rows, and the bytes stay the same
    // although a backup was asked for, since there is nothing to copy.
    EXPECT_EQ(file.RowCount(), 0);
    EXPECT_FALSE(file.SheetOnFile());
    EXPECT_EQ(Bytes(path), before);  // nothing loaded, nothing backed up

    file.HoldWrites();
    ASSERT_TRUE(file.SetHeader(kHeader, false));
    ASSERT_TRUE(file.PutRow({"1", "2", "张三", "zs", "未照"}));
    ASSERT_TRUE(file.WriteOut()) << file.LastError().toStdString();
    const xls::Workbook book = Book(path);
    // The new sheet is added after the existing one, which keeps its name and cells.
    ASSERT_EQ(book.sheets.size(), 2);
    EXPECT_EQ(book.sheets[0].name, original.sheets[0].name);
    EXPECT_EQ(book.sheets[0].Grid(), original.sheets[0].Grid());
    EXPECT_EQ(book.sheets[1].name, QStringLiteral("学生信息"));
    EXPECT_EQ(book.sheets[1].Grid(), (QList<QStringList>{kHeader, {"1", "2", "张三", "zs", "未照"}}));
}

TEST_F(SheetFileWorkbook, ImportReadsTheTemplateSheetOfEveryWriter) {
    for (const char* fixture : {"writeexcel.xls", "gnumeric_biff8.xls", "gnumeric_biff7.xls"}) {
        const QString path = Copy(fixture);
        CSheetFile file(path, QStringLiteral("学生信息模板"), true);
        ASSERT_EQ(file.RowCount(), 3) << fixture;
        EXPECT_EQ(file.ColumnCount(), 5);
        EXPECT_EQ(Fetch(file, 1), kHeader);
        EXPECT_EQ(Fetch(file, 2), (QStringList{"3班", "07", "王五", "wangwu", ""})) << fixture;
        EXPECT_EQ(Fetch(file, 3), (QStringList{"4", "12", "赵六", "zhaoliu", "已照"})) << fixture;
        EXPECT_TRUE(file.KeepBackup());
        // The backup is already in the file although WriteOut was not called: opening with the
        // backup flag writes it. It must come last, so the positions of the other sheets do not
        // change.
        EXPECT_EQ(Book(path).IndexOf(QLatin1String(CSheetFile::kBackupSheetName)), Book(path).sheets.size() - 1);
    }
}

TEST_F(SheetFileWorkbook, ThePathsExtensionChoosesTheFormat) {
    using Format = CSheetFile::Format;
    // Case does not matter and just the last extension counts, so f.xls.txt is text. A bare xls
    // has no extension, and h.xlsm is not treated as a workbook despite its likeness to .xlsx.
    const struct {
        const char* name;
        Format format;
    } cases[] = {{"a.xls", Format::Xls},   {"b.XLS", Format::Xls},   {"c.Xls", Format::Xls},
                 {"d.xlsx", Format::Xlsx}, {"D.XLSX", Format::Xlsx}, {"e.csv", Format::Csv},
                 {"E.CSV", Format::Csv},   {"xls", Format::Text},    {"f.xls.txt", Format::Text},
                 {"g.xl", Format::Text},   {"h.xlsm", Format::Text}, {"i.csv.bak", Format::Text}};
    for (const auto& c : cases) {
        // None of these files exist, so the path alone decides. The second argument is the sheet
        // name for a workbook and the separator for text.
        CSheetFile file(dir.filePath(QLatin1String(c.name)), QStringLiteral(","), false);
        EXPECT_EQ(file.FileFormat(), c.format) << c.name;
        // A .csv file counts as a workbook here too; it is not handled by text mode.
        EXPECT_EQ(file.IsWorkbook(), c.format != Format::Text) << c.name;
    }
}

TEST_F(SheetFileWorkbook, NamesWithAClosingBracketAreRefusedBeforeWriting) {
    const QString fresh = dir.filePath(QStringLiteral("fresh.xls"));
    CSheetFile badSheet(fresh, QStringLiteral("a]b"), true);
    // True means that the header was taken into memory, not that it reached the disk. Outside a
    // batch a caller learns of a failed write only from LastError or a later WriteOut.
    EXPECT_TRUE(badSheet.SetHeader(kHeader, false));  // its own write-out fails quietly
    EXPECT_FALSE(badSheet.WriteOut());
    EXPECT_TRUE(badSheet.LastError().contains(QStringLiteral("“]”：a]b"))) << badSheet.LastError().toStdString();
    EXPECT_FALSE(QFile::exists(fresh));

    const QString path = Copy("gnumeric_biff8.xls");
    const QByteArray before = Bytes(path);
    CSheetFile badHeader(path, QStringLiteral("新表"), true);
    badHeader.HoldWrites();
    // Within a batch the bad name is accepted at first; it is refused when the rows are to be
    // written, before the file is touched.
    ASSERT_TRUE(badHeader.SetHeader({"a", "x]y"}, false));
    EXPECT_FALSE(badHeader.WriteOut());
    EXPECT_TRUE(badHeader.LastError().contains(QLatin1String("x]y")));
    EXPECT_EQ(Bytes(path), before);
}

TEST_F(SheetFileWorkbook, RowsArePlacedInsertedAndRefusedAsNumbered) {
    const QString path = dir.filePath(QStringLiteral("rows.xls"));
    CSheetFile file(path, QStringLiteral("S"), true);
    file.HoldWrites();
    // Workbook mode needs a header before data rows, unlike text mode, which takes a row straight
    // away.
    EXPECT_FALSE(file.PutRow({"1"}, 0, false));
    EXPECT_EQ(file.LastError(), QStringLiteral("No header row. Add header row first\n"));
    ASSERT_TRUE(file.SetHeader({"a", "b", "c"}, false));
    ASSERT_TRUE(file.PutRow({"1", "2", "3"}, 0, false));
    // The sheet has two rows, so rows 3 and 4 are filled in before row 5. Their cells hold a
    // single space here, where text mode uses empty strings.
    ASSERT_TRUE(file.PutRow({"5"}, 5, false));  // two blank rows first
    EXPECT_EQ(file.RowCount(), 5);
    EXPECT_EQ(Fetch(file, 3), (QStringList{" ", " ", " "}));
    // The fetch of row 3 moved the cursor, so the next two calls return rows 4 and 5.
    EXPECT_EQ(Fetch(file, 0), (QStringList{" ", " ", " "}));
    // A row added in memory keeps the length it was given; it is not filled up to the three
    // columns.
    EXPECT_EQ(Fetch(file, 0), QStringList{"5"});
    // With false as the last argument an existing row number inserts: the old header moves to row
    // 2, the later rows move down by one, and five rows become six.
    ASSERT_TRUE(file.PutRow({"x", "y", "z"}, 1, false));  // a new header before the old one
    EXPECT_EQ(file.RowCount(), 6);
    EXPECT_EQ(Fetch(file, 2), (QStringList{"a", "b", "c"}));

    EXPECT_FALSE(file.PutRow({"1", "2", "3", "4"}, 0, false));
    EXPECT_EQ(file.LastError(),
              QStringLiteral("Number of columns to be added cannot be greater than the number of fields\n"));
    // With true the call would replace the header instead of inserting one. Two names are fewer
    // than the present three columns, so it is refused.
    EXPECT_FALSE(file.PutRow({"p", "q"}, 1, true));
    EXPECT_EQ(file.LastError(), QStringLiteral("Number of columns in new header row cannot be less than the number of "
                                               "columns in previous header row"));
    // Three names pass the width check, so this one reaches the check for repeated names.
    EXPECT_FALSE(file.PutRow({"p", "q", "p"}, 1, true));
    EXPECT_EQ(file.LastError(), QStringLiteral("Duplicate header row field:p\n"));
    EXPECT_FALSE(file.PutRow({"1"}, -1, false));
    // An .xls sheet ends at row 65536, so this number cannot be stored.
    EXPECT_FALSE(file.PutRow({"1"}, 70000, false));
    // None of the refused calls changed the rows, and the write-out below still succeeds with the
    // six that were there.
    EXPECT_EQ(file.RowCount(), 6);

    ASSERT_TRUE(file.WriteOut()) << file.LastError().toStdString();
    const OracleBook xlrd = ReadWithXlrd(path);
    ASSERT_TRUE(xlrd.ok);
    EXPECT_EQ(xlrd.sheets.value(0).rows,
              (QList<QStringList>{
                  {"x", "y", "z"}, {"a", "b", "c"}, {"1", "2", "3"}, {" ", " ", " "}, {" ", " ", " "}, {"5"}}));
}

TEST_F(SheetFileWorkbook, TheCursorAndRowNumbersOfFetchRow) {
    CSheetFile file(Copy("writeexcel.xls"), QStringLiteral("学生信息模板"), false);
    EXPECT_EQ(Fetch(file, 0), kHeader);
    EXPECT_EQ(Fetch(file, 0)[0], QStringLiteral("3班"));
    EXPECT_EQ(Fetch(file, 0)[0], QStringLiteral("4"));
    QStringList fields{"kept"};
    // The false return alone marks the end when reading row by row. An empty LastError tells this
    // apart from a wrong row number, which sets a message as the next call shows.
    EXPECT_FALSE(file.FetchRow(fields, 0));  // after the last row: no message
    EXPECT_TRUE(file.LastError().isEmpty());
    EXPECT_FALSE(file.FetchRow(fields, 4));
    EXPECT_EQ(file.LastError(), QStringLiteral("Desired row is greater than total number of rows in spreadsheet\n"));
    EXPECT_FALSE(file.FetchRow(fields, -1));
}

// What travels through the file is the cell text: quotes and spaces unchanged, a
// single column as one field; only a value holding the row-line token comes back as
// two cells, because the row line cannot tell it from a field boundary.
TEST_F(SheetFileWorkbook, ValuesTravelThroughTheFileAsIndependentReadersSeeThem) {
    const QString path = dir.filePath(QStringLiteral("values.xls"));
    QList<QStringList> rows = {kHeader};
    for (int i = 1; i <= 60; ++i) {
        // The remainders mix the awkward values in different combinations. Row 12, for example, is
        // 3班, 12, O'Neil, a single space and an empty status. The second column is padded to two
        // digits, so 07 would show up as 7 if it were stored as a number.
        rows.append({QStringLiteral("%1班").arg(i % 5 + 1), QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')),
                     i % 2 ? QStringLiteral("欧阳%1").arg(i) : QStringLiteral("O'Neil"),
                     i % 3 ? QStringLiteral("\"x%1\"").arg(i) : QStringLiteral(" "),
                     i % 4 ? QStringLiteral("已照") : QString()});
    }
    {
        CSheetFile file(path, QStringLiteral("学生信息"), true);
        file.HoldWrites();
        ASSERT_TRUE(file.SetHeader(rows[0], false));
        for (int i = 1; i < rows.size(); ++i) {
            ASSERT_TRUE(file.PutRow(rows[i], 0, false));
        }
        // Two values go in, but the first contains the token that separates fields in a row line,
        // so three cells come out: a, b and c.
        ASSERT_TRUE(file.PutRow({"a\",;.?\"b", "c"}, 0, false));
        ASSERT_TRUE(file.WriteOut()) << file.LastError().toStdString();
    }
    // The readers do not report empty cells at the end of a row, so the expected rows are trimmed
    // the same way. This affects the rows whose number divides by 4, where the status is empty.
    QList<QStringList> expected = TrimGrid(rows);
    expected.append({"a", "b", "c"});
    QList<OracleBook> oracles = {ReadWithXlrd(path), ReadWithSsconvert(path), ReadWithFreeXl(path)};
    // LibreOffice may not be installed, so it is an additional reader and its absence is no
    // failure.
    if (HaveLibreOffice()) {
        oracles.append(ReadWithLibreOffice(path));
    }
    for (const OracleBook& oracle : oracles) {
        ASSERT_TRUE(oracle.ok) << oracle.error.toStdString();
        ASSERT_EQ(oracle.sheets.size(), 1);
        EXPECT_EQ(oracle.sheets[0].rows, expected);
    }
    CSheetFile back(path, QStringLiteral("学生信息"), false);
    // The header and 60 students make 61 rows, and the row with the token adds one more.
    ASSERT_EQ(back.RowCount(), rows.size() + 1);
    for (int i = 1; i < rows.size(); ++i) {
        // List index i is sheet row i + 1, because sheet rows count from 1. The comparison uses
        // the untrimmed rows, since FetchRow restores the empty fields at the end.
        EXPECT_EQ(Fetch(back, i + 1), rows[i]);
    }

    CSheetFile single(dir.filePath(QStringLiteral("one.xls")), QStringLiteral("S"), true);
    // No batch is open, so the header and the row below are each written at once, and the second
    // object can read the file without a WriteOut.
    ASSERT_TRUE(single.SetHeader({"only"}, false));
    ASSERT_TRUE(single.PutRow({"O'Neil"}, 0, false));
    CSheetFile singleBack(dir.filePath(QStringLiteral("one.xls")), QStringLiteral("S"), false);
    EXPECT_EQ(Fetch(singleBack, 2), QStringList{"O'Neil"});
}

TEST_F(SheetFileWorkbook, ABatchNotWrittenOutIsLost) {
    const QString path = Copy("gnumeric_biff8.xls");
    const QByteArray before = Bytes(path);
    {
        CSheetFile file(path, QStringLiteral("学生信息模板"), false);
        // Closing the object does not write held rows. A caller has to call WriteOut itself, and
        // leaving early gives up the batch without touching the file.
        file.HoldWrites();
        ASSERT_TRUE(file.PutRow({"9", "9", "丢失"}, 0, false));
    }
    EXPECT_EQ(Bytes(path), before);
}

TEST_F(SheetFileWorkbook, FilesThatCannotBeUsedRaiseAClearError) {
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QLatin1String(name)));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    const QByteArray good = Bytes(QStringLiteral(QUORVEL_TEST_DATA_DIR "/sheet/writeexcel.xls"));
    QDir(dir.path()).mkdir(QStringLiteral("folder.xls"));
    // Opening a pipe for reading blocks until a writer appears, so CSheetFile has to recognise it
    // without opening it; otherwise this test would hang.
    ASSERT_EQ(mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.xls"))).constData(), 0600), 0);
    // Each path must fail for its own reason. The text file does not begin like a workbook, while
    // the cut one keeps a genuine beginning but lacks its last quarter, so it counts as damaged.
    // In the last case the folder is missing too; a new file in an existing folder is allowed.
    const struct {
        QString path;
        const char* message;
    } cases[] = {
        {write("text.xls", "班级,序号\r\n"), "不是 Excel 工作簿"},
        {write("cut.xls", good.left(good.size() * 3 / 4)), "已损坏"},
        {dir.filePath(QStringLiteral("folder.xls")), "是一个文件夹"},
        {dir.filePath(QStringLiteral("pipe.xls")), "不是普通文件"},
        {dir.filePath(QStringLiteral("no/such/dir/new.xls")), "不存在"},
    };
    for (const auto& c : cases) {
        const QByteArray before = Bytes(c.path);
        try {
            // Workbook mode throws from the constructor, where text mode would note the error and
            // start empty. Callers must be ready to catch CSheetError.
            CSheetFile file(c.path, QStringLiteral("学生信息模板"), true);
            ADD_FAILURE() << "opened " << c.path.toStdString();
        } catch (const CSheetError& e) {
            EXPECT_TRUE(e.description().contains(QString::fromUtf8(c.message))) << e.description().toStdString();
        }
        // The refusal must leave the contents alone. For the folder, the pipe and the missing path
        // both readings are empty, so the check matters for the two damaged files.
        EXPECT_EQ(Bytes(c.path), before);
    }
}

TEST_F(SheetFileWorkbook, AFailedWriteOutKeepsTheFileAndTheBatch) {
    const QString path = Copy("writeexcel.xls");
    const QByteArray before = Bytes(path);
    CSheetFile file(path, QStringLiteral("学生信息模板"), false);
    file.HoldWrites();
    ASSERT_TRUE(file.PutRow({"5", "1", "新生"}, 0, false));

    // Tests run as root, which file modes do not stop; a file size limit does.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Going over the size limit raises SIGXFSZ, which would end the test process. Ignoring it
    // turns the event into an ordinary write error.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    // Too little for the rewritten workbook, so the write breaks off partway. The hard limit is
    // left alone, so the soft one can be raised again.
    limit.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool written = file.WriteOut();
    // The limit applies to the whole process, so it is lifted before the expectations and before
    // the second write-out.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(written);
    EXPECT_TRUE(file.LastError().contains(QStringLiteral("无法写入"))) << file.LastError().toStdString();
    EXPECT_EQ(Bytes(path), before);

    // The rows are still there and the batch still open; the same write-out now works.
    ASSERT_TRUE(file.WriteOut()) << file.LastError().toStdString();
    // Index 3 is the fourth row, after the fixture's three. value gives an empty list if the row
    // is missing, so a failure is reported instead of reading past the end.
    EXPECT_EQ(Book(path).sheets[2].Grid().value(3), (QStringList{"5", "1", "新生"}));

    // A file replaced by something that is no workbook is not overwritten.
    QFile::remove(path);
    QFile text(path);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a workbook");
    text.close();
    // WriteOut looks at the file on disk again instead of relying on what it found when opening,
    // so it notices that the workbook has been replaced and leaves the new content alone.
    EXPECT_FALSE(file.WriteOut());
    EXPECT_TRUE(file.LastError().contains(QStringLiteral("不是 Excel 工作簿")));
    EXPECT_EQ(Bytes(path), QByteArray("not a workbook"));
}
