// The reader on hand-made record streams: the string and cell forms other writers use,
// and streams damaged in the ways that must fail cleanly.
#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>

#include "BiffBuilder.h"
#include "sheet/Ole2.h"
#include "sheet/Workbook.h"

using namespace biffbuild;

namespace {

// Builds BIFF streams byte by byte and checks what the reader makes of them. The helpers wrap a
// body in a record, the tests join records into globals and cells, and Stream combines those into
// one workbook stream. Streams that should load go through Read and are compared as text grids,
// while broken ones go through ReadError and are compared by message. Record order matters: a
// Continue extends the record before it, and cells refer to Xf records and shared strings by
// position. The last test damages the contents of test files instead of hand-made streams.
QByteArray Sst(const QByteArray& strings, int count) {
    return Rec(0x00FC, U32(count) + U32(count) + strings);
}
// Adds no option byte of its own. The body must start with one when it goes on with a string's
// characters, and must not when it goes on with formatting runs.
QByteArray Continue(const QByteArray& body) {
    return Rec(0x003C, body);
}
QByteArray LabelSst(int row, int column, int index) {
    return Rec(0x00FD, Cell(row, column) + U32(index));
}
// Cells name a format by the position of its Xf record, counted from 0, not by the format number:
// after Xf(0) + Xf(14), a cell with index 1 has format 14.
QByteArray Xf(int format) {
    return Rec(0x00E0, U16(0) + U16(format) + QByteArray(16, '\0'));
}

// The check does not stop the test, so a failed read still returns the book as the reader left it.
// Callers therefore assert the sheet count before indexing into sheets.
xls::Workbook Read(const QByteArray& stream) {
    xls::Workbook book;
    QString error;
    EXPECT_TRUE(xls::ReadBiffStream(stream, &book, &error)) << error.toStdString();
    return book;
}

QString ReadError(const QByteArray& stream) {
    xls::Workbook book;
    QString error;
    EXPECT_FALSE(xls::ReadBiffStream(stream, &book, &error));
    return error;
}

}  // namespace

TEST(BiffRecords, SharedStringsWithRunsPhoneticsAndContinues) {
    // Runs take 4 bytes each and phonetic data takes the size its header gives, both stored after
    // the characters. The reader has to step over exactly that many bytes, or the next string's
    // header is read from the wrong place. In "rich", 2 runs make the 8 filler bytes.
    const QByteArray strings = Str8("abc", false) +
                               // Rich text: two formatting runs after the characters.
                               U16(4) + U8(0x08) + U16(2) + QByteArray("rich") + QByteArray(8, '\x7F') +
                               // Phonetic data after the characters.
                               U16(2) + U8(0x05) + U32(6) + Wide(QStringLiteral("张三")) + QByteArray(6, '\x7E') +
                               // Both, rich runs first.
                               U16(1) + U8(0x0C) + U16(1) + U32(2) + QByteArray("z") + QByteArray(4, '\x7D') +
                               QByteArray(2, '\x7C') +
                               // Starts compressed, the rest continues wide after a new option byte.
                               U16(4) + U8(0x00) + QByteArray("ab");
    // Three ways to cross a record boundary. "ab" needs two more characters, which arrive wide
    // after option byte 1. The 4-byte run of "run" is cut 2 and 2, and its second half has no
    // option byte because it is not text. The last header says compressed, but the option byte in
    // the following record overrules it, so its 2 characters are read as 4 bytes.
    const QByteArray globals = Xf(0) + Sst(strings, 7) +
                               Continue(U8(0x01) + Wide(QStringLiteral("李四")) +
                                        // Rich runs that spill into the next record.
                                        U16(3) + U8(0x08) + U16(1) + QByteArray("run") + QByteArray(2, '\x11')) +
                               Continue(QByteArray(2, '\x11') +
                                        // A header at the very end of a record: characters follow
                                        // in the next one after their option byte.
                                        U16(2) + U8(0x00)) +
                               Continue(U8(0x01) + Wide(QStringLiteral("王五")));
    QByteArray cells;
    // One string per row in table order, so a string parsed with the wrong length shows up in its
    // own row and in those after it.
    for (int i = 0; i < 7; ++i) {
        cells += LabelSst(i, 0, i);
    }
    const xls::Workbook book = Read(Stream(globals, {{SheetEntry8(QStringLiteral("学生信息模板")), cells}}));
    ASSERT_EQ(book.sheets.size(), 1);
    EXPECT_EQ(book.sheets[0].name, QStringLiteral("学生信息模板"));
    const QList<QStringList> expected = {{"abc"}, {"rich"}, {"张三"}, {"z"}, {"ab李四"}, {"run"}, {"王五"}};
    EXPECT_EQ(book.sheets[0].Grid(), expected);
}

// Whether a number becomes a date depends on its format code. The d in 0.00"d" is quoted text, so
// 3.25 with XF 3 has to stay a number, while 41275 with XF 2 becomes 2013-01-01.
TEST(BiffRecords, EveryCellKindAsText) {
    // XF 0 General, XF 1 built-in date 14, XF 2 a custom date code, XF 3 a custom number code.
    const QByteArray globals = Rec(0x0022, U16(0)) + Rec(0x041E, U16(164) + Str8("yyyy/m/d", false)) +
                               Rec(0x041E, U16(165) + Str8("0.00\"d\"", false)) + Xf(0) + Xf(14) + Xf(164) + Xf(165) +
                               Sst(Str8("s", false), 1);
    // The formula itself is left empty (length 0), so the expected text can only come from the
    // 8-byte cached result.
    const auto formula = [](int row, int column, const QByteArray& result, int xf = 0) {
        return Rec(0x0006, Cell(row, column, xf) + result + U16(0) + U32(0) + U16(0));
    };
    // A cached result that is not a number: 0xFFFF in the last two of its 8 bytes says so, and the
    // first byte tells the kind. 0 is text held in the STRING record that follows, 1 a boolean, 2
    // an error code and 3 an empty text.
    const auto special = [](int type, int value) {
        return U8(type) + U8(0) + U8(value) + U8(0) + U16(0) + U16(0xFFFF);
    };
    // In an RK value bit 1 marks an integer and bit 0 a division by 100, with the number in the
    // upper 30 bits. So (7 << 2) | 2 is 7, and -1234 with both bits set is -12.34. The STRING
    // record must directly follow its formula, as it carries no cell address.
    const QByteArray cells =
        Rec(0x0204, Cell(0, 0) + Str8(QStringLiteral("标签"), true)) +           // LABEL
        Rec(0x00D6, Cell(0, 1) + Str8("rich", false) + U16(1) + U32(0)) +        // RSTRING with a run
        Rec(0x0203, Cell(0, 2) + F64(2.5)) +                                     // NUMBER
        Rec(0x027E, Cell(0, 3) + U32((7u << 2) | 2)) +                           // RK integer
        Rec(0x027E, Cell(0, 4) + U32((static_cast<quint32>(-1234) << 2) | 3)) +  // RK integer / 100
        Rec(0x00BD, U16(1) + U16(0) + U16(0) + U32((1u << 2) | 2) + U16(1) + U32((41275u << 2) | 2) + U16(2) +
                        U32((41518u << 2) | 2) + U16(2)) +  // MULRK, two dates
        Rec(0x0205, Cell(2, 0) + U8(1) + U8(0)) +
        Rec(0x0205, Cell(2, 1) + U8(0) + U8(0)) + Rec(0x0205, Cell(2, 2) + U8(0x07) + U8(1)) +
        Rec(0x0205, Cell(2, 3) + U8(0x2A) + U8(1)) + Rec(0x0201, Cell(2, 4)) +
        Rec(0x00BE, U16(2) + U16(5) + U16(0) + U16(0) + U16(6)) +  // BLANK, MULBLANK
        formula(3, 0, F64(41275), 2) + formula(3, 1, F64(3.25), 3) + formula(3, 2, special(0, 0)) +
        Rec(0x0207, U16(5) + U8(1) + Wide(QStringLiteral("公式"))) +  // STRING ...
        Continue(U8(0) + QByteArray("abc")) +                         // ... continued
        formula(3, 3, special(1, 1)) + formula(3, 4, special(2, 0x1D)) + formula(3, 5, special(3, 0)) +
        LabelSst(4, 5, 0);
    const xls::Workbook book = Read(Stream(globals, {{SheetEntry8(QStringLiteral("S")), cells}}));
    // Blank cells and the empty formula result at the end of a row leave nothing behind, so row 2
    // stops at "#N/A". Gaps before a filled cell are kept as empty strings, as in the last row.
    const QList<QStringList> expected = {
        {"标签", "rich", "2.5", "7", "-12.34"},
        {"1", "2013-01-01", "2013-09-01"},
        {"TRUE", "FALSE", "#DIV/0!", "#N/A"},
        {"2013-01-01", "3.25", "公式abc", "TRUE", "#NAME?"},
        {"", "", "", "", "", "s"},
    };
    ASSERT_EQ(book.sheets.size(), 1);
    EXPECT_EQ(book.sheets[0].Grid(), expected);
}

TEST(BiffRecords, SkipsEmbeddedChartsAndChartSheets) {
    // The inner chart sits inside the outer one, so the reader has to count BOF and EOF pairs.
    // Stopping at the first EOF would lose the 2 in row 1, and taking the chart's own cell would
    // put a 9 at row 5.
    const QByteArray cells = Rec(0x0203, Cell(0, 0) + F64(1)) + Bof(0x0020) + Rec(0x0203, Cell(5, 5) + F64(9)) +
                             Bof(0x0020) + Eof() + Eof() + Rec(0x0203, Cell(1, 0) + F64(2));
    const xls::Workbook book = Read(
        Stream(Xf(0), {{SheetEntry8(QStringLiteral("Data")), cells}, {SheetEntry8(QStringLiteral("Chart1"), 2), {}}}));
    ASSERT_EQ(book.sheets.size(), 1);
    EXPECT_EQ(book.sheets[0].Grid(), (QList<QStringList>{{"1"}, {"2"}}));
}

TEST(BiffRecords, Biff5TextInTheWorkbookCodePage) {
    const QByteArray globals = Rec(0x0042, U16(1252)) + Xf(0);
    // These strings have a length but no option byte, and their bytes mean what the code page
    // says: 0x80 is the euro sign in 1252 but a control character in Latin-1. The digits are
    // written as \x31\x30 because a plain 10 would be taken into the hex escape before it.
    const QByteArray cells = Rec(0x0204, Cell(0, 0) + U16(4) + QByteArray("caf\xE9")) +
                             Rec(0x0006, Cell(0, 1) + U8(0) + QByteArray(5, '\0') + U16(0xFFFF) + U16(0) + U32(0)) +
                             Rec(0x0207, U16(3) + QByteArray("\x80\x31\x30"));
    const xls::Workbook book = Read(Stream(globals, {{SheetEntry5("M\xFCller"), cells}}, false));
    ASSERT_EQ(book.sheets.size(), 1);
    EXPECT_EQ(book.sheets[0].name, QStringLiteral("Müller"));
    EXPECT_EQ(book.sheets[0].Grid(), (QList<QStringList>{{"café", "€10"}}));
}

TEST(BiffRecords, DamagedStreamsFailWithAClearMessage) {
    const QByteArray sheet = SheetEntry8(QStringLiteral("S"));
    const QByteArray good = Stream(Xf(0), {{sheet, LabelSst(0, 0, 0)}});
    // Each message is only a fragment that the error must contain. The damage is in the numbers: a
    // record announces 400 bytes and has 20, a string claims 60000 characters and has 3 bytes, a
    // cell asks for string 5 of a table with one entry, and a NUMBER has 2 of its 8 value bytes.
    const struct {
        const char* what;
        QByteArray stream;
        const char* message;
    } cases[] = {
        {"no BOF", Rec(0x0042, U16(1200)) + good, "没有工作簿文件头"},
        {"BIFF4 worksheet BOF", Rec(0x0409, U16(0) + U16(0x10)), "没有工作簿文件头"},
        {"password", Stream(Rec(0x002F, U16(0) + U16(0)), {{sheet, {}}}), "密码"},
        {"globals end early", Bof(0x0005) + Xf(0), "已损坏或不完整"},
        {"record runs past the end", Bof(0x0005) + U16(0x00E0) + U16(400) + QByteArray(20, '\0'), "已损坏"},
        {"sheet offset outside", Bof(0x0005) + Rec(0x0085, U32(999999) + sheet) + Eof(), "不在工作簿所记录的位置"},
        {"sheet without EOF", Stream(Sst(Str8("a", false), 1), {{sheet, LabelSst(0, 0, 0), true}}), "在结束记录之前"},
        {"chart never closed", Stream({}, {{sheet, Bof(0x0020) + Rec(0x0203, Cell(0, 0) + F64(1)), true}}),
         "在结束记录之前"},
        {"missing shared string", Stream(Sst(Str8("a", false), 1), {{sheet, LabelSst(0, 0, 5)}}), "不存在的字符串"},
        {"no shared strings", Stream({}, {{sheet, LabelSst(0, 0, 0)}}), "不存在的字符串"},
        {"string longer than its record", Stream(Sst(U16(60000) + U8(1) + QByteArray("xyz"), 1), {{sheet, {}}}),
         "共享字符串表"},
        {"short cell", Stream(Xf(0), {{sheet, Rec(0x0203, Cell(0, 0) + U16(1))}}), "不完整"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(ReadError(c.stream).contains(QString::fromUtf8(c.message)))
            << c.what << ": " << ReadError(c.stream).toStdString();
    }
}

// The count cannot be used to size anything up front. The reader has to go by the data that is
// there, and running out of it at a string boundary is not an error.
TEST(BiffRecords, AFalseStringCountReservesNothing) {
    // Claims four billion strings, holds one.
    const QByteArray globals = Rec(0x00FC, U32(0xFFFFFFFF) + U32(0xFFFFFFFF) + Str8("only", false));
    const xls::Workbook book = Read(Stream(globals, {{SheetEntry8(QStringLiteral("S")), LabelSst(0, 0, 0)}}));
    ASSERT_EQ(book.sheets.size(), 1);
    EXPECT_EQ(book.sheets[0].Cell(0, 0), QStringLiteral("only"));
}

TEST(BiffRecords, CellsOutsideTheSheetExtentAreIgnored) {
    // Columns run from 0 to 255. The cell at 300 comes first, to show that it is dropped without
    // ending the read; if it were kept, the column count would be 301.
    const QByteArray cells = Rec(0x0203, Cell(0, 300) + F64(1)) + Rec(0x0203, Cell(0, 255) + F64(2));
    const xls::Workbook book = Read(Stream(Xf(0), {{SheetEntry8(QStringLiteral("S")), cells}}));
    ASSERT_EQ(book.sheets.size(), 1);
    EXPECT_EQ(book.sheets[0].ColumnCount(), 256);
    EXPECT_EQ(book.sheets[0].Cell(0, 255), QStringLiteral("2"));
}

// Random damage to real streams and files must give either a workbook or a message,
// never a crash, a hang or a wild allocation (the fuzz target does the same at length).
TEST(BiffRecords, RandomDamageNeverCrashes) {
    // The fixed seed gives the same damage on each run, so a failure can be repeated. All files
    // draw from this one generator, so changing the list or the round counts changes the damage
    // that follows.
    QRandomGenerator random(20240601);
    for (const char* name : {"gnumeric_biff8.xls", "gnumeric_biff7.xls", "writeexcel.xls"}) {
        QFile f(QStringLiteral(QUORVEL_TEST_DATA_DIR "/sheet/") + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray file = f.readAll();
        QByteArray stream;
        QString error;
        ASSERT_TRUE(xls::ReadOle2WorkbookStream(file, &stream, &error)) << error.toStdString();
        const int rounds = stream.size() > 10000 ? 300 : 1500;
        for (int i = 0; i < rounds; ++i) {
            // Every fifth round also cuts the stream at a random length, which can be 0. The loop
            // below checks for that, since an empty array has no byte to overwrite. The upper
            // bound 9 is exclusive, so 1 to 8 bytes are hit.
            QByteArray damaged = i % 5 == 0 ? stream.left(random.bounded(static_cast<int>(stream.size()))) : stream;
            for (int n = random.bounded(1, 9); n > 0 && !damaged.isEmpty(); --n) {
                damaged[random.bounded(static_cast<int>(damaged.size()))] = static_cast<char>(random.bounded(256));
            }
            xls::Workbook book;
            error.clear();
            if (!xls::ReadBiffStream(damaged, &book, &error)) {
                // Either outcome is fine, as the damage may hit bytes that do not matter, but a
                // refusal has to say why.
                EXPECT_FALSE(error.isEmpty());
            }
        }
        // The same on the whole file, so that the damage can also reach the compound file
        // structures around the stream.
        for (int i = 0; i < 100; ++i) {
            QByteArray damaged = file;
            for (int n = 0; n < 4; ++n) {
                damaged[random.bounded(static_cast<int>(damaged.size()))] = static_cast<char>(random.bounded(256));
            }
            xls::Workbook book;
            error.clear();
            if (!xls::ReadWorkbook(damaged, &book, &error)) {
                EXPECT_FALSE(error.isEmpty());
            }
        }
    }
}
