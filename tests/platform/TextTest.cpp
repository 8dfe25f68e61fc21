/*
 * Table and single-case checks of the text helpers: integer parsing that never fails, an ASCII
 * digit test, and a cut measured in UTF-8 bytes.
 */
#include <gtest/gtest.h>

#include "platform/Text.h"

// Leading blanks and one sign are accepted, then digits up to the first other character. "- 3"
// gives 0 because a blank follows the sign, and values out of range stop at the int limits.
TEST(Text, AtoiLikeReadsLeadingIntegers) {
    struct Case {
        const char* text;
        int value;
    };
    const Case cases[] = {
        {"25", 25},
        {"  72dpi", 72},
        {"+7", 7},
        {"-2", -2},
        {"07", 7},
        {"3.0", 3},
        {"3班", 3},
        {"default", 0},
        {"", 0},
        {"abc", 0},
        {" \t\n12", 12},
        {"- 3", 0},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::AtoiLike(QString::fromUtf8(c.text)), c.value) << c.text;
    }
}

TEST(Text, DigitsAndBufferCuts) {
    EXPECT_TRUE(platform::IsAsciiDigits(QString()));
    EXPECT_TRUE(platform::IsAsciiDigits(QStringLiteral("0123")));
    EXPECT_FALSE(platform::IsAsciiDigits(QStringLiteral("12a")));
    EXPECT_FALSE(platform::IsAsciiDigits(QString::fromUtf8("１２")));  // full-width digits are not ASCII
    EXPECT_EQ(platform::CutToBuffer(QStringLiteral("abc"), 3), QStringLiteral("ab"));
    // A character outside the BMP (4 bytes, a surrogate pair) is never split.
    const QString emoji = QString::fromUtf8("a\xF0\x9F\x98\x80");
    // Size 5 leaves 4 bytes, one short of 1 + 4; size 6 leaves exactly enough.
    EXPECT_EQ(platform::CutToBuffer(emoji, 5), QStringLiteral("a"));
    EXPECT_EQ(platform::CutToBuffer(emoji, 6), emoji);
}
