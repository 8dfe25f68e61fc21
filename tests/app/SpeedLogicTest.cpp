#include <gtest/gtest.h>

#include <QComboBox>
#include <QTemporaryDir>

#include "app/ClassProgress.h"
#include "app/RosterPanel.h"
#include "app/ScanDetector.h"
#include "app/ShutterSettings.h"
#include "platform/Profile.h"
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

TEST(ShutterSettings, KeyNamesAndBadValues) {
    struct Case {
        const char* text;
        int key;
    };
    const Case keys[] = {
        {"Space", Qt::Key_Space},
        {"F12", Qt::Key_F12},
        {"PgDown", Qt::Key_PageDown},
        {" F5 ", Qt::Key_F5},
        {"B", Qt::Key_B},
        {"Ctrl+B", 0},
        {"Nonsense", 0},
        {"", 0},
        {"F1, F2", 0},
        {"Return", 0},
        {"Esc", 0},
    };
    for (const Case& c : keys) {
        EXPECT_EQ(ParseShutterKey(QString::fromUtf8(c.text)), c.key) << c.text;
    }

    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("config.ini"));
    const ShutterSettings defaults = LoadShutterSettings(config);
    EXPECT_EQ(defaults.key, Qt::Key_Space);
    EXPECT_EQ(defaults.countdownSeconds, 0);
    EXPECT_FALSE(defaults.sound);
    EXPECT_EQ(defaults.retake, ShutterSettings::Retake::Ask);
    EXPECT_TRUE(defaults.problems.isEmpty());

    const auto write = [&](const char* key, const char* value) {
        platform::WriteProfileString(config, QStringLiteral("shutter"), QString::fromLatin1(key),
                                     QString::fromUtf8(value));
    };
    write("key", "PgDown");
    write("countdown", "3");
    write("sound", "1");
    write("retake", "replace");
    platform::WriteProfileString(config, QStringLiteral("scanner"), QStringLiteral("camera"), QStringLiteral("1"));
    const ShutterSettings set = LoadShutterSettings(config);
    EXPECT_TRUE(set.cameraCodes);
    EXPECT_EQ(set.key, Qt::Key_PageDown);
    EXPECT_EQ(set.countdownSeconds, 3);
    EXPECT_TRUE(set.sound);
    EXPECT_EQ(set.retake, ShutterSettings::Retake::Replace);
    EXPECT_TRUE(set.problems.isEmpty());

    write("key", "Pedal");
    write("countdown", "9");
    write("sound", "yes");
    write("retake", "never");
    platform::WriteProfileString(config, QStringLiteral("scanner"), QStringLiteral("camera"), QStringLiteral("on"));
    const ShutterSettings bad = LoadShutterSettings(config);
    EXPECT_FALSE(bad.cameraCodes);
    EXPECT_EQ(bad.key, Qt::Key_Space);
    EXPECT_EQ(bad.countdownSeconds, 0);
    EXPECT_FALSE(bad.sound);
    EXPECT_EQ(bad.retake, ShutterSettings::Retake::Ask);
    ASSERT_EQ(bad.problems.size(), 5);
    EXPECT_EQ(bad.problems.first(), QStringLiteral("拍照键设置“Pedal”无法识别，改用空格键拍照。"));
}

TEST(ClassProgress, CountsLabelsAndTheNextClassWithStudentsMissing) {
    ClassProgress p;
    p.AddStudent(QStringLiteral("1"), 1, true);
    p.AddStudent(QStringLiteral("1"), 2, true);
    p.AddStudent(QStringLiteral("2"), 3, false);
    p.AddStudent(QStringLiteral("2"), 4, true);
    p.AddStudent(QStringLiteral("3"), 5, false);
    p.SetClassOrder({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    EXPECT_EQ(p.ItemText(QStringLiteral("2")), QStringLiteral("2  1/2"));
    EXPECT_EQ(p.SchoolCount().photographed, 3);
    EXPECT_EQ(p.SchoolCount().students, 5);

    EXPECT_EQ(p.NextClassWithMissing(QStringLiteral("1")), QStringLiteral("2"));
    EXPECT_EQ(p.NextClassWithMissing(QStringLiteral("2")), QStringLiteral("3"));
    EXPECT_EQ(p.NextClassWithMissing(QStringLiteral("3")), QStringLiteral("2"));  // round to the start

    // A second photo of a student counts once; an undone photo counts no more.
    p.SetHasPhoto(3, true);
    p.SetHasPhoto(3, true);
    EXPECT_EQ(p.ItemText(QStringLiteral("2")), QStringLiteral("2  2/2"));
    EXPECT_EQ(p.NextClassWithMissing(QStringLiteral("1")), QStringLiteral("3"));
    p.SetHasPhoto(5, true);
    EXPECT_EQ(p.NextClassWithMissing(QStringLiteral("1")), std::nullopt);
    p.SetHasPhoto(1, false);
    EXPECT_EQ(p.ItemText(QStringLiteral("1")), QStringLiteral("1  1/2"));
    EXPECT_EQ(p.SchoolCount().photographed, 4);
    EXPECT_EQ(p.NextClassWithMissing(QStringLiteral("3")), QStringLiteral("1"));
    p.SetHasPhoto(99, true);  // no such record: nothing changes
    EXPECT_EQ(p.SchoolCount().photographed, 4);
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

// The class selector of a large school is filled in one sorted pass; its entries come in
// the order that adding them one by one gives, also for classes whose names differ only
// in case (they keep the order they came in) and into a selector that has entries.
TEST(ClassSelector, FillingAtOnceGivesTheOrderOfAddingOneByOne) {
    const QStringList given = {
        QStringLiteral("b"), QStringLiteral("A"),    QStringLiteral("10"),      QStringLiteral("a"),
        QStringLiteral("2"), QStringLiteral("二班"), QStringLiteral("一班"),    QString(),
        QStringLiteral("B"), QStringLiteral("ä"),    QStringLiteral("Ä"),       QStringLiteral("1"),
        QStringLiteral("z"), QStringLiteral("a "),   QStringLiteral("高一(3)"), QStringLiteral("c"),
        QStringLiteral("3"), QStringLiteral("C"),    QStringLiteral("20"),      QStringLiteral("五班"),
        QStringLiteral("Z"), QStringLiteral("三班"), QStringLiteral("b "),      QStringLiteral("A")};
    const QStringList present[] = {{}, {QStringLiteral("a"), QStringLiteral("m"), QStringLiteral("一班")}};
    for (const QStringList& before : present) {
        QComboBox oneByOne;
        QComboBox atOnce;
        for (const QString& text : before) {
            AddSortedEntry(&oneByOne, text);
            AddSortedEntry(&atOnce, text);
        }
        for (const QString& text : given) {
            AddSortedEntry(&oneByOne, text);
        }
        AddSortedEntries(&atOnce, given);
        ASSERT_EQ(atOnce.count(), oneByOne.count());
        for (int i = 0; i < atOnce.count(); ++i) {
            EXPECT_EQ(atOnce.itemText(i), oneByOne.itemText(i)) << i;
            EXPECT_EQ(ClassOfEntry(&atOnce, i), ClassOfEntry(&oneByOne, i)) << i;
        }
    }
}
