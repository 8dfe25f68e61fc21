#pragma once

#include <QCollator>
#include <QString>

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

    static bool IsDate(const QString& text);

  private:
    QCollator collator_;
};

}  // namespace controls
