// The reader on workbooks written by Spreadsheet::WriteExcel and gnumeric (see
// tests/data/sheet/make_fixtures.sh), checked against tables and against python3-xlrd.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Oracles.h"
#include "sheet/Workbook.h"

namespace {

// The folder macro is joined to the literal by the preprocessor, so the build has to define it as
// a quoted string.
QString Fixture(const char* name) {
    return QStringLiteral(QUORVEL_TEST_DATA_DIR "/sheet/") + QLatin1String(name);
}

// ASSERT cannot be used in a function that returns a value, so a failed load is recorded and the
// book is still returned. Callers therefore check the sheet count before they index.
xls::Workbook Load(const QString& path) {
    xls::Workbook book;
    QString error;
    EXPECT_EQ(xls::LoadWorkbookFile(path, &book, &error), xls::LoadResult::Loaded) << error.toStdString();
    return book;
}

QByteArray Bytes(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

const QStringList kHeader = {"班级", "序号", "姓名", "图片命名", "采集状态"};

}  // namespace

TEST(BiffReader, WriteExcelWorkbook) {
    const xls::Workbook book = Load(Fixture("writeexcel.xls"));
    ASSERT_EQ(book.sheets.size(), 3);
    EXPECT_EQ(book.sheets[0].name, QStringLiteral("名单"));
    // Rows end at their last filled cell and so differ in length, but a gap inside a row stays as
    // an empty text and an empty row between filled ones is kept.
    const QList<QStringList> names = {
        kHeader,
        {"3", "07", "张三", "O'Neil", "\"x\""},
        {"20130101", "1.5", "", "李四"},
        {},
        // Formulas by their cached number, text, error and boolean; a yyyy-mm-dd date.
        {"3", "ab", "#DIV/0!", "TRUE", "2013-09-01"},
        // Built-in date 14; "0.00", "day" 0 and h:mm are numbers.
        {"-0.25", "2013-01-01", "2.5", "5", "0.5"},
        {"2013-09-01", "123456.789", "-0.5"},
    };
    EXPECT_EQ(book.sheets[0].Grid(), names);

    // 402 strings, two of them longer than a record: the SST runs through CONTINUEs.
    const xls::Worksheet& longText = book.sheets[1];
    EXPECT_EQ(longText.name, QStringLiteral("长文本"));
    ASSERT_EQ(longText.RowCount(), 402);
    for (int i = 0; i < 400; ++i) {
        // A single arg call replaces both %1 marks, so row 1 carries its number twice in each
        // half.
        const QString one = QStringLiteral("第%1行 学生姓名很长的文本 row %1 ").arg(i + 1);
        ASSERT_EQ(longText.Cell(i, 0), one + one) << i;
    }
    // 9000 characters at two bytes each are 18000 bytes, while a BIFF8 record holds at most 8224,
    // so this string spans at least three records.
    EXPECT_EQ(longText.Cell(400, 0), QString(9000, u'汉'));
    // 8300 letters at one byte each also pass the limit, which covers the split of a compressed
    // string.
    EXPECT_EQ(longText.Cell(401, 0), QStringLiteral("abcdefghij").repeated(830));

    EXPECT_EQ(book.sheets[2].name, QStringLiteral("学生信息模板"));
    EXPECT_EQ(book.sheets[2].Grid(),
              (QList<QStringList>{kHeader, {"3班", "07", "王五", "wangwu"}, {"4", "12", "赵六", "zhaoliu", "已照"}}));
}

// One expected table serves both files, so any difference between the Unicode strings of BIFF8 and
// the code page text of BIFF7 would show. The last row also checks that four leading empty cells
// keep their places.
TEST(BiffReader, GnumericWorkbooksInBiff8AndBiff7) {
    // The same workbook through gnumeric's two Excel writers; BIFF7 holds its text in
    // code page 936.
    for (const char* name : {"gnumeric_biff8.xls", "gnumeric_biff7.xls"}) {
        const xls::Workbook book = Load(Fixture(name));
        ASSERT_EQ(book.sheets.size(), 2) << name;
        EXPECT_EQ(book.sheets[0].name, QStringLiteral("Sheet1"));
        EXPECT_EQ(book.sheets[0].Grid(), (QList<QStringList>{{"07", "3", "张三", "O'Neil", "\"x\""},
                                                             {"3", "ab", "TRUE", "#DIV/0!", "0.1"},
                                                             {"2013-01-01", "20130101", "-1234.5"},
                                                             {},
                                                             {"", "", "", "", "末"}}))
            << name;
        EXPECT_EQ(book.sheets[1].name, QStringLiteral("学生信息模板"));
        EXPECT_EQ(
            book.sheets[1].Grid(),
            (QList<QStringList>{kHeader, {"3班", "07", "王五", "wangwu"}, {"4", "12", "赵六", "zhaoliu", "已照"}}))
            << name;
    }
}

TEST(BiffReader, DateSystem1904AndALongGnumericRoster) {
    // The 1904 system starts 1462 days later than the usual one, so a wrong base would shift the
    // date by about four years, while the plain 42 must stay as it is. value(0) gives an empty
    // sheet instead of reading out of range if loading failed.
    EXPECT_EQ(Load(Fixture("writeexcel_1904.xls")).sheets.value(0).Grid(), (QList<QStringList>{{"2013-09-01", "42"}}));

    const xls::Workbook roster = Load(Fixture("gnumeric_roster.xls"));
    ASSERT_EQ(roster.sheets.size(), 1);
    const QList<QStringList> sheet = roster.sheets[0].Grid();
    ASSERT_EQ(sheet.size(), 601);
    EXPECT_EQ(sheet[0], kHeader);
    for (int i = 1; i <= 600; ++i) {
        // Row 12 expects class 1, number 12 and photo_00012_长名字: the class wraps after 12 and the
        // photo number is padded to five digits.
        const QStringList expected = {QString::number(i % 12 + 1), QString::number(i),
                                      QStringLiteral("学生姓名第%1号").arg(i),
                                      QStringLiteral("photo_%1_长名字").arg(i, 5, 10, QLatin1Char('0')), "未照"};
        ASSERT_EQ(sheet[i], expected) << i;
    }
}

// The tables above are written by hand; comparing with an independent reader catches a mistake
// made in both the table and the reader. A failed xlrd run fails the test instead of skipping it.
TEST(BiffReader, AgreesWithXlrdOnEveryFixture) {
    for (const char* name :
         {"writeexcel.xls", "writeexcel_1904.xls", "gnumeric_biff8.xls", "gnumeric_biff7.xls", "gnumeric_roster.xls"}) {
        const xls::Workbook book = Load(Fixture(name));
        const OracleBook oracle = ReadWithXlrd(Fixture(name));
        ASSERT_TRUE(oracle.ok) << oracle.error.toStdString();
        ASSERT_EQ(book.sheets.size(), oracle.sheets.size()) << name;
        for (qsizetype i = 0; i < book.sheets.size(); ++i) {
            EXPECT_EQ(book.sheets[i].name, oracle.sheets[i].name) << name;
            EXPECT_EQ(book.sheets[i].Grid(), oracle.sheets[i].rows) << name << " sheet " << i;
        }
    }
}

// Each kind of unusable file must name its own cause. A zip header, which newer Excel files share,
// leads to advice to save in the old format, while a record from before Excel 5.0 is called too
// old.
TEST(BiffReader, FilesThatAreNoWorkbookGetAClearMessage) {
    QTemporaryDir dir;
    // The QFile closes when the lambda returns, so the bytes are on disk before the loader opens
    // the path.
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QLatin1String(name)));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    // Cutting a good file after its 512-byte header, at half and one byte short shows that even
    // the smallest loss is reported as damage.
    const QByteArray good = Bytes(Fixture("writeexcel.xls"));
    QDir(dir.path()).mkdir(QStringLiteral("folder.xls"));
    // Opening a pipe for reading normally waits for a writer, so the loader has to check the file
    // type first or this test would hang.
    ASSERT_EQ(mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.xls"))).constData(), 0600), 0);
    const struct {
        QString path;
        const char* message;
    } cases[] = {
        {write("text.xls", "班级,序号\n3,07\n"), "不是 Excel 工作簿"},
        {write("empty.xls", ""), "空的"},
        {write("zip.xls", "PK\x03\x04\x14\x00\x06\x00"), "另存为 Excel 97-2003"},
        {write("old.xls", QByteArray("\x09\x04\x06\x00\x00\x00\x10\x00\x00\x00", 10)), "比 Excel 5.0 更早"},
        {write("ole-head.xls", good.left(512)), "已损坏"},
        {write("half.xls", good.left(good.size() / 2)), "已损坏"},
        {write("cut.xls", good.left(good.size() - 1)), "已损坏"},
        {dir.filePath(QStringLiteral("folder.xls")), "是一个文件夹"},
        {dir.filePath(QStringLiteral("pipe.xls")), "不是普通文件"},
    };
    for (const auto& c : cases) {
        xls::Workbook book;
        QString error;
        EXPECT_EQ(xls::LoadWorkbookFile(c.path, &book, &error), xls::LoadResult::Failed) << c.path.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.message)))
            << c.path.toStdString() << ": " << error.toStdString();
    }
    xls::Workbook book;
    QString error;
    // A file that does not exist is a result of its own without a message, so callers can tell it
    // from a file that is there but unusable.
    EXPECT_EQ(xls::LoadWorkbookFile(dir.filePath(QStringLiteral("none.xls")), &book, &error), xls::LoadResult::Missing);
    EXPECT_TRUE(error.isEmpty());
}

TEST(BiffReader, ReadsFromADevice) {
    QBuffer buffer;
    // QBuffer ignores setData while it is open, so the bytes go in first.
    buffer.setData(Bytes(Fixture("gnumeric_biff8.xls")));
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    xls::Workbook book;
    QString error;
    ASSERT_TRUE(xls::ReadWorkbook(buffer, &book, &error)) << error.toStdString();
    EXPECT_EQ(book.sheets.size(), 2);

    // A device that was never opened must give false and a message, not an empty workbook.
    QBuffer closed;
    EXPECT_FALSE(xls::ReadWorkbook(closed, &book, &error));
    EXPECT_FALSE(error.isEmpty());
}
