/*
 * Reads the XML parts of a package through expat and finds the workbook and its sheets from them.
 * XmlReader::Parse streams a part from the package into expat, whose callbacks pass through static
 * handlers to the virtual Start, End and Text of the reader in use. Fail and Stop end a parse from
 * inside a handler, and Parse turns that into its result. ReadLayout chains the readers from the
 * root relationships to the workbook, and Layout then resolves relationship ids to part names.
 * Escaped is the counterpart for text going out.
 */
#include "sheet/XlsxXml.h"

#include <expat.h>

#include <cstring>
#include <memory>

namespace xlsx::detail {

namespace {

// expat reports a namespaced name as its URI, the separator and the local name; a name without a
// namespace has no separator and is returned whole. The byte 0x01 cannot occur in XML 1.0 text, so
// it cannot be mistaken for part of the URI.
const char* LocalPart(const XML_Char* name) {
    const char* sep = strchr(name, '\x01');
    return sep != nullptr ? sep + 1 : name;
}

QString LocalName(const XML_Char* name) {
    return QString::fromUtf8(LocalPart(name));
}

}  // namespace

// The array alternates names and values and ends with a null. Namespaces are ignored and the first
// match wins, so "id" finds r:id but not sheetId, whose local name differs.
QString XmlAttributes::value(const char* localName) const {
    for (int i = 0; attrs_[i] != nullptr; i += 2) {
        if (strcmp(LocalPart(attrs_[i]), localName) == 0) {
            return QString::fromUtf8(attrs_[i + 1]);
        }
    }
    return QString();
}

// The position counters start over here, but failure_ and stopped_ do not, so use a fresh reader
// for each part. parser_ is valid only during this call, which limits Fail, Stop and the byte
// positions to handlers.
bool XmlReader::Parse(Package& package, const QString& part, QString* error) {
    part_ = part;
    depth_ = 0;
    fed_ = 0;
    eventAt_ = 0;
    // Owns the parser, so it is freed on each way out; parser_ is a plain view of it for the
    // handlers.
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
        XML_ParserCreateNS(nullptr, '\x01'), &XML_ParserFree);
    if (!parser) {
        *error = OutOfMemory();
        return false;
    }
    parser_ = parser.get();
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &XmlReader::OnStart, &XmlReader::OnEnd);
    XML_SetCharacterDataHandler(parser_, &XmlReader::OnText);
    XML_SetStartDoctypeDeclHandler(parser_, &XmlReader::OnDoctype);
    const bool read = package.Read(
        part,
        [this](const char* data, qsizetype n) {
            // Counts bytes since the end of the last start tag, end tag or text. Comments have no
            // handler and do not move that mark, so several in a row add up. With the mark at
            // 1,000, the limit is passed once more than 4,195,304 bytes have been fed.
            fed_ += n;
            if (XML_Parse(parser_, data, static_cast<int>(n), XML_FALSE) != XML_STATUS_OK) {
                return false;
            }
            // A token still open after this many bytes has no end a workbook would give
            // it; expat would keep (and scan again) all of it.
            if (fed_ - eventAt_ > kMaxTokenBytes) {
                Fail(Damaged(QStringLiteral("部件 %1 中有一个超过%2 MB的标记、注释或属性")
                                 .arg(part_)
                                 .arg(kMaxTokenBytes / (1024 * 1024))));
                return false;
            }
            return true;
        },
        error);
    // The empty final call tells expat that the input is over; without it a part cut off inside an
    // element would pass as complete.
    bool ok = read && XML_Parse(parser_, nullptr, 0, XML_TRUE) == XML_STATUS_OK;
    // A reason set by a handler is more exact than the message from Read or expat about the
    // aborted parse, so it replaces theirs.
    if (!failure_.isEmpty()) {
        *error = failure_;
        ok = false;
    } else if (!ok && error->isEmpty()) {
        *error = Damaged(QStringLiteral("部件 %1 不是格式正确的 XML（%2，第%3行）")
                             .arg(part, QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(parser_))))
                             .arg(XML_GetCurrentLineNumber(parser_)));
    }
    parser_ = nullptr;
    // A stopped parse also returns false; stopped() tells the caller that it was no failure.
    return ok && !stopped_;
}

// Keeps the first reason, since expat may still deliver a few events after being stopped and a
// handler could fail again. The stop is final: XML_FALSE makes it one that cannot be resumed.
void XmlReader::Fail(const QString& why) {
    if (failure_.isEmpty()) {
        failure_ = why;
    }
    XML_StopParser(parser_, XML_FALSE);
}

void XmlReader::Stop() {
    stopped_ = true;
    XML_StopParser(parser_, XML_FALSE);
}

qint64 XmlReader::ByteIndex() const {
    return XML_GetCurrentByteIndex(parser_);
}

int XmlReader::ByteCount() const {
    return XML_GetCurrentByteCount(parser_);
}

// Takes the end of the event, not its start, so that a long tag already read is not counted
// against the next token.
void XmlReader::Progressed() {
    eventAt_ = XML_GetCurrentByteIndex(parser_) + XML_GetCurrentByteCount(parser_);
}

// No exception may cross expat's C frames: each handler turns one into a failure.
void XmlReader::OnStart(void* self, const XML_Char* name, const XML_Char** attrs) {
    auto* reader = static_cast<XmlReader*>(self);
    reader->Progressed();
    // Checked before Start runs, so a reader never sees an element beyond the limit. OnEnd takes
    // the level back, which makes this the number of open elements and not a total.
    if (++reader->depth_ > kMaxElementDepth) {
        reader->Fail(Damaged(QStringLiteral("部件 %1 中的元素嵌套超过%2层").arg(reader->part_).arg(kMaxElementDepth)));
        return;
    }
    // The conversion to QString is inside the try because it allocates and can throw as well.
    try {
        reader->Start(LocalName(name), XmlAttributes(attrs));
    } catch (...) {
        reader->Fail(OutOfMemory());
    }
}

void XmlReader::OnEnd(void* self, const XML_Char* name) {
    auto* reader = static_cast<XmlReader*>(self);
    reader->Progressed();
    --reader->depth_;
    try {
        reader->End(LocalName(name));
    } catch (...) {
        reader->Fail(OutOfMemory());
    }
}

// The text is UTF-8 without a terminating zero, and expat may split one run over several calls, so
// a reader has to collect the pieces until the element ends.
void XmlReader::OnText(void* self, const XML_Char* text, int length) {
    auto* reader = static_cast<XmlReader*>(self);
    reader->Progressed();
    try {
        reader->Text(text, length);
    } catch (...) {
        reader->Fail(OutOfMemory());
    }
}

// Fails at the start of the declaration, before entities declared inside it could be used.
void XmlReader::OnDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<XmlReader*>(self)->Fail(Damaged(QStringLiteral("有一个部件声明了文档类型")));
}

// With "xl/workbook.xml" as source, "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml" and
// "../docProps/app.xml" becomes "docProps/app.xml". A leading slash starts at the root instead.
// The result has no leading slash, as the package's part names have none.
QString ResolveTarget(const QString& sourcePart, const QString& target) {
    QString path;
    if (target.startsWith(u'/')) {
        path = target.mid(1);
    } else {
        const qsizetype slash = sourcePart.lastIndexOf(u'/');
        path = (slash >= 0 ? sourcePart.left(slash + 1) : QString()) + target;
    }
    QStringList out;
    for (const QString& piece : path.split(u'/', Qt::SkipEmptyParts)) {
        if (piece == QLatin1String(".")) {
            continue;
        }
        if (piece == QLatin1String("..")) {
            // A ".." at the root is dropped, so the result cannot climb out of the package.
            if (!out.isEmpty()) {
                out.removeLast();
            }
            continue;
        }
        out.append(piece);
    }
    return out.join(u'/');
}

// Without a slash the index is -1, so the folder is empty and "workbook.xml" gives
// "_rels/workbook.xml.rels".
QString RelsPartOf(const QString& part) {
    const qsizetype slash = part.lastIndexOf(u'/');
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

void RelsReader::Start(const QString& name, const Attributes& a) {
    if (name == QLatin1String("Relationship")) {
        // Tested before appending, so the list holds at most 100,000 entries. An attribute that is
        // missing is stored as an empty text.
        if (rels.size() >= 100'000) {
            Fail(Damaged(QStringLiteral("关系过多")));
            return;
        }
        rels.append({a.value("Id"), a.value("Type"), a.value("Target"), a.value("TargetMode")});
    }
}

void WorkbookReader::Start(const QString& name, const Attributes& a) {
    // Keeps the offset of the first list's "<", where WriteExisting looks for the tag.
    if (name == QLatin1String("sheets") && sheetsStart < 0) {
        sheetsStart = ByteIndex();
    } else if (name == QLatin1String("sheet")) {
        if (sheets.size() >= kMaxSheets) {
            Fail(Damaged(QStringLiteral("工作簿列出的工作表过多")));
            return;
        }
        // A missing state means visible; "hidden" and "veryHidden" both count as hidden.
        const QString state = a.value("state");
        sheets.append({a.value("name"), a.value("id"), a.value("sheetId"),
                       !state.isEmpty() && state != QLatin1String("visible")});
    } else if (name == QLatin1String("workbookPr")) {
        const QString v = a.value("date1904");
        date1904 = v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    }
}

void WorkbookReader::End(const QString& name) {
    if (name == QLatin1String("sheets") && sheetsEnd < 0) {
        // An empty element has no end tag in the bytes, so there is no offset to insert at; -2
        // also keeps a later list from replacing the value.
        sheetsEnd = ByteCount() > 0 ? ByteIndex() : -2;
    }
}

// Writes the entries back in their order. Whatever else the part held is not kept.
QByteArray ContentTypesReader::Xml() const {
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
    for (const Entry& e : entries) {
        xml += e.isDefault ? "<Default Extension=\"" : "<Override PartName=\"";
        xml += Escaped(e.key, true) + "\" ContentType=\"" + Escaped(e.type, true) + "\"/>";
    }
    return xml + "</Types>";
}

void ContentTypesReader::Start(const QString& name, const Attributes& a) {
    if (entries.size() >= 100'000) {
        Fail(Damaged(QStringLiteral("内容类型过多")));
        return;
    }
    if (name == QLatin1String("Default")) {
        entries.append({true, a.value("Extension"), a.value("ContentType")});
    } else if (name == QLatin1String("Override")) {
        entries.append({false, a.value("PartName"), a.value("ContentType")});
    }
}

// External relationships are skipped, because their target is no part of the package. Otherwise
// the target is resolved against the workbook part's folder.
QString Layout::TargetOf(const QString& relId) const {
    for (const Relationship& rel : workbookRels) {
        if (rel.id == relId && rel.mode.compare(QLatin1String("External"), Qt::CaseInsensitive) != 0) {
            return ResolveTarget(workbookPart, rel.target);
        }
    }
    return QString();
}
// Compares the end of the type, since the strict and the transitional form of the format use
// different URIs before it. The slash keeps a longer word ending in "worksheet" from matching.
bool Layout::IsWorksheet(const QString& relId) const {
    for (const Relationship& rel : workbookRels) {
        if (rel.id == relId) {
            return rel.type.endsWith(QLatin1String("/worksheet"));
        }
    }
    return false;
}
QString Layout::PartOfType(const QString& typeSuffix) const {
    for (const Relationship& rel : workbookRels) {
        if (rel.type.endsWith(typeSuffix)) {
            return ResolveTarget(workbookPart, rel.target);
        }
    }
    return QString();
}

// Each step needs the one before it: the root relationships name the workbook part, and its name
// gives that of its own relationships. On failure the layout may be partly filled and should not
// be used.
bool ReadLayout(Package& package, Layout* layout, QString* error) {
    RelsReader root;
    if (!package.Has(QStringLiteral("_rels/.rels")) || !package.Has(QStringLiteral("[Content_Types].xml"))) {
        *error = QStringLiteral("文件不是 Excel 工作簿（.xlsx）：它是一个不含工作簿的 zip 包。");
        return false;
    }
    if (!root.Parse(package, QStringLiteral("_rels/.rels"), error)) {
        return false;
    }
    for (const Relationship& rel : root.rels) {
        if (rel.type == kOfficeDocumentRel || rel.type.endsWith(QLatin1String("/relationships/officeDocument"))) {
            layout->workbookPart = ResolveTarget(QString(), rel.target);
            break;
        }
    }
    if (layout->workbookPart.isEmpty() || !package.Has(layout->workbookPart)) {
        *error = QStringLiteral("文件不是 Excel 工作簿（.xlsx）：它是一个不含工作簿的 zip 包。");
        return false;
    }
    const QString relsPart = RelsPartOf(layout->workbookPart);
    // A workbook without relationships is accepted; its sheet ids then resolve to nothing.
    if (package.Has(relsPart)) {
        RelsReader rels;
        if (!rels.Parse(package, relsPart, error)) {
            return false;
        }
        layout->workbookRels = std::move(rels.rels);
    }
    // The raw bytes are kept beside the parsed form because sheetsStart and sheetsEnd are offsets
    // into exactly these bytes.
    if (!package.ReadAll(layout->workbookPart, &layout->workbookXml, error)) {
        return false;
    }
    return layout->workbook.Parse(package, layout->workbookPart, error);
}

QByteArray Escaped(const QString& text, bool attribute) {
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        switch (c) {
            case u'&':
                out += QLatin1String("&amp;");
                break;
            case u'<':
                out += QLatin1String("&lt;");
                break;
            case u'>':
                // Needed for the sequence "]]>", which XML does not allow in character data.
                out += QLatin1String("&gt;");
                break;
            case u'"':
                out += attribute ? QLatin1String("&quot;") : QLatin1String("\"");
                break;
            default:
                // XML cannot carry most control characters; spreadsheets write them as
                // _xHHHH_, which every reader turns back into the character.
                if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF) {
                    out += QStringLiteral("_x%1_").arg(static_cast<int>(c), 4, 16, QLatin1Char('0')).toUpper();
                } else if (attribute && (c == u'\t' || c == u'\n' || c == u'\r')) {
                    // A parser turns a raw tab or line break in an attribute value into a space;
                    // as a reference, such as "&#10;" for a line feed, it survives.
                    out += QStringLiteral("&#%1;").arg(static_cast<int>(c));
                } else {
                    out += ch;
                }
        }
    }
    return out.toUtf8();
}

}  // namespace xlsx::detail
