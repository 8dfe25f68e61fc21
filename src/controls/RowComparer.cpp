/*
 * Orders two cells as integers, dates or locale text, either straight from their strings or from
 * keys worked out beforehand. Both ways let the first argument choose the kind and then swap the
 * two for a descending order, so equal cells give 0 in either direction. KeyOf prepares what the
 * key form of Compare reads; the two forms must change together to keep giving the same order.
 */
#include "controls/RowComparer.h"

#include "platform/Text.h"

namespace controls {
namespace {

int sign(int a, int b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Digits at a fixed place of a text that may be shorter than a date: what is missing
// reads as no digits.
int field(const QString& text, qsizetype position, qsizetype length) {
    return platform::AtoiLike(text.mid(position, length));
}

}  // namespace

RowComparer::RowComparer() : RowComparer(QLocale()) {}

RowComparer::RowComparer(const QLocale& locale) : collator_(locale) {
    collator_.setCaseSensitivity(Qt::CaseSensitive);
}

// Checks the shape alone, not the calendar: 99/99/2024 passes. The length test comes first because
// the indexing after it relies on ten characters.
bool RowComparer::IsDate(const QString& text) {
    if (text.size() != 10 || text[2] != u'/' || text[5] != u'/') {
        return false;
    }
    for (const qsizetype i : {0, 1, 3, 4, 6, 7, 8, 9}) {
        if (!isDigit(text[i])) {
            return false;
        }
    }
    return true;
}

int RowComparer::Compare(const QString& first, const QString& second, bool ascending) const {
    const QString& a = ascending ? first : second;
    const QString& b = ascending ? second : first;
    if (platform::IsAsciiDigits(first)) {
        return sign(platform::AtoiLike(a), platform::AtoiLike(b));
    }
    if (IsDate(first)) {
        // Year, then month, then day: 05/03/2024 against 28/12/2023 is settled by 2024 > 2023 and
        // gives 1 when ascending.
        for (const auto& [position, length] : {std::pair<qsizetype, qsizetype>{6, 4}, {3, 2}, {0, 2}}) {
            if (const int s = sign(field(a, position, length), field(b, position, length)); s != 0) {
                return s;
            }
        }
        return 0;
    }
    const int c = collator_.compare(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

RowComparer::Key RowComparer::KeyOf(const QString& text, bool withText) const {
    Key key;
    key.kind = platform::IsAsciiDigits(text) ? Key::Kind::Digits : IsDate(text) ? Key::Kind::Date : Key::Kind::Text;
    // Number and date are filled whatever this cell's kind is, because the other cell may be the
    // one that chooses the comparison.
    key.number = platform::AtoiLike(text);
    key.date = {field(text, 6, 4), field(text, 3, 2), field(text, 0, 2)};
    if (withText) {
        key.text.emplace(collator_.sortKey(text));
    }
    return key;
}

int RowComparer::Compare(const Key& first, const Key& second, bool ascending) const {
    const Key& a = ascending ? first : second;
    const Key& b = ascending ? second : first;
    switch (first.kind) {
        case Key::Kind::Digits:
            return sign(a.number, b.number);
        case Key::Kind::Date:
            for (size_t i = 0; i < a.date.size(); ++i) {
                if (const int s = sign(a.date[i], b.date[i]); s != 0) {
                    return s;
                }
            }
            return 0;
        case Key::Kind::Text:
            break;
    }
    // Both keys must have been made with withText here: dereferencing an empty optional is
    // undefined.
    const int c = a.text->compare(*b.text);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace controls
