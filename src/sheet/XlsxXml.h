#pragma once

// Private to the sheet folder: the XML parts of an .xlsx package, read with expat as a
// stream of elements with namespace-free local names, and the parts that say where the
// others are (relationships, the workbook's sheet list, the content types). expat's
// header stays in XlsxXml.cpp.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include "sheet/XlsxPackage.h"

struct XML_ParserStruct;

namespace xlsx::detail {

inline const QString kRelNs = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
inline const QString kOfficeDocumentRel =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument");
inline const QString kWorksheetRel =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet");
inline const QString kWorksheetType =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");

// More sheets than this in one workbook part is no school's workbook.
inline constexpr int kMaxSheets = 4'096;
// Deeper nesting than this, or a single tag, comment or attribute longer than this,
// is in no workbook a spreadsheet program writes (a sheet's cells are 7 elements deep);
// a part built of millions of nested elements or one huge attribute is refused before
// expat's buffers hold it.
inline constexpr int kMaxElementDepth = 256;
inline constexpr qint64 kMaxTokenBytes = 4 * 1024 * 1024;

// The attributes of a start tag as expat hands them over: only an attribute a reader
// asks for is turned into a QString, the others are never copied.
class XmlAttributes {
  public:
    explicit XmlAttributes(const char** attrs) : attrs_(attrs) {}
    // The value of the attribute with that local name (no namespace), or an empty text.
    QString value(const char* localName) const;

  private:
    const char** attrs_;
};

class XmlReader {
  public:
    using Attributes = XmlAttributes;
    virtual ~XmlReader() = default;

    // Parses the part; false with *error when it is no well-formed XML, holds a
    // document type declaration (entities are never expanded), nests deeper than
    // kMaxElementDepth or holds a token longer than kMaxTokenBytes, or a handler failed
    // (failure_ set) or the stop flag rose (stopped_ set).
    bool Parse(Package& package, const QString& part, QString* error);

    bool stopped() const { return stopped_; }

  protected:
    virtual void Start(const QString& name, const Attributes& attributes) = 0;
    virtual void End(const QString& name) { Q_UNUSED(name); }
    virtual void Text(const char* text, int length) {
        Q_UNUSED(text);
        Q_UNUSED(length);
    }

    void Fail(const QString& why);
    void Stop();
    // Byte offset in the part of the event being handled.
    qint64 ByteIndex() const;
    // Bytes of the event being handled: 0 for the end of an empty element ("<a/>").
    int ByteCount() const;
    const QString& part() const { return part_; }

  private:
    static void OnStart(void* self, const char* name, const char** attrs);
    static void OnEnd(void* self, const char* name);
    static void OnText(void* self, const char* text, int length);
    static void OnDoctype(void* self, const char*, const char*, const char*, int);

    // Marks that the parser got as far as the event being handled.
    void Progressed();

    XML_ParserStruct* parser_ = nullptr;
    QString part_;
    QString failure_;
    bool stopped_ = false;
    int depth_ = 0;
    qint64 fed_ = 0;      // bytes of the part handed to the parser
    qint64 eventAt_ = 0;  // byte offset of the last event
};

// The folder of a part ("xl/" for "xl/workbook.xml") joined with a relationship target.
QString ResolveTarget(const QString& sourcePart, const QString& target);

// The relationships part of a part: "xl/_rels/workbook.xml.rels" for "xl/workbook.xml".
QString RelsPartOf(const QString& part);

struct Relationship {
    QString id;
    QString type;
    QString target;  // as written
    QString mode;    // TargetMode
};

class RelsReader : public XmlReader {
  public:
    QList<Relationship> rels;

  protected:
    void Start(const QString& name, const Attributes& a) override;
};

struct SheetEntry {
    QString name;
    QString relId;
    QString sheetId;
    bool hidden = false;
};

class WorkbookReader : public XmlReader {
  public:
    QList<SheetEntry> sheets;
    bool date1904 = false;
    qint64 sheetsStart = -1;  // byte offset of the start tag of <sheets>
    qint64 sheetsEnd = -1;    // byte offset of its end tag; -2 for an empty element "<sheets/>"
    QString prefix;           // the prefix the part gives the main namespace ("" or "x:")

  protected:
    void Start(const QString& name, const Attributes& a) override;
    void End(const QString& name) override;
};

// [Content_Types].xml as its entries, to add and drop overrides.
class ContentTypesReader : public XmlReader {
  public:
    struct Entry {
        bool isDefault;
        QString key;  // Extension or PartName
        QString type;
    };
    QList<Entry> entries;

    QByteArray Xml() const;

  protected:
    void Start(const QString& name, const Attributes& a) override;
};

// Where the parts of a package are: the workbook part, its relationships, its sheets.
struct Layout {
    QString workbookPart;
    QList<Relationship> workbookRels;
    WorkbookReader workbook;
    QByteArray workbookXml;

    QString TargetOf(const QString& relId) const;
    // Whether the sheet entry with that relationship is a worksheet (not a chart sheet,
    // dialog or macro sheet, which hold no cells of ours).
    bool IsWorksheet(const QString& relId) const;
    QString PartOfType(const QString& typeSuffix) const;
};

bool ReadLayout(Package& package, Layout* layout, QString* error);

// The text as XML character data (attribute: inside a quoted attribute value).
QByteArray Escaped(const QString& text, bool attribute);

}  // namespace xlsx::detail
