#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <thread>

#include "vision/FaceDetector.h"
#include "vision/FrameAnalyzer.h"
#include "vision/Framing.h"
#include "vision/Portraits.h"
#include "vision/QualityChecks.h"

using vision::CheckKey;
using vision::CheckLevel;

namespace {

class Detect : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(portraits::Astronaut().isNull()) << "missing " << portraits::AstronautPath().toStdString();
        ASSERT_TRUE(detector.Load(vision::DefaultCascadeDir()).isEmpty());
    }
    vision::FaceScan scan(const QImage& picture, int width = 320) {
        return detector.Scan(vision::GreyCopy(picture, width));
    }
    vision::CFaceDetector detector;
};

}  // namespace

// The photo as the shutter makes it: the picture under the frame at the photo's size.
QImage cut(const QImage& picture, const QRect& frame, const QSize& photoSize) {
    QImage photo(photoSize, QImage::Format_RGB888);
    photo.fill(Qt::white);
    const double scale = static_cast<double>(photoSize.height()) / frame.height();
    QPainter p(&photo);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(-frame.left() * scale, -frame.top() * scale, picture.width() * scale, picture.height() * scale),
                picture);
    return photo;
}

vision::QualityReport checkPhoto(vision::CFaceDetector& detector, const QImage& picture, const QRect& frame) {
    const int inView = static_cast<int>(detector.DetectFaces(vision::GreyCopy(picture, 320)).size());
    return vision::CheckPhoto(detector, cut(picture, frame, QSize(296, 414)), inView, {});
}

TEST_F(Detect, FramesThePortraitWhereverItIs) {
    struct Case {
        QPoint centre;
        int faceHeight;
    };
    const QSize size(640, 480);
    const Case cases[] = {{{320, 240}, 120}, {{180, 200}, 90}, {{470, 280}, 150}, {{300, 170}, 80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.centre.x() << "," << c.centre.y() << " face " << c.faceHeight);
        const QImage picture = portraits::OnWall(size, c.centre, c.faceHeight);
        const vision::FaceScan s = scan(picture);
        ASSERT_EQ(s.faces.size(), 1u);
        const double k = static_cast<double>(size.width()) / s.imageSize.width();
        const vision::HeadEstimate head = vision::EstimateHead(s.face(), s.eyes).Scaled(k, k);
        EXPECT_NEAR(head.centreX, c.centre.x(), c.faceHeight * 0.15);
        const QRect frame = vision::PlaceFrame(head, 296.0 / 414.0, {});
        const vision::QualityReport report = checkPhoto(detector, picture, frame);
        // Detected again in the photo: centred within 5 % of its width, the head and the
        // eye line inside their bands.
        for (CheckKey key : {CheckKey::Face, CheckKey::Position, CheckKey::Size, CheckKey::Background,
                             CheckKey::Exposure, CheckKey::Sharpness}) {
            EXPECT_EQ(report.at(key).level, CheckLevel::Pass)
                << vision::CheckKeyName(key).toStdString() << ": " << report.at(key).state.toStdString();
        }
        EXPECT_LE(std::abs(report.at(CheckKey::Position).value), 0.05);
        EXPECT_GE(report.at(CheckKey::Size).value, 0.60);
        EXPECT_LE(report.at(CheckKey::Size).value, 0.75);
    }
}

// The check of a stored photo measures the head as the framing estimates it: photos cut
// by the test at known shares of the head and eye line (from where it placed the portrait)
// pass inside the bands and fail outside them, with the operator's words.
TEST_F(Detect, TheStoredPhotoCheckAgreesWithTheHeadWherePlaced) {
    struct Case {
        double head;
        double eyes;
        double offset;  // of the photo width
        bool sizeOk;
        bool positionOk;
        const char* advice;
    };
    const Case cases[] = {
        {0.675, 0.60, 0, true, true, ""},
        {0.62, 0.58, 0, true, true, ""},
        {0.72, 0.62, 0, true, true, ""},
        {0.54, 0.60, 0, false, true, "请靠近一点"},
        {0.82, 0.60, 0, false, true, "请后退一点"},
        {0.78, 0.60, 0, false, true, "请后退一点"},  // just outside: read a few percent small, it would pass
        {0.57, 0.60, 0, false, true, "请靠近一点"},
        {0.675, 0.50, 0, true, false, "请往中间坐"},
        {0.675, 0.75, 0, true, false, "请往中间坐"},
        {0.675, 0.60, 0.10, true, false, "请往中间坐"},
        {0.675, 0.60, -0.10, true, false, "请往中间坐"},
    };
    struct Source {
        QSize size;
        int faceHeight;
    };
    const double aspect = 296.0 / 414.0;
    for (const Source& source : {Source{{640, 480}, 80}, Source{{1280, 720}, 250}}) {
        const QPoint centre(source.size.width() / 2, source.size.height() / 2);
        const QImage picture = portraits::OnWall(source.size, centre, source.faceHeight);
        const portraits::PlacedHead head = portraits::HeadOnWall(centre, source.faceHeight);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << source.faceHeight << ": head " << c.head << " eyes " << c.eyes << " offset " << c.offset);
            const double height = head.height() / c.head;
            const double width = height * aspect;
            const QRect frame(static_cast<int>(std::lround(head.centreX - width / 2 - c.offset * width)),
                              static_cast<int>(std::lround(head.eyeLine + c.eyes * height - height)),
                              static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
            const vision::QualityReport report =
                vision::CheckPhoto(detector, cut(picture, frame, QSize(296, 414)), 1, {});
            ASSERT_EQ(report.at(CheckKey::Face).level, CheckLevel::Pass);
            const vision::CheckResult& size = report.at(CheckKey::Size);
            const vision::CheckResult& position = report.at(CheckKey::Position);
            EXPECT_EQ(size.level, c.sizeOk ? CheckLevel::Pass : CheckLevel::Fail) << size.state.toStdString();
            EXPECT_EQ(position.level, c.positionOk ? CheckLevel::Pass : CheckLevel::Fail)
                << position.state.toStdString();
            const QString advice = size.advice + position.advice;
            EXPECT_TRUE(advice.contains(QString::fromUtf8(c.advice))) << advice.toStdString();
            // The check's own figure is near the head the test placed.
            EXPECT_NEAR(size.value, c.head, 0.05 * c.head);
        }
    }
}

// Following a face from one picture of a stream to the next: found again when it moved
// a little or changed size a little; lost (a whole search is due) when it went far, left
// or the picture changed size; a second face seen by the whole search is still counted.
TEST_F(Detect, FollowsTheFaceNearItsLastPlace) {
    const QSize size(640, 480);
    const vision::FaceScan first = scan(portraits::OnWall(size, {320, 240}, 120));
    ASSERT_EQ(first.chosen, 0);
    struct Case {
        const char* what;
        QImage next;
        int width;
        bool followed;
    };
    const Case cases[] = {
        {"still", portraits::OnWall(size, {320, 240}, 120), 320, true},
        {"moved a little", portraits::OnWall(size, {350, 225}, 120), 320, true},
        {"came closer", portraits::OnWall(size, {320, 240}, 132), 320, true},
        {"went far", portraits::OnWall(size, {120, 120}, 90), 320, false},
        {"left", portraits::Wall(size), 320, false},
        {"another picture size", portraits::OnWall(size, {320, 240}, 120), 300, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage grey = vision::GreyCopy(c.next, c.width);
        const vision::FaceScan followed = detector.Follow(grey, first);
        EXPECT_EQ(followed.chosen >= 0, c.followed);
        if (c.followed) {
            // The same face a whole search finds, within a few pixels.
            const vision::FaceScan whole = detector.Scan(grey);
            ASSERT_GE(whole.chosen, 0);
            EXPECT_LE((followed.face().center() - whole.face().center()).manhattanLength(), 8);
            EXPECT_NEAR(followed.face().height(), whole.face().height(), 12);
            EXPECT_EQ(followed.eyes.size(), whole.eyes.size());
        }
    }
    // Without a search for the eyes, a face that stayed keeps the eyes seen before; one
    // that moved has them searched where it is now.
    ASSERT_EQ(first.eyes.size(), 2u);
    const vision::FaceScan kept =
        detector.Follow(vision::GreyCopy(portraits::OnWall(size, {320, 240}, 120), 320), first, false);
    ASSERT_GE(kept.chosen, 0);
    const QPoint shift = kept.face().center() - first.face().center();
    EXPECT_EQ(kept.eyes, (std::vector<QRect>{first.eyes[0].translated(shift), first.eyes[1].translated(shift)}));
    const QImage moved = vision::GreyCopy(portraits::OnWall(size, {350, 225}, 120), 320);
    EXPECT_EQ(detector.Follow(moved, first, false).eyes, detector.Follow(moved, first).eyes);
    // Two faces: following one keeps the other in the count.
    const QImage two = vision::GreyCopy(portraits::TwoOnWall(size, 110), 320);
    const vision::FaceScan both = detector.Scan(two);
    ASSERT_EQ(both.faces.size(), 2u);
    const vision::FaceScan again = detector.Follow(two, both);
    ASSERT_GE(again.chosen, 0);
    EXPECT_EQ(again.faces.size(), 2u);
    // The same face, found again within a pixel or two.
    EXPECT_LE((again.face().center() - both.face().center()).manhattanLength(), 3);
    EXPECT_NEAR(again.face().width(), both.face().width(), 3);
}

TEST_F(Detect, NamesWhatIsWrongWithABadPicture) {
    const QSize size(640, 480);
    const QImage good = portraits::OnWall(size, {320, 240}, 120);
    const vision::FaceScan s = scan(good);
    ASSERT_EQ(s.faces.size(), 1u);
    const QRect frame = vision::PlaceFrame(vision::EstimateHead(s.face(), s.eyes).Scaled(2.0, 2.0), 296.0 / 414.0, {});
    struct Case {
        const char* what;
        QImage picture;
        QString failed;
    };
    const Case cases[] = {
        {"good", good, QString()},
        {"blurred", portraits::Blurred(good, 3), QStringLiteral("sharpness")},
        {"dark", portraits::Darkened(good, 0.3), QStringLiteral("exposure")},
        {"two faces", portraits::TwoOnWall(size, 110), QStringLiteral("face")},
        {"no face", portraits::Wall(size), QStringLiteral("face")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const vision::QualityReport report = checkPhoto(detector, c.picture, frame);
        const QStringList failed = report.FailedKeys();
        if (c.failed.isEmpty()) {
            EXPECT_TRUE(failed.isEmpty()) << failed.join(u',').toStdString();
        } else {
            EXPECT_TRUE(failed.contains(c.failed)) << failed.join(u',').toStdString();
        }
        for (const vision::CheckResult& r : report.checks) {
            EXPECT_FALSE(r.state.isEmpty());
            EXPECT_EQ(r.advice.isEmpty(), r.level != CheckLevel::Fail) << vision::CheckKeyName(r.key).toStdString();
        }
    }
    EXPECT_EQ(checkPhoto(detector, portraits::TwoOnWall(size, 110), frame).faces, 2);
    const vision::QualityReport empty = checkPhoto(detector, portraits::Wall(size), frame);
    EXPECT_EQ(empty.faces, 0);
    EXPECT_EQ(empty.FailedKeys(), QStringList{QStringLiteral("face")});
    EXPECT_EQ(empty.at(CheckKey::Sharpness).level, CheckLevel::Unknown);
}

TEST_F(Detect, RefusesWhatItCannotRead) {
    QString error;
    EXPECT_TRUE(vision::GreyCopy(QImage(), 320, &error).isNull());
    EXPECT_FALSE(error.isEmpty());
    // Rows that do not fit the buffer, and a stride shorter than a row.
    const std::vector<uchar> rows(100 * 3 * 10);
    error.clear();
    EXPECT_TRUE(
        vision::GreyCopyRgb(rows.data(), static_cast<qsizetype>(rows.size()), 100, 11, 300, 320, &error).isNull());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(vision::GreyCopyRgb(rows.data(), static_cast<qsizetype>(rows.size()), 100, 10, 200, 320).isNull());
    EXPECT_FALSE(vision::GreyCopyRgb(rows.data(), static_cast<qsizetype>(rows.size()), 100, 10, 300, 320).isNull());
    // Formats without a fast path go through Qt's conversion; a mono picture still works.
    QImage mono(64, 64, QImage::Format_Mono);
    mono.fill(1);
    EXPECT_EQ(vision::GreyCopy(mono, 320).format(), QImage::Format_Grayscale8);

    vision::CFaceDetector missing;
    const QString message = missing.Load(QStringLiteral("/nonexistent/cascades"));
    EXPECT_TRUE(message.contains(QStringLiteral("cascadeDir"))) << message.toStdString();
    EXPECT_FALSE(missing.IsLoaded());
    EXPECT_TRUE(missing.DetectFaces(vision::GreyCopy(portraits::Astronaut(), 320)).empty());
    // A file of that name that is not a detector.
    QTemporaryDir dir;
    for (const char* name : {"haarcascade_frontalface_default.xml", "haarcascade_eye.xml"}) {
        QFile f(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<not a cascade/>");
    }
    EXPECT_FALSE(missing.Load(dir.path()).isEmpty());
    EXPECT_FALSE(missing.IsLoaded());
}

// The streaming thread offers every frame of a 30 Hz camera; the worker takes at most
// ten a second and finds the face in them.
TEST_F(Detect, AnalyserTakesAtMostTenFramesASecond) {
    // In the 32-bit layout the camera offers its frames in.
    const QImage picture = portraits::OnWall({640, 480}, {320, 240}, 120).convertToFormat(QImage::Format_RGB32);
    QObject context;
    std::vector<vision::FrameScanResult> results;
    vision::CFrameAnalyzer analyzer(&context, [&](const vision::FrameScanResult& r) { results.push_back(r); });
    ASSERT_TRUE(analyzer.Start(vision::DefaultCascadeDir()).isEmpty());
    QElapsedTimer clock;
    clock.start();
    std::thread camera([&] {
        for (int i = 0; i < 45; ++i) {
            analyzer.OfferFrame(picture.constBits(), picture.width(), picture.height(),
                                static_cast<int>(picture.bytesPerLine()));
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        }
    });
    camera.join();
    const qint64 elapsed = clock.elapsed();
    QTRY_VERIFY(analyzer.analysedFrames() == results.size());
    QCoreApplication::processEvents();
    ASSERT_GE(results.size(), 3u);
    EXPECT_LE(static_cast<qint64>(results.size()), elapsed / 100 + 1);
    for (const vision::FrameScanResult& r : results) {
        EXPECT_EQ(r.frameSize, QSize(640, 480));
        EXPECT_EQ(r.grey.width(), vision::CFrameAnalyzer::kAnalysisWidth);
        EXPECT_EQ(r.scan.faces.size(), 1u);
    }
}

// A view without a face is searched only a few times a second, and while nothing wants
// the analysis no frame is taken at all, however many are offered.
TEST_F(Detect, AnalyserSearchesAnEmptyViewLessOftenAndTakesNothingUnwanted) {
    const QImage wall = portraits::Wall({640, 480}).convertToFormat(QImage::Format_RGB32);
    QObject context;
    int results = 0;
    vision::CFrameAnalyzer analyzer(&context, [&](const vision::FrameScanResult& r) {
        ++results;
        EXPECT_TRUE(r.scan.faces.empty());
    });
    ASSERT_TRUE(analyzer.Start(vision::DefaultCascadeDir()).isEmpty());
    qint64 elapsed = 0;
    const auto offerForMs = [&](int ms) {
        QElapsedTimer clock;
        clock.start();
        std::thread camera([&] {
            while (clock.elapsed() < ms) {
                analyzer.OfferFrame(wall.constBits(), wall.width(), wall.height(),
                                    static_cast<int>(wall.bytesPerLine()));
                std::this_thread::sleep_for(std::chrono::milliseconds(33));
            }
        });
        camera.join();
        elapsed = clock.elapsed();
        // The last frame taken may still be analysed.
        QTest::qWait(300);
        QTRY_COMPARE(static_cast<quint64>(results), analyzer.analysedFrames());
    };
    offerForMs(1500);
    EXPECT_GE(results, 2);
    EXPECT_LE(results, elapsed / vision::CFrameAnalyzer::kDefaultSearchIntervalMs + 1);

    analyzer.SetWanted(false);
    EXPECT_FALSE(analyzer.WantsFrame());
    const int before = results;
    offerForMs(700);
    EXPECT_EQ(results, before);

    analyzer.SetWanted(true);
    QTRY_VERIFY(analyzer.WantsFrame());
    offerForMs(100);
    EXPECT_EQ(results, before + 1);
}

// A copy of one picture in which the analyzer cannot find anything still gives a result
// per frame, and a detector that failed to load takes no frames at all.
TEST_F(Detect, AnalyserWithoutDetectorTakesNothing) {
    QObject context;
    int calls = 0;
    vision::CFrameAnalyzer analyzer(&context, [&](const vision::FrameScanResult&) { ++calls; });
    EXPECT_FALSE(analyzer.Start(QStringLiteral("/nonexistent")).isEmpty());
    EXPECT_FALSE(analyzer.IsRunning());
    const QImage wall = portraits::Wall({64, 48}).convertToFormat(QImage::Format_RGB32);
    analyzer.OfferFrame(wall.constBits(), 64, 48, static_cast<int>(wall.bytesPerLine()));
    QTest::qWait(50);
    EXPECT_EQ(calls, 0);
}
