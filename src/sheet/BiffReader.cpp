// Reads the BIFF5/7 and BIFF8 record stream of a workbook into text cells.
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <vector>

#include "sheet/BiffStream.h"
#include "sheet/NumberText.h"
#include "sheet/Workbook.h"

namespace xls {
namespace {

using namespace biff;

// The text Excel shows for an error value. 0x2A, the code of #N/A, has no case of its own and
// shares the default with unknown codes.
QString ErrorCodeText(quint8 code) {
    switch (code) {
        case 0x00:
            return QStringLiteral("#NULL!");
        case 0x07:
            return QStringLiteral("#DIV/0!");
        case 0x0F:
            return QStringLiteral("#VALUE!");
        case 0x17:
            return QStringLiteral("#REF!");
        case 0x1D:
            return QStringLiteral("#NAME?");
        case 0x24:
            return QStringLiteral("#NUM!");
        default:
            return QStringLiteral("#N/A");
    }
}

// Unpacks the 4-byte RK number. Bit 1 selects a signed 30-bit integer over the top 30 bits of a
// double, and bit 0 divides the result by 100. So 0xC8B has both bits set: 0xC8B >> 2 is 802,
// giving 8.02. 0x3FF00000 has neither and becomes the double 0x3FF0000000000000, which is 1.0.
double RkValue(quint32 rk) {
    double value = 0;
    if ((rk & 0x02) != 0) {
        // The cast to signed comes before the shift so that negative numbers keep their sign.
        value = static_cast<double>(static_cast<qint32>(rk) >> 2);
    } else {
        const quint64 bits = static_cast<quint64>(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return (rk & 0x01) != 0 ? value / 100 : value;
}

// The text codec of a Windows code page, for BIFF5/7's 8-bit strings.
QByteArray CodecName(int codePage) {
    // The result is only a name to try: 437 becomes "IBM437", and ReadGlobals falls back to
    // windows-1252 when the decoder does not know the name.
    switch (codePage) {
        case 367:
            return "US-ASCII";
        case 932:
            return "Shift_JIS";
        case 936:
            return "GBK";
        case 949:
            return "windows-949";
        case 950:
            return "Big5";
        case 10000:
        case 32768:
            return "macintosh";
        case 1200:
        case 32769:
            return "windows-1252";
        default:
            break;
    }
    if ((codePage >= 1250 && codePage <= 1258) || codePage == 874) {
        return "windows-" + QByteArray::number(codePage);
    }
    return "IBM" + QByteArray::number(codePage);
}

// Reads one workbook in two passes: ReadGlobals collects the shared strings, number formats and
// sheet list, then ReadSheets uses them to turn cell records into text. The counters and tables
// are not reset, so an object serves for one Read. It keeps references to the stream and the
// options, which must outlive it.
class BiffReader {
  public:
    BiffReader(const QByteArray& stream, const ReadOptions& options) : s_(stream), options_(options) {}

    LoadResult Read(Workbook* book, QString* error) {
        const bool ok = ReadGlobals() && ReadSheets(book);
        // Tested before ok, because a stop also makes the readers return false, but without
        // setting error_; it must not be reported as a failure.
        if (stopped_) {
            error->clear();
            return LoadResult::Stopped;
        }
        if (!ok) {
            *error = error_;
            return LoadResult::Failed;
        }
        return LoadResult::Loaded;
    }

  private:
    struct SheetEntry {
        quint32 offset = 0;
        QString name;
        QByteArray rawName;  // BIFF5/7: decoded once the code page is known
        quint8 type = 0;
        bool hidden = false;
    };

    // Returns false so that a reader can set the message and give up in one return statement;
    // TooMuchText does the same.
    bool Damaged(const QString& what) {
        error_ = QStringLiteral("工作簿已损坏或不完整：%1。").arg(what);
        return false;
    }

    // Tested once a record (and once a shared string): the flag is a plain load, and a
    // read of the largest file then ends within milliseconds of the request.
    bool Stopping() {
        // Once seen, the request is latched in stopped_, so Read still reports it after the
        // callers have unwound. A null stop pointer means the read cannot be stopped.
        if (!stopped_ && options_.stop != nullptr && options_.stop->load(std::memory_order_relaxed)) {
            stopped_ = true;
        }
        return stopped_;
    }

    bool TooMuchText() {
        error_ = QStringLiteral("工作簿中的文字超过%1个字符，超出了本程序能读取的范围。").arg(options_.maxChars);
        return false;
    }

    // Counts a cell against the bounds of the read.
    bool Count(const QString& text) {
        // Incremented before the comparison, so exactly maxCells cells are allowed and the next
        // one fails.
        if (++cells_ > options_.maxCells) {
            error_ = QStringLiteral("工作簿中的单元格超过%1个，超出了本程序能读取的范围。").arg(options_.maxCells);
            return false;
        }
        // Counts the text per cell, not per distinct string: a shared string of 1000 characters
        // used by 50 cells adds 50000 here, although the string table holds it once.
        cellChars_ += text.size();
        return cellChars_ <= options_.maxChars || TooMuchText();
    }

    const char* Body(const Record& r) const { return s_.constData() + r.offset; }

    // A MERGEDCELLS record: a count, then first and last row and first and last column
    // of each range.
    bool ReadMergedCells(const Record& r, const SheetEntry& entry, Worksheet* sheet) {
        const char* p = Body(r);
        const qsizetype count = r.size >= 2 ? U16(p) : 0;
        // Also catches a record too short for its count: count is then 0, and 2 > r.size holds. A
        // count of 3 needs 2 + 3 * 8 = 26 bytes.
        if (2 + count * 8 > r.size) {
            return Damaged(QStringLiteral("工作表“%1”中的合并单元格记录不完整").arg(entry.name));
        }
        for (qsizetype i = 0; i < count; ++i) {
            // The limit covers the whole sheet, since ranges from several records gather in the
            // same list.
            if (sheet->merges.size() >= kMaxMerges) {
                return Damaged(QStringLiteral("工作表“%1”中的合并单元格超过%2处").arg(entry.name).arg(kMaxMerges));
            }
            const char* m = p + 2 + i * 8;
            // The middle two fields change places: the file has both rows before both columns, the
            // range wants its first corner before its last. Fields 4, 6, 0, 1 become {4, 0, 6, 1},
            // rows 4 to 6 in columns 0 to 1.
            sheet->merges.append(CellRange{U16(m), U16(m + 4), U16(m + 2), U16(m + 6)});
        }
        return true;
    }

    // Fills the cells merged ranges cover, within the bounds of the read.
    bool FillMerged(Worksheet* sheet) {
        if (options_.fillMergedColumns <= 0) {
            return true;
        }
        // Hands over what is left of both bounds and turns the remainder back into totals, so that
        // all sheets draw on the same allowance. With maxCells 100 and 90 cells counted, cellsLeft
        // starts at 10; if it comes back as 6, cells_ becomes 94.
        qint64 cellsLeft = options_.maxCells - cells_;
        qint64 charsLeft = options_.maxChars - cellChars_;
        const bool filled = sheet->FillMerged(options_.fillMergedColumns, &cellsLeft, &charsLeft);
        cells_ = options_.maxCells - cellsLeft;
        cellChars_ = options_.maxChars - charsLeft;
        if (filled) {
            return true;
        }
        // A negative remainder tells which bound was hit; if it was not the cells, it was the
        // text.
        if (cellsLeft < 0) {
            error_ = QStringLiteral("工作簿中的单元格超过%1个，超出了本程序能读取的范围。").arg(options_.maxCells);
            return false;
        }
        return TooMuchText();
    }

    // Reads from one record alone, starting skip bytes into its body. Callers check first that the
    // record is at least that long, or the size would turn negative.
    ContinuedReader Reader(const Record& r, qsizetype skip) const {
        return ContinuedReader(s_, {Record{r.id, r.offset + skip, r.size - skip}});
    }

    // The record with the CONTINUE records that follow it.
    QList<Record> WithContinues(const Record& first, RecordWalker& walker) const {
        QList<Record> parts{first};
        quint16 id = 0;
        Record next;
        // Peeks before it advances: the first record that is no CONTINUE stays unread for the
        // caller's loop, which shares this walker.
        while (walker.PeekId(&id) && id == kContinue && walker.Next(&next)) {
            parts.append(next);
        }
        return parts;
    }

    // Gives an empty string until ReadGlobals has set up the decoder, which is why BIFF5/7 names
    // and formats are kept as raw bytes during its loop.
    QString Decode(const QByteArray& bytes) const { return decoder_ ? decoder_->decode(bytes) : QString(); }

    bool ReadGlobals() {
        RecordWalker walker(s_, 0);
        Record r;
        if (!walker.Next(&r) || r.id != kBof || r.size < 4 || U16(Body(r) + 2) != kBofGlobals) {
            error_ = QStringLiteral("工作簿已损坏，或者是本程序不支持的 Excel 版本：它没有工作簿文件头。");
            return false;
        }
        // A BIFF8 BOF has 16 bytes and a BIFF5/7 one has 8, so a short BOF is read as the older
        // format whatever version it states. This choice decides how the strings in the workbook
        // are parsed.
        biff8_ = U16(Body(r)) != 0x0500 && r.size >= 16;
        // Format codes of BIFF5/7, held back because the CODEPAGE record may come after them.
        QHash<int, QByteArray> rawFormats;
        bool ended = false;
        while (!ended && walker.Next(&r)) {
            if (Stopping()) {
                return false;
            }
            const char* p = Body(r);
            switch (r.id) {
                case kEof:
                    ended = true;
                    break;
                case kFilePass:
                    // The records after FILEPASS are encrypted, so going on would only produce
                    // garbage or misleading damage messages.
                    error_ = QStringLiteral("工作簿设有密码保护；请在 Excel 中去掉密码后重新保存。");
                    return false;
                case kCodePage:
                    if (r.size >= 2) {
                        codePage_ = U16(p);
                    }
                    break;
                case kDateMode:
                    date1904_ = r.size >= 2 && U16(p) != 0;
                    break;
                case kXf:
                    if (r.size < 4) {
                        // Skipping the record instead would shift the index of the XF records
                        // after it, and cells refer to them by position.
                        return Damaged(QStringLiteral("一条单元格格式记录太短"));
                    }
                    xfFormats_.append(U16(p + 2));
                    break;
                case kFormat: {
                    if (r.size < 3) {
                        return Damaged(QStringLiteral("一条数字格式记录太短"));
                    }
                    ContinuedReader in = Reader(r, 2);
                    if (biff8_) {
                        QString code;
                        if (!in.UnicodeString(&code)) {
                            return Damaged(QStringLiteral("一条数字格式记录不完整"));
                        }
                        formats_.insert(U16(p), code);
                    } else {
                        quint8 n = 0;
                        QByteArray raw;
                        if (!in.U8(&n) || !in.Bytes(n, &raw)) {
                            return Damaged(QStringLiteral("一条数字格式记录不完整"));
                        }
                        rawFormats.insert(U16(p), raw);
                    }
                    break;
                }
                case kBoundSheet: {
                    if (r.size < 7) {
                        return Damaged(QStringLiteral("一条工作表目录记录太短"));
                    }
                    SheetEntry entry;
                    entry.offset = U32(p);
                    // The low two bits hold the visibility: 1 is hidden and 2 is hidden so that
                    // Excel's own menu does not list it. Both count as hidden.
                    entry.hidden = (p[4] & 0x03) != 0;
                    entry.type = static_cast<quint8>(p[5]);
                    ContinuedReader in = Reader(r, 6);
                    quint8 n = 0;
                    const bool named =
                        biff8_ ? in.UnicodeString(&entry.name, true) : in.U8(&n) && in.Bytes(n, &entry.rawName);
                    if (!named) {
                        return Damaged(QStringLiteral("一个工作表名称不完整"));
                    }
                    entries_.append(entry);
                    break;
                }
                case kSst:
                    // WithContinues moves the walker past the CONTINUE records of the table, so
                    // the loop goes on with the record after them.
                    if (biff8_ && !ReadSst(WithContinues(r, walker))) {
                        return false;
                    }
                    break;
                default:
                    break;
            }
        }
        // Running out of records without an EOF means the stream was cut off, and the sheet list
        // or strings may be incomplete.
        if (!ended) {
            return Damaged(QStringLiteral("工作簿的全局部分在结束记录之前就中断了"));
        }
        // Only now is the code page final. The decoder is stateless, so an incomplete character at
        // the end of one string cannot spill into the next.
        decoder_.emplace(CodecName(codePage_).constData(), QStringConverter::Flag::Stateless);
        if (!decoder_->isValid()) {
            decoder_.emplace("windows-1252", QStringConverter::Flag::Stateless);
        }
        for (SheetEntry& entry : entries_) {
            if (!biff8_) {
                entry.name = Decode(entry.rawName);
            }
        }
        for (auto it = rawFormats.cbegin(); it != rawFormats.cend(); ++it) {
            formats_.insert(it.key(), Decode(it.value()));
        }
        // Works out once per XF whether it shows dates, in the same order as xfFormats_, so a
        // cell's XF index finds the answer directly. A FORMAT record in the file wins; only a
        // number without one, such as 14 in many files, is looked up among the built-in formats.
        for (quint16 format : xfFormats_) {
            const auto code = formats_.constFind(format);
            xfIsDate_.append(code != formats_.cend() ? IsDateFormatCode(*code) : IsBuiltInDateFormat(format));
        }
        return true;
    }

    bool ReadSst(const QList<Record>& parts) {
        ContinuedReader in(s_, parts);
        quint32 total = 0;
        quint32 unique = 0;
        if (!in.U32(&total) || !in.U32(&unique)) {
            return Damaged(QStringLiteral("共享字符串表太短"));
        }
        // Every string takes at least three bytes, which bounds what a false count can reserve.
        sst_.reserve(static_cast<qsizetype>(qMin<qint64>(unique, in.Remaining() / 3)));
        qint64 chars = 0;
        // A count larger than the table's data is tolerated: the loop ends with the data. A cell
        // that refers to one of the absent strings is then refused in ReadSheet.
        for (quint32 i = 0; i < unique && !in.AtEnd(); ++i) {
            if (Stopping()) {
                return false;
            }
            QString text;
            if (!in.UnicodeString(&text)) {
                return Damaged(QStringLiteral("共享字符串表的第%1个字符串不完整").arg(i + 1));
            }
            // This sum bounds the table itself and is separate from cellChars_, which bounds the
            // text put into cells.
            chars += text.size();
            if (chars > options_.maxChars) {
                return TooMuchText();
            }
            sst_.append(text);
        }
        return true;
    }

    // Falls back to the plain number when the XF index is beyond the list, or when DateText
    // returns an empty string for the value.
    QString NumberCell(double value, quint16 xf) const {
        if (xf < xfIsDate_.size() && xfIsDate_[xf]) {
            QString date = DateText(value, date1904_);
            if (!date.isEmpty()) {
                return date;
            }
        }
        return NumberText(value);
    }

    enum class SheetKind { Worksheet, Other, NoBof };

    // Looks at the first record at the listed offset and nothing more. NoBof covers an offset with
    // no readable record as well as one that points at something other than a BOF.
    SheetKind KindAt(quint32 offset) const {
        RecordWalker walker(s_, static_cast<qsizetype>(offset));
        Record r;
        if (!walker.Next(&r) || r.id != kBof || r.size < 4) {
            return SheetKind::NoBof;
        }
        return U16(Body(r) + 2) == kBofWorksheet ? SheetKind::Worksheet : SheetKind::Other;
    }

    // An empty request list selects all sheets. Otherwise a requested name is used up by the first
    // sheet that matches it, and a later sheet of the same name is not chosen through it. The loop
    // runs on after a match, so a name requested twice is settled by the same sheet.
    bool Wanted(const SheetEntry& entry, QList<bool>* found) const {
        if (options_.sheets.isEmpty()) {
            return true;
        }
        bool wanted = false;
        for (qsizetype i = 0; i < options_.sheets.size(); ++i) {
            if (!(*found)[i] && SameSheetName(options_.sheets[i], entry.name)) {
                (*found)[i] = true;
                wanted = true;
            }
        }
        return wanted;
    }

    bool ReadSheets(Workbook* book) {
        // A substream listed again (under any name) is the sheet its first listing names;
        // reading it once per listing would multiply what a small file costs.
        QSet<quint32> listed;
        QList<bool> found(options_.sheets.size(), false);
        // Indexes into entries_, so that the sort below leaves the order of the listing itself
        // alone.
        std::vector<qsizetype> chosen;
        for (qsizetype i = 0; i < entries_.size(); ++i) {
            const SheetEntry& entry = entries_[i];
            // Charts, macro sheets and VBA modules have no cells to read.
            if (entry.type != 0 || listed.contains(entry.offset)) {
                continue;
            }
            listed.insert(entry.offset);
            const SheetKind kind = KindAt(entry.offset);
            if (kind == SheetKind::Other) {
                continue;  // a dialog or macro sheet
            }
            const bool wanted = Wanted(entry, &found);
            if (kind == SheetKind::NoBof) {
                if (wanted) {
                    // A sheet without a BOF fails the read only if it was asked for; otherwise it
                    // is passed over and does not appear in sheetNames.
                    return Damaged(QStringLiteral("工作表“%1”的数据不在工作簿所记录的位置").arg(entry.name));
                }
                continue;
            }
            // Takes the name whether or not the sheet is wanted, so the caller can see which
            // worksheets the book offers.
            book->sheetNames.append(entry.name);
            if (wanted) {
                chosen.push_back(i);
            }
        }
        // In the order of the file, so that a listing that points into a substream read
        // already (at a BOF nested in it) is seen to be part of that sheet and skipped:
        // every record is then walked at most once, however the listings overlap.
        std::sort(chosen.begin(), chosen.end(),
                  [this](qsizetype a, qsizetype b) { return entries_[a].offset < entries_[b].offset; });
        // Sheets are read by offset but handed over in listing order, which the map restores. If
        // listing 0 lies at 9000 and listing 1 at 4000, 1 is read first, yet book->sheets gets 0
        // before 1.
        std::map<qsizetype, Worksheet> sheets;  // by listing
        qsizetype walked = 0;
        for (qsizetype i : chosen) {
            const SheetEntry& entry = entries_[i];
            if (static_cast<qsizetype>(entry.offset) < walked) {
                continue;
            }
            Worksheet& sheet = sheets.try_emplace(i, entry.name, entry.hidden).first->second;
            if (!ReadSheet(entry, &sheet, &walked)) {
                return false;
            }
        }
        for (auto& [i, sheet] : sheets) {
            book->sheets.append(std::move(sheet));
        }
        return true;
    }

    // Reads the worksheet substream at entry's offset (KindAt has seen its BOF); *end
    // becomes the position after its EOF.
    bool ReadSheet(const SheetEntry& entry, Worksheet* sheet, qsizetype* end) {
        RecordWalker walker(s_, static_cast<qsizetype>(entry.offset));
        Record r;
        // Steps over the sheet's own BOF. If the loop saw it, depth would start at 1 and the cells
        // would be skipped as if they belonged to a chart.
        walker.Next(&r);
        const QString where = QStringLiteral("工作表“%1”中有一个单元格不完整").arg(entry.name);
        int depth = 0;  // charts embedded in the sheet bring their own BOF ... EOF
        // The formula cell whose text is still to come in a STRING record; -1 when none is
        // waiting.
        int stringRow = -1;
        int stringColumn = -1;
        while (walker.Next(&r)) {
            if (Stopping()) {
                return false;
            }
            if (r.id == kBof) {
                ++depth;
                continue;
            }
            if (r.id == kEof) {
                if (depth == 0) {
                    *end = walker.Position();
                    // Merged ranges are filled only at the end of the sheet, when the cells and
                    // the ranges have all been read.
                    return FillMerged(sheet);
                }
                --depth;
                continue;
            }
            if (depth > 0) {
                continue;
            }
            const char* p = Body(r);
            // The zeros only keep short records from being read past their end. Cases that use
            // these values check the record size first and refuse a short one.
            const int row = r.size >= 4 ? U16(p) : 0;
            const int column = r.size >= 4 ? U16(p + 2) : 0;
            const quint16 xf = r.size >= 6 ? U16(p + 4) : 0;
            // Stores a cell of the current row. A position outside the grid is dropped without
            // being counted and still returns true; false means a bound of the read was exceeded.
            auto put = [&](int c, const QString& text) {
                if (row >= kMaxRows || c >= kMaxColumns) {
                    return true;
                }
                if (!Count(text)) {
                    return false;
                }
                sheet->SetCell(row, c, text);
                return true;
            };
            switch (r.id) {
                case kLabelSst: {
                    if (r.size < 10) {
                        return Damaged(where);
                    }
                    const quint32 index = U32(p + 6);
                    if (index >= static_cast<quint32>(sst_.size())) {
                        return Damaged(QStringLiteral("工作表“%1”中有一个单元格引用了不存在的字符串").arg(entry.name));
                    }
                    if (!put(column, sst_[index])) {
                        return false;
                    }
                    break;
                }
                case kLabel:
                case kRString: {
                    QString text;
                    // 8 bytes are the 6 of row, column and XF plus the 2 of the text length.
                    // Formatting runs that follow the text in an RSTRING are left unread.
                    if (r.size < 8 || !ReadCellString(Reader(r, 6), &text)) {
                        return Damaged(where);
                    }
                    if (!put(column, text)) {
                        return false;
                    }
                    break;
                }
                case kNumber:
                    if (r.size < 14) {
                        return Damaged(where);
                    }
                    if (!put(column, NumberCell(F64(p + 6), xf))) {
                        return false;
                    }
                    break;
                case kRk:
                    if (r.size < 10) {
                        return Damaged(where);
                    }
                    if (!put(column, NumberCell(RkValue(U32(p + 6)), xf))) {
                        return false;
                    }
                    break;
                case kMulRk:
                    if (r.size < 6) {
                        return Damaged(where);
                    }
                    // After row and first column come groups of 6 bytes, XF then RK, and at the
                    // end 2 bytes with the last column. Three cells make 4 + 18 + 2 = 24 bytes: i
                    // = 2 needs 22 and fits, i = 3 needs 28 and ends the loop, so the last 2 bytes
                    // are not taken for a cell.
                    for (qsizetype i = 0; 4 + 6 * i + 6 <= r.size; ++i) {
                        if (!put(column + static_cast<int>(i),
                                 NumberCell(RkValue(U32(p + 6 + 6 * i)), U16(p + 4 + 6 * i)))) {
                            return false;
                        }
                    }
                    break;
                case kBoolErr:
                    if (r.size < 8) {
                        return Damaged(where);
                    }
                    // Byte 7 says whether byte 6 is an error code or a truth value.
                    if (!put(column, p[7] != 0 ? ErrorCodeText(static_cast<quint8>(p[6]))
                                               : (p[6] != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE")))) {
                        return false;
                    }
                    break;
                case kMergedCells:
                    if (!ReadMergedCells(r, entry, sheet)) {
                        return false;
                    }
                    break;
                case kFormula:
                    if (r.size < 20) {
                        return Damaged(where);
                    }
                    // A formula whose text never came must not claim the STRING record of a later
                    // one.
                    stringRow = -1;
                    // The 8-byte result is a double unless its top two bytes are 0xFFFF; then its
                    // first byte gives the kind: 0 text, 1 truth value, 2 error. For other kinds,
                    // such as 3 for an empty text, no cell is stored.
                    if (U16(p + 12) != 0xFFFF) {
                        if (!put(column, NumberCell(F64(p + 6), xf))) {
                            return false;
                        }
                    } else if (p[6] == 0) {
                        stringRow = row;  // the text follows in a STRING record
                        stringColumn = column;
                    } else if (p[6] == 1) {
                        if (!put(column, p[8] != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE"))) {
                            return false;
                        }
                    } else if (p[6] == 2) {
                        if (!put(column, ErrorCodeText(static_cast<quint8>(p[8])))) {
                            return false;
                        }
                    }
                    break;
                case kString: {
                    // Text that no formula is waiting for has no cell to go to.
                    if (stringRow < 0) {
                        break;
                    }
                    QString text;
                    ContinuedReader in(s_, WithContinues(r, walker));
                    if (!ReadCellString(std::move(in), &text)) {
                        return Damaged(where);
                    }
                    // Repeats the checks of put, which cannot be used here: it stores in the row
                    // taken from the current record, and a STRING record carries no position.
                    if (stringRow < kMaxRows && stringColumn < kMaxColumns) {
                        if (!Count(text)) {
                            return false;
                        }
                        sheet->SetCell(stringRow, stringColumn, text);
                    }
                    stringRow = -1;
                    break;
                }
                default:
                    break;
            }
        }
        return Damaged(QStringLiteral("工作表“%1”在结束记录之前就中断了").arg(entry.name));
    }

    // LABEL, RSTRING and STRING text: a Unicode string in BIFF8, 16-bit length and
    // code-page bytes in BIFF5/7.
    bool ReadCellString(ContinuedReader in, QString* text) const {
        // The reader comes in by value, so the caller's record is not consumed; for BIFF5/7 the
        // decoder must be set up, which ReadGlobals has done before a sheet is read.
        if (biff8_) {
            return in.UnicodeString(text);
        }
        quint16 n = 0;
        QByteArray raw;
        if (!in.U16(&n) || !in.Bytes(n, &raw)) {
            return false;
        }
        *text = Decode(raw);
        return true;
    }

    const QByteArray& s_;
    const ReadOptions& options_;
    bool stopped_ = false;
    qint64 cells_ = 0;
    qint64 cellChars_ = 0;
    bool biff8_ = true;
    bool date1904_ = false;
    // Holds when the workbook has no CODEPAGE record.
    int codePage_ = 1252;
    mutable std::optional<QStringDecoder> decoder_;  // decode() is not const
    QStringList sst_;
    QHash<int, QString> formats_;
    QList<quint16> xfFormats_;
    QList<bool> xfIsDate_;
    QList<SheetEntry> entries_;
    QString error_;
};

}  // namespace

// Reads into a local workbook and moves it out only on success, so *book keeps its old content
// after a stop or a failure. Running out of memory is reported as a failure with its own message.
LoadResult ReadBiffStream(const QByteArray& stream, const ReadOptions& options, Workbook* book, QString* error) {
    try {
        Workbook read;
        const LoadResult result = BiffReader(stream, options).Read(&read, error);
        if (result == LoadResult::Loaded) {
            *book = std::move(read);
        }
        return result;
    } catch (const std::bad_alloc&) {
        *error = QStringLiteral("内存不足，无法读取这个工作簿。");
        return LoadResult::Failed;
    }
}

// Reads with the default options and folds Stopped and Failed into false.
bool ReadBiffStream(const QByteArray& stream, Workbook* book, QString* error) {
    return ReadBiffStream(stream, ReadOptions{}, book, error) == LoadResult::Loaded;
}

}  // namespace xls
