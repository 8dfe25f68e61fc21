#pragma once

#include <QString>

namespace platform {

// Reads an integer the way C's atoi does: optional leading blanks and sign, then the
// leading decimal digits; anything else gives 0. Values beyond the int range saturate
// instead of overflowing.
int AtoiLike(const QString& text);

// True when every character is an ASCII digit (the empty text counts).
bool IsAsciiDigits(const QString& text);

// Cuts text so that its UTF-8 form fits a buffer of bufferSize bytes including the
// terminating zero, without splitting a character.
QString CutToBuffer(const QString& text, int bufferSize);

}  // namespace platform
