/*
 * Checks that codes are read from pictures, and that a card before the camera selects its student.
 * The first test feeds fixture cards to the reader directly, alone or drawn into a synthetic
 * camera scene. The second builds a temporary station whose camera source is a still of a card,
 * opens the capture window on it and follows the code through to the selected class and row.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

#include "app/CaptureDlg.h"
#include "capture/VideoPreview.h"
#include "controls/RosterListCtrl.h"
#include "db/AdoDatabase.h"
#include "driver/WindowDriver.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "support/TempStation.h"
#include "vision/CodeReader.h"

namespace {

QImage card(const char* name) {
    return QImage(TestData(QStringLiteral("vision/") + QString::fromLatin1(name)));
}

// The card held up in a camera picture: small, on a noisy grey background.
QImage inScene(const QImage& code, const QSize& frame, int side) {
    QImage scene(frame, QImage::Format_RGB32);
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    QRandomGenerator rng(5);
    for (int y = 0; y < scene.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(scene.scanLine(y));
        for (int x = 0; x < scene.width(); ++x) {
            // Grey from 90 to 129, with blue 5 higher.
            const int v = 90 + static_cast<int>(rng.bounded(40));
            line[x] = qRgb(v, v, v + 5);
        }
    }
    QPainter p(&scene);
    // Centred across, with a third of the free height above. A side of 180 in 640x480 puts the
    // corner at (230, 100). A null code draws nothing and leaves the bare background, which the
    // "no card" case relies on.
    p.drawImage(QRect((frame.width() - side) / 2, (frame.height() - side) / 3, side, side), code);
    return scene;
}

}  // namespace

TEST(CodeReader, ReadsCardsInPicturesOfAnySize) {
    const QImage p24 = card("card-p2_4.png");
    // Without the fixture the cases built from it would fail as if the reader were at fault, so
    // the test stops here.
    ASSERT_FALSE(p24.isNull());
    struct Case {
        const char* what;
        QImage picture;
        QStringList codes;
    };
    const Case cases[] = {
        {"the card alone", p24, {QStringLiteral("p2_4")}},
        {"a code in Chinese", card("card-chinese.png"), {QStringLiteral("学生四")}},
        {"held up in a camera picture", inScene(p24, QSize(640, 480), 180), {QStringLiteral("p2_4")}},
        {"in a picture larger than the bound", inScene(p24, QSize(5000, 3000), 1400), {QStringLiteral("p2_4")}},
        {"no card", inScene(QImage(), QSize(640, 480), 180), {}},
        {"no picture", QImage(), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vision::ReadCodes(c.picture), c.codes) << c.what;
    }
}

// A card held up to the camera ([scanner] camera=1): the still is the camera's
// picture, and its code selects the student the way a scanner's code does, once.
TEST(CodeReader, ACardBeforeTheCameraSelectsItsStudentOnce) {
    // Comes first because it makes the station folder the working directory and holds the
    // config.ini and database used below.
    TempStation station;
    const QString config = station.file(QStringLiteral("config.ini"));
    // The value is a name, a bar and a GStreamer pipeline. The pipeline decodes the card's file,
    // and imagefreeze repeats that one picture as a video stream.
    platform::WriteProfileString(config, QStringLiteral("camera"), QStringLiteral("source1"),
                                 QStringLiteral("学生证|filesrc location=\"%1\" ! decodebin ! imagefreeze")
                                     .arg(TestData(QStringLiteral("vision/card-p2_4.png"))));
    platform::WriteProfileString(config, QStringLiteral("scanner"), QStringLiteral("camera"), QStringLiteral("1"));
    platform::WriteProfileString(config, QStringLiteral("vision"), QStringLiteral("autoframe"), QStringLiteral("0"));
    station.addStudent(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("甲"), QStringLiteral("p1_1"));
    // The card's student p2_4 is in class 2, while the window opens on class 1, so the selection
    // has to change both class and row.
    for (int s = 1; s <= 5; ++s) {
        station.addStudent(QStringLiteral("2"), QString::number(s), QStringLiteral("学生%1").arg(s),
                           QStringLiteral("p2_%1").arg(s));
    }
    platform::MessageHook messages;
    CAdoDatabase db;
    ASSERT_TRUE(db.Connect());
    CCaptureDlg dlg(db);
    dlg.show();
    ASSERT_TRUE(window::WaitRoster(dlg));
    // The starting point must be class 1, or the wait for class 2 below would prove nothing.
    ASSERT_EQ(window::SelectedClass(dlg), QStringLiteral("1"));
    ASSERT_TRUE(window::OpenCamera(dlg)) << messages.texts().join(QLatin1Char('|')).toStdString();
    // The code is read while the event loop runs, so the test polls for up to five seconds instead
    // of checking at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window::SelectedClass(dlg) == QStringLiteral("2"); }, 5000));
    EXPECT_EQ(window::Cell(dlg, window::SelectedRow(dlg), 2), QStringLiteral("p2_4"));
    EXPECT_EQ(vision::ReadCodes(window::Preview(dlg)->currentFrame()), QStringList{QStringLiteral("p2_4")});

    // The card stays in view: the operator's next choice is not taken back.
    window::SelectRow(dlg, 0);
    // Leaves time for the same card to be read again; a second selection would move the row away
    // from 0.
    QTest::qWait(800);
    EXPECT_EQ(window::SelectedRow(dlg), 0);
    EXPECT_TRUE(messages.records().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
}
