// The .xlsx and CSV codecs: workbooks made by openpyxl, libxlsxwriter, gnumeric and
// LibreOffice (tests/data/sheet/make_xlsx_fixtures.sh), hostile packages made by
// python's zipfile, CSV in its encodings and quotings, and what we write read back by
// openpyxl and ssconvert, including a school's workbook that must stay whole.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "Oracles.h"
#include "sheet/Csv.h"
#include "sheet/RosterExport.h"
#include "sheet/SheetFile.h"
#include "sheet/Workbook.h"
#include "sheet/Xlsx.h"

namespace {

// The macro is joined to the literal by the compiler, so the build must define it as a quoted
// string.
QString Fixture(const char* name) {
    return QStringLiteral(QUORVEL_TEST_DATA_DIR "/sheet/") + QLatin1String(name);
}

// A missing file and an empty one both give an empty array, so comparing two results says
// something only when the file is known to have content.
QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The first five fields of each data row of the template sheet, as CSheetFile gives them.
QList<QStringList> TemplateRows(const QString& path) {
    // CSheetFile counts rows from 1 and row 1 holds the headings, so data begins at 2 and
    // RowCount() is itself a valid row number. Cells beyond the fifth column are cut off so that
    // files with extra columns still compare equal.
    CSheetFile sheet(path, QStringLiteral("学生信息模板"), false);
    QList<QStringList> rows;
    QStringList fields;
    for (qint32 r = 2; r <= sheet.RowCount(); ++r) {
        EXPECT_TRUE(sheet.FetchRow(fields, r));
        rows.append(fields.mid(0, 5));
    }
    return rows;
}

// A zip package made by python's zipfile from (name, python expression for the bytes).
QString MakeZip(const QTemporaryDir& dir, const QString& name, const QList<std::pair<QString, QString>>& parts) {
    // Part names and contents are pasted into the script as Python source. A name therefore brings
    // its own quotes, as in "'xl/workbook.xml'", and the contents may be an expression that builds
    // bytes far larger than one would want to write here.
    QString script =
        QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n");
    for (const auto& [part, bytes] : parts) {
        // The two-argument arg() fills both places in one pass, so a percent sign inside the
        // pasted Python, such as 'f%d', is not taken for a placeholder.
        script += QStringLiteral("z.writestr(%1, %2)\n").arg(part, bytes);
    }
    script += QStringLiteral("z.close()\n");
    const QString path = dir.filePath(name);
    QProcess p;
    // With -c, Python puts the first argument after the script into sys.argv[1], which is where
    // the script looks for the path of the package.
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    EXPECT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
    return path;
}

// This constant and the ones below hold Python expressions, with the single quotes as part of the
// string, ready for MakeZip to paste.
const QString kContentTypes = QStringLiteral(
    "'<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>'");
const QString kRootRels = QStringLiteral(
    "'<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>'");
// The sheet's r:id="rId1" is resolved through kWorkbookRels, so the two constants have to keep the
// same id. The sheet name is not ASCII, and encode() turns the text into UTF-8 bytes.
const QString kWorkbook = QStringLiteral(
    "'<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
    "<sheet name=\"学生信息模板\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>'.encode()");
// Targets are relative to the folder of the workbook part: worksheets/sheet1.xml means
// xl/worksheets/sheet1.xml in the package, which is the name the missing-part message must give.
const QString kWorkbookRels = QStringLiteral(
    "'<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
    "Target=\"sharedStrings.xml\"/></Relationships>'");
// The cells land inside a single-quoted Python literal, so they must not contain a single quote or
// a line break.
QString SheetPart(const QString& cells) {
    return QStringLiteral(
               "'<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>%1"
               "</sheetData></worksheet>'")
        .arg(cells);
}
// Two strings, so the valid indexes are 0 and 1. The second is made of the runs b and c plus a
// phonetic run zz, and has to read as "bc".
const QString kStrings = QStringLiteral(
    "'<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>a</t></si>"
    "<si><r><t>b</t></r><r><t>c</t></r><rPh><t>zz</t></rPh></si></sst>'");

// What each roster fixture must yield after its heading row. The leading zero of 07 has to
// survive, and the empty list stands for a blank row in the middle, which must not end the reading
// or shift the row after it.
const QList<QStringList> kStudents = {
    {"3班", "07", "王五", "wangwu", ""}, {"4", "2", "赵六", "zhaoliu", "已照"}, {}, {"5", "3", "钱七", "qianqi", "x"}};

}  // namespace

TEST(XlsxCsvTest, WorkbooksAndCsvFromIndependentWritersReadAlike) {
    // Nine files from different writers and in different encodings are held against the same
    // expected rows, so a difference points to one reader path; SCOPED_TRACE names the file.
    for (const char* name :
         {"xlsx_openpyxl.xlsx", "xlsx_libxlsxwriter.xlsx", "xlsx_ssconvert.xlsx", "xlsx_libreoffice.xlsx",
          "csv_utf8_bom.csv", "csv_utf8.csv", "csv_gb18030.csv", "csv_semicolon.csv", "csv_tab.csv"}) {
        SCOPED_TRACE(name);
        QList<QStringList> rows = TemplateRows(Fixture(name));
        // This must stop the test on a mismatch, since rows[2] is indexed right below.
        ASSERT_EQ(rows.size(), 4);
        // An empty row reads as five empty fields; a whole number typed as 5.0 reads "5".
        EXPECT_EQ(rows[2].join(QString()), QString());
        // FetchRow pads the blank row to five empty strings, while kStudents has an empty list
        // there. Once the join has shown that nothing is in it, the row is cleared so that the
        // lists can be compared whole.
        rows[2].clear();
        // 07 typed as a number by LibreOffice's own rewrite stays text in every writer.
        EXPECT_EQ(rows, kStudents);
    }
    xls::Workbook book;
    QString error;
    ASSERT_EQ(xlsx::LoadWorkbookFile(Fixture("xlsx_openpyxl.xlsx"), &book, &error), xls::LoadResult::Loaded)
        << error.toStdString();
    EXPECT_EQ(book.sheetNames, (QStringList{"说明", "学生信息模板", "Sheet3"}));
    // Cell counts rows and columns from 0, unlike FetchRow, so (1, 1) is B2 of the third sheet.
    EXPECT_EQ(book.sheets[2].Cell(1, 1), QStringLiteral("1"));
}

TEST(XlsxCsvTest, CellKindsReadAsASpreadsheetUserSeesThem) {
    xls::Workbook book;
    QString error;
    ASSERT_EQ(xlsx::LoadWorkbookFile(Fixture("xlsx_kinds_openpyxl.xlsx"), &book, &error), xls::LoadResult::Loaded)
        << error.toStdString();
    // Expected texts of A1 to A9, one kind per row. Dates come out as YYYY-MM-DD whatever their
    // display format, booleans in capitals, and 20130101 stays plain digits without being taken
    // for a date.
    const QStringList kinds = {"2013-09-01", "2013-01-01", "2013-09-01", "TRUE", "FALSE",
                               "123",        "0.1",        "20130101",   "2.5"};
    for (int r = 0; r < kinds.size(); ++r) {
        EXPECT_EQ(book.sheets[0].Cell(r, 0), kinds[r]) << r;
    }
    // openpyxl writes no cached value for a formula: the cell is empty.
    EXPECT_EQ(book.sheets[0].Cell(9, 0), QString());

    // Workbooks of the 1904 date system count days from a base 1462 days later than the usual one.
    // Read with the usual base, this cell would give 2009-08-31 instead of 2013-09-01.
    ASSERT_EQ(xlsx::LoadWorkbookFile(Fixture("xlsx_1904_openpyxl.xlsx"), &book, &error), xls::LoadResult::Loaded);
    EXPECT_EQ(book.sheets.last().Cell(0, 0), QStringLiteral("2013-09-01"));

    // Rich text runs joined, formulas by their cached number and text.
    xls::Workbook rich;
    ASSERT_EQ(xlsx::LoadWorkbookFile(Fixture("xlsx_libxlsxwriter.xlsx"), &rich, &error), xls::LoadResult::Loaded);
    // The three cells belong to the first two data rows of the roster in kStudents, so a run left
    // out or a missing cached value shows up as a wrong name, class or status.
    EXPECT_EQ(rich.sheets[1].Cell(1, 2), QStringLiteral("王五"));
    EXPECT_EQ(rich.sheets[1].Cell(2, 0), QStringLiteral("4"));
    EXPECT_EQ(rich.sheets[1].Cell(2, 4), QStringLiteral("已照"));
}

TEST(XlsxCsvTest, HostilePackagesAreRefusedWithAMessage) {
    QTemporaryDir dir;
    const QString shared = QStringLiteral("'xl/sharedStrings.xml'");
    // Each package is wrong in one respect, and message is the part of the error that names it.
    // The large sheet is 257 MB of spaces, just over the 256 MB bound, yet small once deflated. In
    // the last case the contents close the first writestr call and open a loop; the bracket that
    // MakeZip adds closes the call inside the loop. That gives 20001 entries besides the three
    // ordinary ones, over the bound of 20000.
    const struct {
        const char* what;
        QList<std::pair<QString, QString>> parts;
        const char* message;
    } cases[] = {
        {"a zip that is no workbook", {{"'readme.txt'", "'hello'"}}, "不含工作簿"},
        {"a workbook naming a missing part",
         {{"'[Content_Types].xml'", kContentTypes},
          {"'_rels/.rels'", kRootRels},
          {"'xl/workbook.xml'", kWorkbook},
          {"'xl/_rels/workbook.xml.rels'", kWorkbookRels}},
         "的部件 xl/worksheets/sheet1.xml"},
        {"a shared string index out of range",
         {{"'[Content_Types].xml'", kContentTypes},
          {"'_rels/.rels'", kRootRels},
          {"'xl/workbook.xml'", kWorkbook},
          {"'xl/_rels/workbook.xml.rels'", kWorkbookRels},
          {shared, kStrings},
          {"'xl/worksheets/sheet1.xml'", SheetPart("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>2</v></c></row>")}},
         "不存在的共享字符串 2"},
        {"a sheet part that inflates past the bound",
         {{"'[Content_Types].xml'", kContentTypes},
          {"'_rels/.rels'", kRootRels},
          {"'xl/workbook.xml'", kWorkbook},
          {"'xl/_rels/workbook.xml.rels'", kWorkbookRels},
          {"'xl/worksheets/sheet1.xml'", "b'<worksheet>' + b' ' * (257 * 1024 * 1024)"}},
         "解压后超过256 MB"},
        {"a document type declaration",
         {{"'[Content_Types].xml'", kContentTypes},
          {"'_rels/.rels'", kRootRels},
          {"'xl/workbook.xml'", "'<!DOCTYPE x [<!ENTITY a \"aaaa\">]><workbook/>'"}},
         "声明了文档类型"},
        {"more entries than a workbook has",
         {{"'[Content_Types].xml'", kContentTypes},
          {"'_rels/.rels'", kRootRels},
          {"'x'", "'')\nfor i in range(20001): z.writestr('f%d' % i, ''"}},
         "文件超过20000个"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same file name serves all cases: mode 'w' starts the archive anew, so no part of the
        // case before remains in it.
        const QString path = MakeZip(dir, QStringLiteral("hostile.xlsx"), c.parts);
        xls::Workbook book;
        QString error;
        EXPECT_EQ(xlsx::LoadWorkbookFile(path, &book, &error), xls::LoadResult::Failed);
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << error.toStdString();
        // The import meets the same sentence through CSheetFile.
        EXPECT_THROW(CSheetFile(path, QStringLiteral("学生信息模板"), false), CSheetError);
    }
    // A central directory that claims millions of entries is refused before libzip
    // would read it into memory.
    {
        QFile zip(MakeZip(dir, QStringLiteral("claims.xlsx"), {{"'[Content_Types].xml'", kContentTypes}}));
        ASSERT_TRUE(zip.open(QIODevice::ReadWrite));
        QByteArray bytes = zip.readAll();
        // Without an archive comment the end record is the last 22 bytes of a zip. Its bytes 8 and
        // 9 hold the number of entries on this disk, 10 and 11 the total. All four become 0xFF, so
        // both counts claim 65535 entries.
        bytes[bytes.size() - 22 + 8] = bytes[bytes.size() - 22 + 10] = '\xff';
        bytes[bytes.size() - 22 + 9] = bytes[bytes.size() - 22 + 11] = '\xff';
        zip.seek(0);
        zip.write(bytes);
        zip.close();
        QString limitsError;
        xls::Workbook book;
        xlsx::PackageLimits limits;
        // The limit is lowered for this call. The package really holds one entry, so only the
        // claimed count can exceed 1000, and the message must name the limit that was passed in.
        limits.maxEntries = 1000;
        // The patched bytes are read straight from memory here, without going through the file.
        EXPECT_EQ(xlsx::ReadWorkbook(bytes, {}, &book, &limitsError, limits), xls::LoadResult::Failed);
        EXPECT_TRUE(limitsError.contains(QStringLiteral("文件超过1000个"))) << limitsError.toStdString();
    }
    // A chart sheet of the template's name holds no rows and is never overwritten.
    {
        QString chartRels = kWorkbookRels;
        // Only the relationship's type changes. The sheet's name, its id and its target stay as
        // they were, so the type alone must tell the reader that this is no worksheet.
        chartRels.replace(QStringLiteral("relationships/worksheet"), QStringLiteral("relationships/chartsheet"));
        const QString chart = MakeZip(dir, QStringLiteral("chart.xlsx"),
                                      {{"'[Content_Types].xml'", kContentTypes},
                                       {"'_rels/.rels'", kRootRels},
                                       {"'xl/workbook.xml'", kWorkbook},
                                       {"'xl/_rels/workbook.xml.rels'", chartRels},
                                       {"'xl/worksheets/sheet1.xml'", SheetPart("")}});
        const QByteArray before = Bytes(chart);
        xls::Workbook book;
        QString chartError;
        ASSERT_EQ(xlsx::LoadWorkbookFile(chart, &book, &chartError), xls::LoadResult::Loaded);
        // The chart sheet is missing from sheets but still listed in sheetNames. Code that looks
        // for a free name has to go by sheetNames, because an index into one list need not fit the
        // other.
        EXPECT_TRUE(book.sheets.isEmpty());
        EXPECT_EQ(book.sheetNames, QStringList{"学生信息模板"});
        EXPECT_FALSE(
            xlsx::SaveSheet(chart, xls::Worksheet(QStringLiteral("学生信息模板"), false, {{"a"}}), &chartError));
        EXPECT_TRUE(chartError.contains(QStringLiteral("不是普通工作表"))) << chartError.toStdString();
        // The refusal must come before anything is written: the file is the same to the byte.
        EXPECT_EQ(Bytes(chart), before);
    }
    // A workbook with an empty sheet list, written "<x:sheets/>" with a prefix, gains the sheet.
    {
        // The relationship list is empty as well and the workbook declares no prefix for r:id, so
        // saving has to supply the sheet entry, its relationship and the part itself, under the
        // prefix x that the workbook uses.
        const QString empty =
            MakeZip(dir, QStringLiteral("empty.xlsx"),
                    {{"'[Content_Types].xml'", kContentTypes},
                     {"'_rels/.rels'", kRootRels},
                     {"'xl/workbook.xml'",
                      "'<x:workbook xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><x:sheets/>"
                      "</x:workbook>'"},
                     {"'xl/_rels/workbook.xml.rels'",
                      "'<Relationships "
                      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>'"}});
        QString emptyError;
        ASSERT_TRUE(
            xlsx::SaveSheet(empty, xls::Worksheet(QStringLiteral("学生信息"), false, {{"a", "b"}}), &emptyError))
            << emptyError.toStdString();
        // (openpyxl wants content types this bare package lacks.)
        xls::Workbook back;
        ASSERT_EQ(xlsx::LoadWorkbookFile(empty, &back, &emptyError), xls::LoadResult::Loaded)
            << emptyError.toStdString();
        // The size is settled before sheets[0] is touched; more than one sheet would mean that the
        // empty list had been filled twice.
        ASSERT_EQ(back.sheets.size(), 1);
        EXPECT_EQ(back.sheets[0].Grid(), (QList<QStringList>{{"a", "b"}}));
    }
    // The well-formed package of the cases above reads, rich text runs joined and the
    // phonetic run left out.
    const QString good = MakeZip(
        dir, QStringLiteral("good.xlsx"),
        {{"'[Content_Types].xml'", kContentTypes},
         {"'_rels/.rels'", kRootRels},
         {"'xl/workbook.xml'", kWorkbook},
         {"'xl/_rels/workbook.xml.rels'", kWorkbookRels},
         {shared, kStrings},
         {"'xl/worksheets/sheet1.xml'",
          SheetPart("<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c><c t=\"inlineStr\"><is><t>i</t></is></c>"
                    "<c><v>3.0</v></c></row>")}});
    xls::Workbook book;
    QString error;
    ASSERT_EQ(xlsx::LoadWorkbookFile(good, &book, &error), xls::LoadResult::Loaded) << error.toStdString();
    // The cells carry no r attribute, so they take columns 0 to 3 by their order. Indexes 0 and 1
    // give "a" and "bc", the inline string gives "i", and the number 3.0 loses its empty fraction.
    EXPECT_EQ(book.sheets[0].RowTexts(0, 4), (QStringList{"a", "bc", "i", "3"}));
}

TEST(XlsxCsvTest, CsvEncodingsQuotingAndBounds) {
    // Inputs that must load. Explicit lengths keep the NUL bytes of the UTF-16 and UTF-32 samples,
    // which a plain literal would end at. The UTF-16 literal is split after its mark because the
    // letter a would otherwise be read as another digit of \xfe. The header "a,b;c;d" holds one
    // comma and two semicolons and must split at the semicolons, leaving "a,b" as one field.
    const struct {
        const char* what;
        QByteArray bytes;
        QList<QStringList> rows;
    } cases[] = {
        {"quotes, separators and line breaks inside fields",
         "a,\"b,c\",\"say \"\"hi\"\"\"\r\n\"two\r\nlines\",,x\n",
         {{"a", "b,c", "say \"hi\""}, {"two\r\nlines", "", "x"}}},
        {"semicolons", "a;b;\"c;d\"\r\n1;2;3", {{"a", "b", "c;d"}, {"1", "2", "3"}}},
        {"a comma in a semicolon header", "a,b;c;d\r\n", {{"a,b", "c", "d"}}},
        {"GBK", QByteArray("\xb0\xe0\xbc\xb6,\xd0\xf2\xba\xc5\r\n"), {{"班级", "序号"}}},
        {"UTF-16 with its mark",
         QByteArray("\xff\xfe"
                    "a\0\t\0b\0",
                    8),
         {{"a", "b"}}},
        // The little-endian UTF-32 mark begins with UTF-16's: read as UTF-16 it would
        // be a NUL between every letter.
        {"UTF-32 little-endian with its mark",
         QByteArray("\xff\xfe\0\0a\0\0\0,\0\0\0\x2d\x73\0\0", 16),
         {{"a", "\u732d"}}},
        {"UTF-32 big-endian with its mark", QByteArray("\0\0\xfe\xff\0\0\0a\0\0\0,\0\0\0b", 16), {{"a", "b"}}},
        // One apostrophe that kept a spreadsheet from running the text goes; others stay.
        {"apostrophes before formula characters",
         "'=1+1,''=2,'abc,'+1,'-2,'@SUM(A1),=3\r\n",
         {{"=1+1", "'=2", "'abc", "+1", "-2", "@SUM(A1)", "=3"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        xls::Worksheet sheet;
        QString error;
        // The empty second argument leaves the reader's limits at their defaults, so the samples
        // are read under the ordinary bounds.
        ASSERT_EQ(csv::ReadCsv(c.bytes, {}, &sheet, &error), xls::LoadResult::Loaded) << error.toStdString();
        EXPECT_EQ(sheet.Grid(), c.rows);
    }
    const struct {
        const char* what;
        QByteArray bytes;
        const char* message;
    } bad[] = {
        {"a UTF-8 mark before bytes that are not UTF-8", "\xEF\xBB\xBF\xff\xfe,a", "标明是 UTF-8 编码"},
        {"bytes that are neither UTF-8 nor GB18030", "a,\x80\x80\xff", "既不是 UTF-8 也不是 GB18030"},
        {"UTF-16 with a surrogate standing alone",
         QByteArray("\xff\xfe"
                    "a\0\x00\xd8"
                    "b\0",
                    8),
         "不是 UTF-16 文字"},
        {"a line of 10 MB", "a,b\r\n" + QByteArray(10 * 1024 * 1024, 'x') + "\r\n", "第2行超过1048576个字符"},
        // The rest of the file would become one name: the line where the field began is named.
        {"an unclosed quote running 10 MB", "a,\"" + QByteArray(10 * 1024 * 1024, 'x'), "第1行有一个字段以引号开始"},
        {"an unclosed quote after fields with line breaks", "a,b\r\n\"two\r\nlines\",x\r\nc,\"d\r\ne,f\r\n",
         "第4行有一个字段以引号开始"},
        {"a NUL inside a name", QByteArray("a,b\nc,d\0e\n", 11), "第2行含有空字符"},
        {"UTF-16 without its mark", QByteArray("a\0,\0b\0", 6), "第1行含有空字符"},
        {"a UTF-32 mark before bytes that are no UTF-32 text", QByteArray("\xff\xfe\0\0\0\0\x11\0", 8),
         "标明是 UTF-32 编码"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.what);
        xls::Worksheet sheet;
        QString error;
        EXPECT_EQ(csv::ReadCsv(c.bytes, {}, &sheet, &error), xls::LoadResult::Failed);
        // The whole sentence is not compared, only the part that tells the causes apart, so the
        // rest of the wording can change without touching the table.
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << error.toStdString();
    }
}

TEST(XlsxCsvTest, WrittenWorkbooksAndCsvReadBackByIndependentReaders) {
    QTemporaryDir dir;
    // Each field tests one thing the writers must protect: a leading zero, the XML characters &
    // and <, spaces at both ends, a comma with quotes, and a line break. The first data row ends
    // in an empty field.
    const QList<QStringList> grid = {{"班级", "序号", "姓名", "图片命名", "采集状态"},
                                     {"1", "07", "O'Neil & <Co>", " 前后空格 ", ""},
                                     {"2", "3", "a,\"b\"", "two\nlines", "已照"}};
    const xls::Worksheet sheet(QStringLiteral("学生信息"), false, grid);
    QString error;
    const QString book = dir.filePath(QStringLiteral("new.xlsx"));
    ASSERT_TRUE(xlsx::SaveSheet(book, sheet, &error)) << error.toStdString();
    const OracleBook openpyxl = ReadWithOpenpyxl(book);
    ASSERT_TRUE(openpyxl.ok) << openpyxl.error.toStdString();
    ASSERT_EQ(openpyxl.sheets.size(), 1);
    EXPECT_EQ(openpyxl.sheets[0].name, QStringLiteral("学生信息"));
    // Readers report no empty cells at the end of a row, so the expected grid is trimmed too: the
    // row of O'Neil shrinks from five fields to four.
    EXPECT_EQ(openpyxl.sheets[0].rows, TrimGrid(grid));
    const OracleBook gnumeric = ReadWithSsconvert(book);
    ASSERT_TRUE(gnumeric.ok) << gnumeric.error.toStdString();
    EXPECT_EQ(gnumeric.sheets[0].rows, TrimGrid(grid));

    const QString text = dir.filePath(QStringLiteral("new.csv"));
    ASSERT_TRUE(csv::SaveCsvFile(text, sheet, &error)) << error.toStdString();
    // The UTF-8 mark comes first, directly followed by the three bytes of 班, the first character
    // of the headings.
    EXPECT_TRUE(Bytes(text).startsWith("\xEF\xBB\xBF\xE7\x8F\xAD"));
    // Quotes are doubled inside a quoted field, and the break within the field stays a bare \n
    // while the record ends in \r\n. The last field needs no quotes and gets none.
    EXPECT_TRUE(Bytes(text).contains("\"a,\"\"b\"\"\",\"two\nlines\",已照\r\n"));
    const OracleBook csvRead = ReadWithSsconvert(text);
    ASSERT_TRUE(csvRead.ok) << csvRead.error.toStdString();
    QList<QStringList> guessed = TrimGrid(grid);
    guessed[1][1] = QStringLiteral("7");  // gnumeric takes 07 in a CSV file for a number
    EXPECT_EQ(csvRead.sheets[0].rows, guessed);
    xls::Worksheet back;
    ASSERT_EQ(csv::LoadCsvFile(text, &back, &error), xls::LoadResult::Loaded);
    // Our own reader keeps the 07 that gnumeric turned into 7, so the expected grid here is the
    // unaltered one.
    EXPECT_EQ(back.Grid(), TrimGrid(grid));
}

TEST(XlsxCsvTest, AnExportIntoTheSchoolsWorkbookKeepsItsOtherSheetWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("school.xlsx"));
    ASSERT_TRUE(QFile::copy(Fixture("school_libreoffice.xlsx"), path));
    // QFile::copy carries the permissions over, so a read-only fixture would give a copy that the
    // export could not write.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    // With formats, each cell's text is followed by its number format, so a lost date format shows
    // up even where the value is unchanged.
    const OracleBook before = ReadWithOpenpyxl(path, true);
    ASSERT_TRUE(before.ok) << before.error.toStdString();
    const OracleBook gnumericBefore = ReadWithSsconvert(path);
    ASSERT_TRUE(gnumericBefore.ok);
    const QStringList partsBefore = ZipPartDigests(path);

    {
        // The export: the existing roster sheet gains a backup sheet and a row.
        CSheetFile sheet(path, QStringLiteral("学生信息"), true);
        // With writes held, the row reaches the file in WriteOut, whose result can then be checked
        // by itself.
        sheet.HoldWrites();
        // False is the right answer here: the sheet already has its headings, and without the
        // replace argument they stay as they are.
        EXPECT_FALSE(sheet.SetHeader({"班级", "序号", "姓名", "图片命名", "采集状态"}));
        ASSERT_TRUE(sheet.PutRow({"2", "5", "乙", "p2", "已照"}));
        ASSERT_TRUE(sheet.WriteOut()) << sheet.LastError().toStdString();
    }

    const OracleBook after = ReadWithOpenpyxl(path, true);
    ASSERT_TRUE(after.ok) << after.error.toStdString();
    // The roster, the school calendar and the new backup, in that order: the backup goes to the
    // end, so the sheets that were there keep their places.
    ASSERT_EQ(after.sheets.size(), 3);
    EXPECT_EQ(after.sheets[0].name, QStringLiteral("学生信息"));
    EXPECT_EQ(after.sheets[0].rows.size(), 3);
    EXPECT_EQ(after.sheets[1].name, QStringLiteral("校历"));
    EXPECT_EQ(after.sheets[1].rows, before.sheets[1].rows);
    // The bar after the date is the separator before the number format, so the first row holds a
    // real date cell and not just matching text.
    EXPECT_TRUE(after.sheets[1].rows[0].join(u';').contains(QStringLiteral("2013-09-01|")));
    EXPECT_EQ(after.sheets[2].name, QStringLiteral("CSpreadSheetBackup"));
    const OracleBook gnumericAfter = ReadWithSsconvert(path);
    ASSERT_TRUE(gnumericAfter.ok);
    EXPECT_EQ(gnumericAfter.sheets[1].rows, gnumericBefore.sheets[1].rows);
    // LibreOffice is an extra witness where it is installed. Its rows are compared with gnumeric's
    // because both readers give cells as displayed.
    if (HaveLibreOffice()) {
        const OracleBook office = ReadWithLibreOffice(path);
        ASSERT_TRUE(office.ok) << office.error.toStdString();
        ASSERT_EQ(office.sheets.size(), 3);
        EXPECT_EQ(office.sheets[0].rows, gnumericAfter.sheets[0].rows);
        EXPECT_EQ(office.sheets[2].rows, gnumericAfter.sheets[2].rows);
    }

    // Every part but the rewritten sheet, the workbook's sheet list and what names the
    // new sheet's part is the same to the byte.
    const QStringList partsAfter = ZipPartDigests(path);
    // Each digest line is a part's name and its hash, so a line that is gone means a part changed
    // or removed. The loop runs over the old parts only; the part added for the backup sheet is
    // therefore not listed.
    QStringList changed;
    for (const QString& part : partsBefore) {
        if (!partsAfter.contains(part)) {
            changed.append(part.section(u' ', 0, 0));
        }
    }
    // Sorted by character code, which puts "[" before "x" and "_" before "w"; the expected list
    // below is written in that order.
    changed.sort();
    EXPECT_EQ(changed, (QStringList{"[Content_Types].xml", "xl/_rels/workbook.xml.rels", "xl/workbook.xml",
                                    "xl/worksheets/sheet1.xml"}));
}

TEST(XlsxCsvTest, RosterExportsWriteEachFormatAsItself) {
    QTemporaryDir dir;
    roster::ExchangeRows rows;
    rows.header = QStringList{"班级", "序号", "姓名", "图片命名", "采集状态"};
    rows.rows = {{"1", "1", "甲", "p1", ""}, {"1", "2", "O'Neil", "p2", "已照"}};
    for (const char* name : {"roster.xlsx", "roster.csv"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QLatin1String(name));
        ASSERT_EQ(roster::WriteExchangeSheet(path, QStringLiteral("学生信息"), rows).status,
                  roster::ExportResult::Status::Written);
        // A second export appends below the old rows and keeps a copy of them.
        ASSERT_EQ(roster::WriteExchangeSheet(path, QStringLiteral("学生信息"), rows).status,
                  roster::ExportResult::Status::Written);
        // The first export leaves three rows, the headings and two students. The second adds only
        // the students, giving five rows with the headings once.
        const QList<QStringList> once = QList<QStringList>{rows.header} + rows.rows;
        const QList<QStringList> twice = once + rows.rows;
        const OracleBook gnumeric = ReadWithSsconvert(path);
        ASSERT_TRUE(gnumeric.ok) << gnumeric.error.toStdString();
        EXPECT_EQ(gnumeric.sheets[0].rows, TrimGrid(twice));
        if (CSheetFile::FormatOf(path) == CSheetFile::Format::Xlsx) {
            const OracleBook openpyxl = ReadWithOpenpyxl(path);
            ASSERT_TRUE(openpyxl.ok) << openpyxl.error.toStdString();
            ASSERT_EQ(openpyxl.sheets.size(), 2);
            EXPECT_EQ(openpyxl.sheets[0].rows, TrimGrid(twice));
            EXPECT_EQ(openpyxl.sheets[1].name, QStringLiteral("CSpreadSheetBackup"));
            // The backup is taken before the second export adds its rows, so it holds the three
            // rows of the first.
            EXPECT_EQ(openpyxl.sheets[1].rows, TrimGrid(once));
            if (HaveLibreOffice()) {
                const OracleBook office = ReadWithLibreOffice(path);
                ASSERT_TRUE(office.ok) << office.error.toStdString();
                EXPECT_EQ(office.sheets[0].rows, TrimGrid(twice));
            }
        } else {
            // The backup of a CSV file is the file as it was.
            xls::Worksheet backup;
            QString error;
            // A CSV file has no room for a second sheet, so the copy lies beside it, here as
            // roster.csv.bak.
            ASSERT_EQ(csv::LoadCsvFile(path + QStringLiteral(".bak"), &backup, &error), xls::LoadResult::Loaded);
            EXPECT_EQ(backup.Grid(), TrimGrid(once));
        }
    }
}

namespace {

// Every cell of sheet `name` through xlrd with its formatting: value, cell type, number
// format, and the sheet's merged ranges and column widths.
QString XlrdDump(const QString& path, const QString& name) {
    // The format tables are filled only with formatting_info=True, which xlrd offers for .xls
    // files. Values are printed with repr, so the text '7' and the number 7.0 stay different in
    // the dump.
    const char* script = R"(
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
s = b.sheet_by_name(sys.argv[2])
for r in range(s.nrows):
    for c in range(s.ncols):
        x = b.xf_list[s.cell_xf_index(r, c)]
        print(r, c, repr(s.cell_value(r, c)), s.cell_type(r, c), b.format_map[x.format_key].format_str,
              b.font_list[x.font_index].bold)
print(s.merged_cells, sorted((k, v.width) for k, v in s.colinfo_map.items()))
)";
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), path, name});
    // A failed run comes back as text instead of stopping the test. Two failed dumps could compare
    // equal, so callers first check that the dump contains something they know to be in the sheet.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        return QStringLiteral("xlrd failed: ") + QString::fromUtf8(p.readAllStandardError());
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

// "name sha256" of every stream of a compound file but the workbook, by xlrd's own
// compound-document reader.
QStringList OtherStreams(const QString& path) {
    // Entry type 2 is a stream; storages and the root have other types. The log goes to /dev/null
    // because xlrd writes it to standard output by default, where it would mix with the list. An
    // empty stream is hashed as b"".
    const char* script = R"(
import sys, hashlib, xlrd.compdoc as c
d = c.CompDoc(open(sys.argv[1], "rb").read(), logfile=open("/dev/null", "w"))
for e in d.dirlist:
    if e.etype == 2 and e.name != "Workbook":
        print(repr(e.name), hashlib.sha256(d.get_named_stream(e.name) or b"").hexdigest())
)";
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        return {QStringLiteral("compdoc failed: ") + QString::fromUtf8(p.readAllStandardError())};
    }
    // The output ends in a line break, and dropping empty parts keeps that from counting as one
    // more stream.
    QStringList streams = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    streams.sort();  // the directory's order is the writer's own
    return streams;
}

TEST(XlsxCsvTest, AnExportIntoTheSchoolsXlsWorkbookKeepsTheOtherSheetsRecords) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("school.xls"));
    ASSERT_TRUE(QFile::copy(Fixture("school_libreoffice.xls"), path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    const QString before = XlrdDump(path, QStringLiteral("校历"));
    // This check and the next make sure that the fixture has something to lose: a date format and
    // a merged range. xlrd's ranges leave out their upper ends, so (5, 6, 0, 3) is row 5, columns
    // 0 to 2, or A6:C6.
    ASSERT_TRUE(before.contains(QStringLiteral("yyyy\\-mm\\-dd"))) << before.toStdString();
    ASSERT_TRUE(before.contains(QStringLiteral("[(5, 6, 0, 3)]"))) << before.toStdString();
    const OracleBook gnumericBefore = ReadWithSsconvert(path);
    ASSERT_TRUE(gnumericBefore.ok);
    const QStringList streams = OtherStreams(path);
    ASSERT_EQ(streams.size(), 4) << streams.join(u'\n').toStdString();  // document properties, OLE entries
    {
        CSheetFile sheet(path, QStringLiteral("学生信息"), true);
        sheet.HoldWrites();
        ASSERT_TRUE(sheet.PutRow({"2", "5", "乙", "p2", "已照"}));
        ASSERT_TRUE(sheet.WriteOut()) << sheet.LastError().toStdString();
    }
    // One comparison covers the values, cell types, number formats, bold type, merged ranges and
    // column widths of the sheet that was not exported to.
    EXPECT_EQ(XlrdDump(path, QStringLiteral("校历")), before);
    EXPECT_EQ(OtherStreams(path), streams);
    const OracleBook after = ReadWithXlrd(path);
    ASSERT_TRUE(after.ok) << after.error.toStdString();
    ASSERT_EQ(after.sheets.size(), 3);
    EXPECT_EQ(after.sheets[0].rows.size(), 3);
    EXPECT_EQ(after.sheets[0].rows[2], (QStringList{"2", "5", "乙", "p2", "已照"}));
    EXPECT_EQ(after.sheets[2].name, QStringLiteral("CSpreadSheetBackup"));
    // The backup equals the first two rows of the roster after the export, which shows that those
    // rows were kept and that the copy was made without the new one.
    EXPECT_EQ(after.sheets[2].rows, after.sheets[0].rows.mid(0, 2));
    const OracleBook gnumericAfter = ReadWithSsconvert(path);
    ASSERT_TRUE(gnumericAfter.ok);
    EXPECT_EQ(gnumericAfter.sheets[1].rows, gnumericBefore.sheets[1].rows);
    if (HaveLibreOffice()) {
        const OracleBook office = ReadWithLibreOffice(path);
        ASSERT_TRUE(office.ok) << office.error.toStdString();
        EXPECT_EQ(office.sheets.size(), 3);
    }
}

// Names a spreadsheet would run as formulas: gnumeric, opening the roster's CSV export,
// shows each as the text it is, and the import reads back exactly what was exported.
TEST(XlsxCsvTest, NamesThatLookLikeFormulasStayTextThroughACsvRoundTrip) {
    QTemporaryDir dir;
    // The name "'=already guarded" is the hard one. A reader drops one apostrophe before a formula
    // character, so the export must write two for one to come back. "'plain" has no formula
    // character after its apostrophe and must return unchanged.
    const QStringList names = {"=HYPERLINK(\"http://127.0.0.1/x\",\"点我\")",
                               "+1+1",
                               "-2+3",
                               "@SUM(A1:A2)",
                               "'=already guarded",
                               "'plain",
                               "\tTab",
                               "O'Neil"};
    roster::ExchangeRows rows;
    rows.header = QStringList{"班级", "序号", "姓名", "图片命名", "采集状态"};
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Each name also serves as the picture name, so both text columns go through the same
        // guarding.
        rows.rows.append({"1", QString::number(i + 1), names[i], names[i], ""});
    }
    const QString path = dir.filePath(QStringLiteral("roster.csv"));
    ASSERT_EQ(roster::WriteExchangeSheet(path, QStringLiteral("学生信息"), rows).status,
              roster::ExportResult::Status::Written);

    const OracleBook gnumeric = ReadWithSsconvert(path);
    ASSERT_TRUE(gnumeric.ok) << gnumeric.error.toStdString();
    // value(0) gives an empty sheet if gnumeric reported none, so the size check fails cleanly
    // instead of indexing past the end.
    ASSERT_EQ(gnumeric.sheets.value(0).rows.size(), names.size() + 1);
    for (qsizetype i = 0; i < names.size(); ++i) {
        // (gnumeric takes a leading apostrophe off any text it reads, formula or not.)
        if (names[i] != QLatin1String("'plain")) {
            // Row 0 of the grid is the heading row, so name i stands in row i + 1.
            EXPECT_EQ(gnumeric.sheets[0].rows[i + 1].value(2), names[i]) << i;
        }
    }

    CSheetFile back(path, QStringLiteral("学生信息"), false);
    ASSERT_EQ(back.RowCount(), names.size() + 1);
    QStringList fields;
    for (qsizetype i = 0; i < names.size(); ++i) {
        // The file's rows count from 1 and the first holds the headings, so name 0 is in row 2.
        ASSERT_TRUE(back.FetchRow(fields, static_cast<qint32>(i + 2)));
        EXPECT_EQ(fields.value(2), names[i]);
        EXPECT_EQ(fields.value(3), names[i]);
    }
}
