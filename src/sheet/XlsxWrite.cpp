/*
 * Turns one worksheet into the bytes of an .xlsx package and saves them under a path. SaveSheet
 * loads what is at the path and passes it to WriteSheet, which builds a fresh package when those
 * bytes are empty and otherwise edits the given one. An edit either replaces the cells of the
 * sheet with a matching name or appends a sheet. It reads the old state through a Package and
 * collects the changes in a PackageWriter opened on the same bytes, so lookups are not disturbed
 * by edits already made. The new file comes out of Finish as the last step.
 */
#include <QDir>
#include <QList>
#include <QSet>
#include <new>

#include "sheet/Xlsx.h"
#include "sheet/XlsxXml.h"

namespace xlsx {

namespace {

using namespace detail;
using xls::LoadResult;

// Spells a 0-based column in letters, last letter first. The letters have no zero digit, so each
// round takes one off before dividing: column 27 starts as c = 28, gives 'B' (27 % 26 = 1), then c
// = 27 / 26 = 1 gives 'A', making "AB". A negative column gives an empty name.
QByteArray ColumnName(int column) {
    QByteArray name;
    for (int c = column + 1; c > 0; c = (c - 1) / 26) {
        name.prepend(static_cast<char>('A' + (c - 1) % 26));
    }
    return name;
}

// Writes the cells as inline strings, so the sheet needs no shared string table and an existing
// one can stay as it is. Cells carry no style index and therefore take cell format 0 of whichever
// workbook they land in. Rows and cells keep the order the worksheet yields them in.
QByteArray SheetXml(const xls::Worksheet& sheet) {
    QByteArray xml;
    xml +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
    const int rows = sheet.RowCount();
    const int columns = sheet.ColumnCount();
    xml += "<dimension ref=\"A1";
    // Three rows and two columns give "A1:B3"; an empty sheet keeps the plain "A1", since there is
    // no last column to name.
    if (rows > 0 && columns > 0) {
        xml += ':' + ColumnName(columns - 1) + QByteArray::number(rows);
    }
    xml += "\"/><sheetData>";
    for (const auto& [r, cells] : sheet.Rows()) {
        // Rows are counted from 0 in the worksheet and from 1 in the file; the same number goes
        // into the row and into its cell references.
        const QByteArray number = QByteArray::number(r + 1);
        xml += "<row r=\"" + number + "\">";
        for (const xls::Worksheet::Entry& cell : cells) {
            xml += "<c r=\"" + ColumnName(cell.column) + number + "\" t=\"inlineStr\"><is><t";
            // Without xml:space a reader may drop blanks at either end of the text. The emptiness
            // test must come first, because front() and back() need at least one character.
            if (!cell.text.isEmpty() && (cell.text.front().isSpace() || cell.text.back().isSpace())) {
                xml += " xml:space=\"preserve\"";
            }
            xml += '>' + Escaped(cell.text, false) + "</t></is></c>";
        }
        xml += "</row>";
    }
    xml += "</sheetData></worksheet>";
    return xml;
}

// The part names here, with their leading slash, must match the names WriteNew puts into the
// package; a part added there needs its type here unless a default by extension fits it.
const char* const kNewContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "</Types>";

// The target is relative to the package root, and ReadLayout follows this relationship to find the
// workbook when the file is opened again.
const char* const kNewRootRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/>"
    "</Relationships>";

// Targets are relative to the folder "xl/". NewWorkbookXml refers to the sheet as rId1, so the two
// must change together.
const char* const kNewWorkbookRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>"
    "</Relationships>";

// The smallest style sheet the cells can lean on: one cell format, index 0, built from font, fill
// and border 0. Spreadsheet programs reserve the first two fills for "none" and "gray125", so an
// added fill belongs after them. The count attributes must follow the lists.
const char* const kNewStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"宋体\"/><family val=\"2\"/><charset val=\"134\"/></font>"
    "</fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "</styleSheet>";

// The name goes into a quoted attribute, so quotes and line breaks in it are escaped as well.
QByteArray NewWorkbookXml(const QString& sheetName) {
    return QByteArray(
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
               "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
               "<bookViews><workbookView/></bookViews><sheets><sheet name=\"") +
           Escaped(sheetName, true) + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
}

// Rebuilds a relationships part from the four fields that were read. Targets go out as they were
// written, not resolved, so relative and external ones keep their meaning.
QByteArray RelsXml(const QList<Relationship>& rels) {
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const Relationship& rel : rels) {
        xml += "<Relationship Id=\"" + Escaped(rel.id, true) + "\" Type=\"" + Escaped(rel.type, true) + "\" Target=\"" +
               Escaped(rel.target, true) + '"';
        // An external link is marked by its mode alone; dropping the mode would turn its address
        // into the name of a part inside the package.
        if (!rel.mode.isEmpty()) {
            xml += " TargetMode=\"" + Escaped(rel.mode, true) + '"';
        }
        xml += "/>";
    }
    return xml + "</Relationships>";
}

// The chain stops at the first step that fails, which leaves its message in *error and keeps
// Finish from running.
bool WriteNew(const xls::Worksheet& sheet, QByteArray* file, QString* error) {
    PackageWriter writer;
    return writer.Open(QByteArray(), error) &&
           writer.Put(QStringLiteral("[Content_Types].xml"), kNewContentTypes, error) &&
           writer.Put(QStringLiteral("_rels/.rels"), kNewRootRels, error) &&
           writer.Put(QStringLiteral("xl/workbook.xml"), NewWorkbookXml(sheet.name), error) &&
           writer.Put(QStringLiteral("xl/_rels/workbook.xml.rels"), kNewWorkbookRels, error) &&
           writer.Put(QStringLiteral("xl/styles.xml"), kNewStyles, error) &&
           writer.Put(QStringLiteral("xl/worksheets/sheet1.xml"), SheetXml(sheet), error) && writer.Finish(file, error);
}

// The relationship target that leads from the workbook part to part.
QString RelativeTarget(const QString& workbookPart, const QString& part) {
    // For "xl/workbook.xml" the folder is "xl/", so "xl/worksheets/sheet2.xml" becomes
    // "worksheets/sheet2.xml". A part outside the folder, or a workbook at the root, gets a target
    // with a leading slash, which ResolveTarget reads from the package root.
    const qsizetype slash = workbookPart.lastIndexOf(u'/');
    const QString folder = workbookPart.left(slash + 1);
    if (!folder.isEmpty() && part.startsWith(folder)) {
        return part.mid(folder.size());
    }
    return u'/' + part;
}

// Both package and writer work on existing, which must stay alive and unchanged until Finish has
// returned. The layout is read before anything is changed, so a file that is no workbook is
// refused first.
bool WriteExisting(const QByteArray& existing, const xls::Worksheet& sheet, QByteArray* file, QString* error) {
    PackageLimits limits;
    Package package(limits);
    if (!package.Open(existing, error)) {
        return false;
    }
    Layout layout;
    if (!ReadLayout(package, &layout, error)) {
        return false;
    }
    PackageWriter writer;
    if (!writer.Open(existing, error)) {
        return false;
    }
    // The first sheet whose name matches is the one replaced; -1 means that the sheet has to be
    // added.
    int index = -1;
    for (int i = 0; i < layout.workbook.sheets.size(); ++i) {
        if (xls::SameSheetName(layout.workbook.sheets[i].name, sheet.name)) {
            index = i;
            break;
        }
    }
    if (index >= 0 && !layout.IsWorksheet(layout.workbook.sheets[index].relId)) {
        *error = QStringLiteral("工作簿中的“%1”不是普通工作表，没有改动它").arg(sheet.name);
        return false;
    }
    if (index >= 0) {
        // Empty when the entry's relationship is absent or points outside the package. Writing a
        // part anyway would leave cells that the workbook does not reach.
        const QString part = layout.TargetOf(layout.workbook.sheets[index].relId);
        if (part.isEmpty() || !package.Has(part)) {
            *error = Damaged(QStringLiteral("工作表“%1”没有对应的部件").arg(sheet.name));
            return false;
        }
        // The workbook part is left alone here, so the sheet keeps its place, id, visibility and
        // the spelling of its name.
        if (!writer.Put(part, SheetXml(sheet), error)) {
            return false;
        }
        // The old sheet's drawings, comments and tables were laid over its old cells.
        writer.Remove(RelsPartOf(part));
        // The calculation chain may list formula cells of the old sheet; Excel asks to
        // repair a workbook whose chain names cells without formulas, and rebuilds a
        // missing chain by itself.
        const QString chain = layout.PartOfType(QStringLiteral("/calcChain"));
        // The chain is named in three places: its part, the workbook's relationships and the
        // content types. They go together, or the package would refer to a part it no longer
        // holds. Without a chain neither list is rewritten.
        if (!chain.isEmpty()) {
            QList<Relationship> rels;
            for (const Relationship& rel : layout.workbookRels) {
                if (!rel.type.endsWith(QLatin1String("/calcChain"))) {
                    rels.append(rel);
                }
            }
            ContentTypesReader types;
            if (!types.Parse(package, QStringLiteral("[Content_Types].xml"), error)) {
                return false;
            }
            // Overrides name parts with a leading slash and part names ignore case, hence the
            // added slash and the comparison. Defaults are kept, since their key is an extension
            // and covers other parts too.
            types.entries.removeIf([&chain](const ContentTypesReader::Entry& e) {
                return !e.isDefault && e.key.compare(u'/' + chain, Qt::CaseInsensitive) == 0;
            });
            writer.Remove(chain);
            if (!writer.Put(RelsPartOf(layout.workbookPart), RelsXml(rels), error) ||
                !writer.Put(QStringLiteral("[Content_Types].xml"), types.Xml(), error)) {
                return false;
            }
        }
        return writer.Finish(file, error);
    }

    // A new sheet: a part of its own, a relationship, a content type and an entry at the
    // end of the workbook's sheet list.
    if (layout.workbook.sheetsStart < 0) {
        *error = Damaged(QStringLiteral("工作簿部件中没有工作表列表"));
        return false;
    }
    // Takes the lowest free number: with sheet1.xml and sheet3.xml present the new part is
    // sheet2.xml. The file number is independent of the sheet's position and of its sheetId.
    QString part;
    for (int n = 1;; ++n) {
        part = ResolveTarget(layout.workbookPart, QStringLiteral("worksheets/sheet%1.xml").arg(n));
        if (!package.Has(part)) {
            break;
        }
    }
    // Relationship ids must be unique within the workbook's list, whatever kind of part they lead
    // to, so ids of styles or themes count as taken too.
    QSet<QString> ids;
    for (const Relationship& rel : layout.workbookRels) {
        ids.insert(rel.id);
    }
    QString relId;
    for (int n = 1;; ++n) {
        relId = QStringLiteral("rId%1").arg(n);
        if (!ids.contains(relId)) {
            break;
        }
    }
    // One above the highest id in use is free without looking for gaps: ids 1 and 5 lead to 6. An
    // id that is no number counts as 0, and an empty list leads to 1.
    qint64 sheetId = 0;
    for (const SheetEntry& entry : layout.workbook.sheets) {
        sheetId = qMax(sheetId, entry.sheetId.toLongLong());
    }
    QList<Relationship> rels = layout.workbookRels;
    rels.append({relId, kWorksheetRel, RelativeTarget(layout.workbookPart, part), QString()});
    ContentTypesReader types;
    if (!types.Parse(package, QStringLiteral("[Content_Types].xml"), error)) {
        return false;
    }
    types.entries.append({false, u'/' + part, kWorksheetType});

    // The new entry goes before the end tag of the sheet list, whose tag carries the
    // prefix the part gives its namespace; an empty list "<sheets/>" is opened up.
    QByteArray xml = layout.workbookXml;
    // The entry is inserted as single-byte text at byte offsets; in a UTF-16 part it would be
    // unreadable, and the search for "sheets" would miss.
    if (xml.startsWith("\xFF\xFE") || xml.startsWith("\xFE\xFF")) {
        *error = QStringLiteral("工作簿部件是 UTF-16 文字，无法向其中添加工作表");
        return false;
    }
    // sheetsEnd is negative when the list is an empty element, so the start tag is used instead.
    // The bytes are checked for "</" as well, because the insertion relies on standing right
    // before an end tag.
    const qsizetype endAt = static_cast<qsizetype>(layout.workbook.sheetsEnd);
    const bool closing = endAt >= 0 && endAt + 2 < xml.size() && xml[endAt] == '<' && xml[endAt + 1] == '/';
    const qsizetype at = closing ? endAt : static_cast<qsizetype>(layout.workbook.sheetsStart);
    const qsizetype nameStart = at + (closing ? 2 : 1);
    // What lies between the tag opener and "sheets" is the prefix: "</x:sheets>" gives "x:" and
    // "</sheets>" gives nothing. A failed search yields -1, which is below nameStart and ends in
    // the error.
    const qsizetype nameEnd = at >= 0 && at < xml.size() && xml[at] == '<' ? xml.indexOf("sheets", nameStart) : -1;
    if (nameEnd < nameStart) {
        *error = Damaged(QStringLiteral("在工作簿部件中找不到工作表列表"));
        return false;
    }
    const QByteArray prefix = xml.mid(nameStart, nameEnd - nameStart);
    // The entry declares the r prefix itself, since the workbook may bind the relationships
    // namespace to another prefix or not at all.
    const QByteArray entry = '<' + prefix + "sheet name=\"" + Escaped(sheet.name, true) + "\" sheetId=\"" +
                             QByteArray::number(sheetId + 1) + "\" r:id=\"" + relId.toUtf8() + "\" xmlns:r=\"" +
                             kRelNs.toUtf8() + "\"/>";
    if (closing) {
        xml.insert(at, entry);
    } else {
        // "<x:sheets/>" becomes "<x:sheets>", the entry and "</x:sheets>"; attributes of the tag
        // stay in front of the replaced "/>".
        const qsizetype tagEnd = xml.indexOf("/>", nameEnd);
        if (tagEnd < 0) {
            *error = Damaged(QStringLiteral("在工作簿部件中找不到工作表列表"));
            return false;
        }
        xml.replace(tagEnd, 2, '>' + entry + "</" + prefix + "sheets>");
    }
    return writer.Put(part, SheetXml(sheet), error) && writer.Put(layout.workbookPart, xml, error) &&
           writer.Put(RelsPartOf(layout.workbookPart), RelsXml(rels), error) &&
           writer.Put(QStringLiteral("[Content_Types].xml"), types.Xml(), error) && writer.Finish(file, error);
}

}  // namespace

// Catches running out of memory for both ways of writing and reports it as an ordinary failure.
// Other exceptions pass through to the caller.
bool WriteSheet(const QByteArray& existing, const xls::Worksheet& sheet, QByteArray* file, QString* error) {
    try {
        return existing.isEmpty() ? WriteNew(sheet, file, error) : WriteExisting(existing, sheet, file, error);
    } catch (const std::bad_alloc&) {
        *error = QStringLiteral("内存不足，无法写出这个工作簿。");
        return false;
    }
}

// Only a Failed load ends the save here; after another result, bytes that are still empty lead to
// a new workbook. The whole package is built in memory before SaveFileBytes is called, so a failed
// build does not touch the file at the path.
bool SaveSheet(const QString& path, const xls::Worksheet& sheet, QString* error) {
    QByteArray existing;
    QString why;
    if (xls::LoadFileBytes(path, kMaxFileBytes, &existing, &why) == LoadResult::Failed) {
        *error = why;
        return false;
    }
    QByteArray file;
    if (!WriteSheet(existing, sheet, &file, &why)) {
        *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why);
        return false;
    }
    return xls::SaveFileBytes(path, file, error);
}

}  // namespace xlsx
