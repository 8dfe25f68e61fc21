#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QThread>
#include <QUrl>
#include <mutex>
#include <new>
#include <vector>

#include "WaitFor.h"
#include "capture/CaptureVideo.h"
#include "capture/FrameStore.h"
#include "capture/PhotoRequests.h"
#include "capture/VideoPreview.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "support/TempStation.h"

namespace {

// videotestsrc stands in for a camera. A solid colour makes every pixel predictable; the
// odd width makes the rows padded (642 × 3 = 1926 bytes, stride 1928). The description
// ends in caps, as a hand-written one would, and is longer than the settings' usual
// 127-byte limit.
const QString kSolidSource = QStringLiteral(
    "videotestsrc is-live=true pattern=solid-color foreground-color=0xff204080 ! "
    "video/x-raw,width=642,height=480,framerate=30/1,pixel-aspect-ratio=1/1,interlace-mode=progressive");
const QString kBarsSource = QStringLiteral("videotestsrc is-live=true pattern=smpte");

int CountEntries(const char* dir) {
    return static_cast<int>(QDir(QString::fromLatin1(dir)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

class RecordingListener : public CFrameListener {
  public:
    explicit RecordingListener(const CCaptureVideo* video) : video_(video) {}

    void OnFrame(double sampleTime, const uchar* buffer, int length) override {
        std::lock_guard lock(mutex_);
        ++calls_;
        thread_ = QThread::currentThread();
        time_ = sampleTime;
        // The photo code reads the layout from inside the call, so that must work here.
        formatKnown_ = video_->GetFrameFormat(&width_, &height_, &format_);
        bytes_.assign(buffer, buffer + length);
    }

    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    mutable std::mutex mutex_;
    const CCaptureVideo* video_;
    int calls_ = 0;
    QThread* thread_ = nullptr;
    double time_ = -1;
    bool formatKnown_ = false;
    int width_ = 0;
    int height_ = 0;
    FrameFormat format_;
    std::vector<uchar> bytes_;
};

// A source that sends nothing is given up after this long in these tests.
constexpr int kShortTimeoutMs = 300;

class CaptureGraph : public ::testing::Test {
  protected:
    CaptureGraph() : station_(false) {
        preview_.resize(360, 270);
        preview_.show();
        // Sources that do deliver get far more than they need, even under a sanitizer.
        video_.SetFirstFrameTimeout(20000);
    }

    // Starts entry index and runs the event loop until the camera opened (Ok, with any
    // remark StartCapture made) or failed (the reported status). A failure of StartCapture
    // itself is returned as it is.
    CaptureStatus OpenAndWait(int index) {
        QSignalSpy opened(&video_, &CCaptureVideo::captureOpened);
        QSignalSpy failed(&video_, &CCaptureVideo::captureFailed);
        const CaptureStatus started = video_.StartCapture(index, &preview_);
        if (started.result != CCaptureVideo::Opening) {
            EXPECT_FALSE(video_.IsOpening());
            return started;
        }
        // Opening never waits for the source: the outcome comes from the event loop.
        EXPECT_TRUE(video_.IsOpening());
        EXPECT_FALSE(video_.IsRunning());
        EXPECT_EQ(opened.count() + failed.count(), 0);
        if (!WaitFor([&] { return opened.count() + failed.count() > 0; }, 30000)) {
            return started;
        }
        EXPECT_FALSE(video_.IsOpening());
        if (!failed.isEmpty()) {
            EXPECT_TRUE(opened.isEmpty());
            return failed.first().first().value<CaptureStatus>();
        }
        EXPECT_TRUE(video_.IsRunning());
        return {CCaptureVideo::Ok, started.message};
    }

    // Writes [camera] source1... and returns the list index of the first configured one.
    int Configure(const QStringList& sources) {
        for (int i = 0; i < sources.size(); ++i) {
            platform::WriteProfileString(platform::configPath(), QStringLiteral("camera"),
                                         QStringLiteral("source%1").arg(i + 1), sources[i]);
        }
        QStringList names;
        const int count = video_.EnumDevices(&names);
        return count < 0 ? 0 : count - static_cast<int>(sources.size());
    }

    TempStation station_;
    platform::MessageHook messages_;
    CVideoPreview preview_;
    CCaptureVideo video_;
};

TEST_F(CaptureGraph, ListsDevicesThenConfiguredSourcesInAStableOrder) {
    QStringList none;
    const int devices = video_.EnumDevices(&none);
    // This machine has no camera; elsewhere the count covers the names returned.
    EXPECT_EQ(devices, none.isEmpty() ? -1 : static_cast<int>(none.size()));
    EXPECT_EQ(video_.EnumDevices(nullptr), -1);

    platform::WriteProfileString(platform::configPath(), "camera", "source1", "测试图像|" + kBarsSource);
    platform::WriteProfileString(platform::configPath(), "camera", "source2", "Solid|" + kSolidSource);
    platform::WriteProfileString(platform::configPath(), "camera", "source3", "videotestsrc is-live=true");
    platform::WriteProfileString(platform::configPath(), "camera", "source5", "after a gap|videotestsrc");
    QStringList names;
    const int count = video_.EnumDevices(&names);
    ASSERT_EQ(count, static_cast<int>(none.size()) + 3);
    EXPECT_EQ(names.mid(0, none.size()), none);
    EXPECT_EQ(names.mid(none.size()), (QStringList{QStringLiteral("测试图像"), QStringLiteral("Solid"),
                                                   QStringLiteral("videotestsrc is-live=true")}));
    QStringList again;
    video_.EnumDevices(&again);
    EXPECT_EQ(again, names);
    EXPECT_TRUE(messages_.texts().isEmpty());
}

TEST_F(CaptureGraph, OpensShowsVideoAndClosesAgain) {
    const int index = Configure({"Solid|" + kSolidSource});
    video_.SetFrameRect(109, 35, 251, 235);
    int width = -1, height = -1;
    FrameFormat format;
    format.stride = -1;
    EXPECT_FALSE(video_.GetFrameFormat(&width, &height, &format));
    EXPECT_EQ(video_.DrawFrame(&preview_, QRect(0, 0, 10, 10)), CCaptureVideo::NotOpen);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const CaptureStatus status = OpenAndWait(index);
        ASSERT_EQ(status.result, CCaptureVideo::Ok) << status.message.toStdString();
        EXPECT_TRUE(status.message.isEmpty());
        ASSERT_TRUE(video_.GetFrameFormat(&width, &height, &format));
        EXPECT_EQ(width, 642);
        EXPECT_EQ(height, 480);
        EXPECT_EQ(format.stride, 1928);
        EXPECT_EQ(format.bitCount, 24);
        EXPECT_TRUE(format.topDown);

        // The overlay is drawn at the frame given before opening, and follows DrawFrame.
        ASSERT_FALSE(preview_.overlay().isNull());
        EXPECT_EQ(preview_.overlay().size(), preview_.size());
        EXPECT_EQ(qAlpha(preview_.overlay().pixel(150, 100)), 0);
        EXPECT_EQ(qAlpha(preview_.overlay().pixel(20, 20)), 153);
        EXPECT_EQ(video_.DrawFrame(&preview_, QRect(0, 0, 142, 200)), CCaptureVideo::Ok);
        EXPECT_EQ(qAlpha(preview_.overlay().pixel(150, 100)), 153);

        const quint64 painted = preview_.paintedFrames();
        ASSERT_TRUE(WaitFor([&] { return preview_.paintedFrames() >= painted + 5; }));
        const QImage shot = preview_.grab().toImage();
        EXPECT_EQ(shot.pixel(70, 100), qRgb(0x20, 0x40, 0x80)) << "video inside the frame";

        video_.StopCapture();
        EXPECT_FALSE(video_.IsRunning());
        EXPECT_TRUE(preview_.currentFrame().isNull());
        EXPECT_TRUE(preview_.overlay().isNull());
        width = -1;
        EXPECT_FALSE(video_.GetFrameFormat(&width, nullptr, nullptr));
        EXPECT_EQ(width, -1);
    }
    video_.StopCapture();  // closing twice is harmless
    EXPECT_TRUE(messages_.texts().isEmpty());
}

TEST_F(CaptureGraph, HandsOverExactlyOneFramePerRequestOnTheStreamingThread) {
    const int index = Configure({"Solid|" + kSolidSource});
    RecordingListener listener(&video_);
    video_.ArmGrab(1, &listener);  // made while closed: must be forgotten
    ASSERT_EQ(OpenAndWait(index).result, CCaptureVideo::Ok);
    const quint64 painted = preview_.paintedFrames();
    ASSERT_TRUE(WaitFor([&] { return preview_.paintedFrames() >= painted + 6; }));
    EXPECT_EQ(listener.calls(), 0) << "a request made while closed was delivered";

    video_.ArmGrab(1, &listener);
    ASSERT_TRUE(WaitFor([&] { return listener.calls() == 1; }));
    const quint64 delivered = preview_.deliveredFrames();
    ASSERT_TRUE(WaitFor([&] { return preview_.deliveredFrames() >= delivered + 6; }));
    {
        std::lock_guard lock(listener.mutex_);
        EXPECT_EQ(listener.calls_, 1);
        EXPECT_NE(listener.thread_, QThread::currentThread());
        EXPECT_GE(listener.time_, 0.0);
        ASSERT_TRUE(listener.formatKnown_);
        EXPECT_EQ(listener.width_, 642);
        EXPECT_EQ(listener.format_.stride, 1928);
        ASSERT_EQ(listener.bytes_.size(), size_t{1928} * 480);
        // First and last pixel of the first and the last row, read by the stride.
        for (size_t offset : {size_t{0}, size_t{641 * 3}, size_t{479 * 1928}, size_t{479 * 1928 + 641 * 3}}) {
            EXPECT_EQ(listener.bytes_[offset], 0x20) << offset;
            EXPECT_EQ(listener.bytes_[offset + 1], 0x40) << offset;
            EXPECT_EQ(listener.bytes_[offset + 2], 0x80) << offset;
        }
    }

    // A second request gets the next frame; a null target keeps the request waiting.
    video_.ArmGrab(1, nullptr);
    Pump(150);
    video_.ArmGrab(1, &listener);
    ASSERT_TRUE(WaitFor([&] { return listener.calls() == 2; }));
    video_.StopCapture();
}

// Photo requests queued in the camera: each gets an id, frames answer them one per frame
// in order (the picture cut on the streaming thread with what else the request keeps),
// and the camera closing fails those still waiting, without a message.
TEST_F(CaptureGraph, QueuedPhotoRequestsAreAnsweredByIdOnePerFrame) {
    const int index = Configure({"Solid|" + kSolidSource});
    CPhotoRequests& requests = video_.photoRequests();
    QSignalSpy captured(&requests, &CPhotoRequests::captured);
    QSignalSpy failed(&requests, &CPhotoRequests::failed);
    ASSERT_EQ(OpenAndWait(index).result, CCaptureVideo::Ok);
    const auto request = [&](qint64 record) {
        photo::PhotoRequest r;
        r.grab.previewSize = preview_.size();
        r.grab.cropRect = QRect(100, 50, 71, 100);
        r.grab.photoWidthPx = 142;
        r.grab.photoHeightPx = 200;
        r.grab.photoDpi = 300;
        r.grab.target.recordId = record;
        r.alsoKeep = [](const uchar* rows, qsizetype, int width, int height, int) {
            QImage kept(width, height, QImage::Format_RGB888);
            kept.fill(QColor(rows[0], rows[1], rows[2]));
            return kept;
        };
        return requests.Request(std::move(r));
    };
    const quint64 first = request(7);
    const quint64 second = request(8);
    EXPECT_NE(first, second);
    EXPECT_TRUE(requests.pending());
    ASSERT_TRUE(WaitFor([&] { return captured.size() == 2; }));
    const auto a = captured.at(0).first().value<photo::CapturedPhoto>();
    const auto b = captured.at(1).first().value<photo::CapturedPhoto>();
    EXPECT_EQ(a.id, first);
    EXPECT_EQ(a.grab.target.recordId, 7);
    EXPECT_EQ(b.id, second);
    EXPECT_EQ(b.grab.target.recordId, 8);
    ASSERT_EQ(a.canvas.size(), QSize(142, 200));
    EXPECT_EQ(a.canvas.pixelColor(70, 100), QColor(0x20, 0x40, 0x80));
    EXPECT_EQ(a.kept.size(), QSize(642, 480));
    EXPECT_EQ(a.kept.pixelColor(0, 0), QColor(0x20, 0x40, 0x80));
    EXPECT_FALSE(requests.pending());
    EXPECT_TRUE(failed.isEmpty());

    // Closed with a request waiting: it fails at once, with no message for the operator.
    video_.StopCapture();
    const quint64 late = request(9);
    video_.StopCapture();
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.first().at(0).value<quint64>(), late);
    EXPECT_TRUE(failed.first().at(1).toString().isEmpty());
    EXPECT_FALSE(requests.pending());
    Pump(200);
    EXPECT_EQ(captured.size(), 2);
    EXPECT_TRUE(messages_.texts().isEmpty());
}

// The preview's frames come from GStreamer's scaler at the size the preview shows them,
// also after a resize, with the camera's colours and the whole picture (no borders, no
// crop); a photo is still cut from the whole frame, exactly as from the picture itself.
TEST_F(CaptureGraph, PreviewFramesComeAtTheShownSizeAndPhotosFromTheWholeFrame) {
    QImage picture(640, 480, QImage::Format_RGB888);
    const QColor quarters[] = {QColor(200, 30, 30), QColor(30, 200, 30), QColor(30, 30, 200), QColor(200, 200, 30)};
    for (int q = 0; q < 4; ++q) {
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 320; ++x) {
                // A little texture, so that a cut from the wrong place shows.
                const int shade = (x * 3 + y * 5) % 16;
                picture.setPixelColor(x + 320 * (q % 2), y + 240 * (q / 2), quarters[q].lighter(100 + shade));
            }
        }
    }
    const QString file = QDir::current().filePath(QStringLiteral("quarters.png"));
    ASSERT_TRUE(picture.save(file));
    const int index = Configure({QStringLiteral("Quarters|filesrc location=\"%1\" ! decodebin ! imagefreeze "
                                                "is-live=true ! video/x-raw,framerate=30/1")
                                     .arg(file)});
    ASSERT_EQ(OpenAndWait(index).result, CCaptureVideo::Ok);
    // The video alone, without the crop frame's darkening.
    preview_.SetOverlay(QImage());
    std::shared_ptr<CFrameStore> store = preview_.frameStore();

    for (const QSize size : {QSize(360, 270), QSize(501, 377)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        preview_.resize(size);
        const QRect video = preview_.videoRect();
        ASSERT_TRUE(WaitFor([&] { return preview_.currentFrame().size() == video.size(); }));
        // Once the scaler follows, no frame needs scaling on the streaming thread.
        const quint64 resampled = store->resampledFrames();
        const quint64 painted = preview_.paintedFrames();
        ASSERT_TRUE(WaitFor([&] { return preview_.paintedFrames() >= painted + 5; }));
        EXPECT_LE(store->resampledFrames(), resampled + 1);
        const quint64 settled = store->resampledFrames();
        const quint64 later = preview_.paintedFrames();
        ASSERT_TRUE(WaitFor([&] { return preview_.paintedFrames() >= later + 5; }));
        EXPECT_EQ(store->resampledFrames(), settled);

        const QImage shot = preview_.grab().toImage();
        const QPoint corners[] = {video.topLeft(), video.topRight(), video.bottomLeft(), video.bottomRight()};
        for (int q = 0; q < 4; ++q) {
            const QPoint middle(video.left() + video.width() * (1 + 2 * (q % 2)) / 4,
                                video.top() + video.height() * (1 + 2 * (q / 2)) / 4);
            for (const QPoint at : {corners[q], middle}) {
                const QColor seen = shot.pixelColor(at);
                const QColor want = quarters[q].lighter(107);
                EXPECT_NEAR(seen.red(), want.red(), 16) << q << " at " << at.x() << "," << at.y();
                EXPECT_NEAR(seen.green(), want.green(), 16) << q << " at " << at.x() << "," << at.y();
                EXPECT_NEAR(seen.blue(), want.blue(), 16) << q << " at " << at.x() << "," << at.y();
            }
        }
        EXPECT_EQ(shot.pixel(1, 1), qRgb(0, 0, 0)) << "margin";
    }

    CPhotoRequests& requests = video_.photoRequests();
    QSignalSpy captured(&requests, &CPhotoRequests::captured);
    photo::PhotoRequest r;
    r.grab.previewSize = preview_.size();
    r.grab.cropRect = QRect(170, 90, 160, 210);
    r.grab.photoWidthPx = 296;
    r.grab.photoHeightPx = 414;
    r.grab.photoDpi = 300;
    requests.Request(r);
    ASSERT_TRUE(WaitFor([&] { return captured.size() == 1; }));
    const QImage photo = captured.first().first().value<photo::CapturedPhoto>().canvas;
    const QImage expected = photo::CutFrame(picture.constBits(), picture.sizeInBytes(), picture.width(),
                                            picture.height(), static_cast<int>(picture.bytesPerLine()), r.grab);
    ASSERT_FALSE(expected.isNull());
    EXPECT_EQ(photo.convertToFormat(expected.format()), expected);
    video_.StopCapture();
}

// A camera open but sending no frames: the request ends after its time with the
// operator's message.
TEST_F(CaptureGraph, APhotoRequestNoFrameAnswersEndsWithAMessage) {
    const int index = Configure(
        {QStringLiteral("Still|videotestsrc is-live=false ! video/x-raw,width=160,height=120,framerate=1/60")});
    ASSERT_EQ(OpenAndWait(index).result, CCaptureVideo::Ok);
    // A source that is not live makes its second frame at once and holds it until its
    // time, a minute later; whole frames are seen before that wait, so the request comes
    // after the second frame has gone by.
    Pump(500);
    CPhotoRequests& requests = video_.photoRequests();
    QSignalSpy failed(&requests, &CPhotoRequests::failed);
    photo::PhotoRequest r;
    r.grab.previewSize = preview_.size();
    r.grab.cropRect = QRect(10, 10, 71, 100);
    r.grab.photoWidthPx = 142;
    r.grab.photoHeightPx = 200;
    r.grab.photoDpi = 300;
    const quint64 id = requests.Request(std::move(r));
    ASSERT_TRUE(WaitFor([&] { return failed.size() == 1; }, CPhotoRequests::kFrameTimeoutMs + 3000));
    EXPECT_EQ(failed.first().at(0).value<quint64>(), id);
    EXPECT_EQ(failed.first().at(1).toString(), QStringLiteral("摄像头没有送来画面，照片没有拍成，请重新拍照！"));
    video_.StopCapture();
}

struct FailureCase {
    const char* what;
    const char* description;  // null: no configured source, the index is past the list
    int result;
    const char* message;
};

class CaptureFailure : public CaptureGraph, public ::testing::WithParamInterface<FailureCase> {};

// A source that cannot deliver video ends with one failure, reported as a value and never
// in a message box; the camera is closed and black, and the next open of a good source
// works.
TEST_P(CaptureFailure, ReportsTheFailingStepOnceAndRecovers) {
    const FailureCase& c = GetParam();
    QStringList sources{"Good|" + kBarsSource};
    if (c.description) {
        sources.append(QStringLiteral("Bad|") + QString::fromUtf8(c.description));
    }
    const int first = Configure(sources);
    const int bad = c.description ? first + 1 : first + 7;
    // A placeholder file that no decoder knows, for the description that reads it.
    QFile garbage(QStringLiteral("garbage.png"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();

    video_.SetFirstFrameTimeout(kShortTimeoutMs);
    QSignalSpy failed(&video_, &CCaptureVideo::captureFailed);
    const CaptureStatus status = OpenAndWait(bad);
    EXPECT_EQ(status.result, c.result);
    EXPECT_EQ(status.message, QString::fromUtf8(c.message));
    EXPECT_FALSE(video_.IsRunning());
    EXPECT_FALSE(video_.IsOpening());
    EXPECT_FALSE(video_.GetFrameFormat(nullptr, nullptr, nullptr));
    video_.StopCapture();
    EXPECT_TRUE(preview_.overlay().isNull());
    Pump(kShortTimeoutMs + 200);
    EXPECT_LE(failed.count(), 1);
    EXPECT_TRUE(messages_.texts().isEmpty()) << messages_.texts().join("; ").toStdString();

    video_.SetFirstFrameTimeout(20000);
    ASSERT_EQ(OpenAndWait(first).result, CCaptureVideo::Ok);
    video_.StopCapture();
    EXPECT_TRUE(messages_.texts().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Sources, CaptureFailure,
    ::testing::Values(
        FailureCase{"missing element", "nosuchcamerasrc device=/dev/video9", CCaptureVideo::FailedSource,
                    "无法打开摄像头“Bad”：本机的 GStreamer 没有元件“nosuchcamerasrc”。"
                    "请检查该摄像头的设置或安装含有它的插件。"},
        FailureCase{"missing element after a good one", "videotestsrc ! nosuchfilter", CCaptureVideo::FailedSource,
                    "无法打开摄像头“Bad”：本机的 GStreamer 没有元件“nosuchfilter”。"
                    "请检查该摄像头的设置或安装含有它的插件。"},
        FailureCase{"index past the list", nullptr, CCaptureVideo::FailedBuild, "Can't build the graph"},
        FailureCase{"syntax", "videotestsrc ! ! videoconvert", CCaptureVideo::FailedBuild, "Can't build the graph"},
        FailureCase{"no free video output", "videotestsrc ! video/x-raw,format=GRAY8,width=1,height=1 ! fakesink",
                    CCaptureVideo::FailedBuild, "Can't build the graph"},
        FailureCase{"the graph's own name taken", "videotestsrc name=Grabber", CCaptureVideo::FailedBuild,
                    "Can't build the graph"},
        FailureCase{"not video", "audiotestsrc is-live=true", CCaptureVideo::FailedBuild, "Can't build the graph"},
        FailureCase{"format never negotiated", "fakesrc is-live=true", CCaptureVideo::FailedBuild,
                    "Can't build the graph"},
        FailureCase{"ends at once", "videotestsrc num-buffers=0", CCaptureVideo::FailedBuild, "Can't build the graph"},
        FailureCase{"file missing", "filesrc location=no-such-photo.png ! decodebin ! imagefreeze",
                    CCaptureVideo::FailedBuild, "Can't build the graph"},
        FailureCase{"file no decoder knows", "filesrc location=garbage.png ! decodebin ! imagefreeze",
                    CCaptureVideo::FailedBuild, "Can't build the graph"},
        FailureCase{"live, never delivers", "appsrc is-live=true caps=video/x-raw,format=RGB,width=8,height=8",
                    CCaptureVideo::FailedTimeout,
                    "摄像头“Bad”在 0.3 秒内没有送来画面，已关闭。请检查摄像头是否接好、是否被其他程序占用。"},
        FailureCase{"never prerolls", "appsrc caps=video/x-raw,format=RGB,width=8,height=8",
                    CCaptureVideo::FailedTimeout,
                    "摄像头“Bad”在 0.3 秒内没有送来画面，已关闭。请检查摄像头是否接好、是否被其他程序占用。"}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return std::to_string(param.index); });

TEST_F(CaptureGraph, NegativeIndexAndMissingPreview) {
    const int index = Configure({"Good|" + kBarsSource});
    CaptureStatus status = video_.StartCapture(-1, &preview_);
    EXPECT_EQ(status.result, CCaptureVideo::NoDevice);
    EXPECT_TRUE(status.message.isEmpty());
    EXPECT_EQ(video_.StartCapture(-1, nullptr).result, CCaptureVideo::NoDevice);
    status = video_.StartCapture(index, nullptr);
    EXPECT_EQ(status.result, CCaptureVideo::FailedInterfaces);
    EXPECT_EQ(status.message, QStringLiteral("Failed to get video interfaces!"));
    EXPECT_FALSE(video_.IsOpening());
    video_.StopCapture();
    EXPECT_TRUE(messages_.texts().isEmpty());
    EXPECT_EQ(video_.initStatus().result, CCaptureVideo::Ok);
    EXPECT_TRUE(video_.initStatus().message.isEmpty());
}

// Sources whose elements add their pads only once they know the stream: the graph links
// them when the pads appear. A still picture, held by imagefreeze, stands in for a camera.
TEST_F(CaptureGraph, SourcesWithPadsAddedLaterDeliverTheirPicture) {
    // An odd width makes the rows padded (65 × 3 = 195 bytes, stride 196).
    QImage picture(65, 49, QImage::Format_RGB32);
    picture.fill(qRgb(0x30, 0xa0, 0x50));
    ASSERT_TRUE(picture.save(QStringLiteral("photo.png")));
    ASSERT_TRUE(picture.save(QStringLiteral("photo.jpg"), "JPEG", 100));
    const QString uri = QUrl::fromLocalFile(QDir::current().absoluteFilePath(QStringLiteral("photo.jpg"))).toString();
    struct Case {
        QString description;
        int tolerance;  // JPEG is lossy, even for one colour
    };
    const Case cases[] = {
        {QStringLiteral("filesrc location=photo.png ! decodebin ! imagefreeze"), 0},
        {QStringLiteral("uridecodebin uri=%1 ! imagefreeze").arg(uri), 3},
        // The picture's pad comes late, and caps after it are linked when it does.
        {QStringLiteral("uridecodebin uri=%1 ! imagefreeze ! video/x-raw,framerate=10/1").arg(uri), 3},
    };
    video_.SetFrameRect(109, 35, 251, 235);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description.toStdString());
        const int index = Configure({QStringLiteral("Still|") + c.description});
        QSignalSpy failed(&video_, &CCaptureVideo::captureFailed);
        const CaptureStatus status = OpenAndWait(index);
        ASSERT_EQ(status.result, CCaptureVideo::Ok) << status.message.toStdString();
        int width = 0, height = 0;
        FrameFormat format;
        ASSERT_TRUE(video_.GetFrameFormat(&width, &height, &format));
        EXPECT_EQ(width, 65);
        EXPECT_EQ(height, 49);
        EXPECT_EQ(format.stride, 196);

        RecordingListener listener(&video_);
        video_.ArmGrab(1, &listener);
        ASSERT_TRUE(WaitFor([&] { return listener.calls() == 1; }));
        {
            std::lock_guard lock(listener.mutex_);
            ASSERT_EQ(listener.bytes_.size(), size_t{196} * 49);
            for (size_t offset : {size_t{0}, size_t{64 * 3}, size_t{48 * 196 + 64 * 3}}) {
                EXPECT_NEAR(listener.bytes_[offset], 0x30, c.tolerance) << offset;
                EXPECT_NEAR(listener.bytes_[offset + 1], 0xa0, c.tolerance) << offset;
                EXPECT_NEAR(listener.bytes_[offset + 2], 0x50, c.tolerance) << offset;
            }
        }
        // The still keeps coming: the camera stays open and the preview shows it inside the frame.
        const quint64 painted = preview_.paintedFrames();
        ASSERT_TRUE(WaitFor([&] { return preview_.paintedFrames() >= painted + 3; }));
        const QRgb shown = preview_.grab().toImage().pixel(180, 135);
        EXPECT_NEAR(qGreen(shown), 0xa0, c.tolerance);
        EXPECT_TRUE(video_.IsRunning());
        EXPECT_EQ(failed.count(), 0);
        video_.StopCapture();
    }
    EXPECT_TRUE(messages_.texts().isEmpty());
}

// A camera that stops delivering after it opened reports it once, on the GUI thread, and
// is closed by then.
TEST_F(CaptureGraph, LaterFailureReachesTheGuiThreadQueued) {
    const int index = Configure({"Short|videotestsrc is-live=true num-buffers=10"});
    QThread* signalThread = nullptr;
    bool closedBeforeSignal = false;
    QObject::connect(&video_, &CCaptureVideo::captureFailed, &video_, [&](const CaptureStatus&) {
        signalThread = QThread::currentThread();
        closedBeforeSignal = !video_.IsRunning() && preview_.overlay().isNull();
    });
    QSignalSpy spy(&video_, &CCaptureVideo::captureFailed);
    ASSERT_EQ(OpenAndWait(index).result, CCaptureVideo::Ok);
    ASSERT_TRUE(WaitFor([&] { return spy.count() == 1; }));
    EXPECT_EQ(signalThread, QThread::currentThread());
    EXPECT_TRUE(closedBeforeSignal);
    const auto status = spy.at(0).at(0).value<CaptureStatus>();
    EXPECT_EQ(status.result, CCaptureVideo::FailedStream);
    EXPECT_EQ(status.message, QStringLiteral("The video stream has ended."));
    Pump(200);
    EXPECT_EQ(spy.count(), 1);
    video_.StopCapture();
    EXPECT_TRUE(messages_.texts().isEmpty());
}

// A listener that throws on the streaming thread does not end the program: the frame is
// given up and the camera closes with a message.
TEST_F(CaptureGraph, AFailureOnTheStreamingThreadIsReportedNotThrown) {
    class ThrowingListener : public CFrameListener {
      public:
        void OnFrame(double, const uchar*, int) override { throw std::bad_alloc(); }
    } listener;
    const int index = Configure({"Bars|" + kBarsSource});
    QSignalSpy failed(&video_, &CCaptureVideo::captureFailed);
    ASSERT_EQ(OpenAndWait(index).result, CCaptureVideo::Ok);
    video_.ArmGrab(1, &listener);
    ASSERT_TRUE(WaitFor([&] { return failed.count() == 1; }));
    const auto status = failed.at(0).at(0).value<CaptureStatus>();
    EXPECT_EQ(status.result, CCaptureVideo::FailedStream);
    EXPECT_EQ(status.message, QStringLiteral("Video capture failed: not enough memory for a frame"));
    EXPECT_FALSE(video_.IsRunning());
    // The request is forgotten with the graph; the camera opens again.
    ASSERT_EQ(OpenAndWait(index).result, CCaptureVideo::Ok);
    Pump(100);
    EXPECT_EQ(failed.count(), 1);
    video_.StopCapture();
}

// Closing a camera that is still opening leaves nothing behind that reports later: not
// its first frame, nor its failure or timeout.
TEST_F(CaptureGraph, ClosingWhileOpeningReportsNothingLater) {
    const int first =
        Configure({"Bars|" + kBarsSource, "Silent|appsrc is-live=true caps=video/x-raw,format=RGB,width=8,height=8",
                   "Short|videotestsrc is-live=true num-buffers=1"});
    video_.SetFirstFrameTimeout(kShortTimeoutMs);
    QSignalSpy opened(&video_, &CCaptureVideo::captureOpened);
    QSignalSpy failed(&video_, &CCaptureVideo::captureFailed);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(video_.StartCapture(first + i, &preview_).result, CCaptureVideo::Opening);
        video_.StopCapture();
        EXPECT_FALSE(video_.IsOpening());
    }
    // Opening one camera while another opens replaces it.
    ASSERT_EQ(video_.StartCapture(first + 1, &preview_).result, CCaptureVideo::Opening);
    ASSERT_EQ(video_.StartCapture(first + 2, &preview_).result, CCaptureVideo::Opening);
    video_.StopCapture();
    Pump(kShortTimeoutMs + 300);
    EXPECT_EQ(opened.count(), 0);
    EXPECT_EQ(failed.count(), 0);
    EXPECT_TRUE(preview_.overlay().isNull());
}

// A preview that goes away while the camera runs is not touched when the camera closes.
TEST_F(CaptureGraph, PreviewDestroyedWhileOpen) {
    const int index = Configure({"Bars|" + kBarsSource});
    auto preview = std::make_unique<CVideoPreview>();
    preview->resize(100, 80);
    ASSERT_EQ(video_.StartCapture(index, preview.get()).result, CCaptureVideo::Opening);
    ASSERT_TRUE(WaitFor([&] { return video_.IsRunning(); }, 30000));
    std::shared_ptr<CFrameStore> store = preview->frameStore();
    preview.reset();
    ASSERT_TRUE(WaitFor([&] { return store->presentedFrames() > 2; }));
    video_.StopCapture();
}

// Opening and closing many times leaves no threads, descriptors or memory behind.
TEST_F(CaptureGraph, RepeatedOpenAndCloseLeaksNothing) {
    const int index = Configure({"Bars|" + kBarsSource});
    auto cycle = [&] {
        ASSERT_EQ(OpenAndWait(index).result, CCaptureVideo::Ok);
        Pump(5);
        video_.StopCapture();
    };
    // Painting scales frames on Qt's shared thread pool, which grows and shrinks on its own;
    // unpainted, the count shows only what the graph starts and stops.
    preview_.hide();
    // The first runs load plugins and start the pools GStreamer keeps for later graphs.
    for (int i = 0; i < 3; ++i) {
        cycle();
    }
    Pump(100);
    const int threads = CountEntries("/proc/self/task");
    const int fds = CountEntries("/proc/self/fd");
    for (int i = 0; i < 50; ++i) {
        cycle();
    }
    Pump(100);
    // GLib keeps up to two finished streaming threads for reuse; a leak adds one per cycle.
    EXPECT_LE(CountEntries("/proc/self/task"), threads + 2);
    // Descriptors of earlier tests' threads may close meanwhile (GLib ends idle pool
    // threads on its own); a leak would add descriptors with every cycle.
    EXPECT_LE(CountEntries("/proc/self/fd"), fds);
    EXPECT_TRUE(messages_.texts().isEmpty());
}

}  // namespace

// A device is opened in its best mode; a mode it cannot deliver falls back to the next
// one, and when none works the operator is told. Stand-ins play the devices: a test
// source that only makes raw video, and one that encodes JPEG like an MJPEG webcam.
TEST_F(CaptureGraph, OpensADeviceInItsBestModeAndFallsBack) {
    struct Case {
        const char* what;
        const char* source;
        const char* caps;
        const char* resolution;
        QSize expected;  // empty: no mode works
    };
    const Case cases[] = {
        {"MJPEG decoded",
         "videotestsrc is-live=true ! jpegenc",
         "image/jpeg, width=640, height=480, framerate=30/1; video/x-raw, format=YUY2, width=320, height=240, "
         "framerate=30/1",
         "",
         {640, 480}},
        {"JPEG refused, raw taken",
         "videotestsrc is-live=true",
         "image/jpeg, width=1280, height=720, framerate=30/1; video/x-raw, format=YUY2, width=320, height=240, "
         "framerate=30/1",
         "",
         {320, 240}},
        {"the resolution setting",
         "videotestsrc is-live=true ! jpegenc",
         "image/jpeg, width=640, height=480, framerate=30/1; image/jpeg, width=320, height=240, framerate=30/1",
         "320x240",
         {320, 240}},
        {"no mode works",
         "videotestsrc is-live=true",
         "image/jpeg, width=640, height=480, framerate=30/1; image/jpeg, width=320, height=240, framerate=30/1",
         "",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCaptureVideo::ClearDeviceStandIns();
        CCaptureVideo::AddDeviceStandIn(QStringLiteral("摄像头"), QString::fromLatin1(c.source),
                                        QString::fromLatin1(c.caps));
        platform::WriteProfileString(platform::configPath(), QStringLiteral("camera"), QStringLiteral("resolution"),
                                     QString::fromLatin1(c.resolution));
        QStringList names;
        ASSERT_GE(video_.EnumDevices(&names), 1);
        const int index = static_cast<int>(names.indexOf(QStringLiteral("摄像头")));
        ASSERT_GE(index, 0);
        EXPECT_EQ(video_.ListModes(index).size(), 2u);
        const CaptureStatus status = OpenAndWait(index);
        if (c.expected.isEmpty()) {
            EXPECT_EQ(status.result, CCaptureVideo::FailedBuild);
            EXPECT_FALSE(status.message.isEmpty());
            EXPECT_FALSE(video_.IsRunning());
            continue;
        }
        ASSERT_EQ(status.result, CCaptureVideo::Ok) << status.message.toStdString();
        int width = 0;
        int height = 0;
        ASSERT_TRUE(WaitFor([&] { return video_.GetFrameFormat(&width, &height, nullptr); }, 10000));
        EXPECT_EQ(QSize(width, height), c.expected);
        EXPECT_EQ(video_.currentMode().size(), c.expected);
        video_.StopCapture();
    }
    CCaptureVideo::ClearDeviceStandIns();
}
