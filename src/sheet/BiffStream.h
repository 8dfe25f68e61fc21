#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Reading BIFF records safely: nothing here reads past the end of a record or of the
// stream, whatever the lengths in the data claim.
namespace xls::biff {

// Record identifiers the codec reads or writes (BIFF5/7 and BIFF8 share them).
enum RecordId : quint16 {
    kFormula = 0x0006,
    kEof = 0x000A,
    kFilePass = 0x002F,
    kDateMode = 0x0022,
    kFont = 0x0031,
    kContinue = 0x003C,
    kWindow1 = 0x003D,
    kCodePage = 0x0042,
    kBoundSheet = 0x0085,
    kMulRk = 0x00BD,
    kMulBlank = 0x00BE,
    kRString = 0x00D6,
    kXf = 0x00E0,
    kMergedCells = 0x00E5,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kExtSst = 0x00FF,
    kDimensions = 0x0200,
    kBlank = 0x0201,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kWindow2 = 0x023E,
    kRk = 0x027E,
    kStyle = 0x0293,
    kFormat = 0x041E,
    kBof = 0x0809,
};

// BOF substream types.
inline constexpr quint16 kBofGlobals = 0x0005;
inline constexpr quint16 kBofWorksheet = 0x0010;
// Largest record body Excel writes in BIFF8.
inline constexpr int kMaxRecordData = 8224;

quint16 U16(const char* p);
quint32 U32(const char* p);
double F64(const char* p);

struct Record {
    quint16 id = 0;
    qsizetype offset = 0;  // of the body, in the stream
    qsizetype size = 0;
};

// Steps through the records of a stream from a position.
class RecordWalker {
  public:
    RecordWalker(const QByteArray& stream, qsizetype position);

    // The next record; false at the end of the stream, or when the record's length runs
    // past the end (then Truncated() is true).
    bool Next(Record* record);
    bool PeekId(quint16* id) const;
    bool Truncated() const { return truncated_; }
    // Where the next record starts.
    qsizetype Position() const { return position_; }

  private:
    const QByteArray& stream_;
    qsizetype position_;
    bool truncated_ = false;
};

// The body of one record followed by its CONTINUE records, read as one sequence of
// bytes. Character data that crosses into a CONTINUE record restarts there with a
// fresh option byte telling whether the rest is 8- or 16-bit; every other kind of data
// simply runs on.
class ContinuedReader {
  public:
    ContinuedReader(const QByteArray& stream, QList<Record> parts);

    bool U8(quint8* value);
    bool U16(quint16* value);
    bool U32(quint32* value);
    bool Skip(qint64 count);
    // count characters; wide tells whether they start as 16-bit.
    bool Chars(int count, bool wide, QString* text);
    // A BIFF8 Unicode string: a 16-bit (or, with shortLength, 8-bit) character count,
    // option flags, then the characters; rich-text runs and phonetic data are skipped.
    bool UnicodeString(QString* text, bool shortLength = false);
    // 8-bit characters as they are stored (BIFF5/7 strings in the workbook's code page).
    bool Bytes(int count, QByteArray* bytes);
    bool AtEnd() const { return remaining_ == 0; }
    // Bytes not read yet, in this part and the parts after it.
    qsizetype Remaining() const { return remaining_; }

  private:
    // Moves on to the next part when the current one is used up; false if none is left.
    bool Advance();
    // Marks n bytes of the current part as read.
    void Consume(qsizetype n) {
        offset_ += n;
        remaining_ -= n;
    }

    const QByteArray& stream_;
    QList<Record> parts_;
    int part_ = 0;
    qsizetype offset_ = 0;  // inside the current part
    // Kept as a running count: a table split into thousands of CONTINUE parts would
    // otherwise be summed up again for every string, which grows with the square.
    qsizetype remaining_ = 0;
};

}  // namespace xls::biff
