/*
 * Feeds caps strings to the camera mode functions, so no camera is needed. ParseCameraModes turns
 * a device's caps into a list of modes, and RankCameraModes orders that list so that its front is
 * the mode to try first and the rest are fallbacks. ParseResolution reads the preferred size from
 * its text form. The tests share only constant strings and can run in any order.
 */
#include <gtest/gtest.h>

#include "capture/CameraModes.h"

namespace {

// Caps lists as real webcams report them (gst-device-monitor-1.0), structures separated
// by "; ".
const char kC920[] =
    "video/x-raw, format=(string)YUY2, width=(int)2304, height=(int)1536, framerate=(fraction)2/1; "
    "video/x-raw, format=(string)YUY2, width=(int)1920, height=(int)1080, framerate=(fraction)5/1; "
    "video/x-raw, format=(string)YUY2, width=(int)1280, height=(int)720, framerate=(fraction){ 10/1, 15/2, 5/1 }; "
    "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, "
    "framerate=(fraction){ 30/1, 24/1, 20/1, 15/1, 10/1, 15/2, 5/1 }; "
    "image/jpeg, width=(int)1920, height=(int)1080, framerate=(fraction){ 30/1, 24/1, 20/1, 15/1, 10/1, 15/2, 5/1 }; "
    "image/jpeg, width=(int)1280, height=(int)720, framerate=(fraction){ 30/1, 24/1, 20/1, 15/1, 10/1, 15/2, 5/1 }; "
    "image/jpeg, width=(int)640, height=(int)480, framerate=(fraction){ 30/1, 24/1, 20/1, 15/1, 10/1, 15/2, 5/1 }";
// At 1280×960 the raw mode reaches only 7.5 frames a second (15/2) and JPEG reaches 30, so the
// choice of format decides whether the largest size is usable.
const char kC270[] =
    "video/x-raw, format=(string)YUY2, width=(int)1280, height=(int)960, framerate=(fraction)15/2; "
    "video/x-raw, format=(string)YUY2, width=(int)1280, height=(int)720, framerate=(fraction)15/2; "
    "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, framerate=(fraction){ 30/1, 25/1, 20/1, 15/1 "
    "}; "
    "image/jpeg, width=(int)1280, height=(int)960, framerate=(fraction){ 30/1, 25/1, 20/1, 15/1 }; "
    "image/jpeg, width=(int)1280, height=(int)720, framerate=(fraction){ 30/1, 25/1, 20/1, 15/1 }; "
    "image/jpeg, width=(int)640, height=(int)480, framerate=(fraction){ 30/1, 25/1, 20/1, 15/1 }";
// There is no 800×600 mode here, which the ranking test uses for a preference that cannot be met.
const char kLifeCam[] =
    "video/x-raw, format=(string)YUY2, width=(int)1280, height=(int)720, framerate=(fraction)10/1; "
    "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, framerate=(fraction)30/1; "
    "image/jpeg, width=(int)1280, height=(int)720, framerate=(fraction)30/1; "
    "image/jpeg, width=(int)960, height=(int)544, framerate=(fraction)30/1; "
    "image/jpeg, width=(int)640, height=(int)480, framerate=(fraction)30/1";
// A raw-only camera whose largest mode is too slow.
const char kRawOnly[] =
    "video/x-raw, format=(string)YUY2, width=(int)1280, height=(int)1024, framerate=(fraction)9/1; "
    "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, framerate=(fraction)30/1; "
    "video/x-raw, format=(string)YUY2, width=(int)320, height=(int)240, framerate=(fraction)30/1";
// A 4K camera: the largest modes are over the limit.
const char kUhd[] =
    "image/jpeg, width=(int)3840, height=(int)2160, framerate=(fraction)30/1; "
    "image/jpeg, width=(int)1920, height=(int)1080, framerate=(fraction)30/1; "
    "video/x-raw, format=(string){ NV12, YUY2 }, width=(int)1920, height=(int)1080, framerate=(fraction)5/1; "
    "video/x-raw, format=(string)NV12, width=(int)1280, height=(int)720, framerate=(fraction)[ 1/1, 30/1 ]; "
    "video/x-bayer, format=(string)grbg, width=(int)1920, height=(int)1080, framerate=(fraction)30/1";

}  // namespace

// Modes come out in the order of the caps string, which the indexes below depend on. A list of
// frame rates does not multiply the modes: the seven structures give seven entries.
TEST(CameraModes, ReadsTheModesOfADevice) {
    const std::vector<CameraMode> c920 = ParseCameraModes(QString::fromLatin1(kC920));
    ASSERT_EQ(c920.size(), 7u);
    // The third structure lists 10/1, 15/2 and 5/1. The mode keeps the highest, both as the number
    // 10.0 and as the fraction 10/1.
    EXPECT_EQ(c920[2], (CameraMode{QStringLiteral("video/x-raw"), QStringLiteral("YUY2"), 1280, 720, 10.0, 10, 1}));
    // JPEG caps carry no format field, while raw caps name theirs before the frame rate. The label
    // says MJPEG instead of the media type.
    EXPECT_EQ(c920[4].caps(), QStringLiteral("image/jpeg,width=1920,height=1080,framerate=30/1"));
    EXPECT_EQ(c920[4].label(), QStringLiteral("1920×1080 MJPEG 30 帧/秒"));
    // Lists of formats are opened up, ranges give their top, Bayer is left out.
    const std::vector<CameraMode> uhd = ParseCameraModes(QString::fromLatin1(kUhd));
    // Five structures again give five modes, but not one for one: the two JPEG entries come first,
    // the { NV12, YUY2 } list gives indexes 2 and 3, the NV12 range gives 4, and the Bayer
    // structure gives none.
    ASSERT_EQ(uhd.size(), 5u);
    EXPECT_EQ(uhd[2].format, QStringLiteral("NV12"));
    EXPECT_EQ(uhd[3].format, QStringLiteral("YUY2"));
    EXPECT_DOUBLE_EQ(uhd[4].fps, 30.0);
    // Text that yields no usable mode gives an empty list, not an error, so callers must check
    // before taking the first entry.
    EXPECT_TRUE(ParseCameraModes(QStringLiteral("not caps at all ;;")).empty());
    EXPECT_TRUE(ParseCameraModes(QStringLiteral("video/x-raw, width=(int)[ 1, 100 ], height=(int)5")).empty());
}

TEST(CameraModes, ChoosesTheLargestFastEnoughModeUpToFullHd) {
    // An empty preferred is a default QSize, which is invalid and means no preference. The
    // expected mode is compared as its full caps string, so size, format and frame rate must all
    // match.
    struct Case {
        const char* camera;
        const char* caps;
        QSize preferred;
        QString best;
    };
    // The raw-only camera shows speed going before size: 1280×1024 at 9 frames a second loses to
    // 640×480 at 30. Among modes that are fast enough the larger wins, as with the C270, where
    // 1280×960 beats 1280×720.
    const Case cases[] = {
        {"C920", kC920, {}, QStringLiteral("image/jpeg,width=1920,height=1080,framerate=30/1")},
        {"C270", kC270, {}, QStringLiteral("image/jpeg,width=1280,height=960,framerate=30/1")},
        {"LifeCam", kLifeCam, {}, QStringLiteral("image/jpeg,width=1280,height=720,framerate=30/1")},
        {"raw only", kRawOnly, {}, QStringLiteral("video/x-raw,width=640,height=480,format=YUY2,framerate=30/1")},
        {"4K", kUhd, {}, QStringLiteral("image/jpeg,width=1920,height=1080,framerate=30/1")},
        // The settings' resolution comes first; of that size raw wins over JPEG at equal speed.
        {"C920 at 640x480",
         kC920,
         {640, 480},
         QStringLiteral("video/x-raw,width=640,height=480,format=YUY2,framerate=30/1")},
        {"C920 at 1280x720", kC920, {1280, 720}, QStringLiteral("image/jpeg,width=1280,height=720,framerate=30/1")},
        // A resolution the camera does not have changes nothing.
        {"LifeCam at 800x600", kLifeCam, {800, 600}, QStringLiteral("image/jpeg,width=1280,height=720,framerate=30/1")},
    };
    for (const Case& c : cases) {
        const std::vector<CameraMode> ranked =
            RankCameraModes(ParseCameraModes(QString::fromLatin1(c.caps)), c.preferred);
        // front() on an empty vector is undefined, so this has to be fatal. It ends the whole
        // test, while a wrong choice below is only recorded and the remaining cases still run.
        ASSERT_FALSE(ranked.empty()) << c.camera;
        EXPECT_EQ(ranked.front().caps(), c.best) << c.camera;
    }
    // Every mode stays in the list, to fall back to: the 4K camera's next choices.
    const std::vector<CameraMode> uhd = RankCameraModes(ParseCameraModes(QString::fromLatin1(kUhd)));
    // The count matches what parsing gave, so ranking only reorders. It also guards the indexing
    // below.
    ASSERT_EQ(uhd.size(), 5u);
    // The smaller mode at 30 frames a second comes before the 1920×1080 raw modes, which reach
    // only 5.
    EXPECT_EQ(uhd[1].caps(), QStringLiteral("video/x-raw,width=1280,height=720,format=NV12,framerate=30/1"));
    // A mode over the size limit is not dropped but goes to the very end, behind even the slow
    // ones.
    EXPECT_EQ(uhd.back().size(), QSize(3840, 2160));
}

// The separator may be x, × or *, and spaces around the numbers are ignored.
TEST(CameraModes, ReadsTheResolutionSetting) {
    EXPECT_EQ(ParseResolution(QStringLiteral("1280x720")), QSize(1280, 720));
    EXPECT_EQ(ParseResolution(QStringLiteral(" 1920 × 1080 ")), QSize(1920, 1080));
    EXPECT_EQ(ParseResolution(QStringLiteral("640*480")), QSize(640, 480));
    // Rejected are an empty text, a word, a single number, a missing width, a third number and a
    // width far out of range. Each gives an invalid QSize, the same value that stands for no
    // preference in the ranking test.
    for (const char* bad : {"", "default", "1280", "x720", "1280x720x3", "99999999x1"}) {
        EXPECT_FALSE(ParseResolution(QString::fromLatin1(bad)).isValid()) << bad;
    }
}
