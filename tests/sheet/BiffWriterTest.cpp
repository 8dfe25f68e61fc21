// The writer: what it writes must read back the same through our reader and through
// python3-xlrd, gnumeric and FreeXL, and a failed save must leave the old file.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>

#include "Oracles.h"
#include "sheet/BiffStream.h"
#include "sheet/Ole2.h"
#include "sheet/Workbook.h"

namespace {

// Writes sample workbooks and checks them from several sides: read back by our reader, read by
// other programs, and walked record by record. The grids made here feed SampleBook, which most
// tests share, so its sheet order and the first three rows of the long grid are relied on further
// down. The remaining tests cover input the format cannot hold, a save cut short by a file size
// limit, and output to a QIODevice.
QList<QStringList> RosterGrid() {
    QList<QStringList> rows = {{"班级", "序号", "姓名", "图片命名", "采集状态"}};
    for (int i = 1; i <= 300; ++i) {
        rows.append({QStringLiteral("%1班").arg(i % 12 + 1), QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')),
                     QStringLiteral("学生%1").arg(i),
                     i % 7 == 0 ? QStringLiteral("O'Neil") : QStringLiteral("photo_%1").arg(i),
                     i % 3 == 0 ? QStringLiteral("已照") : QString()});
    }
    // Row 150 is wholly empty and row 151 has only its last cell, so a writer or reader that skips
    // empty rows or leading gaps would shift what follows.
    rows[150] = QStringList();
    rows[151] = QStringList{"", "", "", "", "只有最后一格"};
    rows.append({"\"x\"", " ", "café", "a,;.?b", "=1+2"});
    return rows;
}

// The first three strings are each too long for one record, which holds at most 8224 bytes: 18000
// bytes of wide text, 8300 of ASCII and 9000 of é at one byte each. They must stay the first three
// rows, because another test drops them with mid(3). The 500 short ones differ, so each needs its
// own entry in the table.
QList<QStringList> LongTextGrid() {
    QList<QStringList> rows;
    rows.append({QString(9000, u'汉')});
    rows.append({QStringLiteral("abcdefghij").repeated(830)});
    rows.append({QString(9000, u'é')});  // 8-bit, yet longer than a record
    for (int i = 0; i < 500; ++i) {
        rows.append({QStringLiteral("第%1个很长的字符串，用来填满共享字符串表的记录。").arg(i)});
    }
    return rows;
}

xls::Workbook SampleBook() {
    xls::Workbook book;
    book.sheets = {xls::Worksheet{QStringLiteral("学生信息"), false, RosterGrid()},
                   xls::Worksheet{QStringLiteral("Long"), false, LongTextGrid()},
                   xls::Worksheet{QStringLiteral("Empty"), false, {}},
                   xls::Worksheet{QStringLiteral("隐藏"), true, {{"hidden", "", "x"}}}};
    return book;
}

QByteArray Bytes(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

}  // namespace

TEST(BiffWriter, RoundTripsThroughOurReader) {
    const xls::Workbook book = SampleBook();
    // Must list the grids in the order of SampleBook. They are built anew and trimmed by TrimGrid,
    // so the expected cells do not pass through the Worksheet code under test.
    const QList<QStringList> grids[] = {RosterGrid(), LongTextGrid(), {}, {{"hidden", "", "x"}}};
    QByteArray file;
    QString error;
    ASSERT_TRUE(xls::WriteWorkbook(book, &file, &error)) << error.toStdString();
    xls::Workbook back;
    ASSERT_TRUE(xls::ReadWorkbook(file, &back, &error)) << error.toStdString();
    ASSERT_EQ(back.sheets.size(), book.sheets.size());
    for (qsizetype i = 0; i < book.sheets.size(); ++i) {
        EXPECT_EQ(back.sheets[i].name, book.sheets[i].name);
        EXPECT_EQ(back.sheets[i].hidden, book.sheets[i].hidden);
        EXPECT_EQ(back.sheets[i].Grid(), TrimGrid(grids[i])) << i;
    }
}

TEST(BiffWriter, IndependentReadersSeeEveryCell) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xls"));
    const QString shortPath = dir.filePath(QStringLiteral("short.xls"));
    const xls::Workbook book = SampleBook();
    // FreeXL loses every string after one that spans more than two records (Spreadsheet::
    // WriteExcel's files fare the same), so it reads the workbook without the longest strings.
    xls::Workbook shortBook = book;
    shortBook.sheets[1] = xls::Worksheet{QStringLiteral("Long"), false, LongTextGrid().mid(3)};
    QString error;
    ASSERT_TRUE(xls::SaveWorkbookFile(path, book, &error)) << error.toStdString();
    ASSERT_TRUE(xls::SaveWorkbookFile(shortPath, shortBook, &error)) << error.toStdString();
    // The readers run while this array is being filled, so both files have to be saved before it.
    // The expected books are held by reference.
    const struct {
        const char* reader;
        OracleBook oracle;
        const xls::Workbook& expected;
    } readers[] = {
        {"xlrd", ReadWithXlrd(path), book},
        {"ssconvert", ReadWithSsconvert(path), book},
        {"FreeXL", ReadWithFreeXl(shortPath), shortBook},
        {"LibreOffice", HaveLibreOffice() ? ReadWithLibreOffice(path) : OracleBook{}, book},
    };
    for (const auto& r : readers) {
        // The entry then holds only an empty placeholder, which would fail the check on ok below.
        if (!HaveLibreOffice() && QLatin1String(r.reader) == QLatin1String("LibreOffice")) {
            continue;  // optional: not every machine has it
        }
        ASSERT_TRUE(r.oracle.ok) << r.reader << ": " << r.oracle.error.toStdString();
        ASSERT_EQ(r.oracle.sheets.size(), r.expected.sheets.size()) << r.reader;
        for (qsizetype i = 0; i < r.expected.sheets.size(); ++i) {
            // A null name means that the reader reported none. An empty name that is not null is
            // still compared.
            if (!r.oracle.sheets[i].name.isNull()) {
                EXPECT_EQ(r.oracle.sheets[i].name, r.expected.sheets[i].name) << r.reader;
            }
            EXPECT_EQ(r.oracle.sheets[i].rows, r.expected.sheets[i].Grid()) << r.reader << " sheet " << i;
        }
    }
}

// A string is split across records only when it is longer than a whole record, and
// never inside its three-byte header: some readers mishandle anything else.
TEST(BiffWriter, SharedStringsSplitOnlyAtStringBoundaries) {
    QByteArray stream;
    QString error;
    ASSERT_TRUE(xls::WriteBiffStream(SampleBook(), &stream, &error));
    QList<xls::biff::Record> parts;
    xls::biff::RecordWalker walker(stream, 0);
    xls::biff::Record r;
    while (walker.Next(&r)) {
        // A Continue counts only once the SST has been seen, and the first record of another kind
        // ends the collection, so a Continue belonging to some other record cannot get in.
        if (r.id == xls::biff::kSst || (r.id == xls::biff::kContinue && !parts.isEmpty())) {
            parts.append(r);
        } else if (!parts.isEmpty()) {
            break;
        }
    }
    ASSERT_GT(parts.size(), 3);
    int part = 0;
    qsizetype at = 8;  // after the two counts
    int strings = 0;
    int split = 0;
    while (part < parts.size()) {
        // The last string ended exactly with the record. The next record then starts with a new
        // string header and no option byte, so reading resumes at 0 and not at 1.
        if (at == parts[part].size) {
            ++part;
            at = 0;
            continue;
        }
        const char* p = stream.constData() + parts[part].offset;
        ASSERT_LE(at + 3, parts[part].size) << "header of string " << strings << " split";
        const int count = xls::biff::U16(p + at);
        int unit = (p[at + 2] & 1) ? 2 : 1;
        // The size the string would have in one piece, with its 3-byte header: 9000 wide
        // characters give 18003. Only a string larger than a whole record may be split.
        const qsizetype whole = 3 + qsizetype(count) * unit;
        at += 3;
        for (qsizetype left = count; left > 0;) {
            if (at == parts[part].size) {
                ++part;
                ASSERT_LT(part, parts.size());
                EXPECT_GT(whole, xls::biff::kMaxRecordData) << "string " << strings << " split though it fits a record";
                // A record that goes on inside a string starts with its own option byte, which
                // sets the character width anew. Hence the new unit and the start at 1.
                unit = (stream.at(parts[part].offset) & 1) ? 2 : 1;
                at = 1;
                ++split;
            }
            const qsizetype n = qMin(left, (parts[part].size - at) / unit);
            left -= n;
            at += n * unit;
        }
        ++strings;
    }
    EXPECT_GE(split, 3);  // the three very long strings
    // Shows that the walk went through the table and did not end after a few entries.
    EXPECT_GT(strings, 800);
}

TEST(BiffWriter, RefusesWhatAnXlsFileCannotHold) {
    const auto sheet = [](const QString& name, QList<QStringList> rows = {}) {
        return xls::Worksheet{name, false, std::move(rows)};
    };
    // One row more than the limit, and below it one column more, so these cases fail at the first
    // size that is not allowed.
    QList<QStringList> tooManyRows(xls::kMaxRows + 1, QStringList{"x"});
    QStringList tooManyColumns(xls::kMaxColumns + 1, QStringLiteral("x"));
    // "Data" and "data" count as the same name, so the comparison ignores case. The 32-character
    // name is one longer than the longest accepted below.
    const struct {
        const char* what;
        xls::Workbook book;
        const char* message;
    } cases[] = {
        {"no sheet", {}, "至少要有一个工作表"},
        {"empty name", {{sheet(QString())}}, "不能作为 Excel 工作表名"},
        {"bracket", {{sheet(QStringLiteral("a]b"))}}, "不能作为 Excel 工作表名"},
        {"colon", {{sheet(QStringLiteral("a:b"))}}, "不能作为 Excel 工作表名"},
        {"32 characters", {{sheet(QString(32, u'名'))}}, "不能作为 Excel 工作表名"},
        {"same name twice", {{sheet(QStringLiteral("Data")), sheet(QStringLiteral("data"))}}, "两个名为"},
        {"too many rows", {{sheet(QStringLiteral("S"), tooManyRows)}}, "超出了 .xls 工作表的大小"},
        {"too many columns", {{sheet(QStringLiteral("S"), {tooManyColumns})}}, "超出了 .xls 工作表的大小"},
        {"long cell", {{sheet(QStringLiteral("S"), {{QString(xls::kMaxCellChars + 1, u'x')}})}}, "超过32767个字符"},
    };
    for (const auto& c : cases) {
        QByteArray file;
        QString error;
        EXPECT_FALSE(xls::WriteWorkbook(c.book, &file, &error)) << c.what;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << c.what << ": " << error.toStdString();
    }
    QByteArray file;
    QString error;
    // The other side of the limits: a name of 31 characters and a cell of exactly kMaxCellChars
    // must still be written.
    EXPECT_TRUE(
        xls::WriteWorkbook({{sheet(QString(31, u'名'), {{QString(xls::kMaxCellChars, u'x')}})}}, &file, &error));
}

TEST(BiffWriter, AFailedSaveLeavesTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xls"));
    QString error;
    const xls::Workbook small{{xls::Worksheet{QStringLiteral("S"), false, {{"old"}}}}};
    ASSERT_TRUE(xls::SaveWorkbookFile(path, small, &error));
    const QByteArray before = Bytes(path);

    // Tests run as root, which file modes do not stop; a file size limit does.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with an error instead, much as on a full disk.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    // Only the soft limit is lowered, so the old value can be put back. SampleBook needs far more
    // than 8192 bytes: its first long string alone takes 18000.
    limit.rlim_cur = 8192;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The result is kept and checked only after the limit and the handler are restored, because
    // the limit applies to any file the process writes, including a test log.
    const bool saved2 = xls::SaveWorkbookFile(path, SampleBook(), &error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved2);
    EXPECT_TRUE(error.contains(QStringLiteral("无法写入"))) << error.toStdString();
    EXPECT_EQ(Bytes(path), before);
    // Hidden files are listed too, so a temporary file left behind under a dot name would be
    // noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"book.xls"});

    EXPECT_FALSE(xls::SaveWorkbookFile(dir.filePath(QStringLiteral("no/such/folder.xls")), small, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("无法写入"))) << error.toStdString();
}

// The caller opens the device, and the writer has to report one that it cannot write to. The
// buffer's bytes must form a complete workbook that our reader accepts.
TEST(BiffWriter, WritesToADevice) {
    const xls::Workbook small{{xls::Worksheet{QStringLiteral("S"), false, {{"a", "b"}}}}};
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString error;
    ASSERT_TRUE(xls::WriteWorkbook(small, buffer, &error)) << error.toStdString();
    xls::Workbook back;
    ASSERT_TRUE(xls::ReadWorkbook(buffer.data(), &back, &error)) << error.toStdString();
    // value(0) gives a default sheet when there is none, so an empty result fails the comparison
    // instead of reading out of range.
    EXPECT_EQ(back.sheets.value(0).Grid(), small.sheets[0].Grid());

    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    EXPECT_FALSE(xls::WriteWorkbook(small, readOnly, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("无法写入")));
}
