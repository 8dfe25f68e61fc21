/*
 * Pins down the quoted row line, in which the fields of a row are joined into one string and split
 * apart again, and the reading and writing of text files line by line. The first two tests work on
 * strings alone: one fixes what Split makes of given lines, the other sends values through Join
 * and back. The last two use real files in a temporary folder, where local helpers write and read
 * the raw bytes so that encodings and line ends are checked independently of rowline.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "sheet/DelimitedText.h"

namespace {

// Four characters that are unlikely together in a value, unlike a single comma: "a,b" and "e.f?"
// pass through unharmed.
const QString kSep = QStringLiteral(",;.?");

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Returns void because ASSERT_TRUE may only be used in such a function.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

TEST(RowLine, SplitsLinesAsTheRowFormatDefines) {
    // The boundary is the separator with a quote on both sides, and one outer quote is then
    // dropped at each end of the line. Without such a boundary the bare separator splits and
    // quotes stay: a,"b" gives a and "b" with its quotes, while "a","b" gives a and b.
    const struct {
        const char* line;
        const char* separator;
        QStringList fields;
    } cases[] = {
        {"\"a\",;.?\"b\"", ",;.?", {"a", "b"}},
        {"\"x\",;.?\"\",;.?\" \"", ",;.?", {"x", "", " "}},
        {"\"a\"", ",;.?", {"a"}},
        {"a", ",;.?", {"a"}},
        {"\"\"", ",;.?", {""}},
        {"\"", ",;.?", {""}},
        {"", ",;.?", {""}},
        {"\"O'Neil\"", ",;.?", {"O'Neil"}},
        {"\"\"x\"\"", ",;.?", {"\"x\""}},
        {"\"\"x\"\",;.?\"y\"", ",;.?", {"\"x\"", "y"}},
        // Separator without quotes: split, nothing removed.
        {"a,;.?b", ",;.?", {"a", "b"}},
        {"a,b,,c", ",", {"a", "b", "", "c"}},
        {"a,\"b\"", ",", {"a", "\"b\""}},
        {"\"a\",\"b\"", ",", {"a", "b"}},
        // The token at the very start or end leaves an empty outer piece.
        {"\",;.?\"b\"", ",;.?", {"", "b"}},
        // An empty separator never splits.
        {"\"a\"\"b\"", "", {"a\"\"b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rowline::Split(QString::fromUtf8(c.line), QString::fromUtf8(c.separator)), c.fields) << c.line;
    }
}

TEST(RowLine, JoinedValuesSplitBackUnlessAValueHoldsTheToken) {
    const QList<QStringList> roundTrips = {
        {"班级", "序号", "姓名", "图片命名", "采集状态"},
        {"3", "07", "张三", "O'Neil", "\"x\""},
        {"", " ", ""},
        {"only"},
        {"a,b", "c;d", "e.f?"},
    };
    for (const QStringList& values : roundTrips) {
        EXPECT_EQ(rowline::Split(rowline::Join(values, kSep), kSep), values) << values.join(u'|').toStdString();
    }
    // The token inside a value cannot be told from a field boundary.
    EXPECT_EQ(rowline::Split(rowline::Join({"a\",;.?\"b", "c"}, kSep), kSep), QStringList({"a", "b", "c"}));
    EXPECT_EQ(rowline::Blank(3, QStringLiteral(" "), kSep), QStringLiteral("\" \",;.?\" \",;.?\" \""));
    EXPECT_EQ(rowline::Blank(2, QString(), QStringLiteral(",")), QStringLiteral("\"\",\"\""));
    // An empty list does not survive the round trip: it joins to an empty string, which Split
    // turns into one empty field.
    EXPECT_EQ(rowline::Join({}, kSep), QString());
}

TEST(RowLine, ReadsTextFilesInUtf8OrGbk) {
    QTemporaryDir dir;
    const struct {
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"", {}},
        {"\xEF\xBB\xBF\xE5\xBC\xA0\xE4\xB8\x89\r\n", {"张三"}},  // UTF-8 with a byte-order mark
        {"\xD5\xC5\xC8\xFD,07\r\n", {"张三,07"}},                // GBK from a Chinese Windows program
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("in.csv"));
        WriteAll(path, c.bytes);
        // Holds an old entry to show that ReadLines replaces the list instead of adding to it. The
        // empty file proves this best, since it must leave no lines.
        QStringList lines{"stale"};
        ASSERT_TRUE(rowline::ReadLines(path, &lines));
        EXPECT_EQ(lines, c.lines) << c.bytes.toStdString();
    }
    QStringList lines;
    EXPECT_FALSE(rowline::ReadLines(dir.filePath(QStringLiteral("missing.csv")), &lines));
    // A folder exists but has no lines to read, so it must fail like a missing file.
    EXPECT_FALSE(rowline::ReadLines(dir.path(), &lines));
}

TEST(RowLine, WritesLinesWithCrLfAndLeavesTheOldFileOnFailure) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    ASSERT_TRUE(rowline::WriteLines(path, {"\"张三\",\"07\"", ""}));
    // The empty second line is written as a bare CR LF, so it is still there when the file is read
    // back.
    EXPECT_EQ(ReadAll(path), QByteArray("\"\xE5\xBC\xA0\xE4\xB8\x89\",\"07\"\r\n\r\n"));
    // A folder in the way cannot be replaced by a file.
    QDir(dir.path()).mkdir(QStringLiteral("sub.csv"));
    EXPECT_FALSE(rowline::WriteLines(dir.filePath(QStringLiteral("sub.csv")), {"x"}));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("sub.csv"))).isDir());
}
