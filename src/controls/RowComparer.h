#pragma once

#include <QCollator>
#include <QString>
#include <array>
#include <optional>

namespace controls {

// How the list orders two cells of its sort column. The kind of comparison is chosen by
// the first cell's text alone, before a descending sort swaps the two:
// ASCII digits only (the empty text included) compare as integers read like atoi;
// a dd/mm/yyyy date compares by year, month, day; anything else by the user's
// locale, case-sensitively.
class RowComparer {
  public:
    RowComparer();  // the user's locale
    explicit RowComparer(const QLocale& locale);

    // Negative, zero or positive.
    int Compare(const QString& first, const QString& second, bool ascending) const;

    // Everything Compare reads of one cell, worked out once, so a sort of n rows reads
    // each text once instead of O(log n) times. Compare(KeyOf(a), KeyOf(b)) orders the
    // cells exactly as Compare(a, b) does.
    struct Key {
        enum class Kind { Digits, Date, Text };
        Kind kind = Kind::Text;                // the kind of comparison when this cell is the first
        int number = 0;                        // the whole text read like atoi
        std::array<int, 3> date{};             // year, month and day fields read like atoi
        std::optional<QCollatorSortKey> text;  // made only when withText
    };
    // withText: also the locale's sort key, needed when any cell of the column is Text.
    Key KeyOf(const QString& text, bool withText) const;
    int Compare(const Key& first, const Key& second, bool ascending) const;

    static bool IsDate(const QString& text);

  private:
    QCollator collator_;
};

}  // namespace controls
