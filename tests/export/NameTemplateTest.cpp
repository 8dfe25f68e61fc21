/*
 * Runs tables of templates, paths and names through the photo naming functions and compares each
 * outcome with the one written beside it. The steps covered are parsing a template and filling in
 * its fields, trimming a path to the form that is written, judging whether a path may be used, and
 * reducing a path to a key for finding clashes. The cases are pure string work and touch no file.
 * Templates and names are UTF-8 literals, hence the fromUtf8 conversions.
 */
#include <gtest/gtest.h>

#include "ExportFixture.h"
#include "export/NameTemplate.h"

using photoexport::NameFields;
using photoexport::NameTemplate;

TEST(NameTemplate, FieldsAndLiteralTextMakeTheName) {
    // The order matters: class, serial number, name, picture name. The first case shows it, as
    // {班级}/{图片命名}.jpg takes the first and the last value and gives 一班/zs.jpg.
    const NameFields zhang{QStringLiteral("一班"), QStringLiteral("07"), QStringLiteral("张三"), QStringLiteral("zs")};
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"{班级}/{图片命名}.jpg", "一班/zs.jpg"},
        {"{序号}.jpg", "07.jpg"},
        {"2026-{班级}-{序号}-{姓名}.jpg", "2026-一班-07-张三.jpg"},
        {"交付/{班级}/{序号}_{姓名}.JPG", "交付/一班/07_张三.JPG"},
        {"{姓名}{姓名}", "张三张三"},
    };
    for (const auto& c : cases) {
        QString error;
        const auto t = NameTemplate::Parse(QString::fromUtf8(c.text), &error);
        // Fatal, because the next line dereferences the optional, which holds nothing when parsing
        // failed.
        ASSERT_TRUE(t.has_value()) << c.text << ": " << error.toStdString();
        EXPECT_EQ(t->Expand(zhang), QString::fromUtf8(c.expected)) << c.text;
    }
}

TEST(NameTemplate, MalformedTemplatesAreRefusedWithTheReason) {
    const struct {
        const char* text;
        const char* mentions;
    } cases[] = {
        {"", "空"},         {"   ", "空"},      {"{学号}.jpg", "{学号}"},
        {"{班级.jpg", "{"}, {"班级}.jpg", "}"}, {"{班{级}}.jpg", "{"},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(NameTemplate::Parse(QString::fromUtf8(c.text), &error).has_value()) << c.text;
        // A fragment of the message is enough, so its wording can change as long as it still names
        // the culprit: the unknown field {学号} in full, or the brace without a partner.
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.mentions))) << c.text << ": " << error.toStdString();
    }
}

TEST(NameTemplate, OnlyPathsThatStayInsideTheFolderAndNameSomethingPass) {
    const struct {
        const char* path;
        bool ok;
    } cases[] = {
        {"一班/zs.jpg", true},
        {"a/b/c/zs.jpg", true},
        {"zs", true},
        {"a.b.jpg", true},
        {"/etc/zs.jpg", false},
        {"../zs.jpg", false},
        {"一班/../../zs.jpg", false},
        {"./zs.jpg", false},
        {"一班\\zs.jpg", false},
        {"一班//zs.jpg", false},
        {"一班/", false},
        {"/", false},
        {"一班/.jpg", false},
        {"一班/  .jpg", false},
        {" /zs.jpg", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(photoexport::PathProblem(QString::fromUtf8(c.path)).isEmpty(), c.ok) << c.path;
    }
    // Kept out of the table because its paths are C strings, which would end at the zero character
    // and pass as plain "a".
    EXPECT_FALSE(photoexport::PathProblem(QStringLiteral("a") + QChar(0) + QStringLiteral("b.jpg")).isEmpty());
    // The limit is counted with the extension: 251 + 4 = 255 bytes pass, and one more x is
    // refused.
    EXPECT_TRUE(photoexport::PathProblem(QString(255 - 4, u'x') + QStringLiteral(".jpg")).isEmpty());
    EXPECT_FALSE(photoexport::PathProblem(QString(256 - 4, u'x') + QStringLiteral(".jpg")).isEmpty());
    // 85 three-byte characters are 255 bytes, 86 are too many.
    EXPECT_TRUE(photoexport::PathProblem(QString(85, QChar(0x5F20))).isEmpty());
    EXPECT_FALSE(photoexport::PathProblem(QString(86, QChar(0x5F20))).isEmpty());
}

TEST(NameTemplate, NamesACaseFoldingFileSystemTakesForOneShareAKey) {
    EXPECT_EQ(photoexport::CollisionKey(QStringLiteral("A/Zs.JPG")),
              photoexport::CollisionKey(QStringLiteral("a/zS.jpg")));
    // é as one character and as e + combining accent.
    EXPECT_EQ(photoexport::CollisionKey(QStringLiteral("\u00e9.jpg")),
              photoexport::CollisionKey(QStringLiteral("e\u0301.jpg")));
    // The counterpart of the matches above: a key that folded too much would report two different
    // students as one file.
    EXPECT_NE(photoexport::CollisionKey(QStringLiteral("张三.jpg")),
              photoexport::CollisionKey(QStringLiteral("张珊.jpg")));
}

TEST(NameTemplate, NamesAreWrittenWithoutTheTrailingSpacesAndDotsWindowsDrops) {
    const struct {
        const char* relative;
        const char* written;
    } cases[] = {
        {"高一1班/2024001001.jpg", "高一1班/2024001001.jpg"},
        {"高一1班 /2024001001 .jpg", "高一1班/2024001001.jpg"},
        {"高一1班.../2024001001. .jpg", "高一1班/2024001001.jpg"},
        {"a b/c d.jpg", "a b/c d.jpg"},  // spaces inside stay, and so do leading ones
        {" a/ b.jpg", " a/ b.jpg"},
        {"a/b.c.jpg ", "a/b.c.jpg"},
        {"a/noext. ", "a/noext"},
        {"a/ .jpg", "a/.jpg"},  // which PathProblem then finds empty
    };
    for (const auto& c : cases) {
        EXPECT_EQ(photoexport::WrittenPath(QString::fromUtf8(c.relative)), QString::fromUtf8(c.written)) << c.relative;
    }
    // Trimming the folder "... " leaves nothing, so the path becomes "/x.jpg". The check therefore
    // has to see the trimmed path, not the one that came out of the template.
    EXPECT_FALSE(photoexport::PathProblem(photoexport::WrittenPath(QStringLiteral("... /x.jpg"))).isEmpty());
}
