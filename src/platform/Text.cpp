/*
 * Provides text helpers for settings: number parsing that cannot fail, a digit test and a cut
 * measured in UTF-8 bytes.
 */
#include "platform/Text.h"

#include <climits>

namespace platform {

int AtoiLike(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    // isspace() in the C locale: space, \t, \n, \v, \f, \r
    while (i < n && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    long long value = 0;
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        // Capping at INT_MAX + 1 keeps the product within 64 bits however many digits follow, yet
        // still lets "-2147483648" through exactly. "99999999999" ends as 2147483647.
        if (value > static_cast<long long>(INT_MAX) + 1) {
            value = static_cast<long long>(INT_MAX) + 1;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

// Compares with '0' and '9' directly, since QChar::isDigit() also accepts the digits of other
// scripts.
bool IsAsciiDigits(const QString& text) {
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

QString CutToBuffer(const QString& text, int bufferSize) {
    if (bufferSize <= 1) {
        return {};
    }
    const int limit = bufferSize - 1;
    int bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char32_t cp = text[i].isHighSurrogate() && i + 1 < text.size()
                                ? QChar::surrogateToUcs4(text[i], text[i + 1])
                                : text[i].unicode();
        // With a buffer of 4 the limit is 3: in "aé€" the first two take 1 + 2 bytes and the third
        // no longer fits. A surrogate pair counts as one character of four bytes and is stepped
        // over whole.
        const int width = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        if (bytes + width > limit) {
            break;
        }
        bytes += width;
        i += cp >= 0x10000 ? 2 : 1;
    }
    return text.left(i);
}

}  // namespace platform
