/*
 * Reads chosen worksheets of an .xlsx package into text grids, and writes one sheet back into a
 * package or makes a new package around it. Reading opens the zip, follows relationships from the
 * package root to the workbook part, then takes styles, shared strings and the wanted sheets in
 * that order, because cells refer to the two tables by index. Each part streams from inflation
 * into expat, whose events drive small reader classes; shared strings and sheets draw on one
 * budget. Writing takes the layout from the old package while a second archive in memory gathers
 * the changes, which take effect when it is finished.
 */
#include "sheet/Xlsx.h"

#include <expat.h>
#include <zip.h>

#include <QDir>
#include <QHash>
#include <QList>
#include <QSet>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include "sheet/NumberText.h"

namespace xlsx {

namespace {

using xls::LoadResult;

const QString kMainNs = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
const QString kRelNs = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString kOfficeDocumentRel =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument");
const QString kWorksheetRel =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet");
const QString kWorksheetType =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");

// Excel 2007's grid.
constexpr int kMaxSheetRows = 1'048'576;
// Columns A to XFD: 24 * 676 + 6 * 26 + 4 = 16,384.
constexpr int kMaxSheetColumns = 16'384;
// More sheets than this in one workbook part is no school's workbook.
constexpr int kMaxSheets = 4'096;

QString Damaged(const QString& what) {
    return QStringLiteral("工作簿已损坏：%1。").arg(what);
}

QString OutOfMemory() {
    return QStringLiteral("内存不足，无法读取这个工作簿。");
}

// ---------------------------------------------------------------------------------
// The zip package.

struct ZipCloser {
    // Discarding closes the archive without writing anything, which fits one opened read-only.
    void operator()(zip_t* z) const {
        if (z != nullptr) {
            zip_discard(z);
        }
    }
};

// The read side of the zip. Open has to succeed before parts are looked up or read. The count of
// inflated bytes runs over the whole life of the object, not per part.
class Package {
  public:
    Package(const PackageLimits& limits) : limits_(limits) {}

    // Opens the bytes as a zip; they must outlive the package.
    bool Open(const QByteArray& bytes, QString* error) {
        // libzip reads the whole central directory into memory when it opens a zip, so a
        // directory of millions of entries is refused before it gets there.
        if (DeclaredEntries(bytes) > static_cast<quint64>(qMax<qint64>(limits_.maxEntries, 0))) {
            *error = QStringLiteral("工作簿中的文件超过%1个，超出了本程序能读取的范围。").arg(limits_.maxEntries);
            return false;
        }
        zip_error_t ze;
        zip_error_init(&ze);
        zip_source_t* src =
            zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &ze);
        if (src == nullptr) {
            zip_error_fini(&ze);
            *error = OutOfMemory();
            return false;
        }
        zip_.reset(zip_open_from_source(src, ZIP_RDONLY, &ze));
        if (!zip_) {
            // A failed open leaves the source with the caller. After a successful one the archive
            // owns it, so it is freed only here.
            zip_source_free(src);
            zip_error_fini(&ze);
            *error = QStringLiteral("文件不是 Excel 工作簿（.xlsx）：它不是 zip 包。");
            return false;
        }
        zip_error_fini(&ze);
        // The first test used a number the file states about itself; this one counts the entries
        // libzip really took from the directory.
        const zip_int64_t entries = zip_get_num_entries(zip_.get(), 0);
        if (entries > limits_.maxEntries) {
            *error = QStringLiteral("工作簿中的文件超过%1个，超出了本程序能读取的范围。").arg(limits_.maxEntries);
            return false;
        }
        return true;
    }

    bool Has(const QString& name) const { return Locate(name) >= 0; }

    // The number of entries the end of central directory record declares (its zip64
    // form where there is one); 0 where none is found, which libzip then refuses.
    static quint64 DeclaredEntries(const QByteArray& bytes) {
        // The three readers are little-endian and work in 64 bits throughout, so no shift loses
        // bits: the bytes 50 4B 05 06 give 0x4B50 and 0x0605, joined as 0x06054B50. They do not
        // check the offset, which must leave room for the bytes read.
        const auto u16 = [&bytes](qsizetype at) {
            return static_cast<quint64>(static_cast<quint8>(bytes[at])) |
                   static_cast<quint64>(static_cast<quint8>(bytes[at + 1])) << 8;
        };
        const auto u32 = [&u16](qsizetype at) { return u16(at) | u16(at + 2) << 16; };
        const auto u64 = [&u32](qsizetype at) { return u32(at) | u32(at + 4) << 32; };
        // The record is 22 bytes followed by a comment of at most 65535.
        const qsizetype last = bytes.size() - 22;
        // Searched from the end, since only the comment follows the record. A file shorter than 22
        // bytes makes last negative, so the loop does not run and the result is 0.
        for (qsizetype at = last; at >= 0 && at >= last - 65535; --at) {
            if (u32(at) != 0x06054b50) {
                continue;
            }
            // The record holds the count for this disk at 8 and the total at 10; the larger one is
            // used. Both are 16-bit fields that can state 65,535 at most, so bigger archives carry
            // their counts in the zip64 record.
            quint64 entries = qMax(u16(at + 8), u16(at + 10));
            // A zip64 locator just before it points at the zip64 record.
            if (at >= 20 && u32(at - 20) == 0x07064b50) {
                const quint64 record = u64(at - 20 + 8);
                if (record + 56 <= static_cast<quint64>(bytes.size()) &&
                    u32(static_cast<qsizetype>(record)) == 0x06064b50) {
                    entries = qMax(entries, qMax(u64(static_cast<qsizetype>(record) + 24),
                                                 u64(static_cast<qsizetype>(record) + 32)));
                }
            }
            return entries;
        }
        return 0;
    }

    // Feeds the inflated bytes of the part to sink piece by piece. False with *error set
    // when the part is missing, damaged, inflates past the bounds or sink says stop.
    bool Read(const QString& name, const std::function<bool(const char*, qsizetype)>& sink, QString* error) {
        const zip_int64_t index = Locate(name);
        if (index < 0) {
            *error = Damaged(QStringLiteral("缺少部件 %1").arg(name));
            return false;
        }
        zip_file_t* file = zip_fopen_index(zip_.get(), static_cast<zip_uint64_t>(index), 0);
        if (file == nullptr) {
            *error =
                Damaged(QStringLiteral("无法打开部件 %1（%2）").arg(name, QString::fromUtf8(zip_strerror(zip_.get()))));
            return false;
        }
        char buffer[64 * 1024];
        qint64 partBytes = 0;
        bool ok = true;
        for (;;) {
            const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
            if (n < 0) {
                *error = Damaged(
                    QStringLiteral("无法解压部件 %1（%2）").arg(name, QString::fromUtf8(zip_file_strerror(file))));
                ok = false;
                break;
            }
            if (n == 0) {
                break;
            }
            // Counted after each piece of up to 64 KB, so inflation ends soon after a bound is
            // passed, whatever size the zip states for the part. The total is not reset between
            // parts: ReadLayout reads the workbook part twice, and both passes count.
            partBytes += n;
            totalBytes_ += n;
            if (partBytes > limits_.maxPartBytes || totalBytes_ > limits_.maxTotalBytes) {
                *error = QStringLiteral("工作簿中的“%1”解压后超过%2 MB，超出了本程序能读取的范围。")
                             .arg(name)
                             .arg((partBytes > limits_.maxPartBytes ? limits_.maxPartBytes : limits_.maxTotalBytes) /
                                  (1024 * 1024));
                ok = false;
                break;
            }
            // The sink knows why it stopped; *error is left alone here for the caller to fill.
            if (!sink(buffer, static_cast<qsizetype>(n))) {
                ok = false;
                break;
            }
        }
        zip_fclose(file);
        return ok;
    }

    bool ReadAll(const QString& name, QByteArray* bytes, QString* error) {
        bytes->clear();
        return Read(
            name,
            [bytes](const char* data, qsizetype n) {
                bytes->append(data, n);
                return true;
            },
            error);
    }

  private:
    // Negative when no entry has the name, which Has and Read test for.
    zip_int64_t Locate(const QString& name) const {
        // Part names compare without regard to case.
        return zip_name_locate(zip_.get(), name.toUtf8().constData(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
    }

    PackageLimits limits_;
    std::unique_ptr<zip_t, ZipCloser> zip_;
    qint64 totalBytes_ = 0;
};

// ---------------------------------------------------------------------------------
// XML parts, read with expat as a stream of elements with namespace-free local names.

class XmlReader {
  public:
    using Attributes = QHash<QString, QString>;
    virtual ~XmlReader() = default;

    // Parses the part; false with *error when it is no well-formed XML, holds a
    // document type declaration (entities are never expanded), or a handler failed
    // (failure_ set) or the stop flag rose (stopped_ set).
    bool Parse(Package& package, const QString& part, QString* error) {
        // One object serves one parse, because failure_ and stopped_ are not reset. *error should
        // come in empty: a text already there keeps the message about malformed XML from being
        // set.
        part_ = part;
        // With namespace processing expat reports a name as the namespace, the separator 0x01 and
        // the local part, and LocalName cuts at that byte. XML 1.0 does not allow the character in
        // a document, so the cut is unambiguous.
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
                // At most 64 KB arrive at a time, so the cast to int loses nothing. An error
                // status also ends the inflation.
                return XML_Parse(parser_, data, static_cast<int>(n), XML_FALSE) == XML_STATUS_OK;
            },
            error);
        // The empty final call tells expat that the input is over; a part cut off inside an
        // element fails only here.
        bool ok = read && XML_Parse(parser_, nullptr, 0, XML_TRUE) == XML_STATUS_OK;
        // A handler that fails stops expat, which then reports a mere abort, so the handler's own
        // reason goes first. Next comes what Package::Read wrote about the zip, and only without
        // either is expat's error put into words.
        if (!failure_.isEmpty()) {
            *error = failure_;
            ok = false;
        } else if (!ok && error->isEmpty()) {
            *error = Damaged(QStringLiteral("部件 %1 不是格式正确的 XML（%2，第%3行）")
                                 .arg(part, QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(parser_))))
                                 .arg(XML_GetCurrentLineNumber(parser_)));
        }
        // The parser is freed on return, so ByteIndex, ByteCount, Fail and Stop may be used only
        // while a handler runs.
        parser_ = nullptr;
        return ok && !stopped_;
    }

    bool stopped() const { return stopped_; }

  protected:
    virtual void Start(const QString& name, const Attributes& attributes) = 0;
    virtual void End(const QString& name) { Q_UNUSED(name); }
    virtual void Text(const char* text, int length) {
        Q_UNUSED(text);
        Q_UNUSED(length);
    }

    void Fail(const QString& why) {
        // Expat may still deliver an event after it was told to stop, such as the end of an empty
        // element, so the first reason is kept. Fail returns normally; the handler has to leave by
        // itself.
        if (failure_.isEmpty()) {
            failure_ = why;
        }
        XML_StopParser(parser_, XML_FALSE);
    }
    // Sets no failure text. Parse returns false as for damage, and stopped() lets the caller tell
    // the two apart.
    void Stop() {
        stopped_ = true;
        XML_StopParser(parser_, XML_FALSE);
    }
    // Byte offset in the part of the event being handled.
    qint64 ByteIndex() const { return XML_GetCurrentByteIndex(parser_); }
    // Bytes of the event being handled: 0 for the end of an empty element ("<a/>").
    int ByteCount() const { return XML_GetCurrentByteCount(parser_); }
    const QString& part() const { return part_; }

  private:
    // The attribute r:id thus becomes id and the element x:sheet becomes sheet, whatever prefixes
    // the part uses. A name without a namespace has no separator and is kept whole.
    static QString LocalName(const XML_Char* name) {
        const char* sep = strchr(name, '\x01');
        return QString::fromUtf8(sep != nullptr ? sep + 1 : name);
    }
    // No exception may cross expat's C frames: each handler turns one into a failure.
    static void OnStart(void* self, const XML_Char* name, const XML_Char** attrs) {
        auto* reader = static_cast<XmlReader*>(self);
        try {
            Attributes attributes;
            // attrs alternates names and values and ends with a null pointer, hence the step of 2.
            for (int i = 0; attrs[i] != nullptr; i += 2) {
                attributes.insert(LocalName(attrs[i]), QString::fromUtf8(attrs[i + 1]));
            }
            reader->Start(LocalName(name), attributes);
        } catch (...) {
            reader->Fail(OutOfMemory());
        }
    }
    static void OnEnd(void* self, const XML_Char* name) {
        auto* reader = static_cast<XmlReader*>(self);
        try {
            reader->End(LocalName(name));
        } catch (...) {
            reader->Fail(OutOfMemory());
        }
    }
    static void OnText(void* self, const XML_Char* text, int length) {
        auto* reader = static_cast<XmlReader*>(self);
        try {
            reader->Text(text, length);
        } catch (...) {
            reader->Fail(OutOfMemory());
        }
    }
    // Refuses the declaration at its start, before expat reaches any entity declared inside it.
    static void OnDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        static_cast<XmlReader*>(self)->Fail(Damaged(QStringLiteral("有一个部件声明了文档类型")));
    }

    XML_Parser parser_ = nullptr;
    QString part_;
    QString failure_;
    bool stopped_ = false;
};

// The folder of a part ("xl/" for "xl/workbook.xml") joined with a relationship target.
QString ResolveTarget(const QString& sourcePart, const QString& target) {
    QString path;
    // A leading slash counts from the package root and ignores the source part: "/xl/styles.xml"
    // gives "xl/styles.xml". Otherwise "worksheets/sheet1.xml" named in "xl/workbook.xml" gives
    // "xl/worksheets/sheet1.xml".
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
            // "xl/../a.xml" gives "a.xml". At the root there is nothing left to take away and the
            // piece is dropped, so no result climbs out of the package.
            if (!out.isEmpty()) {
                out.removeLast();
            }
            continue;
        }
        out.append(piece);
    }
    return out.join(u'/');
}

// The relationships part of a part: "xl/_rels/workbook.xml.rels" for "xl/workbook.xml".
QString RelsPartOf(const QString& part) {
    // Without a slash lastIndexOf gives -1, so left(0) is empty and mid(0) is the whole name:
    // "workbook.xml" leads to "_rels/workbook.xml.rels".
    const qsizetype slash = part.lastIndexOf(u'/');
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

// One link from a part to another, found by its id. The target stays unresolved so that RelsXml
// can write it back unchanged; ResolveTarget turns it into a part name where one is needed.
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
    void Start(const QString& name, const Attributes& a) override {
        if (name == QLatin1String("Relationship")) {
            // Each element costs four strings in memory, however little it takes in the compressed
            // file, so the list has a bound of its own.
            if (rels.size() >= 100'000) {
                Fail(Damaged(QStringLiteral("关系过多")));
                return;
            }
            rels.append({a.value(QStringLiteral("Id")), a.value(QStringLiteral("Type")),
                         a.value(QStringLiteral("Target")), a.value(QStringLiteral("TargetMode"))});
        }
    }
};

// One line of the workbook's sheet list. relId leads through the relationships to the part that
// holds the cells; sheetId is a number of its own that has to be unique in the workbook.
struct SheetEntry {
    QString name;
    QString relId;
    QString sheetId;
    bool hidden = false;
};

// Takes the sheet list in file order and remembers where it lies in the raw bytes, so that
// WriteExisting can insert an entry without rebuilding the part.
class WorkbookReader : public XmlReader {
  public:
    QList<SheetEntry> sheets;
    bool date1904 = false;
    qint64 sheetsStart = -1;  // byte offset of the start tag of <sheets>
    qint64 sheetsEnd = -1;    // byte offset of its end tag; -2 for an empty element "<sheets/>"
    QString prefix;           // the prefix the part gives the main namespace ("" or "x:")

  protected:
    void Start(const QString& name, const Attributes& a) override {
        if (name == QLatin1String("sheets") && sheetsStart < 0) {
            sheetsStart = ByteIndex();
        } else if (name == QLatin1String("sheet")) {
            if (sheets.size() >= kMaxSheets) {
                Fail(Damaged(QStringLiteral("工作簿列出的工作表过多")));
                return;
            }
            const QString state = a.value(QStringLiteral("state"));
            // Any state other than "visible" counts as hidden, so "veryHidden" does too; a missing
            // state means visible. The value called id is the r:id attribute, whose prefix
            // LocalName removed.
            sheets.append({a.value(QStringLiteral("name")), a.value(QStringLiteral("id")),
                           a.value(QStringLiteral("sheetId")), !state.isEmpty() && state != QLatin1String("visible")});
        } else if (name == QLatin1String("workbookPr")) {
            // The 1904 date system counts days from a start 1,462 days later, so without this flag
            // DateText would give wrong dates for such a workbook.
            const QString v = a.value(QStringLiteral("date1904"));
            date1904 = v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        }
    }
    void End(const QString& name) override {
        if (name == QLatin1String("sheets") && sheetsEnd < 0) {
            // An empty element has no end tag to insert before. The value -2 keeps this case apart
            // from -1, where no end of the list was seen.
            sheetsEnd = ByteCount() > 0 ? ByteIndex() : -2;
        }
    }
};

// Number formats by cell format index: true where the format shows a date.
class StylesReader : public XmlReader {
  public:
    QList<int> xfFormats;  // numFmtId of each cellXfs entry
    QHash<int, QString> customFormats;

    bool IsDate(int xf) const {
        // A cell's s attribute is an index into cellXfs, whose entry names a number format. An
        // index outside the list is no error: the cell is then shown as a plain number.
        if (xf < 0 || xf >= xfFormats.size()) {
            return false;
        }
        const int id = xfFormats[xf];
        const auto custom = customFormats.constFind(id);
        // A format the workbook defines wins over the built-in one with the same id.
        if (custom != customFormats.constEnd()) {
            return xls::IsDateFormatCode(*custom);
        }
        return xls::IsBuiltInDateFormat(id);
    }

  protected:
    void Start(const QString& name, const Attributes& a) override {
        if (name == QLatin1String("cellXfs")) {
            // Elements named xf also stand in cellStyleXfs; taking those in would shift every
            // index the cells use.
            inCellXfs_ = true;
        } else if (name == QLatin1String("xf") && inCellXfs_) {
            if (xfFormats.size() >= 1'000'000) {
                Fail(Damaged(QStringLiteral("单元格格式过多")));
                return;
            }
            // Appended even when numFmtId is missing, where toInt gives 0, because cells refer to
            // the position in this list.
            xfFormats.append(a.value(QStringLiteral("numFmtId")).toInt());
        } else if (name == QLatin1String("numFmt")) {
            if (customFormats.size() >= 100'000) {
                Fail(Damaged(QStringLiteral("数字格式过多")));
                return;
            }
            customFormats.insert(a.value(QStringLiteral("numFmtId")).toInt(), a.value(QStringLiteral("formatCode")));
        }
    }
    void End(const QString& name) override {
        if (name == QLatin1String("cellXfs")) {
            inCellXfs_ = false;
        }
    }

  private:
    bool inCellXfs_ = false;
};

// The characters of the text runs of a string item (<si> or <is>): <t> elements,
// except those of phonetic runs (<rPh>), joined.
class RunText {
  public:
    void Start(const QString& name) {
        if (name == QLatin1String("rPh")) {
            // Phonetic runs hold a reading aid, not part of the value: an item with the text "東京"
            // and the phonetic text "トウキョウ" gives "東京" alone.
            ++phonetic_;
        } else if (name == QLatin1String("t") && phonetic_ == 0) {
            inText_ = true;
        }
    }
    void End(const QString& name) {
        if (name == QLatin1String("rPh")) {
            --phonetic_;
        } else if (name == QLatin1String("t")) {
            inText_ = false;
        }
    }
    // False when the text grew past maxBytes.
    bool Text(const char* text, int length, qint64 maxBytes) {
        if (!inText_) {
            return true;
        }
        // Expat may deliver one text in several calls, so the pieces are gathered as UTF-8 and
        // decoded once in Take.
        bytes_.append(text, length);
        return bytes_.size() <= maxBytes;
    }
    // Also resets the state, so one object serves item after item, and a caller can use it just to
    // throw away leftovers.
    QString Take() {
        QString text = QString::fromUtf8(bytes_);
        bytes_.clear();
        inText_ = false;
        phonetic_ = 0;
        return text;
    }

  private:
    QByteArray bytes_;
    bool inText_ = false;
    int phonetic_ = 0;
};

// Bounds shared by every part of one read: characters of text, and cells.
struct Budget {
    // These fields hold what is left, and a value below zero means the bound was passed. A shared
    // string is charged in the table and again for each cell that shows it: 10 characters used by
    // 1,000 cells cost 11 + 10,000.
    qint64 chars;
    qint64 cells;
    const std::atomic<bool>* stop;
    // Relaxed order is enough, since only the flag itself matters and no other data is read on the
    // strength of it.
    bool Stopped() const { return stop != nullptr && stop->load(std::memory_order_relaxed); }
};

QString TooManyChars(qint64 max) {
    return QStringLiteral("工作簿中的文字超过%1个字符，超出了本程序能读取的范围。").arg(max);
}
QString TooManyCells(qint64 max) {
    return QStringLiteral("工作簿中的单元格超过%1个，超出了本程序能读取的范围。").arg(max);
}

// Builds the table that cells of type "s" index into. maxChars is kept for the message only,
// because the budget counts down and no longer knows the original bound.
class SharedStringsReader : public XmlReader {
  public:
    SharedStringsReader(Budget* budget, qint64 maxChars) : budget_(budget), maxChars_(maxChars) {}
    QStringList strings;

  protected:
    void Start(const QString& name, const Attributes&) override {
        if (name == QLatin1String("si")) {
            inItem_ = true;
            // Tested before strings 0, 1,024, 2,048 and so on, which keeps the atomic read out of
            // most items while a long table still ends soon.
            if ((strings.size() & 1023) == 0 && budget_->Stopped()) {
                Stop();
            }
        } else if (inItem_) {
            run_.Start(name);
        }
    }
    void End(const QString& name) override {
        if (name == QLatin1String("si")) {
            inItem_ = false;
            try {
                QString text = run_.Take();
                budget_->chars -= text.size() + 1;  // an empty string still takes an entry
                if (budget_->chars < 0) {
                    Fail(TooManyChars(maxChars_));
                    return;
                }
                // Empty strings are appended as well: a cell names its string by position, and a
                // gap would move all later ones.
                strings.append(std::move(text));
            } catch (const std::bad_alloc&) {
                Fail(OutOfMemory());
            }
        } else if (inItem_) {
            run_.End(name);
        }
    }
    void Text(const char* text, int length) override {
        // The bound is 4 * 32,767 + 4 = 131,072 bytes. The 32,767 UTF-16 units of a full cell need
        // at most 98,301 bytes of UTF-8, so a text past the bound is surely too long, and it is
        // caught before all of it is gathered.
        if (inItem_ && !run_.Text(text, length, 4 * static_cast<qint64>(xls::kMaxCellChars) + 4)) {
            Fail(Damaged(QStringLiteral("有一个共享字符串超出了单元格能容纳的长度")));
        }
    }

  private:
    Budget* budget_;
    qint64 maxChars_;
    bool inItem_ = false;
    RunText run_;
};

// Column and row (both from 0) of a reference such as "AB12"; false when it is none.
bool ParseReference(const QString& ref, int* row, int* column) {
    qsizetype i = 0;
    qint64 c = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        // The letters form a base-26 number without a zero: "AB" is 1 * 26 + 2 = 28, returned as
        // column 27. Testing inside the loop ends a long run of letters before the number can
        // overflow.
        c = c * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (c > kMaxSheetColumns) {
            return false;
        }
        ++i;
    }
    if (i == 0) {
        return false;
    }
    qint64 r = 0;
    const qsizetype digits = i;
    while (i < ref.size() && ref[i] >= u'0' && ref[i] <= u'9') {
        r = r * 10 + (ref[i].unicode() - '0');
        if (r > kMaxSheetRows) {
            return false;
        }
        ++i;
    }
    // Refuses a reference without digits ("AB"), with anything after them ("A1:B2") or with row 0,
    // since rows count from 1. The outputs are written only after this test.
    if (i == digits || i != ref.size() || r == 0) {
        return false;
    }
    *row = static_cast<int>(r - 1);
    *column = static_cast<int>(c - 1);
    return true;
}

// Turns the cell elements of one sheet into texts. Start takes position, type and style, Text
// gathers the value, and End hands the complete cell to StoreCell. Shared strings and styles are
// held by reference and must outlive the reader.
class SheetReader : public XmlReader {
  public:
    SheetReader(xls::Worksheet* sheet, const QStringList& shared, const StylesReader& styles, bool date1904,
                Budget* budget, qint64 maxChars, qint64 maxCells)
        : sheet_(sheet)
        , shared_(shared)
        , styles_(styles)
        , date1904_(date1904)
        , budget_(budget)
        , maxChars_(maxChars)
        , maxCells_(maxCells) {}

  protected:
    void Start(const QString& name, const Attributes& a) override {
        if (name == QLatin1String("row")) {
            const QString r = a.value(QStringLiteral("r"));
            if (!r.isEmpty()) {
                bool ok = false;
                const int n = r.toInt(&ok);
                if (!ok || n < 1 || n > kMaxSheetRows) {
                    Fail(Damaged(QStringLiteral("%1 中有一个行号超出范围").arg(part())));
                    return;
                }
                row_ = n - 1;
            } else {
                // A row without a number follows the previous one; row_ starts at -1, so the first
                // becomes row 0.
                ++row_;
            }
            column_ = -1;
            // Looks for a stop where the row index is a multiple of 256; Read looks once more
            // after the last sheet.
            if ((row_ & 255) == 0 && budget_->Stopped()) {
                Stop();
            }
        } else if (name == QLatin1String("c")) {
            inCell_ = true;
            const QString r = a.value(QStringLiteral("r"));
            if (!r.isEmpty()) {
                int row = 0;
                if (!ParseReference(r, &row, &column_)) {
                    Fail(Damaged(QStringLiteral("%2 中的单元格引用“%1”超出范围").arg(r, part())));
                    return;
                }
                // The cell's own reference wins over the number of the row element around it.
                row_ = row;
            } else {
                // A cell without a reference stands right of the one before it. The start of the
                // row set column_ to -1, so its first cell gets column 0.
                if (++column_ >= kMaxSheetColumns) {
                    Fail(Damaged(QStringLiteral("%1 中有一行的单元格过多").arg(part())));
                    return;
                }
            }
            if (row_ < 0) {
                row_ = 0;
            }
            type_ = a.value(QStringLiteral("t"));
            // A missing s gives 0, the first entry of cellXfs.
            style_ = a.value(QStringLiteral("s")).toInt();
            value_.clear();
            inValue_ = false;
            inInline_ = false;
            // A cell can hold inline text although its type is not "inlineStr"; StoreCell leaves
            // that text behind, and it must not run into the next cell.
            inline_.Take();
        } else if (inCell_ && name == QLatin1String("v")) {
            inValue_ = true;
        } else if (inCell_ && name == QLatin1String("is")) {
            inInline_ = true;
        } else if (inInline_) {
            inline_.Start(name);
        }
    }

    void End(const QString& name) override {
        if (name == QLatin1String("c") && inCell_) {
            inCell_ = false;
            try {
                StoreCell();
            } catch (const std::bad_alloc&) {
                Fail(OutOfMemory());
            }
        } else if (name == QLatin1String("v")) {
            inValue_ = false;
        } else if (name == QLatin1String("is")) {
            inInline_ = false;
        } else if (inInline_) {
            inline_.End(name);
        }
    }

    void Text(const char* text, int length) override {
        // The same bound as for shared strings, applied while the value is gathered. A text that
        // stays within it but has more than 32,767 UTF-16 units is cut in StoreCell instead of
        // refused.
        const qint64 maxBytes = 4 * static_cast<qint64>(xls::kMaxCellChars) + 4;
        if (inValue_) {
            value_.append(text, length);
            if (value_.size() > maxBytes) {
                Fail(Damaged(QStringLiteral("%1 中有一个单元格超出了单元格能容纳的长度").arg(part())));
            }
        } else if (inInline_ && !inline_.Text(text, length, maxBytes)) {
            Fail(Damaged(QStringLiteral("%1 中有一个单元格超出了单元格能容纳的长度").arg(part())));
        }
    }

  private:
    // Chooses the text by the t attribute; a type not listed here, or none, means a number. A cell
    // that comes out empty is not stored and costs no budget. When a position occurs twice, the
    // later text replaces the earlier one, but both are charged.
    void StoreCell() {
        QString text;
        // Indexes, booleans and numbers are read from the trimmed bytes. Formula strings below use
        // value_ itself, so the spaces at their ends survive.
        const QByteArray v = value_.trimmed();
        if (type_ == QLatin1String("s")) {
            bool ok = false;
            const qint64 index = v.toLongLong(&ok);
            // An empty value fails the conversion too, so a cell of this type without an index is
            // treated as damage.
            if (!ok || index < 0 || index >= shared_.size()) {
                Fail(Damaged(QStringLiteral("%1 中有一个单元格引用了不存在的共享字符串 %2")
                                 .arg(part(), QString::fromLatin1(v.left(20)))));
                return;
            }
            text = shared_[static_cast<qsizetype>(index)];
        } else if (type_ == QLatin1String("inlineStr")) {
            text = inline_.Take();
        } else if (type_ == QLatin1String("str") || type_ == QLatin1String("e")) {
            // Cached results of formulas: a string, or an error such as #DIV/0! taken as it is
            // written.
            text = QString::fromUtf8(value_);
        } else if (type_ == QLatin1String("b")) {
            if (v.isEmpty()) {
                return;
            }
            text = v == "1" || v == "true" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        } else if (type_ == QLatin1String("d")) {
            // An ISO 8601 date and time: the date part.
            text = QString::fromUtf8(v.left(10));
        } else {
            if (v.isEmpty()) {
                return;
            }
            bool ok = false;
            const double number = v.toDouble(&ok);
            // A value that is no number is kept as text rather than refused.
            if (!ok) {
                text = QString::fromUtf8(v);
            } else {
                // The file stores a date as a plain number, and only the style marks it. With
                // s="2", IsDate looks at the third cellXfs entry; if that names format 14 and the
                // workbook does not redefine it, IsBuiltInDateFormat(14) decides. Where DateText
                // gives nothing, the number itself is shown.
                if (styles_.IsDate(style_)) {
                    text = xls::DateText(number, date1904_);
                }
                if (text.isEmpty()) {
                    text = xls::NumberText(number);
                }
            }
        }
        if (text.isEmpty()) {
            return;
        }
        if (text.size() > xls::kMaxCellChars) {
            text.truncate(xls::kMaxCellChars);
        }
        if (--budget_->cells < 0) {
            Fail(TooManyCells(maxCells_));
            return;
        }
        // Charged after the cut above, so the budget counts what is really stored.
        budget_->chars -= text.size();
        if (budget_->chars < 0) {
            Fail(TooManyChars(maxChars_));
            return;
        }
        sheet_->SetCell(row_, column_, text);
    }

    xls::Worksheet* sheet_;
    const QStringList& shared_;
    const StylesReader& styles_;
    bool date1904_;
    Budget* budget_;
    qint64 maxChars_;
    qint64 maxCells_;
    int row_ = -1;
    int column_ = -1;
    bool inCell_ = false;
    bool inValue_ = false;
    bool inInline_ = false;
    QString type_;
    int style_ = 0;
    QByteArray value_;
    RunText inline_;
};

// Where the parts of a package are: the workbook part, its relationships, its sheets.
struct Layout {
    QString workbookPart;
    QList<Relationship> workbookRels;
    WorkbookReader workbook;
    QByteArray workbookXml;

    QString TargetOf(const QString& relId) const {
        for (const Relationship& rel : workbookRels) {
            // External targets lie outside the package and name no part, so they are passed over.
            // An empty result tells the caller that the sheet has no part.
            if (rel.id == relId && rel.mode.compare(QLatin1String("External"), Qt::CaseInsensitive) != 0) {
                return ResolveTarget(workbookPart, rel.target);
            }
        }
        return QString();
    }
    // Whether the sheet entry with that relationship is a worksheet (not a chart sheet,
    // dialog or macro sheet, which hold no cells of ours).
    bool IsWorksheet(const QString& relId) const {
        for (const Relationship& rel : workbookRels) {
            if (rel.id == relId) {
                // Only the end of the type is compared, because the transitional and strict forms
                // of the format begin it differently. "/chartsheet" does not match.
                return rel.type.endsWith(QLatin1String("/worksheet"));
            }
        }
        return false;
    }
    // The first relationship of the type decides. An empty result means that the workbook lists no
    // such part, which Read accepts for styles and shared strings.
    QString PartOfType(const QString& typeSuffix) const {
        for (const Relationship& rel : workbookRels) {
            if (rel.type.endsWith(typeSuffix)) {
                return ResolveTarget(workbookPart, rel.target);
            }
        }
        return QString();
    }
};

bool ReadLayout(Package& package, Layout* layout, QString* error) {
    RelsReader root;
    // An Office package has both of these parts, so an ordinary zip is told apart from a damaged
    // workbook before any XML is parsed.
    if (!package.Has(QStringLiteral("_rels/.rels")) || !package.Has(QStringLiteral("[Content_Types].xml"))) {
        *error = QStringLiteral("文件不是 Excel 工作簿（.xlsx）：它是一个不含工作簿的 zip 包。");
        return false;
    }
    if (!root.Parse(package, QStringLiteral("_rels/.rels"), error)) {
        return false;
    }
    for (const Relationship& rel : root.rels) {
        if (rel.type == kOfficeDocumentRel || rel.type.endsWith(QLatin1String("/relationships/officeDocument"))) {
            // The root relationships decide where the workbook part is; "xl/workbook.xml" is the
            // usual place but not a required one. Targets here count from the package root, hence
            // the empty source part.
            layout->workbookPart = ResolveTarget(QString(), rel.target);
            break;
        }
    }
    if (layout->workbookPart.isEmpty() || !package.Has(layout->workbookPart)) {
        *error = QStringLiteral("文件不是 Excel 工作簿（.xlsx）：它是一个不含工作簿的 zip 包。");
        return false;
    }
    const QString relsPart = RelsPartOf(layout->workbookPart);
    // Without this part the list stays empty, and then no sheet entry counts as a worksheet.
    if (package.Has(relsPart)) {
        RelsReader rels;
        if (!rels.Parse(package, relsPart, error)) {
            return false;
        }
        layout->workbookRels = std::move(rels.rels);
    }
    // The raw bytes are kept beside the parsed form, because sheetsStart and sheetsEnd are offsets
    // into exactly these bytes.
    if (!package.ReadAll(layout->workbookPart, &layout->workbookXml, error)) {
        return false;
    }
    return layout->workbook.Parse(package, layout->workbookPart, error);
}

// Appends to *book, which should therefore start empty. A failure in the third wanted sheet leaves
// the first two in it, so the content counts only with Loaded.
LoadResult Read(const QByteArray& file, const xls::ReadOptions& options, xls::Workbook* book, QString* error,
                const PackageLimits& limits) {
    Package package(limits);
    if (!package.Open(file, error)) {
        return LoadResult::Failed;
    }
    Layout layout;
    if (!ReadLayout(package, &layout, error)) {
        return LoadResult::Failed;
    }
    Budget budget{options.maxChars, options.maxCells, options.stop};
    QList<int> wanted;
    for (int i = 0; i < layout.workbook.sheets.size(); ++i) {
        const SheetEntry& entry = layout.workbook.sheets[i];
        // Names are taken from all entries, before it is decided whether the sheet is read.
        book->sheetNames.append(entry.name);
        // Without a filter each worksheet is wanted. With one, an entry needs both a matching name
        // and the worksheet type; the filter "sheet1" also takes "Sheet1".
        bool want = options.sheets.isEmpty() && layout.IsWorksheet(entry.relId);
        for (const QString& name : options.sheets) {
            if (xls::SameSheetName(name, entry.name) && layout.IsWorksheet(entry.relId)) {
                want = true;
                // Only the first sheet of each name.
                for (const int w : wanted) {
                    if (xls::SameSheetName(layout.workbook.sheets[w].name, entry.name)) {
                        want = false;
                    }
                }
            }
        }
        if (want) {
            wanted.append(i);
        }
    }
    // A sheet that is not there is no failure; the caller finds it missing through IndexOf.
    // Returning now also spares parsing two tables that would serve no cell.
    if (wanted.isEmpty()) {
        return LoadResult::Loaded;
    }
    // Styles and shared strings are optional parts. Without styles no cell is taken for a date;
    // without strings a cell that refers to one is reported as damage.
    StylesReader styles;
    const QString stylesPart = layout.PartOfType(QStringLiteral("/styles"));
    if (!stylesPart.isEmpty() && package.Has(stylesPart) && !styles.Parse(package, stylesPart, error)) {
        return LoadResult::Failed;
    }
    SharedStringsReader shared(&budget, options.maxChars);
    const QString sharedPart = layout.PartOfType(QStringLiteral("/sharedStrings"));
    if (!sharedPart.isEmpty() && package.Has(sharedPart) && !shared.Parse(package, sharedPart, error)) {
        return shared.stopped() ? LoadResult::Stopped : LoadResult::Failed;
    }
    for (const int i : wanted) {
        const SheetEntry& entry = layout.workbook.sheets[i];
        const QString part = layout.TargetOf(entry.relId);
        if (part.isEmpty()) {
            *error = Damaged(QStringLiteral("工作表“%1”没有对应的部件").arg(entry.name));
            return LoadResult::Failed;
        }
        if (!package.Has(part)) {
            *error = Damaged(QStringLiteral("缺少工作表“%2”的部件 %1").arg(part, entry.name));
            return LoadResult::Failed;
        }
        xls::Worksheet sheet(entry.name, entry.hidden);
        SheetReader reader(&sheet, shared.strings, styles, layout.workbook.date1904, &budget, options.maxChars,
                           options.maxCells);
        if (!reader.Parse(package, part, error)) {
            if (reader.stopped()) {
                // Parse put the stop into words as if the XML were broken, but a stopped read
                // carries no message.
                error->clear();
                return LoadResult::Stopped;
            }
            return LoadResult::Failed;
        }
        book->sheets.append(std::move(sheet));
    }
    // Catches a flag that rose after the last test inside a sheet.
    if (budget.Stopped()) {
        return LoadResult::Stopped;
    }
    return LoadResult::Loaded;
}

// ---------------------------------------------------------------------------------
// Writing.

QByteArray Escaped(const QString& text, bool attribute) {
    QString out;
    out.reserve(text.size() + 8);
    // Each character is judged once, so the ampersand that an escape brings in is not escaped
    // again.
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
                out += QLatin1String("&gt;");
                break;
            case u'"':
                // A quote would end an attribute value; in element text it may stand as it is.
                out += attribute ? QLatin1String("&quot;") : QLatin1String("\"");
                break;
            default:
                // XML cannot carry most control characters; spreadsheets write them as
                // _xHHHH_, which every reader turns back into the character.
                if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF) {
                    out += QStringLiteral("_x%1_").arg(static_cast<int>(c), 4, 16, QLatin1Char('0')).toUpper();
                } else if (attribute && (c == u'\t' || c == u'\n' || c == u'\r')) {
                    // Parsers turn raw tabs and line ends inside an attribute into spaces; as
                    // character references they come back as they were.
                    out += QStringLiteral("&#%1;").arg(static_cast<int>(c));
                } else {
                    out += ch;
                }
        }
    }
    // Encoded as a whole, because a character outside the basic plane passes through the loop as
    // two halves that have no UTF-8 form alone.
    return out.toUtf8();
}

QByteArray ColumnName(int column) {
    QByteArray name;
    // The reverse of ParseReference. For column 27, c = 28 gives 'B' (27 % 26 = 1), then c = 27 /
    // 26 = 1 gives 'A', so the name is "AB". Subtracting 1 allows for the missing zero digit:
    // column 25 gives 'Z' and the loop ends.
    for (int c = column + 1; c > 0; c = (c - 1) / 26) {
        name.prepend(static_cast<char>('A' + (c - 1) % 26));
    }
    return name;
}

// Writes each cell as an inline string, so the sheet needs nothing from the shared string table
// and that part can stay as it is. Cells carry no s attribute and so use format 0. Rows and their
// entries come in ascending order, which the format asks for.
QByteArray SheetXml(const xls::Worksheet& sheet) {
    QByteArray xml;
    xml +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
    const int rows = sheet.RowCount();
    const int columns = sheet.ColumnCount();
    xml += "<dimension ref=\"A1";
    // An empty sheet gets the reference "A1" alone; ten rows and three columns give "A1:C10".
    if (rows > 0 && columns > 0) {
        xml += ':' + ColumnName(columns - 1) + QByteArray::number(rows);
    }
    xml += "\"/><sheetData>";
    for (const auto& [r, cells] : sheet.Rows()) {
        const QByteArray number = QByteArray::number(r + 1);
        xml += "<row r=\"" + number + "\">";
        for (const xls::Worksheet::Entry& cell : cells) {
            xml += "<c r=\"" + ColumnName(cell.column) + number + "\" t=\"inlineStr\"><is><t";
            // Without this mark a spreadsheet program may drop the spaces at the ends of the text.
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

// The parts of a new workbook depend on one another: the part names here, the relationship targets
// below and the names WriteNew passes to Put have to agree.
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

const char* const kNewRootRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/>"
    "</Relationships>";

// rId1 is the id that NewWorkbookXml gives its sheet entry. The targets count from the folder of
// the workbook part, "xl/".
const char* const kNewWorkbookRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>"
    "</Relationships>";

// The single cellXfs entry is format 0, which cells without an s attribute use. Excel reserves the
// first two fills for none and gray125, so both are listed although only the first is used.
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

QByteArray NewWorkbookXml(const QString& sheetName) {
    return QByteArray(
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
               "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
               "<bookViews><workbookView/></bookViews><sheets><sheet name=\"") +
           Escaped(sheetName, true) + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
}

// Writes the list anew from the four attributes RelsReader keeps. The ids must stay as they were,
// since the workbook part refers to them.
QByteArray RelsXml(const QList<Relationship>& rels) {
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const Relationship& rel : rels) {
        xml += "<Relationship Id=\"" + Escaped(rel.id, true) + "\" Type=\"" + Escaped(rel.type, true) + "\" Target=\"" +
               Escaped(rel.target, true) + '"';
        // Without its mode an external link would be read as the name of a part in the package.
        if (!rel.mode.isEmpty()) {
            xml += " TargetMode=\"" + Escaped(rel.mode, true) + '"';
        }
        xml += "/>";
    }
    return xml + "</Relationships>";
}

// [Content_Types].xml as its entries, to add and drop overrides.
class ContentTypesReader : public XmlReader {
  public:
    struct Entry {
        bool isDefault;
        QString key;  // Extension or PartName
        QString type;
    };
    QList<Entry> entries;

    // Entries go out in the order they were read, with defaults and overrides mixed as they came.
    QByteArray Xml() const {
        QByteArray xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
        for (const Entry& e : entries) {
            xml += e.isDefault ? "<Default Extension=\"" : "<Override PartName=\"";
            xml += Escaped(e.key, true) + "\" ContentType=\"" + Escaped(e.type, true) + "\"/>";
        }
        return xml + "</Types>";
    }

  protected:
    void Start(const QString& name, const Attributes& a) override {
        if (entries.size() >= 100'000) {
            Fail(Damaged(QStringLiteral("内容类型过多")));
            return;
        }
        if (name == QLatin1String("Default")) {
            entries.append({true, a.value(QStringLiteral("Extension")), a.value(QStringLiteral("ContentType"))});
        } else if (name == QLatin1String("Override")) {
            entries.append({false, a.value(QStringLiteral("PartName")), a.value(QStringLiteral("ContentType"))});
        }
    }
};

// A zip being built in memory: the existing package (or nothing) changed part by part.
class PackageWriter {
  public:
    // Unless Finish succeeded, the archive is still open and is thrown away with its changes. The
    // source has a reference of its own from zip_source_keep and is freed separately; after a
    // failed open it is the only thing left to free.
    ~PackageWriter() {
        if (zip_ != nullptr) {
            zip_discard(zip_);
        }
        if (source_ != nullptr) {
            zip_source_free(source_);
        }
    }

    // Has to succeed before Put, Remove or Finish is called. Empty bytes start a new archive.
    bool Open(const QByteArray& existing, QString* error) {
        zip_error_t ze;
        zip_error_init(&ze);
        // The source gets a copy of its own, freed by libzip: writing the archive back
        // into a buffer source replaces (and frees) the buffer it read from.
        void* copy = nullptr;
        if (!existing.isEmpty()) {
            copy = malloc(static_cast<size_t>(existing.size()));
            if (copy == nullptr) {
                *error = QStringLiteral("内存不足，无法写出这个工作簿。");
                return false;
            }
            memcpy(copy, existing.constData(), static_cast<size_t>(existing.size()));
        }
        // The 1 hands the copy over to libzip, which frees it together with the source. When no
        // source was made, the copy is still ours and is freed below.
        source_ = zip_source_buffer_create(copy, static_cast<zip_uint64_t>(existing.size()), 1, &ze);
        if (source_ == nullptr) {
            free(copy);
        }
        if (source_ != nullptr) {
            // ZIP_TRUNCATE starts from nothing, as the empty source of a new workbook needs. With
            // existing bytes the entries are kept and changed one by one.
            zip_ = zip_open_from_source(source_, existing.isEmpty() ? ZIP_TRUNCATE : 0, &ze);
        }
        if (zip_ == nullptr) {
            *error = QStringLiteral("无法打开工作簿进行写入：%1。").arg(QString::fromUtf8(zip_error_strerror(&ze)));
            zip_error_fini(&ze);
            return false;
        }
        zip_error_fini(&ze);
        // The archive takes the source over when it closes; keep it for reading back.
        zip_source_keep(source_);
        return true;
    }

    bool Put(const QString& name, const QByteArray& data, QString* error) {
        // Kept until the archive is written.
        parts_.append(data);
        // libzip reads the data only in zip_close, so the bytes have to stay where they are until
        // then. The list may move its QByteArray objects as it grows, but not the heap buffers
        // they point to.
        const QByteArray& bytes = parts_.last();
        zip_source_t* src = zip_source_buffer(zip_, bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0);
        if (src == nullptr ||
            zip_file_add(zip_, name.toUtf8().constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            // The archive owns the source only once it has been added; after a failure it is freed
            // here.
            if (src != nullptr) {
                zip_source_free(src);
            }
            *error = QStringLiteral("无法写入工作簿部件 %1：%2。").arg(name, QString::fromUtf8(zip_strerror(zip_)));
            return false;
        }
        return true;
    }

    void Remove(const QString& name) {
        const zip_int64_t index = zip_name_locate(zip_, name.toUtf8().constData(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
        // A missing entry is no error, since not every sheet has relationships of its own.
        if (index >= 0) {
            zip_delete(zip_, static_cast<zip_uint64_t>(index));
        }
    }

    bool Finish(QByteArray* file, QString* error) {
        // The archive is written here, into the buffer source. On failure zip_ stays set, so that
        // the destructor discards it.
        if (zip_close(zip_) < 0) {
            *error = QStringLiteral("无法写入工作簿：%1。").arg(QString::fromUtf8(zip_strerror(zip_)));
            return false;
        }
        // zip_close has freed the archive; a pointer left behind would be discarded a second time
        // by the destructor.
        zip_ = nullptr;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_source_stat(source_, &st) < 0 || (st.valid & ZIP_STAT_SIZE) == 0 || zip_source_open(source_) < 0) {
            *error = QStringLiteral("写出的工作簿无法读回。");
            return false;
        }
        // The buffer takes the full stated size at once, so a read that returns fewer bytes has to
        // count as a failure; the rest would be undefined bytes.
        file->resize(static_cast<qsizetype>(st.size));
        const zip_int64_t n = zip_source_read(source_, file->data(), st.size);
        zip_source_close(source_);
        if (n != static_cast<zip_int64_t>(st.size)) {
            *error = QStringLiteral("写出的工作簿无法读回。");
            return false;
        }
        return true;
    }

  private:
    zip_source_t* source_ = nullptr;
    zip_t* zip_ = nullptr;
    QList<QByteArray> parts_;
};

// Each step runs only if the one before it succeeded, and the one that fails has set *error.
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
    // "xl/workbook.xml" and "xl/worksheets/sheet2.xml" give "worksheets/sheet2.xml". A part
    // outside the workbook's folder, or a workbook part at the root, leads to the absolute form
    // with a leading slash. ResolveTarget understands both.
    const qsizetype slash = workbookPart.lastIndexOf(u'/');
    const QString folder = workbookPart.left(slash + 1);
    if (!folder.isEmpty() && part.startsWith(folder)) {
        return part.mid(folder.size());
    }
    return u'/' + part;
}

// Replaces the sheet of that name or adds it at the end. Package reads the old bytes while
// PackageWriter gathers changes over a copy, so lookups here still see the old package after a
// Put. *file is first written in Finish.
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
    int index = -1;
    for (int i = 0; i < layout.workbook.sheets.size(); ++i) {
        if (xls::SameSheetName(layout.workbook.sheets[i].name, sheet.name)) {
            index = i;
            break;
        }
    }
    // Writing cells over a chart or macro sheet would destroy it, so its name is refused.
    if (index >= 0 && !layout.IsWorksheet(layout.workbook.sheets[index].relId)) {
        *error = QStringLiteral("工作簿中的“%1”不是普通工作表，没有改动它").arg(sheet.name);
        return false;
    }
    if (index >= 0) {
        const QString part = layout.TargetOf(layout.workbook.sheets[index].relId);
        if (part.isEmpty() || !package.Has(part)) {
            *error = Damaged(QStringLiteral("工作表“%1”没有对应的部件").arg(sheet.name));
            return false;
        }
        // The part keeps its name, so the sheet entry, its relationship and its content type
        // remain valid.
        if (!writer.Put(part, SheetXml(sheet), error)) {
            return false;
        }
        // The old sheet's drawings, comments and tables were laid over its old cells.
        writer.Remove(RelsPartOf(part));
        // The calculation chain may list formula cells of the old sheet; Excel asks to
        // repair a workbook whose chain names cells without formulas, and rebuilds a
        // missing chain by itself.
        const QString chain = layout.PartOfType(QStringLiteral("/calcChain"));
        if (!chain.isEmpty()) {
            QList<Relationship> rels;
            // The chain is known in three places: the part, its relationship and its content type.
            // All three go together, since an entry that leads to a missing part would leave the
            // package inconsistent.
            for (const Relationship& rel : layout.workbookRels) {
                if (!rel.type.endsWith(QLatin1String("/calcChain"))) {
                    rels.append(rel);
                }
            }
            ContentTypesReader types;
            if (!types.Parse(package, QStringLiteral("[Content_Types].xml"), error)) {
                return false;
            }
            // Content types name parts with a leading slash, so "xl/calcChain.xml" is listed as
            // "/xl/calcChain.xml". Default entries go by extension and also serve other parts, so
            // they stay.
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
    QString part;
    // Takes the first free number: with sheet1 and sheet3 present the new part is sheet2. The part
    // name says nothing about the position or title of the sheet.
    for (int n = 1;; ++n) {
        part = ResolveTarget(layout.workbookPart, QStringLiteral("worksheets/sheet%1.xml").arg(n));
        if (!package.Has(part)) {
            break;
        }
    }
    QSet<QString> ids;
    for (const Relationship& rel : layout.workbookRels) {
        ids.insert(rel.id);
    }
    QString relId;
    // The id has to be unique in this list only; with rId1 and rId2 taken, the new one is rId3.
    for (int n = 1;; ++n) {
        relId = QStringLiteral("rId%1").arg(n);
        if (!ids.contains(relId)) {
            break;
        }
    }
    // One above the highest number in use is written below, so 1, 2 and 7 lead to 8. A missing or
    // unreadable sheetId counts as 0.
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
    // The type is stated for the part by name, since the extension xml alone does not say that it
    // is a worksheet.
    types.entries.append({false, u'/' + part, kWorksheetType});

    // The new entry goes before the end tag of the sheet list, whose tag carries the
    // prefix the part gives its namespace; an empty list "<sheets/>" is opened up.
    QByteArray xml = layout.workbookXml;
    // The code below searches for and inserts single-byte text, which does not fit a part made of
    // two-byte characters.
    if (xml.startsWith("\xFF\xFE") || xml.startsWith("\xFE\xFF")) {
        *error = QStringLiteral("工作簿部件是 UTF-16 文字，无法向其中添加工作表");
        return false;
    }
    const qsizetype endAt = static_cast<qsizetype>(layout.workbook.sheetsEnd);
    // Both -1 and -2 make this false, and the position falls back to the start tag. The test for
    // the two opening characters confirms that the offset really points at an end tag.
    const bool closing = endAt >= 0 && endAt + 2 < xml.size() && xml[endAt] == '<' && xml[endAt + 1] == '/';
    const qsizetype at = closing ? endAt : static_cast<qsizetype>(layout.workbook.sheetsStart);
    const qsizetype nameStart = at + (closing ? 2 : 1);
    // The prefix lies between the opening bracket and the word "sheets". For an end tag named
    // x:sheets, nameStart is at + 2, the word is found two bytes further, and the prefix is "x:";
    // without a prefix both positions are equal. A failed search gives -1, which is below
    // nameStart.
    const qsizetype nameEnd = at >= 0 && at < xml.size() && xml[at] == '<' ? xml.indexOf("sheets", nameStart) : -1;
    if (nameEnd < nameStart) {
        *error = Damaged(QStringLiteral("在工作簿部件中找不到工作表列表"));
        return false;
    }
    const QByteArray prefix = xml.mid(nameStart, nameEnd - nameStart);
    // The entry binds the prefix r itself, because the part may have given the relationships
    // namespace another prefix.
    const QByteArray entry = '<' + prefix + "sheet name=\"" + Escaped(sheet.name, true) + "\" sheetId=\"" +
                             QByteArray::number(sheetId + 1) + "\" r:id=\"" + relId.toUtf8() + "\" xmlns:r=\"" +
                             kRelNs.toUtf8() + "\"/>";
    if (closing) {
        xml.insert(at, entry);
    } else {
        // An empty list is opened up: the two characters that close the tag give way to a plain
        // bracket, the new entry and an end tag with the same prefix.
        const qsizetype tagEnd = xml.indexOf("/>", nameEnd);
        if (tagEnd < 0) {
            *error = Damaged(QStringLiteral("在工作簿部件中找不到工作表列表"));
            return false;
        }
        xml.replace(tagEnd, 2, '>' + entry + "</" + prefix + "sheets>");
    }
    Q_UNUSED(kMainNs);
    // The four parts make up one change: the cells, the entry in the sheet list, the relationship
    // and the content type. If one Put fails, Finish is not reached and *file keeps what it held.
    return writer.Put(part, SheetXml(sheet), error) && writer.Put(layout.workbookPart, xml, error) &&
           writer.Put(RelsPartOf(layout.workbookPart), RelsXml(rels), error) &&
           writer.Put(QStringLiteral("[Content_Types].xml"), types.Xml(), error) && writer.Finish(file, error);
}

}  // namespace

// Exceptions inside expat's handlers are caught there; this covers allocations outside them, such
// as the list of sheet names.
LoadResult ReadWorkbook(const QByteArray& file, const xls::ReadOptions& options, xls::Workbook* book, QString* error,
                        const PackageLimits& limits) {
    try {
        return Read(file, options, book, error, limits);
    } catch (const std::bad_alloc&) {
        *error = OutOfMemory();
        return LoadResult::Failed;
    }
}

LoadResult LoadWorkbookFile(const QString& path, xls::Workbook* book, QString* error, const xls::ReadOptions& options,
                            const PackageLimits& limits) {
    QByteArray bytes;
    const LoadResult loaded = xls::LoadFileBytes(path, kMaxFileBytes, &bytes, error);
    // Missing is passed on with no message, so the caller can tell an absent file from one that
    // cannot be used.
    if (loaded != LoadResult::Loaded) {
        return loaded;
    }
    QString why;
    // The codec's messages do not name the file, so the path is added for Failed. After Stopped,
    // *error is not touched.
    const LoadResult result = ReadWorkbook(bytes, options, book, &why, limits);
    if (result == LoadResult::Failed) {
        *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why);
    }
    return result;
}

bool WriteSheet(const QByteArray& existing, const xls::Worksheet& sheet, QByteArray* file, QString* error) {
    try {
        // No bytes mean a new workbook that holds this one sheet, which SaveSheet relies on for a
        // path where nothing exists yet.
        return existing.isEmpty() ? WriteNew(sheet, file, error) : WriteExisting(existing, sheet, file, error);
    } catch (const std::bad_alloc&) {
        *error = QStringLiteral("内存不足，无法写出这个工作簿。");
        return false;
    }
}

bool SaveSheet(const QString& path, const xls::Worksheet& sheet, QString* error) {
    QByteArray existing;
    QString why;
    // Only Failed ends the save. Missing leaves existing empty, and a file of zero bytes looks the
    // same; both lead to a new workbook.
    if (xls::LoadFileBytes(path, kMaxFileBytes, &existing, &why) == LoadResult::Failed) {
        *error = why;
        return false;
    }
    // The package is complete in memory before the target is touched, so a failure in building it
    // leaves the file as it was.
    QByteArray file;
    if (!WriteSheet(existing, sheet, &file, &why)) {
        *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why);
        return false;
    }
    return xls::SaveFileBytes(path, file, error);
}

}  // namespace xlsx
