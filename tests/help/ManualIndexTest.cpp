/*
 * Checks how a help page is cut into searchable sections and how a query ranks them. A small
 * made-up page goes through the indexer, and searches return positions in its section list, which
 * are turned back into titles for comparison. The last test applies the indexer to the manual
 * built into the program and looks up its pictures.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "help/ManualIndex.h"

namespace {

// Each oddity serves a check: a heading with an attribute, markup inside a sentence, a word found
// only in code text, and an h4, which must not start a section.
const char* const kPage = R"(<html><head><title>测试 手册</title></head><body>
<h1>操作手册</h1><p>前言。</p>
<h2 class="x">一、准备</h2><p>建立<b>工作站</b>文件夹。</p>
<h3>网络摄像头</h3><p>写在 <code>[camera]</code> 段。</p>
<h2>二、导出照片</h2><p>按“选择…”选择文件夹，然后导出。</p>
<h4>不列出的小标题</h4><p>小字。</p>
</body></html>)";

// Keeps the order of the indices, so comparing the result checks ranking as well as membership.
// Each index must lie within the section list.
QStringList titles(const help::Manual& m, const QList<int>& indices) {
    QStringList out;
    for (const int i : indices) {
        out.append(m.sections[i].title);
    }
    return out;
}

}  // namespace

TEST(ManualIndex, HeadingsBecomeSectionsWithAnchorsAndTheirText) {
    const help::Manual m = help::IndexManual(QString::fromUtf8(kPage));
    EXPECT_EQ(m.title, QStringLiteral("测试 手册"));
    // Fatal, because the lines below index up to section 3.
    ASSERT_EQ(m.sections.size(), 4);
    EXPECT_EQ(titles(m, {0, 1, 2, 3}), (QStringList{"操作手册", "一、准备", "网络摄像头", "二、导出照片"}));
    EXPECT_EQ(m.sections[1].level, 2);
    EXPECT_EQ(m.sections[2].level, 3);
    EXPECT_EQ(m.sections[1].text, QStringLiteral("建立工作站文件夹。")) << "markup is dropped";
    EXPECT_TRUE(m.sections[3].text.contains(QStringLiteral("不列出的小标题"))) << "h4 belongs to its section";
    // Each heading holds its anchor, and nothing else of the page changed.
    for (const help::ManualSection& s : m.sections) {
        EXPECT_TRUE(m.html.contains(QStringLiteral("<a name=\"%1\"></a>").arg(s.anchor))) << s.anchor.toStdString();
    }
    // The anchor goes inside the heading, right after its opening tag, and the class attribute
    // survives. Numbering starts at 1, so the second heading is section-2.
    EXPECT_TRUE(m.html.contains(QStringLiteral("<h2 class=\"x\"><a name=\"section-2\"></a>一、准备</h2>")));
    QString without = m.html;
    // Taking the anchors out again must give back the input character for character, which shows
    // that indexing adds nothing else.
    without.remove(QRegularExpression(QStringLiteral("<a name=\"section-\\d+\"></a>")));
    EXPECT_EQ(without, QString::fromUtf8(kPage));

    // A page without headings still yields one section holding its text, rather than an empty
    // list.
    const help::Manual bare = help::IndexManual(QStringLiteral("<p>只有一段话。</p>"));
    ASSERT_EQ(bare.sections.size(), 1);
    EXPECT_EQ(bare.sections[0].text, QStringLiteral("只有一段话。"));
}

TEST(ManualIndex, SearchFindsHeadingsFirstThenSectionsThatMentionTheWords) {
    const help::Manual m = help::IndexManual(QString::fromUtf8(kPage));
    const struct {
        const char* query;
        QStringList found;
    } cases[] = {
        {"", {"操作手册", "一、准备", "网络摄像头", "二、导出照片"}},
        {"   ", {"操作手册", "一、准备", "网络摄像头", "二、导出照片"}},
        {"导出", {"二、导出照片"}},
        {"文件夹", {"一、准备", "二、导出照片"}},
        {"准备", {"一、准备"}},
        {"CAMERA", {"网络摄像头"}},         // letters without case
        {"选择 导出", {"二、导出照片"}},    // every word
        {"工作站 导出", {}},                // words in two sections find neither
        {"摄像头 camera", {"网络摄像头"}},  // one word in the heading, one in its text
        {"打印", {}},
    };
    // Words are split at spaces and must all occur in the same section, in its heading or text.
    // "工作站 导出" finds nothing because the first word is only under 一、准备 and the second only under
    // 二、导出照片. A blank query returns every section in page order.
    for (const auto& c : cases) {
        EXPECT_EQ(titles(m, help::FindSections(m.sections, QString::fromUtf8(c.query))), c.found) << c.query;
    }
    // A heading that matches comes before a section that only mentions the word.
    const help::Manual order =
        help::IndexManual(QStringLiteral("<h2>设置</h2><p>照片尺寸。</p><h2>照片检查</h2><p>检查。</p>"));
    // On the page 设置 comes first, so page order alone would give the reverse of this result.
    EXPECT_EQ(titles(order, help::FindSections(order.sections, QStringLiteral("照片"))),
              (QStringList{"照片检查", "设置"}));
}

// The manual built into the program: every picture it shows is built in with it.
TEST(ManualIndex, TheBuiltInManualHasItsHeadingsAndPictures) {
    const help::Manual m = help::BuiltInManual();
    ASSERT_FALSE(m.html.isEmpty());
    EXPECT_GE(m.sections.size(), 5);
    // Matches only images whose src directly follows the tag name; one written with another
    // attribute first would be neither checked nor counted.
    const QRegularExpression image(QStringLiteral("<img src=\"([^\"]+)\""));
    int pictures = 0;
    for (auto it = image.globalMatch(m.html); it.hasNext(); ++pictures) {
        const QString name = it.next().captured(1);
        EXPECT_TRUE(QFile::exists(help::BuiltInManualFolder() + QLatin1Char('/') + name)) << name.toStdString();
    }
    // Without this floor the loop would pass silently if the pattern matched nothing.
    EXPECT_GE(pictures, 5);
}
