#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Size of the buffer every settings read uses; longer values are cut to one byte less.
inline constexpr int kProfileBufferSize = 128;
inline constexpr const char* kProfileDefault = "default";

// Profile (INI) files with the classic semantics: section and key names compare without
// regard to case; a missing file, section or key yields the default text; values are
// cut to the buffer size; writing creates the file and keeps every other line.
// Files are UTF-8; a file that is not valid UTF-8 is read as GBK, the encoding such
// files have when they were written on a Chinese Windows system.
QString ReadProfileString(const QString& file, const QString& section, const QString& key,
                          const QString& defaultText = QString::fromLatin1(kProfileDefault),
                          int bufferSize = kProfileBufferSize);

// Returns false when the file cannot be written; the old file is then unchanged.
bool WriteProfileString(const QString& file, const QString& section, const QString& key, const QString& value);

// Reads a binary value stored as text with two letters per byte ('A' + low nibble,
// then 'A' + high nibble), the form in which column layouts are kept in the
// application profile. Returns an empty array when the entry is missing or malformed.
QByteArray ReadProfileBinary(const QString& file, const QString& section, const QString& key);

// The settings file of the station: the current working directory followed by
// "/config.ini". Computed anew on every call, so it follows the working directory.
QString configPath();

// The per-user application profile ($XDG_CONFIG_HOME/quorvel/quorvel.ini).
QString applicationProfilePath();

}  // namespace platform
