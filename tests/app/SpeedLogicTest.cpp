#include <gtest/gtest.h>

#include "app/ScanDetector.h"
#include "roster/ScanLookup.h"

namespace {

// Keys as (character, milliseconds since the one before); "\n" is Enter.
std::optional<QString> feed(ScanDetector& d, const std::vector<std::pair<const char*, int>>& keys) {
    qint64 t = 1000;
    std::optional<QString> result;
    for (const auto& [key, gap] : keys) {
        t += gap;
        if (QLatin1String(key) == QLatin1String("\n")) {
            result = d.Enter(t);
        } else {
            d.AddText(QString::fromUtf8(key), t);
        }
    }
    return result;
}

}  // namespace

TEST(ScanDetector, TellsAScannerFromAPerson) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, int>> keys;
        std::optional<QString> scan;
    };
    const Case cases[] = {
        {"scanner, 5 ms apart", {{"p", 0}, {"2", 5}, {"_", 5}, {"4", 5}, {"\n", 5}}, QStringLiteral("p2_4")},
        {"scanner at the gap", {{"a", 0}, {"b", 35}, {"\n", 35}}, QStringLiteral("ab")},
        {"person, 120 ms apart", {{"p", 0}, {"2", 120}, {"_", 120}, {"4", 120}, {"\n", 120}}, std::nullopt},
        {"person who rolls two keys", {{"p", 0}, {"2", 150}, {"_", 20}, {"4", 140}, {"\n", 130}}, std::nullopt},
        {"fast code, late Enter", {{"a", 0}, {"b", 5}, {"c", 5}, {"\n", 300}}, std::nullopt},
        {"one character is no code", {{"7", 0}, {"\n", 5}}, std::nullopt},
        // A slow key before the code is not part of it: the run starts again.
        {"typed key, then a scan", {{"x", 0}, {"1", 400}, {"2", 4}, {"3", 4}, {"\n", 4}}, QStringLiteral("123")},
        {"a pause breaks a code", {{"1", 0}, {"2", 4}, {"3", 200}, {"4", 4}, {"\n", 4}}, QStringLiteral("34")},
    };
    for (const Case& c : cases) {
        ScanDetector d;
        EXPECT_EQ(feed(d, c.keys), c.scan) << c.what;
    }
}

TEST(ScanDetector, EnterEndsTheRunAndALongRunIsNoCode) {
    ScanDetector d;
    EXPECT_EQ(feed(d, {{"a", 0}, {"b", 3}, {"\n", 3}, {"\n", 3}}), std::nullopt);  // the second Enter has no run

    // A device that types without end holds at most kMaxLength characters, and is no code.
    ScanDetector flood;
    qint64 t = 0;
    for (int i = 0; i < 100000; ++i) {
        flood.AddText(QStringLiteral("x"), t += 1);
    }
    EXPECT_EQ(flood.Enter(t + 1), std::nullopt);
    EXPECT_EQ(feed(flood, {{"o", 0}, {"k", 2}, {"\n", 2}}), QStringLiteral("ok"));
}

TEST(ScanLookup, PictureNameFirstThenSerialAndTheFirstClassInOrder) {
    roster::ScanLookup s;
    // Stored out of class order: the class order decides, not the order of the rows.
    s.Add(QStringLiteral("B"), 1, QStringLiteral("zhang"), QStringLiteral("1"));
    s.Add(QStringLiteral("A"), 2, QStringLiteral("zhang"), QStringLiteral("2"));
    s.Add(QStringLiteral("A"), 3, QStringLiteral("2"), QStringLiteral("3"));
    s.Add(QStringLiteral("C"), 4, QStringLiteral("li"), QStringLiteral("1"));
    s.SetClassOrder({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});

    const auto zhang = s.Find(QStringLiteral("zhang"));
    ASSERT_TRUE(zhang);
    EXPECT_EQ(zhang->recordId, 2);
    EXPECT_EQ(zhang->otherClasses, QStringList{QStringLiteral("B")});
    EXPECT_FALSE(zhang->bySerial);
    // The class on screen does not decide between picture names.
    EXPECT_EQ(s.Find(QStringLiteral("zhang"), QStringLiteral("B"))->recordId, 2);

    // "2" is a picture name in A and a serial number in A: the picture name wins.
    EXPECT_EQ(s.Find(QStringLiteral("2"))->recordId, 3);

    // Serial 1: in the class on screen when it has one, else the first class in order.
    const auto inC = s.Find(QStringLiteral("1"), QStringLiteral("C"));
    ASSERT_TRUE(inC);
    EXPECT_EQ(inC->recordId, 4);
    EXPECT_TRUE(inC->bySerial);
    EXPECT_TRUE(inC->otherClasses.isEmpty());
    const auto fromA = s.Find(QStringLiteral("1"), QStringLiteral("A"));
    EXPECT_EQ(fromA->recordId, 1);
    EXPECT_EQ(fromA->otherClasses, QStringList{QStringLiteral("C")});

    EXPECT_FALSE(s.Find(QStringLiteral("nobody")));
    EXPECT_FALSE(s.Find(QStringLiteral("Zhang")));  // exact, case and all
}
