/*
 * Checks the text given to number and date cells, and the rules that tell date formats from other
 * number formats. Each test walks a fixed table or index range and compares with EXPECT, so a
 * failing case is reported with its input and the cases after it still run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sheet/NumberText.h"

using namespace xls;

// Whole numbers keep all their digits up to 999999999999999, and 1e15 is the first to get an
// exponent. Small values stay positional at 0.00001, while 1e-7 becomes "1e-07". Negative zero
// loses its sign.
TEST(NumberText, RendersNumbersAsASpreadsheetUserReadsThem) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {3, "3"},
        {20130101, "20130101"},
        {-12, "-12"},
        {-0.0, "0"},
        {1.5, "1.5"},
        {-0.25, "-0.25"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},  // shortest text that reads back as the same double
        {123456.789, "123456.789"},
        {0.0025, "0.0025"},
        {0.00001, "0.00001"},
        {999999999999999, "999999999999999"},
        {1e15, "1e+15"},
        {1e20, "1e+20"},
        {1e-7, "1e-07"},
        {std::numeric_limits<double>::quiet_NaN(), "#NUM!"},
        {std::numeric_limits<double>::infinity(), "#NUM!"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NumberText(c.value), QLatin1String(c.text)) << c.value;
    }
}

// Serial 1 is the first day in the 1900 system and serial 0 in the 1904 system. Negative, NaN and
// past-9999 serials give an empty text. 41275.99999999 lies under a millisecond before midnight,
// so it shows the next day.
TEST(NumberText, DatesInBothDateSystems) {
    const struct {
        double serial;
        bool system1904;
        const char* text;
    } cases[] = {
        {1, false, "1900-01-01"},
        {59, false, "1900-02-28"},
        {60, false, "1900-02-29"},  // Excel's 1900 leap-year day
        {61, false, "1900-03-01"},
        {41275, false, "2013-01-01"},
        {41275.5, false, "2013-01-01"},
        {41275.99999999, false, "2013-01-02"},  // rounds to the second first, as Excel shows it
        {2958465, false, "9999-12-31"},
        {2958466, false, ""},
        {-1, false, ""},
        {std::nan(""), false, ""},
        {0, true, "1904-01-01"},
        {40056, true, "2013-09-01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateText(c.serial, c.system1904), QLatin1String(c.text)) << c.serial << " 1904=" << c.system1904;
    }
}

// Letters count only outside quotes, brackets and backslash or underscore escapes. An m beside h
// or s means minutes, so "mm:ss" is no date while "mmm" is.
TEST(NumberText, DateFormatCodes) {
    const struct {
        const char* code;
        bool date;
    } cases[] = {
        {"yyyy-mm-dd", true},
        {"d/m/yy", true},
        {"mmm", true},
        {"dddd, mmmm dd, yyyy", true},
        {"[$-804]yyyy/m/d", true},
        {"yyyy\"\xE5\xB9\xB4\"m\"\xE6\x9C\x88\"d\"\xE6\x97\xA5\"", true},  // yyyy"年"m"月"d"日"
        {"h:mm", false},
        {"mm:ss", false},
        {"[h]:mm:ss", false},
        {"[mm]", false},
        {"General", false},
        {"0.00", false},
        {"@", false},
        {"[Red]#,##0.00", false},
        {"\"day\" 0", false},
        {"0\\d", false},
        {"#,##0_d", false},
        {"* #,##0\"y\"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsDateFormatCode(QString::fromUtf8(c.code)), c.date) << c.code;
    }
}

// Running through 0 to 63 checks both edges of each range, such as 13 and 23 around 14 to 22.
TEST(NumberText, BuiltInDateFormats) {
    for (int index = 0; index < 64; ++index) {
        const bool date = (index >= 14 && index <= 22) || (index >= 27 && index <= 36) ||
                          (index >= 45 && index <= 47) || (index >= 50 && index <= 58);
        EXPECT_EQ(IsBuiltInDateFormat(index), date) << index;
    }
}
