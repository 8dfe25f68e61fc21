#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>

#include "platform/Profile.h"
#include "vision/FaceDetector.h"
#include "vision/Framing.h"
#include "vision/QualityChecks.h"
#include "vision/VisionSettings.h"

using vision::FramingRules;

namespace {

// Where the head and eyes of face land in frame, as shares of the frame height.
struct Placement {
    double headShare;
    double eyeShare;      // above the bottom edge
    double centreOffset;  // of the frame width, from the frame's centre
};

Placement measure(const QRectF& face, const QRect& frame) {
    const vision::HeadEstimate head = vision::EstimateHead(face);
    return {head.height() / frame.height(), (frame.top() + frame.height() - head.eyeLine) / frame.height(),
            (head.centreX - QRectF(frame).center().x()) / frame.width()};
}

}  // namespace

TEST(Framing, PlacesTheFrameWithinEveryRule) {
    struct Case {
        QRectF face;
        double aspect;
        FramingRules rules;
    };
    const FramingRules school{0.50, 0.60, 0.60, 0.65};
    const Case cases[] = {
        {{100, 80, 60, 60}, 296.0 / 414.0, {}},      // a face in the middle, 25 x 35 mm
        {{10, 10, 30, 30}, 296.0 / 414.0, {}},       // small, near a corner
        {{200, 20, 180, 180}, 1.0, {}},              // large, square photo
        {{-40, 50, 80, 80}, 260.0 / 378.0, {}},      // partly left of the picture
        {{100, 80, 60, 60}, 296.0 / 414.0, school},  // other bounds from the settings file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.face.x() << "," << c.face.y() << " " << c.face.width());
        const QRect frame = vision::PlaceFrame(c.face, c.aspect, c.rules);
        ASSERT_FALSE(frame.isEmpty());
        const Placement p = measure(c.face, frame);
        EXPECT_GE(p.headShare, c.rules.headMin - 0.01);
        EXPECT_LE(p.headShare, c.rules.headMax + 0.01);
        EXPECT_GE(p.eyeShare, c.rules.eyeMin - 0.01);
        EXPECT_LE(p.eyeShare, c.rules.eyeMax + 0.01);
        EXPECT_LE(std::abs(p.centreOffset), 0.01);
        EXPECT_NEAR(static_cast<double>(frame.width()) / frame.height(), c.aspect, 0.01);
        // The whole head is inside the frame.
        const vision::HeadEstimate head = vision::EstimateHead(c.face);
        EXPECT_GE(head.crown, frame.top() - 1);
        EXPECT_LE(head.chin, frame.top() + frame.height() + 1);
    }
}

TEST(Framing, BadInputGivesNoFrameOrTheDefaults) {
    EXPECT_TRUE(vision::PlaceFrame({}, 0.7, {}).isEmpty());
    EXPECT_TRUE(vision::PlaceFrame({0, 0, 50, 50}, 0.0, {}).isEmpty());
    EXPECT_TRUE(vision::PlaceFrame({0, 0, 50, 50}, std::nan(""), {}).isEmpty());
    // Bounds out of range fall back; bounds in the wrong order are swapped.
    const FramingRules wild = vision::Sanitized({1.5, -2, 0.7, 0.55});
    EXPECT_DOUBLE_EQ(wild.headMin, 0.60);
    EXPECT_DOUBLE_EQ(wild.headMax, 0.75);
    EXPECT_DOUBLE_EQ(wild.eyeMin, 0.55);
    EXPECT_DOUBLE_EQ(wild.eyeMax, 0.70);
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
