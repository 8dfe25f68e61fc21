// Figures for the face analysis:
//  - analysis time per frame at 640x480 and 1280x720 (grey copy, scaled down, faces and
//    eyes), against OpenCV's own detectMultiScale on the same picture at full size;
//  - preview frames painted per second with the analysis on and off (they must be equal);
//  - shutter to next student with the checks at the shutter on and off (goal: the checks
//    add under 10 ms), and the checks' own cost.
// The picture is a real portrait (python3-skimage's astronaut) on a plain wall, fed
// through the real pipeline as a still. Every student is photographed twice (checks off,
// then on), so the station replaces a stored photo without asking; a dialog that is
// shown anyway is closed and the run fails.
//
//   vision_bench [STATION_DIR]   (default /tmp/quorvel-vision-bench)

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <vector>

#include "BenchUnattended.h"
#include "app/CaptureDlg.h"
#include "capture/CaptureVideo.h"
#include "capture/VideoPreview.h"
#include "db/AdoDatabase.h"
#include "driver/WindowDriver.h"
#include "platform/Profile.h"
#include "station/Station.h"
#include "vision/FaceDetector.h"
#include "vision/FrameAnalyzer.h"
#include "vision/Portraits.h"
#include "vision/QualityChecks.h"

namespace {

// Takes a copy to sort, so the caller's samples stay in the order they were measured. With an even
// count it returns the upper of the two middle values, not their average: 30 samples give index
// 15, the sixteenth smallest. An empty list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Reads nanoseconds and divides, because the timer's own elapsed() counts whole milliseconds and
// would swallow the differences between short analyses.
double ms(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// Times both detectors in turn within each of 30 rounds on one unchanging picture, so a slow spell
// of the machine falls on both sides. Without the detector files it prints a line and returns, and
// the other measurements still run.
void analysisTimes() {
    vision::CFaceDetector detector;
    // Load() answers with a list of problems here: anything in it is taken as missing files.
    if (!detector.Load(vision::DefaultCascadeDir()).isEmpty()) {
        std::printf("no detector files\n");
        return;
    }
    cv::CascadeClassifier reference(
        (vision::DefaultCascadeDir() + QStringLiteral("/haarcascade_frontalface_default.xml")).toStdString());
    for (const QSize size : {QSize(640, 480), QSize(1280, 720)}) {
        // The last argument follows the height, 120 at 640x480 and 180 at 1280x720, so the
        // portrait keeps its share of the picture's height at both sizes.
        const QImage frame = portraits::OnWall(size, {size.width() / 2, size.height() / 2}, size.height() / 4);
        std::vector<double> ours;
        std::vector<double> theirs;
        size_t faces = 0;
        size_t referenceFaces = 0;
        for (int i = 0; i < 30; ++i) {
            QElapsedTimer t;
            t.start();
            // The grey copy is inside the timed part because the reference also pays for its own
            // conversion below. The row length goes along with the width, as image rows may end in
            // padding.
            const QImage grey =
                vision::GreyCopyRgb(frame.constBits(), frame.sizeInBytes(), frame.width(), frame.height(),
                                    static_cast<int>(frame.bytesPerLine()), vision::CFrameAnalyzer::kAnalysisWidth);
            faces = detector.Scan(grey).faces.size();
            ours.push_back(ms(t));

            t.restart();
            // This matrix only wraps the frame's pixels, without a copy, so the frame must outlive
            // it and must hold three bytes per pixel. The cast is needed because the constructor
            // takes a writable pointer; cvtColor reads from it and writes into fullGrey.
            const cv::Mat rgb(frame.height(), frame.width(), CV_8UC3, const_cast<uchar*>(frame.constBits()),
                              static_cast<size_t>(frame.bytesPerLine()));
            cv::Mat fullGrey;
            cv::cvtColor(rgb, fullGrey, cv::COLOR_RGB2GRAY);
            std::vector<cv::Rect> found;
            reference.detectMultiScale(fullGrey, found);
            referenceFaces = found.size();
            theirs.push_back(ms(t));
        }
        // The times are medians over the rounds, while the face counts come from the last round. A
        // ratio below 1 means that this analysis is the quicker one.
        std::printf(
            "analysis %dx%d: %.2f ms per frame (faces %zu, eyes included); "
            "anchor, OpenCV detectMultiScale at full size: %.2f ms (faces %zu); ratio %.2f\n",
            size.width(), size.height(), median(ours), faces, median(theirs), referenceFaces,
            median(ours) / median(theirs));
    }
}

// Writes the portrait to still.png and returns a camera entry: a name, a bar, then a GStreamer
// pipeline. imagefreeze repeats the one decoded picture, and is-live paces it by the clock at the
// 30 frames a second asked for at the end. Each call overwrites the same file, so a capture of the
// earlier picture should be stopped before the next call.
QString stillSource(const QString& dir, const QSize& size) {
    const QString file = dir + QStringLiteral("/still.png");
    portraits::OnWall(size, {size.width() / 2, size.height() / 2}, size.height() / 4).save(file);
    return QStringLiteral(
               "bench|filesrc location=\"%1\" ! decodebin ! imagefreeze is-live=true ! videoconvert ! "
               "video/x-raw,framerate=30/1")
        .arg(file);
}

void previewRates(const QString& dir) {
    platform::WriteProfileString(platform::configPath(), QStringLiteral("camera"), QStringLiteral("source1"),
                                 stillSource(dir, {1280, 720}));
    CVideoPreview preview;
    preview.resize(353, 264);
    preview.show();
    CCaptureVideo video;
    QObject context;
    // The results are thrown away by the empty callback; only the analyzer's count of frames
    // matters here. One analyzer serves all the rounds, so its count runs on from round to round.
    auto analyzer = std::make_shared<vision::CFrameAnalyzer>(&context, [](const vision::FrameScanResult&) {});
    analyzer->Start(vision::DefaultCascadeDir());
    QStringList names;
    // Takes the last device of the list. The still source has to be in the settings before this
    // enumeration, which is why it is written at the top.
    const int index = video.EnumDevices(&names) - 1;
    double rateOff = 0;
    // Off comes before on, as each round with the analysis divides by the rate left behind by the
    // round just before it. The pair runs twice to show how far the figures scatter.
    for (const bool on : {false, true, false, true}) {
        video.SetFrameTap(on ? analyzer : nullptr);
        video.StartCapture(index, &preview);
        if (!QTest::qWaitFor([&] { return video.IsRunning(); }, 10000)) {
            std::printf("the camera did not open\n");
            return;
        }
        // Lets the start of the stream pass before the counters are read. They are never reset, so
        // the rates below come from differences.
        QTest::qWait(500);
        const quint64 painted = preview.paintedFrames();
        const quint64 analysed = analyzer->analysedFrames();
        QElapsedTimer t;
        t.start();
        QTest::qWait(3000);
        // Divides by the time that really passed, since the wait can overrun: 90 frames in 3.1 s
        // are 29.0 a second, not 30.
        const double seconds = ms(t) / 1000.0;
        const double rate = static_cast<double>(preview.paintedFrames() - painted) / seconds;
        const double analyses = static_cast<double>(analyzer->analysedFrames() - analysed) / seconds;
        if (on) {
            std::printf(
                "preview 1280x720 at 30 fps, analysis on: %.1f frames painted per second (%.1f analyses per "
                "second); anchor, analysis off: %.1f; ratio %.2f (goal 1.00)\n",
                rate, analyses, rateOff, rate / rateOff);
        } else {
            rateOff = rate;
        }
        video.StopCapture();
    }
    // Takes the tap away before the locals are destroyed. context goes before video, so video
    // should not still be feeding an analyzer whose context is gone.
    video.SetFrameTap(nullptr);
}

// Photographs the same 30 students in two rounds, each in a fresh window. The round without checks
// must come first, because its median is the anchor that the second round is compared with.
void shutterTimes(const QString& dir, platform::MessageHook& messages) {
    platform::WriteProfileString(platform::configPath(), QStringLiteral("camera"), QStringLiteral("source1"),
                                 stillSource(dir, {640, 480}));
    double withoutChecks = 0;
    for (const bool checks : {false, true}) {
        platform::WriteProfileString(platform::configPath(), QStringLiteral("vision"), QStringLiteral("checks"),
                                     checks ? QStringLiteral("1") : QStringLiteral("0"));
        // Empties the collected messages, so a failure below prints only those of this round.
        messages.clear();
        CAdoDatabase db;
        db.Connect();
        CCaptureDlg dlg(db);
        dlg.show();
        window::WaitRoster(dlg);
        window::SelectRow(dlg, 0);
        if (!window::OpenCamera(dlg)) {
            std::printf("the camera did not open\n");
            return;
        }
        QTest::qWait(1000);
        std::vector<double> times;
        for (int i = 0; i < 30; ++i) {
            window::SelectRow(dlg, i);
            // A new spy for each photo, connected before the shutter so that the signal cannot
            // slip by. Its wait runs the event loop, and the time taken includes everything up to
            // photoFinished.
            QSignalSpy finished(&dlg, &CCaptureDlg::photoFinished);
            QElapsedTimer t;
            t.start();
            dlg.OnTakePhoto();
            if (!finished.wait(5000)) {
                std::printf("photo %d was not stored: %s\n", i, qPrintable(messages.texts().join(QLatin1Char('|'))));
                return;
            }
            times.push_back(ms(t));
        }
        if (checks) {
            std::printf(
                "shutter to next student, checks on: median %.1f ms (frame wait included); anchor, checks off: "
                "%.1f ms; ratio %.2f, the checks add %.1f ms (goal under 10 ms)\n",
                median(times), withoutChecks, median(times) / withoutChecks, median(times) - withoutChecks);
        } else {
            withoutChecks = median(times);
        }
        dlg.OnOpenClose();
    }
    // The checks alone, on what the shutter hands them.
    vision::CFaceDetector detector;
    detector.Load(vision::DefaultCascadeDir());
    const QImage frame = portraits::OnWall({640, 480}, {320, 240}, 120);
    // Cuts a 5:7 piece with the face's centre line in its middle (220 to 420 around 320). Both
    // sides grow by about 1.48, so the face is not stretched although scaled() ignores the
    // proportions by default.
    const QImage photo = frame.copy(QRect(220, 60, 200, 280)).scaled(296, 414);
    std::vector<double> times;
    for (int i = 0; i < 30; ++i) {
        QElapsedTimer t;
        t.start();
        const QImage grey = vision::GreyCopyRgb(frame.constBits(), frame.sizeInBytes(), 640, 480,
                                                static_cast<int>(frame.bytesPerLine()), 320);
        const int faces = static_cast<int>(detector.DetectFaces(grey).size());
        vision::CheckPhoto(detector, photo, faces, {});
        times.push_back(ms(t));
    }
    // Does the same work again with the clock restarted between the two steps, to split the total.
    // The two medians are taken separately, so they need not add up exactly to the one above.
    std::vector<double> count;
    std::vector<double> photoChecks;
    for (int i = 0; i < 30; ++i) {
        QElapsedTimer t;
        t.start();
        const QImage grey = vision::GreyCopyRgb(frame.constBits(), frame.sizeInBytes(), 640, 480,
                                                static_cast<int>(frame.bytesPerLine()), 320);
        const int faces = static_cast<int>(detector.DetectFaces(grey).size());
        count.push_back(ms(t));
        t.restart();
        vision::CheckPhoto(detector, photo, faces, {});
        photoChecks.push_back(ms(t));
    }
    std::printf("checks at the shutter alone: %.2f ms (faces in the picture %.2f ms, the photo's checks %.2f ms)\n",
                median(times), median(count), median(photoChecks));
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before the application object is made, which picks its display platform in the
    // constructor.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchUnattended unattended;
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/quorvel-vision-bench");
    // A station that exists is used again as it is; only a missing one is set up.
    if (!QDir(dir).exists()) {
        QString error;
        if (!station::Initialize(dir, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    }
    QDir::setCurrent(dir);
    {
        CAdoDatabase db;
        db.Connect();
        // Clears the students of an earlier run, so the table holds just these 40 rows. The
        // shutter test uses rows 0 to 29, which leaves a next student after the last photo.
        db.ExecuteSql(QStringLiteral("DELETE FROM info"));
        for (int i = 0; i < 40; ++i) {
            db.ExecuteSql(QStringLiteral("INSERT INTO info VALUES ('1', ?, ?, ?, NULL, NULL)"),
                          {QString::number(i + 1), QStringLiteral("学生%1").arg(i), QStringLiteral("p%1").arg(i)});
        }
    }
    const QString config = platform::configPath();
    platform::WriteProfileString(config, QStringLiteral("pho"), QStringLiteral("width"), QStringLiteral("25"));
    platform::WriteProfileString(config, QStringLiteral("pho"), QStringLiteral("height"), QStringLiteral("35"));
    platform::WriteProfileString(config, QStringLiteral("pho"), QStringLiteral("dpi"), QStringLiteral("300"));
    WriteUnattendedSettings(config);
    analysisTimes();
    previewRates(dir);
    shutterTimes(dir, unattended.messages());
    return unattended.ok() ? 0 : 1;
}
