#pragma once

#include <QString>
#include <stdexcept>

// An error raised by a database operation: the engine's result code and a
// description fit to show to the operator.
class CDbError : public std::runtime_error {
  public:
    CDbError(int code, const QString& description)
        : std::runtime_error(description.toStdString()), code_(code), description_(description) {}

    int code() const { return code_; }
    const QString& description() const { return description_; }

  private:
    int code_;
    QString description_;
};

// Result codes of errors that the record set raises itself (the engine's own codes are
// small positive numbers, so these cannot collide with them).
namespace dberr {
inline constexpr int kClosed = 0x800A0E78;           // operation on a record set that is not open
inline constexpr int kNoCurrentRecord = 0x800A0BCD;  // BOF or EOF: no current record
inline constexpr int kItemNotFound = 0x800A0CC1;     // no field of that name or ordinal
inline constexpr int kRowGone = 0x80040E38;          // the row was deleted by someone else
inline constexpr int kBadArgument = 0x800A0BB9;      // argument out of range
}  // namespace dberr
