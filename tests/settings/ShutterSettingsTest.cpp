/*
 * Checks how shutter settings go from the text of an ini file to a ShutterSettings value and back.
 * The fixture writes raw text into a config file, LoadShutterSettings reads it, and the tests
 * compare both the fields and the list of problems the load reports. Key names are also tested
 * alone, without a file. The last test goes the other way, saving a filled struct and loading it
 * again.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/Profile.h"
#include "settings/ShutterSettings.h"

namespace {

class ShutterSettingsTest : public ::testing::Test {
  protected:
    void write(const char* section, const char* key, const char* value) const {
        platform::WriteProfileString(config, QString::fromLatin1(section), QString::fromLatin1(key),
                                     QString::fromUtf8(value));
    }
    QTemporaryDir dir;
    // Must stay declared after dir: members are initialised in declaration order, and this path is
    // built from the directory. The file itself does not exist until a test writes to it.
    const QString config = dir.filePath(QStringLiteral("config.ini"));
};

}  // namespace

TEST(ShutterKeys, KeyNames) {
    struct Case {
        const char* text;
        int key;
    };
    // 0 stands for no usable key. Spaces around a name are ignored, so " F5 " gives F5, while a
    // combination, a list of two keys, Return and Esc all give 0 although Qt knows these names.
    const Case keys[] = {
        {"Space", Qt::Key_Space},
        {"F12", Qt::Key_F12},
        {"PgDown", Qt::Key_PageDown},
        {" F5 ", Qt::Key_F5},
        {"B", Qt::Key_B},
        {"Backspace", Qt::Key_Backspace},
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
    // The name written for a key has to parse back to the same key, or a saved setting would
    // change on the next load.
    for (const int key : {int(Qt::Key_Space), int(Qt::Key_PageDown), int(Qt::Key_Backspace), int(Qt::Key_F12)}) {
        EXPECT_EQ(ParseShutterKey(ShutterKeyName(key)), key) << ShutterKeyName(key).toStdString();
    }
}

TEST_F(ShutterSettingsTest, DefaultsValuesAndValuesThatCannotBeUsed) {
    // Nothing has been written yet, so this load finds no file: that yields the defaults and
    // counts as no problem.
    const ShutterSettings defaults = LoadShutterSettings(config);
    EXPECT_EQ(defaults.key, Qt::Key_Space);
    EXPECT_EQ(defaults.countdownSeconds, 0);
    EXPECT_FALSE(defaults.sound);
    EXPECT_EQ(defaults.retake, ShutterSettings::Retake::Ask);
    EXPECT_EQ(defaults.retakeKey, Qt::Key_Backspace);
    EXPECT_FALSE(defaults.autoShutter);
    EXPECT_EQ(defaults.autoHoldMs, 800);
    EXPECT_FALSE(defaults.cameraCodes);
    EXPECT_TRUE(defaults.problems.isEmpty());

    write("shutter", "key", "PgDown");
    write("shutter", "countdown", "3");
    write("shutter", "sound", "1");
    write("shutter", "retake", "replace");
    write("shutter", "retakeKey", "Delete");
    write("shutter", "auto", "1");
    write("shutter", "autoHoldMs", "1500");
    write("scanner", "camera", "1");
    const ShutterSettings set = LoadShutterSettings(config);
    EXPECT_EQ(set.key, Qt::Key_PageDown);
    EXPECT_EQ(set.countdownSeconds, 3);
    EXPECT_TRUE(set.sound);
    EXPECT_EQ(set.retake, ShutterSettings::Retake::Replace);
    EXPECT_EQ(set.retakeKey, Qt::Key_Delete);
    EXPECT_TRUE(set.autoShutter);
    EXPECT_EQ(set.autoHoldMs, 1500);
    EXPECT_TRUE(set.cameraCodes);
    EXPECT_TRUE(set.problems.isEmpty());

    // These overwrite the good values above. Each bad value falls back to its default, not to the
    // value loaded before: a countdown of 9 gives 0, not 3.
    write("shutter", "key", "Pedal");
    write("shutter", "countdown", "9");
    write("shutter", "sound", "yes");
    write("shutter", "retake", "never");
    write("shutter", "retakeKey", "Ctrl+Z");
    write("shutter", "auto", "on");
    write("shutter", "autoHoldMs", "50");
    write("scanner", "camera", "on");
    const ShutterSettings bad = LoadShutterSettings(config);
    EXPECT_EQ(bad.key, Qt::Key_Space);
    EXPECT_EQ(bad.countdownSeconds, 0);
    EXPECT_FALSE(bad.sound);
    EXPECT_EQ(bad.retake, ShutterSettings::Retake::Ask);
    EXPECT_EQ(bad.retakeKey, Qt::Key_Backspace);
    EXPECT_FALSE(bad.autoShutter);
    EXPECT_EQ(bad.autoHoldMs, 800);
    EXPECT_FALSE(bad.cameraCodes);
    // One problem per bad value, eight in all. ASSERT stops the test here on a wrong count, before
    // first() is called on the list.
    ASSERT_EQ(bad.problems.size(), 8) << bad.problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(bad.problems.first(), QStringLiteral("拍照键设置“Pedal”无法识别，改用空格键拍照。"));
    // The quotation marks belong to the filter: they pick the message that quotes the value 50 and
    // would not match the 5000 of a range.
    EXPECT_TRUE(bad.problems.filter(QStringLiteral("“50”")).first().contains(QStringLiteral("200 到 5000 毫秒")));
}

// A retake key on the shutter's own key would take the photo and go back at once: it
// is refused, and an empty value means no retake key at all.
TEST_F(ShutterSettingsTest, TheRetakeKeyNeverSharesTheShutterKey) {
    // With the shutter on Backspace and no retake key in the file, the default retake key gives
    // way silently. Only a clash written out in the file, as with F12 twice, is reported.
    const struct {
        const char* key;
        const char* retakeKey;  // nullptr: not in the file
        int expected;
        int problems;
    } cases[] = {
        {"Space", nullptr, Qt::Key_Backspace, 0},
        {"Space", "", 0, 0},
        {"F12", "F12", 0, 1},
        {"Backspace", nullptr, 0, 0},
        {"Backspace", "Delete", Qt::Key_Delete, 0},
    };
    for (const auto& c : cases) {
        // Without this the fourth row, which writes no retake key, would still find F12 from the
        // third and load that instead of 0.
        QFile::remove(config);
        write("shutter", "key", c.key);
        if (c.retakeKey != nullptr) {
            write("shutter", "retakeKey", c.retakeKey);
        }
        const ShutterSettings s = LoadShutterSettings(config);
        EXPECT_EQ(s.retakeKey, c.expected) << c.key << " / " << (c.retakeKey ? c.retakeKey : "(none)");
        EXPECT_EQ(s.problems.size(), c.problems) << c.key;
    }
}

TEST_F(ShutterSettingsTest, SavedSettingsReadBackAndTheRestOfTheFileStays) {
    write("pho", "width", "26");
    write("shutter", "key", "pgdown");
    // Every field is given a value other than its default, so a field that was not saved would
    // show up after loading.
    ShutterSettings s;
    s.key = Qt::Key_F12;
    s.countdownSeconds = 5;
    s.sound = true;
    s.retake = ShutterSettings::Retake::Replace;
    // No retake key has to be stored explicitly: if the entry were missing, loading would bring
    // back Backspace.
    s.retakeKey = 0;
    s.autoShutter = true;
    s.autoHoldMs = 1200;
    s.cameraCodes = true;
    ASSERT_TRUE(SaveShutterSettings(config, s));
    const ShutterSettings back = LoadShutterSettings(config);
    EXPECT_TRUE(back.problems.isEmpty()) << back.problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(back.key, Qt::Key_F12);
    EXPECT_EQ(back.countdownSeconds, 5);
    EXPECT_TRUE(back.sound);
    EXPECT_EQ(back.retake, ShutterSettings::Retake::Replace);
    EXPECT_EQ(back.retakeKey, 0);
    EXPECT_TRUE(back.autoShutter);
    EXPECT_EQ(back.autoHoldMs, 1200);
    EXPECT_TRUE(back.cameraCodes);
    EXPECT_EQ(platform::ReadProfileString(config, QStringLiteral("shutter"), QStringLiteral("key")),
              QStringLiteral("F12"));
    EXPECT_EQ(platform::ReadProfileString(config, QStringLiteral("pho"), QStringLiteral("width")),
              QStringLiteral("26"));

    EXPECT_FALSE(SaveShutterSettings(dir.path(), s)) << "a folder where the file should be";
}
