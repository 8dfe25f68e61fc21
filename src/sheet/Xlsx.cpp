/*
 * Turns the bytes of an .xlsx package into a workbook whose cells are all text. Read opens the
 * package, takes the sheet list from its layout and picks the worksheets asked for, then parses
 * number formats, shared strings and the picked sheets in that order, because cells refer to the
 * first two by index. The parsers are event driven: Start, Text and End keep a little state
 * between calls, and a cell becomes text at its closing tag. One Budget runs down across shared
 * strings, cells and merged fills, and also carries the stop flag. ReadWorkbook and
 * LoadWorkbookFile wrap Read with error handling.
 */
#include "sheet/Xlsx.h"

#include <QDir>
#include <QHash>
#include <QList>
#include <new>
#include <utility>

#include "sheet/NumberText.h"
#include "sheet/XlsxXml.h"

namespace xlsx {

namespace {

using namespace detail;
using xls::LoadResult;

// Excel 2007's grid.
constexpr int kMaxSheetRows = 1'048'576;
// Both bounds are counts, so the highest indexes from 0 are row 1,048,575 and column 16,383.
constexpr int kMaxSheetColumns = 16'384;

// Number formats by cell format index: true where the format shows a date.
class StylesReader : public XmlReader {
  public:
    // The position in this list is the index a cell gives in its "s" attribute, so every entry
    // must be appended in file order, even one without a numFmtId (which becomes 0).
    QList<int> xfFormats;  // numFmtId of each cellXfs entry
    QHash<int, QString> customFormats;

    // An index outside the list counts as "not a date", so a workbook without styles still reads
    // and its dates come out as plain numbers.
    bool IsDate(int xf) const {
        if (xf < 0 || xf >= xfFormats.size()) {
            return false;
        }
        const int id = xfFormats[xf];
        const auto custom = customFormats.constFind(id);
        // A format the file defines itself wins over the built-in meaning of the same id.
        if (custom != customFormats.constEnd()) {
            return xls::IsDateFormatCode(*custom);
        }
        return xls::IsBuiltInDateFormat(id);
    }

  protected:
    void Start(const QString& name, const Attributes& a) override {
        if (name == QLatin1String("cellXfs")) {
            // Other sections of the styles part hold <xf> elements too. Counting those would shift
            // the indexes, so the flag limits the list to cellXfs.
            inCellXfs_ = true;
        } else if (name == QLatin1String("xf") && inCellXfs_) {
            // This list and the map below are not charged to the Budget, so each has a bound of
            // its own.
            if (xfFormats.size() >= 1'000'000) {
                Fail(Damaged(QStringLiteral("单元格格式过多")));
                return;
            }
            xfFormats.append(a.value("numFmtId").toInt());
        } else if (name == QLatin1String("numFmt")) {
            if (customFormats.size() >= 100'000) {
                Fail(Damaged(QStringLiteral("数字格式过多")));
                return;
            }
            // The ids are looked up only in IsDate, after the whole part is parsed, so it does not
            // matter whether a format comes before or after the xf that uses it. A repeated id
            // keeps the last code.
            customFormats.insert(a.value("numFmtId").toInt(), a.value("formatCode"));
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
            // Counted rather than flagged, so that text stays shut out until the outermost <rPh>
            // has closed.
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
        // Raw UTF-8 is collected and decoded once in Take, so a character split between two calls
        // still comes out whole.
        bytes_.append(text, length);
        return bytes_.size() <= maxBytes;
    }
    // Hands over the text and resets all state, so one object serves string after string.
    // SheetReader also calls it just to throw leftovers away.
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

// What a string costs besides its characters, counted in characters (two bytes): its
// entry in a list, and the header of its own storage.
constexpr qint64 kStringEntryChars = sizeof(QString) / 2;
constexpr qint64 kStringHeaderChars = 8;

// Bounds shared by every part of one read: characters of text, and cells.
struct Budget {
    // Both numbers are what is left, not what was used: they start at the caller's maximum and a
    // value below zero means the bound is passed. Zero is still within it.
    qint64 chars;
    qint64 cells;
    // May be null, in which case the read cannot be stopped. Relaxed order is enough because the
    // flag is only polled and no other data is read on the strength of it.
    const std::atomic<bool>* stop;
    bool Stopped() const { return stop != nullptr && stop->load(std::memory_order_relaxed); }
};

QString TooManyChars(qint64 max) {
    return QStringLiteral("工作簿中的文字超过%1个字符，超出了本程序能读取的范围。").arg(max);
}
QString TooManyCells(qint64 max) {
    return QStringLiteral("工作簿中的单元格超过%1个，超出了本程序能读取的范围。").arg(max);
}

// Collects the shared strings in file order. A cell names its string by position, so each <si>
// must add one entry, even when it is empty. maxChars_ serves the error message, as the Budget
// knows only the remainder.
class SharedStringsReader : public XmlReader {
  public:
    SharedStringsReader(Budget* budget, qint64 maxChars) : budget_(budget), maxChars_(maxChars) {}
    QStringList strings;

  protected:
    void Start(const QString& name, const Attributes&) override {
        if (name == QLatin1String("si")) {
            inItem_ = true;
            // The flag is polled once per 1024 strings, at 0, 1024, 2048 and so on, to keep the
            // check cheap.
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
                // By the memory it takes, in characters: an entry of the list, and the
                // text with its header where there is one. Millions of empty strings are
                // no free lunch.
                budget_->chars -= text.size() + kStringEntryChars + (text.isEmpty() ? 0 : kStringHeaderChars);
                if (budget_->chars < 0) {
                    Fail(TooManyChars(maxChars_));
                    return;
                }
                // Appended only after the charge has passed, so the list does not hold a string
                // the budget could not pay for.
                strings.append(std::move(text));
            } catch (const std::bad_alloc&) {
                Fail(OutOfMemory());
            }
        } else if (inItem_) {
            run_.End(name);
        }
    }
    void Text(const char* text, int length) override {
        // UTF-8 needs at most 4 bytes for a character, so this bound in bytes does not refuse a
        // text that fits a cell. It stops a huge string while it is still arriving, before it is
        // decoded.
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
        // Letters are digits of base 26 running from 1 to 26, without a zero. "AB" gives 1, then 1
        // * 26 + 2 = 28, which is column 27 from 0. "XFD" gives 16,384, the last one allowed.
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
        // Checked after every digit, as the column is after every letter, so a long run of them is
        // refused before the number can overflow.
        if (r > kMaxSheetRows) {
            return false;
        }
        ++i;
    }
    // No digits, characters left over, or row 0, which does not exist as references count from 1.
    if (i == digits || i != ref.size() || r == 0) {
        return false;
    }
    *row = static_cast<int>(r - 1);
    *column = static_cast<int>(c - 1);
    return true;
}

// Fills one Worksheet from one sheet part. row_ and column_ hold the current position, the in...
// flags say where character data belongs, and StoreCell makes the text once </c> is reached. The
// shared strings, styles, sheet and budget are borrowed and must outlive the reader.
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
            // The row number is optional. A row without one follows the row before it, and since
            // row_ starts at -1, the first such row is row 0.
            const QString r = a.value("r");
            if (!r.isEmpty()) {
                bool ok = false;
                const int n = r.toInt(&ok);
                if (!ok || n < 1 || n > kMaxSheetRows) {
                    Fail(Damaged(QStringLiteral("%1 中有一个行号超出范围").arg(part())));
                    return;
                }
                row_ = n - 1;
            } else {
                ++row_;
            }
            // The first cell without a reference steps this to column 0.
            column_ = -1;
            if ((row_ & 255) == 0 && budget_->Stopped()) {
                Stop();
            }
        } else if (name == QLatin1String("c")) {
            inCell_ = true;
            const QString r = a.value("r");
            if (!r.isEmpty()) {
                int row = 0;
                // A reference moves the position, and cells without one carry on from there: after
                // "D7", the next cell is column 4 of row 6, both from 0.
                if (!ParseReference(r, &row, &column_)) {
                    Fail(Damaged(QStringLiteral("%2 中的单元格引用“%1”超出范围").arg(r, part())));
                    return;
                }
                row_ = row;
            } else {
                if (++column_ >= kMaxSheetColumns) {
                    Fail(Damaged(QStringLiteral("%1 中有一行的单元格过多").arg(part())));
                    return;
                }
            }
            // A cell that comes before any <row> and has no reference of its own goes to the first
            // row, so StoreCell does not see a row of -1.
            if (row_ < 0) {
                row_ = 0;
            }
            type_ = a.value("t");
            // A missing style reads as 0, the first cell format.
            style_ = a.value("s").toInt();
            // One reader serves all cells of the sheet, so whatever the cell before left behind
            // has to go here.
            value_.clear();
            hasFormula_ = false;
            inValue_ = false;
            inInline_ = false;
            inline_.Take();
        } else if (inCell_ && name == QLatin1String("v")) {
            inValue_ = true;
        } else if (inCell_ && name == QLatin1String("f")) {
            // Only the presence of a formula is noted. Its text is not collected, since the flag
            // for <v> is off while it arrives.
            hasFormula_ = true;
        } else if (name == QLatin1String("mergeCell")) {
            AddMerge(a.value("ref"));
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
                // Waits for the closing tag because the value, the formula mark and the inline
                // text arrive as separate child elements. Running out of memory here ends the
                // parse with its own message.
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
        const qint64 maxBytes = 4 * static_cast<qint64>(xls::kMaxCellChars) + 4;
        if (inValue_) {
            value_.append(text, length);
            // A bound on the bytes gathered so far. The exact limit in characters is applied in
            // StoreCell, which shortens the text instead of failing.
            if (value_.size() > maxBytes) {
                Fail(Damaged(QStringLiteral("%1 中有一个单元格超出了单元格能容纳的长度").arg(part())));
            }
        } else if (inInline_ && !inline_.Text(text, length, maxBytes)) {
            Fail(Damaged(QStringLiteral("%1 中有一个单元格超出了单元格能容纳的长度").arg(part())));
        }
    }

  private:
    // A range "A2:A5" of the sheet's merged cells (one cell "B3" merges nothing).
    void AddMerge(const QString& ref) {
        const qsizetype colon = ref.indexOf(u':');
        xls::CellRange range;
        if (colon < 0 || !ParseReference(ref.left(colon), &range.firstRow, &range.firstColumn) ||
            !ParseReference(ref.mid(colon + 1), &range.lastRow, &range.lastColumn)) {
            // At most 40 characters of the reference go into the message, as the attribute may be
            // of any length.
            Fail(Damaged(QStringLiteral("%1 中的合并单元格范围“%2”无法识别").arg(part(), ref.left(40))));
            return;
        }
        if (sheet_->merges.size() >= xls::kMaxMerges) {
            Fail(Damaged(QStringLiteral("%1 中的合并单元格超过%2处").arg(part()).arg(xls::kMaxMerges)));
            return;
        }
        // The two corners may come in any order. "C5:A2" is stored as rows 1 to 4 and columns 0 to
        // 2, so users of the range can rely on first <= last.
        if (range.lastRow < range.firstRow) {
            std::swap(range.firstRow, range.lastRow);
        }
        if (range.lastColumn < range.firstColumn) {
            std::swap(range.firstColumn, range.lastColumn);
        }
        sheet_->merges.append(range);
    }

    // Turns the collected pieces of one cell into text by its type. Cells that end up empty are
    // neither stored nor charged, except for formulas without a value, which go on a list of their
    // own.
    void StoreCell() {
        QString text;
        // The trimmed copy is for indexes, booleans, dates and numbers. Text results below use
        // value_ itself, so their leading and trailing spaces survive.
        const QByteArray v = value_.trimmed();
        // A formula whose result the writer never calculated; a text formula ("str")
        // may well have calculated to the empty text.
        if (hasFormula_ && v.isEmpty() && type_ != QLatin1String("str") && type_ != QLatin1String("inlineStr")) {
            // Listed formulas count as cells too, so a sheet full of them is still bounded. With 3
            // cells left, three pass (2, 1, 0) and the fourth fails.
            if (--budget_->cells < 0) {
                Fail(TooManyCells(maxCells_));
                return;
            }
            sheet_->formulasWithoutValue.append(xls::CellRef{row_, column_});
            return;
        }
        if (type_ == QLatin1String("s")) {
            bool ok = false;
            const qint64 index = v.toLongLong(&ok);
            // Also the path taken when the workbook has no shared strings part: the list is then
            // empty and any index is out of range.
            if (!ok || index < 0 || index >= shared_.size()) {
                Fail(Damaged(QStringLiteral("%1 中有一个单元格引用了不存在的共享字符串 %2")
                                 .arg(part(), QString::fromLatin1(v.left(20)))));
                return;
            }
            text = shared_[static_cast<qsizetype>(index)];
        } else if (type_ == QLatin1String("inlineStr")) {
            text = inline_.Take();
        } else if (type_ == QLatin1String("str") || type_ == QLatin1String("e")) {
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
            // No type or "n", and any type not handled above, is taken as a number. An empty value
            // here is a cell that has only formatting.
            if (v.isEmpty()) {
                return;
            }
            bool ok = false;
            const double number = v.toDouble(&ok);
            if (!ok) {
                // Something that is not a number is kept as it was written rather than failing the
                // whole read.
                text = QString::fromUtf8(v);
            } else {
                if (styles_.IsDate(style_)) {
                    text = xls::DateText(number, date1904_);
                }
                // Reached for ordinary numbers, and for date cells whose number gave no date text.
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
        // Charged after shortening, and for every use: a shared string shown in 1000 cells is paid
        // for 1000 times, on top of its charge when it was loaded.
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
    bool hasFormula_ = false;
    bool inInline_ = false;
    QString type_;
    int style_ = 0;
    QByteArray value_;
    RunText inline_;
};

// Fills book as it goes, so after Failed or Stopped it may already hold sheet names and some
// finished sheets. Callers should use the contents only after Loaded.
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
        // Every sheet's name is listed, including those that are not wanted or are not worksheets,
        // so a caller can see what the workbook offers.
        book->sheetNames.append(entry.name);
        // An empty options.sheets asks for every worksheet, and the loop below then does nothing.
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
    // A requested name that is not found is no error: the result is Loaded with names but no
    // sheets, and it is up to the caller to notice. Styles and strings are not parsed for nothing.
    if (wanted.isEmpty()) {
        return LoadResult::Loaded;
    }
    StylesReader styles;
    const QString stylesPart = layout.PartOfType(QStringLiteral("/styles"));
    // Styles are optional. Without them no cell counts as a date.
    if (!stylesPart.isEmpty() && package.Has(stylesPart) && !styles.Parse(package, stylesPart, error)) {
        return LoadResult::Failed;
    }
    // Must stay alive through the loop below, because each SheetReader keeps a reference to its
    // strings.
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
        // Parse reports a stop and a failure alike as false, so stopped() has to tell them apart.
        // A stop is not an error, hence the cleared message.
        if (!reader.Parse(package, part, error)) {
            if (reader.stopped()) {
                error->clear();
                return LoadResult::Stopped;
            }
            return LoadResult::Failed;
        }
        // Runs after the parse, when all cells and merged ranges of the sheet are known. Filled
        // cells draw on the same remainders as cells read, and whichever went below zero picks the
        // message.
        if (options.fillMergedColumns > 0 &&
            !sheet.FillMerged(options.fillMergedColumns, &budget.cells, &budget.chars)) {
            *error = budget.cells < 0 ? TooManyCells(options.maxCells) : TooManyChars(options.maxChars);
            return LoadResult::Failed;
        }
        book->sheets.append(std::move(sheet));
    }
    // The readers poll the flag only at intervals, so a request made since their last look is
    // honoured here, even though everything has been read.
    if (budget.Stopped()) {
        return LoadResult::Stopped;
    }
    return LoadResult::Loaded;
}

}  // namespace

LoadResult ReadWorkbook(const QByteArray& file, const xls::ReadOptions& options, xls::Workbook* book, QString* error,
                        const PackageLimits& limits) {
    // Catches the allocations not handled closer to their source, so that running out of memory
    // becomes an ordinary failure for the caller.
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
    // The size bound applies before any parsing. Errors from this step are passed on as they are,
    // without the path being added here.
    const LoadResult loaded = xls::LoadFileBytes(path, kMaxFileBytes, &bytes, error);
    if (loaded != LoadResult::Loaded) {
        return loaded;
    }
    // Collected apart from *error so that the path can be put in front. When the read is stopped,
    // *error is left alone.
    QString why;
    const LoadResult result = ReadWorkbook(bytes, options, book, &why, limits);
    if (result == LoadResult::Failed) {
        *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why);
    }
    return result;
}

}  // namespace xlsx
