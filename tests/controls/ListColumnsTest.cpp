/*
 * Pins down two parsers for list columns, one for text made of heading and width pairs, the other
 * for a binary record holding a count and then that many widths. Both turn a negative width into
 * 0. They differ on bad input: the text parser keeps the pairs before the faulty one, while the
 * record parser returns an empty list.
 */
#include <gtest/gtest.h>

#include <QtEndian>

#include "controls/ListColumns.h"

using controls::ListColumn;
using controls::ParseColumnLayout;
using controls::ParseColumnWidthRecord;

namespace {

// Writes each value as four little-endian bytes whatever the host's byte order, so {2, 50, 70}
// becomes 12 bytes starting 02 00 00 00 32.
QByteArray record(std::initializer_list<qint32> values) {
    QByteArray bytes;
    for (const qint32 v : values) {
        char le[4];
        qToLittleEndian(v, le);
        bytes.append(le, 4);
    }
    return bytes;
}

struct SpecCase {
    const char* spec;
    QList<QPair<QString, int>> columns;
};

}  // namespace

TEST(ParseColumnLayout, FollowsThePairsUntilOneHasNoComma) {
    const SpecCase cases[] = {
        {"序号,60;姓名,60;图片命名,160;采集状态,80", {{"序号", 60}, {"姓名", 60}, {"图片命名", 160}, {"采集状态", 80}}},
        {"班级,100", {{"班级", 100}}},
        {"班级,100;", {{"班级", 100}}},
        {",50;姓名,60", {{"", 50}, {"姓名", 60}}},
        // A pair without a comma ends the list.
        {"班级,100;姓名", {{"班级", 100}}},
        // Widths read like atoi: leading blanks and sign, then digits; negatives count as 0.
        {"a, 20px;b,x;c,-5;d,", {{"a", 20}, {"b", 0}, {"c", 0}, {"d", 0}}},
        {"", {}},
        {";;", {}},
    };
    for (const SpecCase& c : cases) {
        const QList<ListColumn> parsed = ParseColumnLayout(QString::fromUtf8(c.spec));
        // Has to be fatal, because the loop indexes both lists up to the parsed size.
        ASSERT_EQ(parsed.size(), c.columns.size()) << c.spec;
        for (qsizetype i = 0; i < parsed.size(); ++i) {
            EXPECT_EQ(parsed[i].heading, c.columns[i].first) << c.spec;
            EXPECT_EQ(parsed[i].width, c.columns[i].second) << c.spec;
        }
    }
}

TEST(ParseColumnWidthRecord, AcceptsOnlyACompleteRecordForTheSameColumns) {
    // The leading 4 is the count and must equal the second argument; only the widths after it are
    // returned.
    EXPECT_EQ(ParseColumnWidthRecord(record({4, 50, 70, 120, 90}), 4), (QList<int>{50, 70, 120, 90}));
    // Bytes after the promised widths do not matter.
    EXPECT_EQ(ParseColumnWidthRecord(record({2, 50, 70, 99}), 2), (QList<int>{50, 70}));
    // A negative width becomes 0 and does not reject the record.
    EXPECT_EQ(ParseColumnWidthRecord(record({2, -3, 70}), 2), (QList<int>{0, 70}));

    EXPECT_TRUE(ParseColumnWidthRecord(record({5, 50, 70, 120, 90, 10}), 4).isEmpty()) << "other column count";
    EXPECT_TRUE(ParseColumnWidthRecord(record({4, 50, 70}), 4).isEmpty()) << "shorter than its count promises";
    // Four widths need 4 + 4 * 4 = 20 bytes, and this record has 16 + 2 = 18. The explicit length
    // keeps the zero byte that would otherwise end the string.
    EXPECT_TRUE(ParseColumnWidthRecord(record({4, 50, 70, 120}).append("\x5a\x00", 2), 4).isEmpty())
        << "last width cut short";
    EXPECT_TRUE(ParseColumnWidthRecord(QByteArray("\x04\x00", 2), 4).isEmpty());
    EXPECT_TRUE(ParseColumnWidthRecord(QByteArray(), 0).isEmpty());
    // The count matches the expected -1, so comparing the two is not enough to refuse it.
    EXPECT_TRUE(ParseColumnWidthRecord(record({-1, 50}), -1).isEmpty());
    // A count that would reach far past the end is refused without reading there.
    EXPECT_TRUE(ParseColumnWidthRecord(record({0x7fffffff, 1}), 0x7fffffff).isEmpty());
}
