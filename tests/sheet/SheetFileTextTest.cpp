// CSheetFile in text mode: a delimited text file with the caller's separator.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>

#include "sheet/SheetFile.h"

namespace {

// Gives each test its own temporary folder and raw byte access, so that what CSheetFile writes is
// compared with exact file contents.
class SheetFileText : public ::testing::Test {
  protected:
    QString Write(const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    static QByteArray Bytes(const QString& path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // Row 0 asks for the row after the last one fetched; other numbers count from 1 and move the
    // cursor there.
    static QStringList Fetch(CSheetFile& file, int row) {
        QStringList fields;
        EXPECT_TRUE(file.FetchRow(fields, row)) << row;
        return fields;
    }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(SheetFileText, LoadsEveryLineAndCopiesThemToABakFile) {
    const QString path = Write("roster.txt", "\"班级\",\"序号\"\r\n\"3\",\"07\"\r\nx,y,z\r\n");
    CSheetFile file(path, QStringLiteral(","), true);
    EXPECT_FALSE(file.IsWorkbook());
    EXPECT_EQ(file.RowCount(), 3);
    EXPECT_EQ(file.ColumnCount(), 3);  // the widest row
    EXPECT_TRUE(file.SheetOnFile());
    EXPECT_TRUE(file.KeepBackup());
    EXPECT_EQ(Bytes(path + QStringLiteral(".bak")), Bytes(path));

    // Loading reads every row, so the cursor stands after the last one.
    QStringList fields;
    // Fails because row 0 continues from the end. Fetching row 1 below sets the cursor back, after
    // which row 0 steps through rows 2 and 3.
    EXPECT_FALSE(file.FetchRow(fields, 0));
    EXPECT_EQ(Fetch(file, 1), (QStringList{"班级", "序号"}));
    EXPECT_EQ(Fetch(file, 0), (QStringList{"3", "07"}));
    EXPECT_EQ(Fetch(file, 0), (QStringList{"x", "y", "z"}));

    CSheetFile noBackup(Write("other.txt", "a\r\n"), QStringLiteral(","), false);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("other.txt.bak"))));
}

TEST_F(SheetFileText, ANewFileIsWrittenWithTheCallersSeparator) {
    const QString path = dir.filePath(QStringLiteral("new.txt"));
    CSheetFile file(path, QStringLiteral("\t"), true);
    EXPECT_EQ(file.RowCount(), 0);
    // A missing file leaves this message but does not make the object unusable: the header set
    // next creates the file.
    EXPECT_EQ(file.LastError(), QStringLiteral("Error in opening file\n"));
    ASSERT_TRUE(file.SetHeader({"班级", "姓名"}, false));  // written at once: no batch
    EXPECT_EQ(Bytes(path), QByteArray("\"\xE7\x8F\xAD\xE7\xBA\xA7\"\t\"\xE5\xA7\x93\xE5\x90\x8D\"\r\n"));
    // Text mode has no header checks and widens to any row; blank cells are empty.
    ASSERT_TRUE(file.PutRow({"1", "2", "3"}, 4, false));
    EXPECT_EQ(file.RowCount(), 4);
    // Row 4 is asked for while only the header exists, so rows 2 and 3 are filled in. They take
    // the three columns of the new row, not the header's two. Splitting at the line feed leaves
    // the carriage return at the end of each piece.
    EXPECT_EQ(Bytes(path).split('\n').mid(1, 2), (QList<QByteArray>{"\"\"\t\"\"\t\"\"\r", "\"\"\t\"\"\t\"\"\r"}));
    EXPECT_EQ(Fetch(file, 2), (QStringList{"", "", ""}));
}

TEST_F(SheetFileText, QuotesAreNotEscapedButNothingBreaks) {
    const QString path = dir.filePath(QStringLiteral("quotes.txt"));
    CSheetFile file(path, QStringLiteral(","), true);
    file.HoldWrites();
    ASSERT_TRUE(file.PutRow({"a\"b"}, 0, false));
    ASSERT_TRUE(file.PutRow({"a\"", "b"}, 0, false));
    ASSERT_TRUE(file.PutRow({"\"", "\""}, 0, false));
    ASSERT_TRUE(file.WriteOut());
    // Reading back works because a field ends at quote, comma, quote and one outer quote is
    // dropped at each end of the line. In the last line the boundary takes the middle three
    // characters, leaving two quotes on either side; dropping the outer one gives a single quote
    // for each field.
    EXPECT_EQ(Bytes(path), QByteArray("\"a\"b\"\r\n\"a\"\",\"b\"\r\n\"\"\",\"\"\"\r\n"));
    CSheetFile back(path, QStringLiteral(","), false);
    EXPECT_EQ(Fetch(back, 1), QStringList{"a\"b"});
    EXPECT_EQ(Fetch(back, 2), (QStringList{"a\"", "b"}));
    EXPECT_EQ(Fetch(back, 3), (QStringList{"\"", "\""}));
}

TEST_F(SheetFileText, ASeparatorThatNeverOccursGivesOneFieldPerLine) {
    // The import reads a file that is no .xls with its sheet name as the separator.
    const QString path = Write("roster.txt", "3,07,王五\r\n\"4,12\"\r\n");
    CSheetFile file(path, QStringLiteral("学生信息模板"), false);
    EXPECT_EQ(file.RowCount(), 2);
    // The commas do not count, so each line is one field. Only the outer quotes go, which turns
    // the second line into 4,12.
    EXPECT_EQ(file.ColumnCount(), 1);
    EXPECT_EQ(Fetch(file, 1), QStringList{"3,07,王五"});
    EXPECT_EQ(Fetch(file, 2), QStringList{"4,12"});
}

TEST_F(SheetFileText, UnreadableAndUnwritablePaths) {
    QDir(dir.path()).mkdir(QStringLiteral("folder.txt"));
    // Opening a pipe for reading waits for a writer, so the test would hang if CSheetFile opened
    // it without first checking what kind of file it is.
    ASSERT_EQ(mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.txt"))).constData(), 0600), 0);
    for (const char* name : {"folder.txt", "pipe.txt"}) {
        // In text mode an unusable path does not throw. The object starts empty with an error
        // text, rows can still be added, and the failure shows again at WriteOut.
        CSheetFile file(dir.filePath(QLatin1String(name)), QStringLiteral(","), true);
        EXPECT_EQ(file.RowCount(), 0) << name;
        EXPECT_EQ(file.LastError(), QStringLiteral("Error in opening file\n")) << name;
        file.HoldWrites();
        ASSERT_TRUE(file.PutRow({"a"}, 0, false));
        EXPECT_FALSE(file.WriteOut()) << name;
        EXPECT_EQ(file.LastError(), QStringLiteral("Error writing file\n"));
    }
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("folder.txt"))).isDir());
}

TEST_F(SheetFileText, AFullDiskKeepsTheOldFile) {
    const QString path = Write("roster.txt", "\"班级\",\"序号\"\r\n");
    CSheetFile file(path, QStringLiteral(","), false);
    file.HoldWrites();
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(file.PutRow({QStringLiteral("学生%1").arg(i), QString::number(i)}, 0, false));
    }
    // Small enough that the whole file passes through the write buffer, which commit()
    // flushes without checking (QTBUG-75077); tests run as root, so a size limit stands
    // in for the full disk.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Exceeding the size limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write itself fails instead and CSheetFile gets to handle it.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    // The shortest row takes 15 bytes in UTF-8, so 300 rows need at least 4500 and cannot fit.
    // Only the soft limit is lowered, so it can be raised again afterwards.
    limit.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool written = file.WriteOut();
    // Put back before the expectations, because the limit holds for the whole process and would
    // also hit later writes.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(Bytes(path), QByteArray("\"班级\",\"序号\"\r\n"));
    // Hidden files are listed too, so a temporary file left behind by the failed write would show
    // up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"roster.txt"});
    ASSERT_TRUE(file.WriteOut());
    // The failed attempt did not drop the held rows: 1 header and 300 students make 301 lines.
    EXPECT_EQ(Bytes(path).count('\n'), 301);
}
