/*
 * Checks labels that open a target when clicked: their colour when idle, hovered or visited, the
 * message after a failed open, the underline, the pointer and a label showing a picture. The
 * fixture puts two labels side by side so the mouse can pass directly from one to the other. Tests
 * that open something create a ShellHook first and afterwards read from it what was opened, while
 * a MessageHook does the same for messages to the operator.
 */
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QTest>

#include "controls/LinkStatic.h"
#include "platform/Message.h"
#include "platform/Shell.h"

namespace {

// The three colours differ from one another, so finding one in a grab tells which state was
// painted.
const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);
const QColor kOlive(125, 125, 0);

class LinkWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        auto* layout = new QHBoxLayout(&window);
        credit = new CLinkStatic(QStringLiteral("Quorvel 证件照工作站"));
        help = new CLinkStatic(QStringLiteral(" 在线帮助 "));
        layout->addWidget(credit);
        layout->addWidget(help);
        // The colours are passed in the order idle, visited, hover, followed by the underline
        // flag.
        credit->SetLink(QStringLiteral("https://quorvel.example.org/"), kBlue, kRed, kOlive, true);
        // The target differs from that of credit, so a test can tell which label was opened.
        help->SetLink(QStringLiteral("https://quorvel.example.org/pho"), kBlue, kRed, kOlive, true);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Start from the window's margin: Qt drops a move to where the mouse already is.
        QTest::mouseMove(window.windowHandle(), QPoint(1, 1));
    }

    // Through the window, so Qt delivers enter and leave as for a real mouse.
    static void moveTo(QWidget* w, QPoint at) {
        QWidget* top = w->window();
        QTest::mouseMove(top->windowHandle(), w->mapTo(top, at));
    }

    // Looks for one exact match. Smoothed glyph edges blend with the background, so it takes at
    // least one fully covered pixel to succeed.
    static bool shows(const QImage& image, const QColor& colour) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) == colour.rgb()) {
                    return true;
                }
            }
        }
        return false;
    }

    QWidget window;
    CLinkStatic* credit = nullptr;
    CLinkStatic* help = nullptr;
};

}  // namespace

TEST_F(LinkWindow, ColoursFollowHoverAndVisited) {
    EXPECT_EQ(credit->CurrentColor(), kBlue);
    EXPECT_TRUE(shows(credit->grab().toImage(), kBlue));

    moveTo(credit, QPoint(5, credit->height() / 2));
    EXPECT_TRUE(credit->IsHovering());
    EXPECT_EQ(credit->CurrentColor(), kOlive);
    EXPECT_TRUE(shows(credit->grab().toImage(), kOlive));

    // Straight onto the other label: both change.
    moveTo(help, QPoint(5, help->height() / 2));
    EXPECT_FALSE(credit->IsHovering());
    EXPECT_TRUE(help->IsHovering());
    EXPECT_EQ(credit->CurrentColor(), kBlue);

    // Must exist before the click, since it decides the result of the open and records the target.
    platform::ShellHook shell;
    // The mouse is still over help, so hovered and visited apply together and the colour check
    // below shows which one wins.
    QTest::mouseClick(help, Qt::LeftButton, {}, QPoint(5, help->height() / 2));
    EXPECT_EQ(shell.openedDocuments(), QStringList{QStringLiteral("https://quorvel.example.org/pho")});
    EXPECT_TRUE(help->IsVisited());
    EXPECT_EQ(help->CurrentColor(), kRed) << "visited wins over hover";
    moveTo(credit, QPoint(5, credit->height() / 2));
    EXPECT_TRUE(help->IsVisited()) << "never reset";
    EXPECT_TRUE(shows(help->grab().toImage(), kRed));
}

TEST_F(LinkWindow, AFailedOpenTellsTheOperatorAndStillMarksVisited) {
    platform::ShellHook shell;
    shell.setOpenResult(false);
    platform::MessageHook messages;
    QTest::mouseClick(credit, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("提供的超级链接或者指定的文件无法执行")});
    EXPECT_EQ(messages.records().value(0).buttons, platform::Buttons::Ok);
    EXPECT_TRUE(credit->IsVisited());

    // Removes the message from the failed open, so the emptiness check covers only the call below.
    messages.clear();
    shell.setOpenResult(true);
    EXPECT_TRUE(help->OpenLink());
    EXPECT_TRUE(messages.texts().isEmpty());
    EXPECT_FALSE(help->IsVisited()) << "only a click marks the label";
}

TEST_F(LinkWindow, TheUnderlineIsFixedWhenTheLabelIsFirstDrawn) {
    const QImage underlined = credit->grab().toImage();
    // The label has been drawn by now, so turning the underline off must leave every pixel as it
    // was.
    credit->SetLink(QStringLiteral("https://quorvel.example.org/"), kBlue, kRed, kOlive, false);
    EXPECT_EQ(credit->grab().toImage(), underlined);

    // Shares the text and size of credit, so the underline is the intended difference. Its flag is
    // set before the first grab, and the second SetLink shows that the rule also holds from off to
    // on.
    CLinkStatic plain(credit->text());
    plain.resize(credit->size());
    plain.SetLink(QString(), kBlue, kRed, kOlive, false);
    const QImage notUnderlined = plain.grab().toImage();
    EXPECT_NE(notUnderlined, underlined);
    plain.SetLink(QString(), kBlue, kRed, kOlive, true);
    EXPECT_EQ(plain.grab().toImage(), notUnderlined);
}

TEST_F(LinkWindow, ShowsTheLinkPointer) {
    // The pointer is built from a bitmap with its own hot spot and is not Qt's stock pointing
    // hand.
    EXPECT_EQ(credit->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(credit->cursor().hotSpot(), QPoint(4, 1));
}

TEST(LinkStatic, APictureLabelKeepsItsPictureAndStillOpensItsTarget) {
    CLinkStatic label;
    QPixmap picture(20, 20);
    // Green is none of the link colours, so a label painted over in one of them would show at the
    // centre.
    picture.fill(Qt::green);
    label.setPixmap(picture);
    label.resize(20, 20);
    label.SetLink(QStringLiteral("help.mht"), kBlue, kRed, kOlive, true);
    EXPECT_EQ(label.grab().toImage().pixelColor(10, 10), QColor(Qt::green));
    platform::ShellHook shell;
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(shell.openedDocuments(), QStringList{QStringLiteral("help.mht")});
    EXPECT_TRUE(label.IsVisited());
}
