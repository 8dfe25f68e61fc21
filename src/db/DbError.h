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
inline constexpr int kConnectionLost = 0x80004005;   // the database server stopped answering
}  // namespace dberr

// Why a connection to a database server could not be made, so that the window can offer
// what fits: retry for a server that is not reachable, a password prompt when the server
// asks for one.
enum class ConnectFault {
    None,
    Unreachable,    // no answer from the host and port (or socket)
    NeedsPassword,  // the server asks for a password and none was given
    WrongPassword,  // the server refused the password or the user
    NoDatabase,     // the server has no database of that name
    NoTables,       // the database lacks the roster tables
    ServerVersion,  // a server of a major version this program does not support
    BadAddress,     // the address cannot be read, or holds a password
    Other,
};
