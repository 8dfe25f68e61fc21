/*
 * Checks reading and writing of INI-style settings by putting exact bytes on disk, calling the
 * function under test, then comparing the returned text or the whole file. Tests that need a real
 * file make their own QTemporaryDir, which deletes the folder when the test ends, so they share
 * nothing on disk. Where a lookup names no fallback of its own, a miss shows up as the text
 * "default". The working-directory test changes state of the whole process and has to put it back.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/Profile.h"

using platform::ReadProfileBinary;
using platform::ReadProfileString;
using platform::WriteProfileString;

namespace {

// The file name is fixed, so a second call with the same folder replaces the first file. No text
// mode is used, so line ends reach the disk as given, and the QFile destructor closes the file
// before a caller opens the path.
QString writeFile(const QTemporaryDir& dir, const QByteArray& bytes) {
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

}  // namespace

// [other] also has a width, so getting 25 shows that the section is honoured, and the empty [last]
// shows that a miss does not fall through to another section.
TEST(Profile, ReadsWithClassicSemantics) {
    QTemporaryDir dir;
    const QString path = writeFile(dir,
                                   "[other]\r\nwidth=1\r\n"
                                   "[ PHO ]\r\n  Width = 25 \r\nheight=35\r\nquoted=\"a b\"\r\nempty=\r\n"
                                   "; comment\r\n[last]\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"pho", "width", "25"},                                    // section and key names ignore case and blanks
        {"pho", "HEIGHT", "35"},        {"pho", "quoted", "a b"},  // surrounding quotes are removed
        {"pho", "empty", ""},                                      // present but empty is not missing
        {"pho", "dpi", "default"},                                 // missing key
        {"nosuch", "width", "default"},                            // missing section
        {"last", "width", "default"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadProfileString(path, QString::fromUtf8(c.section), QString::fromUtf8(c.key)),
                  QString::fromUtf8(c.expected))
            << c.section << "/" << c.key;
    }
    EXPECT_EQ(
        ReadProfileString(dir.filePath(QStringLiteral("missing.ini")), QStringLiteral("pho"), QStringLiteral("width")),
        QStringLiteral("default"));
}

TEST(Profile, CutsValuesToTheBuffer) {
    QTemporaryDir dir;
    const QByteArray longAscii(300, 'x');
    // 50 three-byte characters: 150 bytes, of which 42 characters (126 bytes) fit in 127.
    const QString chinese = QString(50, QChar(0x7167));
    const QString path = writeFile(dir, "[pho]\npath=" + longAscii + "\nname=" + chinese.toUtf8() + "\n");
    EXPECT_EQ(ReadProfileString(path, QStringLiteral("pho"), QStringLiteral("path")).size(), 127);
    // A 43rd character would end at byte 129, past the 127 available, so it is dropped whole.
    EXPECT_EQ(ReadProfileString(path, QStringLiteral("pho"), QStringLiteral("name")), QString(42, QChar(0x7167)));
    // A size of 10 yields 9 characters: one place of the buffer is held back.
    EXPECT_EQ(ReadProfileString(path, QStringLiteral("pho"), QStringLiteral("path"), QStringLiteral("default"), 10),
              QString(9, u'x'));
}

TEST(Profile, WritingCreatesTheFileAndKeepsOtherLines) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub.ini"));
    ASSERT_TRUE(WriteProfileString(path, QStringLiteral("pho"), QStringLiteral("width"), QStringLiteral("22")));
    ASSERT_TRUE(WriteProfileString(path, QStringLiteral("pho"), QStringLiteral("height"), QStringLiteral("32")));
    ASSERT_TRUE(WriteProfileString(path, QStringLiteral("camera"), QStringLiteral("source1"), QStringLiteral("a|b")));
    // Replacing a value keeps its place and the case of the stored key is not needed.
    ASSERT_TRUE(WriteProfileString(path, QStringLiteral("PHO"), QStringLiteral("WIDTH"), QStringLiteral("25")));
    // The section header keeps its stored spelling, while the replaced key line takes the caller's
    // spelling.
    EXPECT_EQ(readFile(path), QByteArray("[pho]\r\nWIDTH=25\r\nheight=32\r\n[camera]\r\nsource1=a|b\r\n"));

    // Bare line feeds become CR LF throughout, and the new key goes after the section's last
    // entry, ahead of the blank line.
    const QString handWritten = writeFile(dir, "# note\n[pho]\nwidth=1\n\n[x]\nk=v\n");
    ASSERT_TRUE(
        WriteProfileString(handWritten, QStringLiteral("pho"), QStringLiteral("path"), QStringLiteral("/home/照片")));
    EXPECT_EQ(readFile(handWritten),
              QString::fromUtf8("# note\r\n[pho]\r\nwidth=1\r\npath=/home/照片\r\n\r\n[x]\r\nk=v\r\n").toUtf8());
}

// /proc accepts no new entries, so this fails even for root.
TEST(Profile, WriteFailsCleanlyWhereNothingCanBeWritten) {
    EXPECT_FALSE(WriteProfileString(QStringLiteral("/proc/quorvel-no/config.ini"), QStringLiteral("pho"),
                                    QStringLiteral("width"), QStringLiteral("1")));
}

TEST(Profile, ReadsGbkFilesWrittenOnWindows) {
    QTemporaryDir dir;
    // "path=D:\照片" in GBK: 照 = D5 D5, 片 = C6 AC
    const QString path = writeFile(dir, "[pho]\r\npath=D:\\\xD5\xD5\xC6\xAC\r\n");
    EXPECT_EQ(ReadProfileString(path, QStringLiteral("pho"), QStringLiteral("path")), QString::fromUtf8("D:\\照片"));
}

TEST(Profile, BinaryValuesUseTwoLettersPerByte) {
    QTemporaryDir dir;
    // Bytes 04 00 00 00 3C 00 00 00: 'A'+low nibble, then 'A'+high nibble.
    const QString path = writeFile(dir, "[ListCtrls]\n1041=EAAAAAAAMDAAAAAA\nbad=EAA\nodd=QQ\n");
    // "EA" gives low nibble 4 and high nibble 0, so 04; "MD" gives 12 and 3, so 3C.
    EXPECT_EQ(ReadProfileBinary(path, QStringLiteral("listctrls"), QStringLiteral("1041")),
              QByteArray::fromHex("040000003c000000"));
    // Three letters are no whole number of bytes, Q lies past P, the last nibble letter, and a
    // missing key has no value: all end as an empty array.
    EXPECT_TRUE(ReadProfileBinary(path, QStringLiteral("ListCtrls"), QStringLiteral("bad")).isEmpty());
    EXPECT_TRUE(ReadProfileBinary(path, QStringLiteral("ListCtrls"), QStringLiteral("odd")).isEmpty());
    EXPECT_TRUE(ReadProfileBinary(path, QStringLiteral("ListCtrls"), QStringLiteral("none")).isEmpty());
}

TEST(Profile, ConfigPathFollowsTheWorkingDirectory) {
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    EXPECT_EQ(platform::configPath(), QDir::currentPath() + QStringLiteral("/config.ini"));
    // This must run before dir is destroyed, or later tests would start in a deleted folder.
    QDir::setCurrent(previous);
}
