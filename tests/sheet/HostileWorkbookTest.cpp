// The reader on workbooks built to cost far more than their size, on the bounds of one
// read, on reading only the sheets a caller names, and on its stop flag.
#include <gtest/gtest.h>
#include <malloc.h>

#include <QFile>
#include <QTemporaryDir>
#include <atomic>

#include "BiffBuilder.h"
#include "HostileBooks.h"
#include "sheet/Ole2.h"
#include "sheet/SheetFile.h"
#include "sheet/Workbook.h"

using namespace biffbuild;

namespace {

const QString kTemplate = QStringLiteral("学生信息模板");

xls::Workbook Read(const QByteArray& stream, const xls::ReadOptions& options = {}) {
    xls::Workbook book;
    QString error;
    EXPECT_EQ(xls::ReadBiffStream(stream, options, &book, &error), xls::LoadResult::Loaded) << error.toStdString();
    return book;
}

QString ReadError(const QByteArray& stream, const xls::ReadOptions& options = {}) {
    xls::Workbook book;
    QString error;
    EXPECT_EQ(xls::ReadBiffStream(stream, options, &book, &error), xls::LoadResult::Failed);
    return error;
}

// Heap bytes in use (glibc's count; sanitizers' allocators report none, and then the
// checks on it pass by themselves).
qint64 HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<qint64>(info.uordblks + info.hblkhd);
}

QByteArray Numbers(int rows, int columns) {
    QByteArray cells;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            cells += Rec(0x0203, Cell(r, c) + F64(r * 10 + c));
        }
    }
    return cells;
}

}  // namespace

// 20,000 rows each with one cell in column IV, the sheet listed ten times: 280 KB that a
// reader of dense rows turns into 256 cells a row per listing, more than a gigabyte.
TEST(HostileWorkbook, FarCellsOfASheetListedTenTimesAreReadOnceAndSparsely) {
    const QByteArray stream = hostile::FarCellStream(kTemplate, 20000, 10);
    ASSERT_LT(stream.size(), 300 * 1024);
    const qint64 before = HeapInUse();
    const xls::Workbook book = Read(stream);
    EXPECT_LT(HeapInUse() - before, 32 * 1024 * 1024);

    ASSERT_EQ(book.sheets.size(), 1);
    EXPECT_EQ(book.sheetNames, QStringList{kTemplate});
    const xls::Worksheet& sheet = book.sheets[0];
    EXPECT_EQ(sheet.name, kTemplate);
    EXPECT_EQ(sheet.RowCount(), 20000);
    EXPECT_EQ(sheet.ColumnCount(), 256);
    EXPECT_EQ(sheet.CellCount(), 20000);
    EXPECT_EQ(sheet.Rows().at(19999).size(), 1);
    EXPECT_EQ(sheet.Cell(19999, 255), QStringLiteral("x"));
    EXPECT_EQ(sheet.Cell(19999, 0), QString());
    EXPECT_EQ(sheet.RowTexts(7, 256).size(), 256);
    EXPECT_EQ(sheet.RowTexts(7, 256).last(), QStringLiteral("x"));
}

// Listings that point at BOFs nested inside another sheet's substream are parts of that
// sheet: reading each of them again would walk the nest over and over.
TEST(HostileWorkbook, ListingsInsideASheetReadAlreadyAreSkipped) {
    constexpr int kDepth = 2000;
    QByteArray globals = Bof(0x0005);
    QList<qsizetype> fields;
    for (int i = 0; i <= kDepth; ++i) {
        fields.append(globals.size() + 4);
        globals += Rec(0x0085, U32(0) + SheetEntry8(QStringLiteral("S%1").arg(i)));
    }
    globals += Eof();
    QByteArray out = globals;
    for (int i = 0; i <= kDepth; ++i) {
        out.replace(fields[i], 4, U32(static_cast<quint32>(out.size())));
        out += Bof(0x0010) + Rec(0x0203, Cell(i, 0) + F64(i));
    }
    for (int i = 0; i <= kDepth; ++i) {
        out += Eof();
    }
    const xls::Workbook book = Read(out);
    ASSERT_EQ(book.sheets.size(), 1);
    EXPECT_EQ(book.sheets[0].name, QStringLiteral("S0"));
    EXPECT_EQ(book.sheets[0].CellCount(), 1);  // the nested cells belong to no sheet
}

// Every character of 30,000 strings in a CONTINUE record of its own (300 KB): the
// count of what is left is kept as the table is read, not summed up for each string.
TEST(HostileWorkbook, ASharedStringTableInOneCharacterPartsReadsWhole) {
    const QStringList strings = hostile::SplitSstStrings(30000);
    const QByteArray stream = hostile::SplitSstStream(kTemplate, strings, 10);
    ASSERT_GT(stream.size(), 250 * 1024);
    const xls::Workbook book = Read(stream);
    ASSERT_EQ(book.sheets.size(), 1);
    const xls::Worksheet& sheet = book.sheets[0];
    EXPECT_EQ(sheet.RowTexts(0, 5), (QStringList{"班级", "序号", "姓名", "图片命名", "采集状态"}));
    EXPECT_EQ(sheet.RowCount(), 11);
    EXPECT_EQ(sheet.Cell(10, 4), strings[5 + 9 * 5 + 4]);
}

TEST(HostileWorkbook, EachReadIsBoundedInCellsAndText) {
    const QString longText(1000, u'长');
    const QByteArray sharedLong = hostile::Sst({longText});
    QByteArray manyRefs;
    for (int r = 0; r < 50; ++r) {
        manyRefs += hostile::LabelSst(r, 0, 0);
    }
    const auto bounded = [](qint64 cells, qint64 chars) {
        xls::ReadOptions options;
        options.maxCells = cells;
        options.maxChars = chars;
        return options;
    };
    const struct {
        const char* what;
        QByteArray stream;
        xls::ReadOptions options;
        const char* message;
    } cases[] = {
        {"cells", Stream({}, {{SheetEntry8("S"), Numbers(11, 10)}}), bounded(100, 1000000), "单元格超过100个"},
        {"cells of two sheets together",
         Stream({}, {{SheetEntry8("A"), Numbers(6, 10)}, {SheetEntry8("B"), Numbers(6, 10)}}), bounded(100, 1000000),
         "单元格超过100个"},
        {"共享字符串表", Stream(sharedLong, {{SheetEntry8("S"), {}}}), bounded(100, 999), "文字超过999个字符"},
        // One shared string, but every cell's text is a copy of its own to the callers.
        {"one long string in many cells", Stream(sharedLong, {{SheetEntry8("S"), manyRefs}}), bounded(100, 20000),
         "文字超过20000个字符"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(ReadError(c.stream, c.options).contains(QString::fromUtf8(c.message)))
            << c.what << ": " << ReadError(c.stream, c.options).toStdString();
    }

    // Bounds count what is read: one of the two sheets fits.
    xls::ReadOptions onlyA = bounded(100, 1000000);
    onlyA.sheets = QStringList{"A"};
    EXPECT_EQ(Read(cases[1].stream, onlyA).sheets.value(0).CellCount(), 60);
}

// The largest roster an .xls sheet holds reads under the default bounds. Its cells share
// five strings of ten characters, but count as copies of their own: 3.3 million.
TEST(HostileWorkbook, AFullSheetOfFiveColumnsStaysWithinTheBounds) {
    QStringList strings;
    for (const char* s :
         {"初一三班的学生们", "20130101001", "欧阳学生姓名很长", "photo_00001", "未照未照未照未照未照"}) {
        strings.append(QString::fromUtf8(s).leftJustified(10, u'.'));
    }
    QByteArray cells;
    cells.reserve(qsizetype(xls::kMaxRows) * 5 * 14);
    const QByteArray record = hostile::LabelSst(0, 0, 0);
    for (int r = 0; r < xls::kMaxRows; ++r) {
        for (int c = 0; c < 5; ++c) {
            const qsizetype at = cells.size();
            cells += record;
            cells[at + 4] = static_cast<char>(r & 0xFF);
            cells[at + 5] = static_cast<char>(r >> 8);
            cells[at + 6] = static_cast<char>(c);
            cells[at + 10] = static_cast<char>(c);
        }
    }
    const xls::Workbook book = Read(Stream(hostile::Sst(strings), {{SheetEntry8(kTemplate), cells}}));
    ASSERT_EQ(book.sheets.size(), 1);
    EXPECT_EQ(book.sheets[0].RowCount(), xls::kMaxRows);
    EXPECT_EQ(book.sheets[0].CellCount(), 5 * xls::kMaxRows);
    EXPECT_EQ(book.sheets[0].RowTexts(xls::kMaxRows - 1, 5), strings);
}

TEST(HostileWorkbook, OnlyTheNamedSheetsAreRead) {
    // Sheet "Broken" points nowhere, and "s" is a second sheet of the name "S".
    const QByteArray stream =
        Stream(Rec(0x0085, U32(0xFFFFFF) + SheetEntry8("Broken")),
               {{SheetEntry8("Data"), Numbers(2, 2)},
                {SheetEntry8("S"), Numbers(1, 1)},
                {SheetEntry8("s"), Numbers(3, 3)},
                {SheetEntry8(kTemplate), Rec(0x0204, Cell(0, 0) + Str8(QStringLiteral("班级"), true))}});

    xls::ReadOptions options;
    options.sheets = QStringList{kTemplate, "data", "S"};
    const xls::Workbook book = Read(stream, options);
    QStringList names;
    for (const xls::Worksheet& sheet : book.sheets) {
        names.append(sheet.name);
    }
    EXPECT_EQ(names, (QStringList{"Data", "S", kTemplate}));  // in the file's order
    EXPECT_EQ(book.sheets[1].CellCount(), 1);
    EXPECT_EQ(book.sheets[2].Cell(0, 0), QStringLiteral("班级"));
    // Every worksheet is named, read or not; one without its data cannot be.
    EXPECT_EQ(book.sheetNames, (QStringList{"Data", "S", "s", kTemplate}));

    options.sheets = QStringList{"Broken"};
    EXPECT_TRUE(ReadError(stream, options).contains(QStringLiteral("不在工作簿所记录的位置")));
    EXPECT_TRUE(ReadError(stream).contains(QStringLiteral("不在工作簿所记录的位置")));  // every sheet
    options.sheets = QStringList{"Nowhere"};
    EXPECT_TRUE(Read(stream, options).sheets.isEmpty());
}

TEST(HostileWorkbook, ARaisedStopFlagEndsEveryLayerOfTheRead) {
    const QByteArray stream = hostile::FarCellStream(kTemplate, 100, 1);
    QByteArray file;
    QString error;
    ASSERT_TRUE(xls::WriteOle2WorkbookStream(stream, &file, &error));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xls"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(file);
    f.close();

    std::atomic<bool> stop{true};
    xls::ReadOptions options;
    options.stop = &stop;
    xls::Workbook book;
    error = QStringLiteral("untouched?");
    EXPECT_EQ(xls::ReadBiffStream(stream, options, &book, &error), xls::LoadResult::Stopped);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(xls::ReadWorkbook(file, options, &book, &error), xls::LoadResult::Stopped);
    EXPECT_EQ(xls::LoadWorkbookFile(path, &book, &error, options), xls::LoadResult::Stopped);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(book.sheets.isEmpty());
    EXPECT_THROW(CSheetFile(path, kTemplate, false, &stop), CSheetStopped);

    stop = false;
    EXPECT_EQ(xls::LoadWorkbookFile(path, &book, &error, options), xls::LoadResult::Loaded);
    EXPECT_EQ(book.sheets.value(0).CellCount(), 100);
    CSheetFile sheet(path, kTemplate, false, &stop);
    EXPECT_EQ(sheet.RowCount(), 100);
    EXPECT_EQ(sheet.ColumnCount(), 256);
    EXPECT_TRUE(sheet.SheetInWorkbook());
}
