// Imports of files built to take a station down or to change the roster silently, each
// made in memory and run through ImportRoster on a real station database in a child
// process whose memory may grow by at most 300 MB: a wide sheet must import what it
// holds, a refused file must say why and leave the roster exactly as it was.
#include <QFile>
#include <functional>
#include <string>

#include "BiffBuilder.h"
#include "SheetDlgSupport.h"
#include "ZipBuilder.h"
#include "sheet/Ole2.h"
#include "sheet/RosterImport.h"
#include "support/MemoryLimit.h"

namespace {

using Status = roster::ImportResult::Status;

// What one import may take beyond the process it runs in.
constexpr qint64 kImportMemory = 300LL * 1024 * 1024;

const QList<QStringList> kStudents = {{"高一1班", "1", "张三", "2024001001", ""},
                                      {"高一1班", "2", "李四", "2024001002", ""},
                                      {"高一2班", "1", "王五", "2024002001", ""}};

// The text lies in the cell itself, so a sheet made of these cells needs no shared string table.
// It goes in unescaped: callers must pass text without XML's special characters such as < and &.
QByteArray InlineCell(const QByteArray& ref, const QString& text) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text.toUtf8() + "</t></is></c>";
}

// Takes 0 to 25 only: 3 gives "D", while 26 would run past "Z" into punctuation.
QByteArray ColumnLetter(int c) {
    return QByteArray(1, static_cast<char>('A' + c));
}

// The template's header and the students as sheet rows; a cell of `formula` columns
// (a letter each) holds a formula with no value, as openpyxl writes it.
QByteArray RosterRows(const QList<QStringList>& students, const QByteArray& formulaColumns = {}) {
    QByteArray xml = "<row r=\"1\">";
    const QStringList header = {"班级", "序号", "姓名", "图片命名", "采集状态"};
    for (int c = 0; c < 5; ++c) {
        xml += InlineCell(ColumnLetter(c) + "1", header[c]);
    }
    xml += "</row>";
    for (qsizetype r = 0; r < students.size(); ++r) {
        // Sheet rows count from 1 and the header has the first, so students[0] is row 2.
        const QByteArray n = QByteArray::number(r + 2);
        xml += "<row r=\"" + n + "\">";
        for (int c = 0; c < 5; ++c) {
            const QByteArray ref = ColumnLetter(c) + n;
            // Tested before the text is looked at, so a formula column gets its cell in every
            // student's row and the student's own text for that column is dropped.
            if (formulaColumns.contains(ColumnLetter(c))) {
                xml += "<c r=\"" + ref + "\"><f>CONCATENATE(\"2024\",B" + n + ")</f><v></v></c>";
            } else if (!students[r][c].isEmpty()) {
                // An empty field writes no cell at all, so the reader must place the later cells
                // of a row by their references and not by counting them.
                xml += InlineCell(ref, students[r][c]);
            }
        }
        xml += "</row>";
    }
    return xml;
}

// The head leaves worksheet and sheetData open. Whoever uses it closes both, with kSheetTail or by
// hand when something has to stand between the two closing tags; the nesting case leaves them open
// on purpose.
const QByteArray kSheetHead =
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
const QByteArray kSheetTail = "</sheetData></worksheet>";

// The parts of a package with the template sheet at xl/worksheets/sheet1.xml and a
// shared string table at xl/sharedStrings.xml; the caller adds those two.
ZipBuilder Package() {
    // A reader gets to the sheet by following the parts in turn: _rels/.rels names
    // xl/workbook.xml, whose sheet entry carries rId1, which the workbook's own relationships
    // resolve to the sheet part. The sheet must bear the template's name for the import to pick
    // it.
    ZipBuilder zip;
    zip.Add("[Content_Types].xml",
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>");
    zip.Add("_rels/.rels",
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
            "Target=\"xl/workbook.xml\"/></Relationships>");
    zip.Add("xl/workbook.xml",
            "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
            "<sheet name=\"" +
                roster::kTemplateSheet.toUtf8() + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    // These targets are relative to xl/. rId2 is declared in every package, though only the
    // shared-string case adds that part; the other sheets use inline strings.
    zip.Add("xl/_rels/workbook.xml.rels",
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
            "Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
            "Target=\"sharedStrings.xml\"/></Relationships>");
    return zip;
}

// A package whose sheet holds the rows, and after them (merged ranges) what follows.
QByteArray WithSheet(const QByteArray& rows, const QByteArray& afterRows = {}) {
    ZipBuilder zip = Package();
    // afterRows goes behind the closing sheetData tag because mergeCells is a sibling of sheetData
    // and has to follow it.
    zip.Add("xl/worksheets/sheet1.xml", kSheetHead + rows + "</sheetData>" + afterRows + "</worksheet>");
    return zip.Finish();
}

QByteArray CsvRoster(const QList<QStringList>& students) {
    QByteArray text = "班级,序号,姓名,图片命名,采集状态\r\n";
    for (const QStringList& s : students) {
        // Fields are joined without quoting, so they must hold no comma, quote or line break. An
        // empty status leaves the line ending in a comma.
        text += s.join(u',').toUtf8() + "\r\n";
    }
    return text;
}

QByteArray Utf32Le(const QByteArray& utf8) {
    // The length is given because the mark holds zero bytes, at which a plain C string would end.
    QByteArray out("\xFF\xFE\0\0", 4);
    // toUcs4 gives one number per character, even for one that takes two UTF-16 units. Its four
    // bytes follow lowest first: 班, U+73ED, becomes ED 73 00 00.
    for (const char32_t c : QString::fromUtf8(utf8).toUcs4()) {
        for (int shift = 0; shift < 32; shift += 8) {
            out += static_cast<char>((c >> shift) & 0xFF);
        }
    }
    return out;
}

// The class written once in a merged range beside its students, as school workbooks do.
QList<QStringList> ClassOnce() {
    QList<QStringList> rows = kStudents;
    // 李四 loses the class and only the merge over A2:A3 can give it back, so the merged cases still
    // expect kStudents in full.
    rows[1][0].clear();
    return rows;
}

// Here rows and columns count from 0. The merge record holds the number of ranges, then first row,
// last row, first column and last column of each: 1, 2, 0, 0 is A2:A3 and 5, 9, 1, 1 is B6:B10,
// the same two ranges as in the .xlsx case.
QByteArray MergedXls() {
    using namespace biffbuild;
    QByteArray cells;
    const QStringList header = {"班级", "序号", "姓名", "图片命名", "采集状态"};
    for (int c = 0; c < 5; ++c) {
        cells += Rec(0x0204, Cell(0, c) + Str8(header[c], true));
    }
    const QList<QStringList> rows = ClassOnce();
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < 5; ++c) {
            if (!rows[r][c].isEmpty()) {
                cells += Rec(0x0204, Cell(r + 1, c) + Str8(rows[r][c], true));
            }
        }
    }
    // 班级 of rows 2 and 3 merged; a merge over 序号 of an empty row 6 reaches no student.
    cells += Rec(0x00E5, U16(2) + U16(1) + U16(2) + U16(0) + U16(0) + U16(5) + U16(9) + U16(1) + U16(1));
    QByteArray file;
    QString error;
    // An .xls file is an OLE2 container, so the bare record stream has to be wrapped before it can
    // be written out as a file.
    xls::WriteOle2WorkbookStream(Stream({}, {{SheetEntry8(roster::kTemplateSheet), cells}}), &file, &error);
    return file;
}

// The bytes are a function so that each file is made when its case runs, inside the memory limit,
// and the list does not hold them all at once. A null refusal means the file must import;
// otherwise stored and formulaCells are not looked at.
struct HostileCase {
    const char* what;
    const char* fileName;
    std::function<QByteArray()> bytes;
    // Imported: the rows the roster gains, and the formula cells listed (as "D2").
    QList<QStringList> stored = {};
    QStringList formulaCells = {};
    // Refused: what the description says; the roster stays as it was.
    const char* refusal = nullptr;
};

QList<HostileCase> Cases() {
    // For the wide CSV. With the header and the odd last line it has 2,002 lines, and that last
    // line has 16,383 fields, so a table padded to full width would need about 33 million cells
    // for 2,000 students.
    QList<QStringList> many;
    for (int i = 1; i <= 2000; ++i) {
        many.append({"高三9班", QString::number(i), QStringLiteral("学生%1").arg(i), QStringLiteral("p%1").arg(i), ""});
    }
    // What the formula case must store: the rows arrive with class, serial number and name, and
    // the picture name becomes NULL because its formula has no value.
    QList<QStringList> noNames = kStudents;
    for (QStringList& s : noNames) {
        s[3].clear();
    }
    return {
        {"a roster and one cell at XFD20000", "wide.xlsx",
         [] { return WithSheet(RosterRows(kStudents) + "<row r=\"20000\">" + InlineCell("XFD20000", "x") + "</row>"); },
         kStudents},
        {"a roster and one cell at XFD1048576", "tall.xlsx",
         [] { return WithSheet(RosterRows(kStudents) + "<row>" + InlineCell("XFD1048576", "x") + "</row>"); },
         kStudents},
        {"20,000 rows more, each with a cell in column XFD", "far.xlsx",
         [] {
             QByteArray rows = RosterRows(kStudents);
             // Starts at 5 because the students end at row 4, and makes exactly 20,000 rows. XFD
             // is column 16,384, so dense rows would come to some 328 million cells. None of these
             // rows may become a student.
             for (int r = 5; r < 20005; ++r) {
                 rows += "<row>" + InlineCell("XFD" + QByteArray::number(r), "x") + "</row>";
             }
             return WithSheet(rows);
         },
         kStudents},
        {"a CSV roster whose last line has 16,382 commas", "wide.csv",
         [many] { return CsvRoster(many) + QByteArray(16382, ',') + "x\r\n"; }, many},
        {"five million nested elements",
         "nested.xlsx",
         [] {
             ZipBuilder zip = Package();
             // The empty tail leaves every element open. The expected refusal speaks of the depth,
             // so the reader has to object on the way down and not at the unclosed end.
             zip.AddRepeated("xl/worksheets/sheet1.xml", kSheetHead, "<x>", 5'000'000, QByteArray());
             return zip.Finish();
         },
         {},
         {},
         "元素嵌套超过256层"},
        {"39 million empty shared strings",
         "strings.xlsx",
         [] {
             ZipBuilder zip = Package();
             // The sheet is a good roster and none of its cells refers to the table, so the
             // refusal can come only from the 195 MB of empty entries.
             zip.Add("xl/worksheets/sheet1.xml", kSheetHead + RosterRows(kStudents) + kSheetTail);
             zip.AddRepeated("xl/sharedStrings.xml",
                             "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">", "<si/>",
                             39'000'000, "</sst>");
             return zip.Finish();
         },
         {},
         {},
         "超出了本程序能读取的范围"},
        {"one attribute of 200 MB",
         "attribute.xlsx",
         [] {
             ZipBuilder zip = Package();
             // The opening tag does not end until the attribute does, so a reader that gathers a
             // whole tag before looking at it would hold all 200 MB.
             zip.AddRepeated("xl/worksheets/sheet1.xml",
                             "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" a=\"", "a",
                             200'000'000, "\"><sheetData/></worksheet>");
             return zip.Finish();
         },
         {},
         {},
         "超过4 MB的标记"},
        {"the sheet part twice, other readers taking the second",
         "twice.xlsx",
         [] {
             ZipBuilder zip = Package();
             // The first copy has three students and the second only one. Taking either without a
             // word would give a roster that another program might not show, hence a refusal
             // instead of a choice.
             zip.Add("xl/worksheets/sheet1.xml", kSheetHead + RosterRows(kStudents) + kSheetTail);
             zip.Add("xl/worksheets/sheet1.xml", kSheetHead + RosterRows(kStudents.mid(0, 1)) + kSheetTail);
             return zip.Finish();
         },
         {},
         {},
         "部件 xl/worksheets/sheet1.xml 存放了不止一份"},
        {"a CSV in UTF-32 with its mark", "utf32.csv", [] { return Utf32Le(CsvRoster(kStudents)); }, kStudents},
        {"a NUL inside a name",
         "nul.csv",
         [] { return CsvRoster(kStudents).replace("李四", QByteArray("李\0四", 7)); },
         {},
         {},
         "第3行含有空字符"},
        {"a quote never closed",
         "quote.csv",
         [] { return CsvRoster(kStudents).replace("李四", "\"李四"); },
         {},
         {},
         "第3行有一个字段以引号开始"},
        {"picture names that are formulas without values",
         "formulas.xlsx",
         [] { return WithSheet(RosterRows(kStudents, "D")); },
         noNames,
         {"D2", "D3", "D4"}},
        {"a class merged down its students (.xlsx)", "merged.xlsx",
         [] {
             // A merge over 序号 of empty rows reaches no student.
             return WithSheet(RosterRows(ClassOnce()),
                              "<mergeCells count=\"2\"><mergeCell ref=\"A2:A3\"/>"
                              "<mergeCell ref=\"B6:B10\"/></mergeCells>");
         },
         kStudents},
        {"a class merged down its students (.xls)", "merged.xls", MergedXls, kStudents},
    };
}

class HostileImportTest : public SheetDlgTest {};

}  // namespace

TEST_F(HostileImportTest, EachFileImportsWhatItHoldsOrIsRefusedWithinTheMemoryOfOneImport) {
    if (memlimit::UnderSanitizer()) {
        GTEST_SKIP() << "the sanitizers' shadow memory leaves no room for a limit";
    }
    // A student already on the roster shows up an import that replaces or empties it, which an
    // empty roster could not.
    station.addStudent(QStringLiteral("初一1班"), QStringLiteral("1"), QStringLiteral("早已在名单中"),
                       QStringLiteral("2023001001"));
    // Every case is compared with this one snapshot, so the test relies on each case starting from
    // the same roster, with no rows left over from the case before.
    const QList<QStringList> before = StoredRows(station);
    for (const HostileCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        // The block reports by its return value: an empty string is a pass, anything else is the
        // failure text. Making the file counts against the limit as well as importing it.
        EXPECT_WITHIN_MEMORY(kImportMemory, [&]() -> std::string {
            const QString path = files.filePath(QLatin1String(c.fileName));
            {
                // The inner block closes the file, and so flushes it, before the import opens the
                // path.
                QFile f(path);
                if (!f.open(QIODevice::WriteOnly) || f.write(c.bytes()) < 0) {
                    return "cannot write the file";
                }
            }
            const roster::ImportResult result = roster::ImportRoster(db, path);
            const QList<QStringList> after = StoredRows(station);
            if (c.refusal != nullptr) {
                // The status alone is not enough: the text must name the reason this file was
                // built for, or a refusal on some other ground would pass.
                if (result.status != Status::FileUnusable ||
                    !result.description.contains(QString::fromUtf8(c.refusal))) {
                    return "not refused as expected: " + result.description.toStdString();
                }
                return after == before ? std::string() : "the roster changed";
            }
            if (result.status != Status::Finished) {
                return "not imported: " + result.description.toStdString();
            }
            QList<QStringList> expected = before;
            for (QStringList row : c.stored) {
                for (QString& cell : row) {
                    // StoredRows shows NULL as kNull, so an empty status in the case's rows has to
                    // be turned into that mark before comparing.
                    cell = cell.isEmpty() ? kNull : cell;
                }
                expected.append(row);
            }
            if (after != expected) {
                // value() gives an empty row when nothing was added, where an index would run past
                // the end.
                return "stored " + std::to_string(after.size() - before.size()) + " rows, the first " +
                       after.value(before.size()).join(u'|').toStdString();
            }
            QStringList formulas;
            for (const roster::FormulaCell& f : result.formulasWithoutValue) {
                formulas.append(roster::CellName(f.row, f.column));
            }
            // Compared for every imported file, so a case that lists no formula cells also checks
            // that none are reported.
            return formulas == c.formulaCells ? std::string() : "formula cells " + formulas.join(u',').toStdString();
        });
    }
}
