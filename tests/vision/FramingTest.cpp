#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>

#include "platform/Profile.h"
#include "vision/FaceDetector.h"
#include "vision/Framing.h"
#include "vision/HeadEstimate.h"
#include "vision/QualityChecks.h"
#include "vision/VisionSettings.h"

using vision::FramingRules;

namespace {

// Where a head lands in frame, as shares of the frame height.
struct Placement {
    double headShare;
    double eyeShare;      // above the bottom edge
    double centreOffset;  // of the frame width, from the frame's centre
};

Placement measure(const vision::HeadEstimate& head, const QRect& frame) {
    return {head.height() / frame.height(), (frame.top() + frame.height() - head.eyeLine) / frame.height(),
            (head.centreX - QRectF(frame).center().x()) / frame.width()};
}

// A head of that height with its eye line halfway, centred at (x, eyeLine).
vision::HeadEstimate headAt(double x, double eyeLine, double height) {
    return {x, eyeLine - height / 2, eyeLine + height / 2, eyeLine};
}

bool within(double v, double low, double high) {
    return v >= low - 0.005 && v <= high + 0.005;
}

}  // namespace

TEST(Framing, PlacesTheFrameWithinEveryRule) {
    struct Case {
        vision::HeadEstimate head;
        double aspect;
        FramingRules rules;
        vision::FrameRoom room;
    };
    const FramingRules school{0.50, 0.60, 0.60, 0.65};
    const QRectF vga(0, 0, 640, 480);
    const Case cases[] = {
        {headAt(130, 110, 90), 296.0 / 414.0, {}, {}},         // a face in the middle, 25 x 35 mm
        {headAt(25, 20, 45), 296.0 / 414.0, {}, {}},           // small, near a corner, no bounds
        {headAt(290, 90, 270), 1.0, {}, {}},                   // large, square photo
        {headAt(130, 110, 90), 296.0 / 414.0, school, {}},     // other bounds from the settings file
        {headAt(320, 230, 150), 296.0 / 414.0, {}, {vga}},     // inside a picture with room to spare
        {headAt(320, 200, 300), 296.0 / 414.0, {}, {vga}},     // as large as fits the picture's height
        {headAt(60, 200, 120), 296.0 / 414.0, {}, {vga}},      // near the left edge: a smaller frame
        {headAt(320, 75, 110), 296.0 / 414.0, {}, {vga}},      // near the top edge
        {headAt(320, 240, 60), 296.0 / 414.0, {}, {vga, 90}},  // a minimum height the head still fills
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.head.centreX << "," << c.head.eyeLine << " head " << c.head.height());
        const QRect frame = vision::PlaceFrame(c.head, c.aspect, c.rules, c.room);
        ASSERT_FALSE(frame.isEmpty());
        const Placement p = measure(c.head, frame);
        EXPECT_TRUE(within(p.headShare, c.rules.headMin, c.rules.headMax)) << p.headShare;
        EXPECT_TRUE(within(p.eyeShare, c.rules.eyeMin, c.rules.eyeMax)) << p.eyeShare;
        EXPECT_LE(std::abs(p.centreOffset), 0.01);
        EXPECT_NEAR(static_cast<double>(frame.width()) / frame.height(), c.aspect, 0.01);
        // The whole head is inside the frame, and the frame inside the picture.
        EXPECT_GE(c.head.crown, frame.top() - 1);
        EXPECT_LE(c.head.chin, frame.top() + frame.height() + 1);
        if (!c.room.picture.isEmpty()) {
            EXPECT_TRUE(c.room.picture.toRect().contains(frame)) << frame.x() << "," << frame.y();
            EXPECT_GE(frame.height(), c.room.minHeight);
        }
    }
}

// Where no frame inside the picture meets the rules, the frame goes as near as it can and
// stays inside; what it misses is what the checks of the photo report.
TEST(Framing, GoesAsNearAsThePictureAllows) {
    struct Case {
        const char* what;
        vision::HeadEstimate head;
        vision::FrameRoom room;
        bool headFits;
        bool centred;
    };
    const QRectF vga(0, 0, 640, 480);
    const Case cases[] = {
        {"too near", headAt(320, 240, 420), {vga}, false, true},
        {"far too near", headAt(320, 240, 700), {vga}, false, true},
        {"too far for the smallest frame", headAt(320, 240, 40), {vga, 100}, false, true},
        {"at the left edge", headAt(20, 240, 120), {vga}, true, false},
        {"at the right edge", headAt(630, 240, 120), {vga}, true, false},
        {"above the picture's middle, too near", headAt(320, 120, 380), {vga}, false, true},
    };
    const double aspect = 296.0 / 414.0;
    const FramingRules rules;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect frame = vision::PlaceFrame(c.head, aspect, rules, c.room);
        ASSERT_FALSE(frame.isEmpty());
        EXPECT_TRUE(vga.toRect().contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        const Placement p = measure(c.head, frame);
        EXPECT_EQ(within(p.headShare, rules.headMin, rules.headMax), c.headFits) << p.headShare;
        EXPECT_EQ(std::abs(p.centreOffset) <= 0.05, c.centred) << p.centreOffset;
        if (!c.centred) {
            // As near as it can: the frame touches the edge the head is at, and is the
            // smallest the rules allow.
            EXPECT_TRUE(frame.left() == 0 || frame.right() == 639);
            EXPECT_NEAR(p.headShare, rules.headMax - 0.02, 0.01);
        }
        if (!c.headFits) {
            EXPECT_TRUE(frame.height() == 480 || frame.height() == static_cast<int>(c.room.minHeight));
        }
    }
}

TEST(Framing, BadInputGivesNoFrameOrTheDefaults) {
    EXPECT_TRUE(vision::PlaceFrame({}, 0.7, {}).isEmpty());
    EXPECT_TRUE(vision::PlaceFrame(headAt(50, 50, 50), 0.0, {}).isEmpty());
    EXPECT_TRUE(vision::PlaceFrame(headAt(50, 50, 50), std::nan(""), {}).isEmpty());
    EXPECT_TRUE(vision::PlaceFrame(headAt(std::nan(""), 50, 50), 0.7, {}).isEmpty());
    EXPECT_FALSE(vision::EstimateHead({}).isValid());
    // Bounds out of range fall back; bounds in the wrong order are swapped.
    const FramingRules wild = vision::Sanitized({1.5, -2, 0.7, 0.55});
    EXPECT_DOUBLE_EQ(wild.headMin, 0.60);
    EXPECT_DOUBLE_EQ(wild.headMax, 0.75);
    EXPECT_DOUBLE_EQ(wild.eyeMin, 0.55);
    EXPECT_DOUBLE_EQ(wild.eyeMax, 0.70);
}

// A pair of eyes sets the eye line and steadies the size; eyes that cannot be this face's
// pair leave the estimate to the box.
TEST(Framing, EstimatesTheHeadFromTheBoxAndAPairOfEyes) {
    const QRectF face(100, 100, 60, 60);
    const vision::HeadEstimate boxOnly = vision::EstimateHead(face);
    ASSERT_TRUE(boxOnly.isValid());
    EXPECT_NEAR(boxOnly.eyeLine - boxOnly.crown, boxOnly.chin - boxOnly.eyeLine, 1e-9);
    EXPECT_GT(boxOnly.crown, face.top() - face.height());
    EXPECT_GT(boxOnly.chin, face.bottom());
    const vision::HeadEstimate paired = vision::EstimateHead(face, {QRect(112, 116, 12, 12), QRect(136, 118, 12, 12)});
    EXPECT_DOUBLE_EQ(paired.eyeLine, 123.0);
    EXPECT_NEAR(paired.height(), boxOnly.height(), 0.1 * boxOnly.height());
    const std::vector<QRect> notAPair[] = {
        {QRect(112, 116, 12, 12)},                                                  // one eye
        {QRect(104, 116, 12, 12), QRect(114, 118, 12, 12)},                         // both on one side
        {QRect(112, 116, 12, 12), QRect(136, 140, 12, 12)},                         // far from level
        {QRect(112, 146, 12, 12), QRect(136, 146, 12, 12)},                         // at the mouth
        {QRect(101, 116, 4, 4), QRect(155, 116, 4, 4)},                             // too far apart
        {QRect(112, 116, 12, 12), QRect(136, 118, 12, 12), QRect(120, 130, 8, 8)},  // three
    };
    for (const std::vector<QRect>& eyes : notAPair) {
        const vision::HeadEstimate h = vision::EstimateHead(face, eyes);
        EXPECT_DOUBLE_EQ(h.eyeLine, boxOnly.eyeLine) << eyes.size();
        EXPECT_DOUBLE_EQ(h.height(), boxOnly.height()) << eyes.size();
    }
    // Scaled into another picture, the head keeps its shares.
    const vision::HeadEstimate scaled = paired.Scaled(2.0, 1.5);
    EXPECT_DOUBLE_EQ(scaled.height(), paired.height() * 1.5);
    EXPECT_DOUBLE_EQ(scaled.centreX, paired.centreX * 2.0);
}

TEST(Framing, ChoosesTheLargestFaceNearestTheCentre) {
    struct Case {
        std::vector<QRectF> faces;
        int expected;
    };
    const QPointF centre(160, 120);
    const Case cases[] = {
        {{}, -1},
        {{{10, 10, 40, 40}}, 0},
        {{{10, 10, 40, 40}, {140, 100, 40, 40}}, 1},  // equal size: the central one
        {{{140, 100, 20, 20}, {10, 10, 60, 60}}, 1},  // a much larger face wins over a central small one
        {{{0, 0, 62, 62}, {130, 90, 60, 60}, {250, 180, 61, 61}}, 1},  // nearly as large: the central one
        {{{0, 0, 0, 0}}, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vision::ChooseFace(c.faces, centre), c.expected) << c.faces.size();
    }
}

TEST(Framing, SmootherHoldsStillAndFollowsMoves) {
    vision::FrameSmoother smoother;
    const QRect start(100, 50, 140, 200);
    EXPECT_EQ(smoother.Step(start), start);
    // Detector noise of a few pixels: the frame does not move at all.
    for (const QRect& jitter : {start.translated(3, -2), start.translated(-4, 3), QRect(98, 52, 143, 204)}) {
        EXPECT_EQ(smoother.Step(jitter), start);
    }
    // A real move is followed in steps, without overshoot, and then rests.
    const QRect moved = start.translated(60, 0);
    int previous = start.left();
    for (int i = 0; i < 12; ++i) {
        const QRect r = smoother.Step(moved);
        EXPECT_GE(r.left(), previous);
        EXPECT_LE(r.left(), moved.left());
        previous = r.left();
    }
    EXPECT_NEAR(previous, moved.left(), 3);
    const QRect rest = smoother.Step(moved);
    EXPECT_EQ(smoother.Step(moved.translated(2, 0)), rest);

    // A target that wavers between a few places, as the detector's boxes do between a
    // whole search and the following ones: the frame comes to rest near their middle,
    // for a small face too, whose boxes waver by more than the dead band's share.
    const std::vector<QRect> wavering[] = {
        {QRect(0, 0, 121, 169), QRect(0, 0, 123, 171), QRect(0, 0, 124, 174), QRect(0, 0, 123, 172)},
        {QRect(180, 117, 58, 81), QRect(179, 117, 59, 83), QRect(180, 118, 57, 79), QRect(179, 116, 59, 83)},
    };
    for (const std::vector<QRect>& targets : wavering) {
        vision::FrameSmoother settling;
        settling.Step(targets.front().adjusted(-20, -20, 20, 20));
        std::vector<QRect> shown;
        for (size_t i = 0; i < 24; ++i) {
            shown.push_back(settling.Step(targets[i % targets.size()]));
        }
        for (size_t i = shown.size() - 8; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i], shown.back()) << targets.front().height() << " " << i;
        }
        EXPECT_NEAR(shown.back().height(), targets[2].height(), 5);
    }
}

TEST(VisionSettings, ReadsTheKeysAndFallsBackOnNonsense) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("config.ini"));
    const vision::VisionSettings none = vision::LoadVisionSettings(file);
    EXPECT_TRUE(none.autoFrame);
    EXPECT_EQ(none.onFail, vision::OnFail::Note);
    EXPECT_TRUE(none.checks);
    EXPECT_EQ(none.cascadeDir, vision::DefaultCascadeDir());
    struct Case {
        const char* text;
        FramingRules rules;
        bool autoFrame;
    };
    const Case cases[] = {
        {"[vision]\nautoframe=0\nheadMin=0.5\nheadMax=0.7\neyeMin=0.6\neyeMax=0.68\n", {0.5, 0.7, 0.6, 0.68}, false},
        {"[vision]\nautoframe=1\nheadMin=65\nheadMax=72\n", {0.65, 0.72, 0.55, 0.70}, true},  // percent
        {"[vision]\nautoframe=yes\nheadMin=abc\nheadMax=-3\neyeMin=0.7\neyeMax=0.6\n", {0.60, 0.75, 0.6, 0.7}, true},
    };
    for (const Case& c : cases) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.text);
        f.close();
        const vision::VisionSettings s = vision::LoadVisionSettings(file);
        EXPECT_EQ(s.autoFrame, c.autoFrame) << c.text;
        EXPECT_DOUBLE_EQ(s.rules.headMin, c.rules.headMin) << c.text;
        EXPECT_DOUBLE_EQ(s.rules.headMax, c.rules.headMax) << c.text;
        EXPECT_DOUBLE_EQ(s.rules.eyeMin, c.rules.eyeMin) << c.text;
        EXPECT_DOUBLE_EQ(s.rules.eyeMax, c.rules.eyeMax) << c.text;
    }
    ASSERT_TRUE(vision::SaveAutoFrame(file, false));
    EXPECT_FALSE(vision::LoadVisionSettings(file).autoFrame);
    EXPECT_DOUBLE_EQ(vision::LoadVisionSettings(file).rules.eyeMin, 0.6);  // the rest is kept
}

TEST(VisionSettings, NamesTheFailedChecksForTheRoster) {
    EXPECT_EQ(vision::FailedChecksNote(QString()), QString());
    EXPECT_EQ(vision::FailedChecksNote(QStringLiteral("face")), QStringLiteral("照片未通过检查：人脸"));
    EXPECT_EQ(vision::FailedChecksNote(QStringLiteral("sharpness,exposure,later")),
              QStringLiteral("照片未通过检查：清晰、曝光、later"));
}

// onFail= chooses what a failed check does; a station written before it knew only
// confirm=1, which keeps meaning "ask". Words it cannot use are reported.
TEST(VisionSettings, OnFailAndWhatConfirmMeantBeforeIt) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("config.ini"));
    const struct {
        const char* text;
        vision::OnFail onFail;
        int problems;
    } cases[] = {
        {"", vision::OnFail::Note, 0},
        {"[vision]\nonFail=hold\n", vision::OnFail::Hold, 0},
        {"[vision]\nonFail=ASK\n", vision::OnFail::Ask, 0},
        {"[vision]\nconfirm=1\n", vision::OnFail::Ask, 0},
        {"[vision]\nconfirm=0\n", vision::OnFail::Note, 0},
        {"[vision]\nconfirm=1\nonFail=note\n", vision::OnFail::Note, 0},
        {"[vision]\nonFail=beep\n", vision::OnFail::Note, 1},
        {"[vision]\nconfirm=1\nonFail=beep\n", vision::OnFail::Ask, 1},
        {"[vision]\nconfirm=ja\nchecks=2\nautoframe=yes\n", vision::OnFail::Note, 3},
    };
    for (const auto& c : cases) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.text);
        f.close();
        const vision::VisionSettings s = vision::LoadVisionSettings(file);
        EXPECT_EQ(s.onFail, c.onFail) << c.text;
        EXPECT_EQ(s.problems.size(), c.problems) << c.text << s.problems.join(QLatin1Char('\n')).toStdString();
    }

    // Saved choices read back, and confirm= never contradicts onFail=.
    for (const vision::OnFail choice : {vision::OnFail::Ask, vision::OnFail::Hold, vision::OnFail::Note}) {
        vision::VisionSettings s;
        s.autoFrame = choice != vision::OnFail::Ask;
        s.checks = choice != vision::OnFail::Hold;
        s.onFail = choice;
        ASSERT_TRUE(vision::SaveOperatorVisionSettings(file, s));
        const vision::VisionSettings back = vision::LoadVisionSettings(file);
        EXPECT_EQ(back.onFail, choice);
        EXPECT_EQ(back.autoFrame, s.autoFrame);
        EXPECT_EQ(back.checks, s.checks);
        EXPECT_EQ(platform::ReadProfileString(file, QStringLiteral("vision"), QStringLiteral("confirm")),
                  choice == vision::OnFail::Ask ? QStringLiteral("1") : QStringLiteral("0"));
    }
}
