/*
 * Pins down how two cell texts are ordered when a list is sorted by a column. The first row's text
 * alone chooses the kind of comparison (digits, date or text), and the second text is then read as
 * that kind, even if it does not look like it. The tests cover this rule with a table of pairs,
 * then through the control's CompareRows for descending order, and finally check that precomputed
 * keys give the same results as the texts.
 */
#include <gtest/gtest.h>

#include "controls/RosterListCtrl.h"
#include "controls/RowComparer.h"

using controls::RowComparer;

namespace {

struct CompareCase {
    const char* first;
    const char* second;
    bool ascending;
    int expected;
    const char* why;
};

// Reduces a result to -1, 0 or 1, since the table fixes only the direction of a comparison and not
// its size.
int sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

}  // namespace

TEST(RowComparer, ChoosesTheKindByTheFirstRowsTextAlone) {
    // The locale is given explicitly so that the text cases do not depend on the settings of the
    // machine running the tests.
    const RowComparer comparer(QLocale(QLocale::English, QLocale::UnitedStates));
    // Swapping the arguments need not flip the result, because the first one sets the kind: "12a"
    // before "9" is a text comparison, "9" before "12a" is 9 against 12, and both give -1. Dates
    // need exactly ten characters with slashes, so "1/02/2013" is compared as text.
    const CompareCase cases[] = {
        {"9", "10", true, -1, "digits compare as numbers"},
        {"100", "9", true, 1, "digits compare as numbers"},
        {"100", "9", false, -1, "descending swaps the two"},
        {"007", "7", true, 0, "leading zeros do not count"},
        {"12a", "9", true, -1, "12a is text, so '1' sorts before '9'"},
        {"9", "12a", true, -1, "9 is digits: 12a reads as 12"},
        {"", "5", true, -1, "an empty text counts as digits"},
        {"", "abc", true, 0, "text without leading digits reads as 0"},
        {"abc", "", true, 1, "abc is text"},
        {"31/01/2013", "01/02/2013", true, -1, "dates by year, month, day"},
        {"01/01/2014", "31/12/2013", true, 1, "the year decides first"},
        {"15/06/2013", "15/06/2013", true, 0, "equal dates"},
        {"31/01/2013", "01/02/2013", false, 1, "descending dates"},
        {"01/01/2013", "zz", true, 1, "the second text's missing year reads as 0"},
        {"1/02/2013", "09/02/2013", true, 1, "nine characters are text: '1' sorts after '0'"},
        {"31-01-2013", "01-02-2013", true, 1, "other separators are text"},
        {"apple", "Banana", true, -1, "locale order ignores case at first level"},
        {"张三", "张三", true, 0, "equal texts"},
    };
    for (const CompareCase& c : cases) {
        EXPECT_EQ(sign(comparer.Compare(QString::fromUtf8(c.first), QString::fromUtf8(c.second), c.ascending)),
                  c.expected)
            << c.first << " vs " << c.second << ": " << c.why;
    }
    // Case-sensitive: texts differing only in case are not equal.
    EXPECT_NE(comparer.Compare(QStringLiteral("a"), QStringLiteral("A"), true), 0);
}

TEST(RowComparer, DescendingKeepsTheKindOfTheFirstRow) {
    // Record 1 holds "12a" (text). Descending compares "9" with "12a" as texts: "9" > "12a".
    // Had the kind followed the swapped pair, "9" would be digits and 9 < 12.
    EXPECT_GT(CRosterListCtrl::CompareRows({QStringLiteral("x"), QStringLiteral("12a")},
                                           {QStringLiteral("y"), QStringLiteral("9")}, 1, false),
              0);
    // Record 1 holds "9" (digits): descending compares 12 with 9 as numbers.
    EXPECT_GT(CRosterListCtrl::CompareRows({QStringLiteral("9")}, {QStringLiteral("12a")}, 0, false), 0);
    // A column a row does not have reads as empty text.
    EXPECT_EQ(CRosterListCtrl::CompareRows({QStringLiteral("1")}, {QStringLiteral("1")}, 3, true), 0);
}

// The keys a sort works out once per cell order every pair exactly as the texts do,
// whichever kind the first cell chooses and whatever the second holds.
TEST(RowComparer, KeysOrderEveryPairAsTheTextsDo) {
    const RowComparer comparer(QLocale(QLocale::Chinese, QLocale::China));
    // The cells mix all kinds with awkward neighbours: an empty text, a number too large for 32
    // bits, a signed number, digits followed by letters, a date in short form, and two texts that
    // differ only in case.
    const QStringList cells = {QString(),
                               QStringLiteral("0"),
                               QStringLiteral("007"),
                               QStringLiteral("42"),
                               QStringLiteral("99999999999"),
                               QStringLiteral("-3"),
                               QStringLiteral("12abc"),
                               QStringLiteral("01/02/2013"),
                               QStringLiteral("31/12/1999"),
                               QStringLiteral("1/2/2013"),
                               QStringLiteral("abc"),
                               QStringLiteral("ABC"),
                               QStringLiteral("王伟"),
                               QStringLiteral("李娜"),
                               QStringLiteral("已照"),
                               QStringLiteral("未照")};
    // All 16 by 16 ordered pairs are tried in both directions, 512 comparisons, including each
    // cell with itself. Both orders of a pair matter because the first cell chooses the kind.
    for (const QString& a : cells) {
        for (const QString& b : cells) {
            for (const bool ascending : {true, false}) {
                EXPECT_EQ(comparer.Compare(comparer.KeyOf(a, true), comparer.KeyOf(b, true), ascending),
                          comparer.Compare(a, b, ascending))
                    << a.toStdString() << " vs " << b.toStdString() << (ascending ? " ascending" : " descending");
            }
        }
    }
}
