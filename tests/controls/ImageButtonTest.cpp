/*
 * Drives two image buttons inside a real, active window and checks the pixels they paint, how
 * hover and focus move, and what they report to accessibility clients. The fixture builds a new
 * window for each test and parks the mouse in its margin, so a button is lit only once a test
 * moves onto it. Painted results are read back with grab and compared with palette colours or with
 * a reference picture from iconOnFace. The pixel coordinates follow from the fixed button sizes
 * given in SetUp, so changing a size means recalculating them. The last test stands apart and uses
 * a button without a window.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <QVBoxLayout>

#include "controls/ImageButton.h"
#include "platform/Message.h"
#include "platform/Resources.h"

namespace {

// A dialog-like window: an edit, two image buttons and another edit, in tab order.
class ButtonWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        first = new QLineEdit;
        shoot = new CImageButton(QStringLiteral("拍照"));
        find = new CImageButton;
        last = new QLineEdit;
        // The order here becomes the tab order, and the focus test relies on find coming straight
        // after shoot. The casts give the braced list one element type, which the loop needs.
        for (QWidget* w : {static_cast<QWidget*>(first), static_cast<QWidget*>(shoot), static_cast<QWidget*>(find),
                           static_cast<QWidget*>(last)}) {
            layout->addWidget(w);
        }
        shoot->setFixedSize(70, 33);
        find->setFixedSize(70, 28);
        shoot->LoadIconImage(146);
        find->LoadIconImage(149);
        // This button has no caption, so its accessible name has to be set by hand.
        find->setAccessibleName(QStringLiteral("查找学生"));
        window.show();
        window.activateWindow();
        // QApplication::focusWidget() reports these controls only while their window is active. A
        // failed assertion here also keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Start from the window's margin: Qt drops a move to where the mouse already is.
        QTest::mouseMove(window.windowHandle(), QPoint(1, 1));
    }

    // Through the window, so Qt delivers enter and leave as for a real mouse.
    static void moveTo(QWidget* w, QPoint at) {
        QWidget* top = w->window();
        QTest::mouseMove(top->windowHandle(), w->mapTo(top, at));
    }

    // Sends the move straight to w, so Qt produces no enter or leave and the real pointer stays
    // where it was. The position may lie outside w, as it does when a widget holding the mouse
    // grab is dragged out of.
    static void moveWithLeftButton(QWidget* w, QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }

    // The icon as the button paints it over its face.
    static QImage iconOnFace(int id, const QColor& face, bool disabled) {
        // Has the same format as the result of grab, because QImage's comparison also looks at the
        // format.
        QImage expected(16, 16, QImage::Format_ARGB32_Premultiplied);
        expected.fill(face);
        QPixmap icon = platform::LoadIconPixmap(id, 16);
        if (disabled) {
            QStyleOption option;
            // The greyed icon comes from the running style, so the expectation holds whichever
            // style the tests run under.
            icon = QApplication::style()->generatedIconPixmap(QIcon::Disabled, icon, &option);
        }
        QPainter p(&expected);
        p.drawPixmap(0, 0, icon);
        return expected;
    }

    // Callers index the result with widget coordinates, which match image pixels at a device pixel
    // ratio of 1.
    static QImage grab(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied); }

    // Becomes the parent of the four controls through its layout and deletes them after each test,
    // which is why they are plain pointers.
    QWidget window;
    QLineEdit* first = nullptr;
    CImageButton* shoot = nullptr;
    CImageButton* find = nullptr;
    QLineEdit* last = nullptr;
};

}  // namespace

TEST_F(ButtonWindow, HoverLightsTheEdgeAndLeavingClearsIt) {
    const QPalette& pal = shoot->palette();
    QImage image = grab(shoot);
    EXPECT_EQ(image.pixel(0, 0), pal.color(QPalette::Button).rgb()) << "flat while the mouse is elsewhere";

    moveTo(shoot, QPoint(20, 10));
    EXPECT_TRUE(shoot->IsHovering());
    image = grab(shoot);
    // On a 70 by 33 button the last pixel is (69, 32). The two corners are checked first, then the
    // middle of the top and right edges, so a line that covers only the corners would fail.
    EXPECT_EQ(image.pixel(0, 0), pal.color(QPalette::Light).rgb());
    EXPECT_EQ(image.pixel(69, 32), pal.color(QPalette::Dark).rgb());
    EXPECT_EQ(image.pixel(35, 0), pal.color(QPalette::Light).rgb());
    EXPECT_EQ(image.pixel(69, 16), pal.color(QPalette::Dark).rgb());

    // Straight onto the neighbouring button: the first loses its edge, the second gets one.
    moveTo(find, QPoint(20, 10));
    EXPECT_FALSE(shoot->IsHovering());
    EXPECT_TRUE(find->IsHovering());
    moveTo(last, QPoint(5, 5));
    EXPECT_FALSE(find->IsHovering());
}

TEST_F(ButtonWindow, ADragFromElsewhereDoesNotLightTheButton) {
    // The left button is already held when the move arrives, as in a drag that began on another
    // control.
    moveWithLeftButton(shoot, QPoint(20, 10));
    EXPECT_FALSE(shoot->IsHovering());
    moveTo(shoot, QPoint(20, 10));
    ASSERT_TRUE(shoot->IsHovering());
    // Dragging out of a lit button clears it.
    moveWithLeftButton(shoot, QPoint(200, 10));
    EXPECT_FALSE(shoot->IsHovering());
}

TEST_F(ButtonWindow, FocusLossAndDeactivationClearTheHover) {
    moveTo(shoot, QPoint(20, 10));
    // The button must hold the focus before it can lose it, and gaining it must leave the hover
    // alone.
    shoot->setFocus();
    ASSERT_TRUE(shoot->IsHovering());
    first->setFocus();
    EXPECT_FALSE(shoot->IsHovering());

    // Two pixels lower than before, since the mouse has not moved and Qt would drop a move to the
    // same point. The focus is now on first, so losing the focus cannot be what clears the hover
    // below.
    moveTo(shoot, QPoint(20, 12));
    ASSERT_TRUE(shoot->IsHovering());
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(shoot->IsHovering());
}

TEST_F(ButtonWindow, IconAtTheLeftWithCaptionCentredIconAloneWhenNoCaption) {
    const QColor face = shoot->palette().color(QPalette::Button);
    const QImage withCaption = grab(shoot);
    // Integer division gives 17 / 2 = 8, so the icon covers rows 8 to 23.
    const int y = (33 - 16) / 2;
    EXPECT_EQ(withCaption.copy(3, y, 16, 16), iconOnFace(146, face, false)) << "3 px from the left, sharp";

    const QImage iconOnly = grab(find);
    // Without a caption the icon is centred both ways: 54 / 2 = 27 from the left and 12 / 2 = 6
    // from the top.
    EXPECT_EQ(iconOnly.copy((70 - 16) / 2, (28 - 16) / 2, 16, 16), iconOnFace(149, face, false));

    // The caption sits in the area right of the icon: some dark text pixels there, none at the far left.
    int textPixels = 0;
    // The icon takes columns 3 to 18, so 19 is the first column that can belong to the caption.
    for (int x = 19; x < 70; ++x) {
        for (int yy = 0; yy < 33; ++yy) {
            textPixels += withCaption.pixel(x, yy) != face.rgb() ? 1 : 0;
        }
    }
    // A low threshold proves that text was drawn without depending on the font's exact shapes.
    EXPECT_GT(textPixels, 20);
    EXPECT_EQ(withCaption.pixel(1, 16), face.rgb());
}

TEST_F(ButtonWindow, PressedLooksSunkenAndShiftsByOnePixel) {
    const QPalette& pal = shoot->palette();
    // Gives the pressed look without a mouse, and Qt emits neither pressed nor clicked for it.
    shoot->setDown(true);
    const QImage image = grab(shoot);
    EXPECT_EQ(image.pixel(0, 0), pal.color(QPalette::Dark).rgb());
    EXPECT_EQ(image.pixel(69, 32), pal.color(QPalette::Light).rgb());
    // The icon moves from (3, 8) to (4, 9), one pixel right and one down.
    EXPECT_EQ(image.copy(4, (33 - 16) / 2 + 1, 16, 16), iconOnFace(146, pal.color(QPalette::Button), false));
    shoot->setDown(false);
}

TEST_F(ButtonWindow, DisabledGreysTheIconAndEmbossesTheCaption) {
    shoot->setEnabled(false);
    // Must be read after disabling: QWidget::palette() selects the colour group for the widget's
    // state at the time of the call, and the disabled colours are wanted here.
    const QPalette& pal = shoot->palette();
    const QImage image = grab(shoot);
    EXPECT_EQ(image.copy(3, (33 - 16) / 2, 16, 16), iconOnFace(146, pal.color(QPalette::Button), true));
    bool light = false;
    bool shadow = false;
    // The scan includes the border pixels, so it counts on the button being flat. A lit edge would
    // supply both colours without any caption.
    for (int x = 19; x < 70; ++x) {
        for (int y = 0; y < 33; ++y) {
            light = light || image.pixel(x, y) == pal.color(QPalette::Light).rgb();
            shadow = shadow || image.pixel(x, y) == pal.color(QPalette::Dark).rgb();
        }
    }
    EXPECT_TRUE(light && shadow) << "caption drawn twice: highlight offset, shadow in place";
}

TEST_F(ButtonWindow, DisablingMovesTheFocusToTheNextControlWhoeverHadIt) {
    shoot->setFocus();
    shoot->setEnabled(false);
    EXPECT_EQ(QApplication::focusWidget(), find);

    shoot->setEnabled(true);
    // Qt itself moves the focus only when the disabled widget holds it. Here first holds it, so
    // the move has to come from the button's own handling.
    first->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), first);
    shoot->setEnabled(false);
    EXPECT_EQ(QApplication::focusWidget(), find) << "the focus moves even from another control";

    // Enabling moves nothing.
    last->setFocus();
    shoot->setEnabled(true);
    EXPECT_EQ(QApplication::focusWidget(), last);
}

TEST_F(ButtonWindow, AClickGivesTheButtonTheFocus) {
    first->setFocus();
    // click() sends no mouse event, so Qt's focus policy for clicks plays no part and the button
    // must take the focus itself.
    shoot->click();
    EXPECT_EQ(QApplication::focusWidget(), shoot);
}

TEST_F(ButtonWindow, AccessibleNameIsTheCaptionOrTheActionName) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(shoot);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("拍照"));
    // An explicit name equal to the old caption is set first, to show that a later caption still
    // wins over it.
    shoot->setAccessibleName(QStringLiteral("拍照"));
    shoot->setText(QStringLiteral("关闭"));
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("关闭")) << "follows a changed caption";
    QAccessibleInterface* icon = QAccessible::queryAccessibleInterface(find);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->text(QAccessible::Name), QStringLiteral("查找学生"));
}

// Assistive tools wait for "Press" to return: it must not wait for the dialog that the
// click opens to be closed.
TEST_F(ButtonWindow, APressFromAScreenReaderReturnsBeforeTheClickOpensItsBox) {
    platform::MessageHook messages;
    bool pressReturned = false;
    bool returnedBeforeTheBox = false;
    // Copies the flag at the moment the box is requested. If the click ran inside doAction,
    // pressReturned would still be false and the check further down would fail.
    messages.onMessage([&](const platform::MessageRecord&) { returnedBeforeTheBox = pressReturned; });
    QObject::connect(shoot, &QPushButton::clicked, &window,
                     [&] { platform::ShowMessage(&window, QStringLiteral("照片已保存")); });
    // Puts the focus elsewhere, so that finding it on shoot at the end proves the click moved it.
    first->setFocus();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(shoot);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->actionInterface(), nullptr);
    EXPECT_TRUE(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    pressReturned = true;
    EXPECT_TRUE(messages.texts().isEmpty()) << "the click has not run yet";
    EXPECT_TRUE(shoot->isDown()) << "the button looks pressed until the click runs";
    // Waiting runs the event loop, which is what lets the postponed click happen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.texts().isEmpty(); }, 5000));
    EXPECT_TRUE(returnedBeforeTheBox);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("照片已保存")}) << "one click";
    EXPECT_FALSE(shoot->isDown());
    EXPECT_EQ(QApplication::focusWidget(), shoot) << "the click gives the button the focus as a mouse click does";

    // A disabled button ignores the press.
    messages.clear();
    shoot->setEnabled(false);
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Checking at once would pass even with a click still queued, so the event loop gets 250 ms to
    // deliver one.
    QTest::qWait(250);
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST(ImageButton, WithoutAnIconDrawsOnlyItsCaption) {
    CImageButton plain(QStringLiteral("确定"));
    plain.resize(70, 30);
    plain.LoadIconImage(999);  // no drawing with that id
    EXPECT_FALSE(plain.HasIconImage());
    const QImage image = plain.grab().toImage();
    const QColor face = plain.palette().color(QPalette::Button);
    for (int x = 0; x < 16; ++x) {
        for (int y = 0; y < 30; ++y) {
            // ASSERT stops at the first wrong pixel instead of reporting up to 16 * 30 = 480 of
            // them.
            ASSERT_EQ(image.pixel(x, y), face.rgb()) << "nothing drawn where an icon would be";
        }
    }
}
