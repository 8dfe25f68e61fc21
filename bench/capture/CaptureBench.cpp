// Live preview cost: frames painted per second and CPU time per frame of the camera
// preview widget (on the offscreen platform: no window system), at the video's size and
// at the main window's, each next to gst-launch-1.0 doing the same capture into the
// program's frame format (BGRx) at that size without a display (its marginal cost per
// frame, so its process start does not count); then the memory and threads left after
// many open/close cycles, and the cost of redrawing the crop frame while it is dragged.
// The whole window on a real X server, against a GStreamer video window, is
// preview_window_bench.
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchUnattended.h"
#include "ProcessCpu.h"
#include "capture/CaptureVideo.h"
#include "capture/FrameOverlay.h"
#include "capture/VideoPreview.h"
#include "platform/Profile.h"

namespace {

void runEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

long rssKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

int threadCount() {
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::NoDotAndDotDot | QDir::Dirs).size());
}

QString testSource(int width, int height) {
    return QStringLiteral("videotestsrc is-live=true ! video/x-raw,width=%1,height=%2,framerate=30/1")
        .arg(width)
        .arg(height);
}

// Starts the camera and runs the event loop until it is open (true) or has failed.
bool openCamera(CCaptureVideo& video, int index, CVideoPreview& preview) {
    if (video.StartCapture(index, &preview).result != CCaptureVideo::Opening) {
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (video.IsOpening() && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return video.IsRunning();
}

struct Figures {
    double seconds = 0;
    double delivered = 0;
    double painted = 0;
    double cpu = 0;
};

// The preview of the program: the camera source configured as the first entry after
// the devices, shown in a widget of that size.
Figures measurePreview(CCaptureVideo& video, int index, QSize previewSize, int ms) {
    CVideoPreview preview;
    preview.resize(previewSize);
    preview.show();
    video.SetFrameRect(previewSize.width() / 2 - 71, previewSize.height() / 2 - 100, previewSize.width() / 2 + 71,
                       previewSize.height() / 2 + 100);
    Figures f;
    if (!openCamera(video, index, preview)) {
        std::printf("cannot open the test source\n");
        return f;
    }
    runEventLoop(500);  // past the start-up frames
    const quint64 delivered0 = preview.deliveredFrames();
    const quint64 painted0 = preview.paintedFrames();
    const double cpu0 = bench::CpuSeconds(RUSAGE_SELF);
    QElapsedTimer timer;
    timer.start();
    runEventLoop(ms);
    f.seconds = static_cast<double>(timer.elapsed()) / 1000.0;
    f.cpu = bench::CpuSeconds(RUSAGE_SELF) - cpu0;
    f.delivered = static_cast<double>(preview.deliveredFrames() - delivered0);
    f.painted = static_cast<double>(preview.paintedFrames() - painted0);
    video.StopCapture();
    return f;
}

// One run of gst-launch-1.0 over frames frames, converted to BGRx at shown's size: its
// process CPU and wall time.
Figures runReference(int width, int height, const QSize& shown, int frames) {
    QStringList args = QProcess::splitCommand(
        QStringLiteral("videotestsrc is-live=true num-buffers=%3 ! video/x-raw,width=%1,height=%2,framerate=30/1 ! "
                       "videoconvert ! videoscale ! video/x-raw,format=BGRx,width=%4,height=%5,pixel-aspect-ratio=1/1 "
                       "! fakesink")
            .arg(width)
            .arg(height)
            .arg(frames)
            .arg(shown.width())
            .arg(shown.height()));
    args.prepend(QStringLiteral("-q"));
    const double cpu0 = bench::CpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(QStringLiteral("gst-launch-1.0"), args);
    process.waitForFinished(60000);
    Figures f;
    f.seconds = static_cast<double>(timer.elapsed()) / 1000.0;
    f.cpu = bench::CpuSeconds(RUSAGE_CHILDREN) - cpu0;
    f.delivered = f.painted = frames;
    return f;
}

// The anchor's cost per frame without its process start and pipeline set-up: the
// difference between a long and a short run, over the frames the long one has more; the
// median of three such pairs, since one process start varies by more than the
// difference it is subtracted from.
Figures measureReference(int width, int height, const QSize& shown) {
    std::vector<Figures> pairs;
    for (int n = 0; n < 3; ++n) {
        const Figures shortRun = runReference(width, height, shown, 30);
        const Figures longRun = runReference(width, height, shown, 180);
        Figures f;
        f.seconds = longRun.seconds - shortRun.seconds;
        f.cpu = longRun.cpu - shortRun.cpu;
        f.delivered = f.painted = longRun.delivered - shortRun.delivered;
        pairs.push_back(f);
    }
    std::sort(pairs.begin(), pairs.end(), [](const Figures& a, const Figures& b) { return a.cpu < b.cpu; });
    return pairs[1];
}

void printRow(const char* what, const Figures& f) {
    std::printf("  %-48s %6.1f fps in  %6.1f fps painted  %6.2f ms CPU/frame\n", what, f.delivered / f.seconds,
                f.painted / f.seconds, 1000.0 * f.cpu / f.delivered);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QTemporaryDir station;
    QDir::setCurrent(station.path());
    // A failure is printed below instead of waiting in a box.
    BenchUnattended unattended;
    platform::MessageHook& messages = unattended.messages();

    struct Size {
        int w, h;
    };
    const Size sizes[] = {{640, 480}, {1280, 720}};
    for (int i = 0; i < 2; ++i) {
        platform::WriteProfileString(platform::configPath(), QStringLiteral("camera"),
                                     QStringLiteral("source%1").arg(i + 1),
                                     QStringLiteral("test|") + testSource(sizes[i].w, sizes[i].h));
    }
    CCaptureVideo video;
    QStringList names;
    const int first = video.EnumDevices(&names) - 2;

    std::printf("Live preview, videotestsrc is-live=true at 30 fps, 5 s each (CPU = user + system)\n");
    for (int i = 0; i < 2; ++i) {
        const Size s = sizes[i];
        std::printf("%dx%d\n", s.w, s.h);
        const Figures ours = measurePreview(video, first + i, QSize(s.w, s.h), 5000);
        const Figures small = measurePreview(video, first + i, QSize(357, 267), 5000);
        const Figures ref = measureReference(s.w, s.h, QSize(s.w, s.h));
        const Figures smallRef = measureReference(s.w, s.h, QSize(357, 267));
        printRow("preview widget at the video size", ours);
        printRow("anchor, gst-launch ... BGRx ! fakesink", ref);
        printRow("preview widget 357x267 (main window)", small);
        printRow("anchor, gst-launch ... BGRx 357x267 ! fakesink", smallRef);
        std::printf("  CPU ratio to gst-launch at the same size: %.2f (video size), %.2f (357x267)\n",
                    (ours.cpu / ours.delivered) / (ref.cpu / ref.delivered),
                    (small.cpu / small.delivered) / (smallRef.cpu / smallRef.delivered));
    }

    // Redrawing the crop frame as it is dragged: overlay rendering plus the repaint.
    {
        CVideoPreview preview;
        preview.resize(360, 270);
        preview.show();
        video.SetFrameRect(109, 35, 251, 235);
        openCamera(video, first, preview);
        const int moves = 600;
        QElapsedTimer timer;
        timer.start();
        const double cpu0 = bench::CpuSeconds(RUSAGE_SELF);
        for (int n = 0; n < moves; ++n) {
            const int x = -100 + n % 400;
            video.DrawFrame(&preview, QRect(x, 35, 142, 200));
            preview.repaint();
        }
        const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e3;
        std::printf("Crop frame drag on a 360x270 preview: %.0f us per move (overlay + repaint, wall), %.0f us CPU\n",
                    elapsed / moves, (bench::CpuSeconds(RUSAGE_SELF) - cpu0) * 1e6 / moves);
        QElapsedTimer renderTimer;
        renderTimer.start();
        for (int n = 0; n < moves; ++n) {
            const QImage overlay = RenderFrameOverlay(QSize(360, 270), QRect(n % 300, 35, 142, 200));
            Q_UNUSED(overlay);
        }
        std::printf("RenderFrameOverlay alone: %.1f us\n",
                    static_cast<double>(renderTimer.nsecsElapsed()) / 1e3 / moves);
        video.StopCapture();
    }

    // Open/close cycles.
    {
        CVideoPreview preview;
        preview.resize(360, 270);
        preview.show();
        for (int n = 0; n < 3; ++n) {
            openCamera(video, first, preview);
            runEventLoop(20);
            video.StopCapture();
        }
        runEventLoop(200);
        const long rss0 = rssKiB();
        const int threads0 = threadCount();
        QElapsedTimer timer;
        timer.start();
        for (int n = 0; n < 100; ++n) {
            openCamera(video, first, preview);
            runEventLoop(20);
            video.StopCapture();
        }
        const double perCycle = static_cast<double>(timer.elapsed()) / 100.0;
        runEventLoop(200);
        std::printf("100 open/close cycles: RSS %ld KiB -> %ld KiB, threads %d -> %d, %.0f ms per cycle\n", rss0,
                    rssKiB(), threads0, threadCount(), perCycle);
        // Once more, to tell a steady state (allocator and thread pools settling) from growth.
        for (int n = 0; n < 100; ++n) {
            openCamera(video, first, preview);
            runEventLoop(20);
            video.StopCapture();
        }
        runEventLoop(200);
        std::printf("100 more cycles:       RSS %ld KiB, threads %d\n", rssKiB(), threadCount());
    }
    if (!messages.texts().isEmpty()) {
        std::printf("messages: %s\n", qPrintable(messages.texts().join(QLatin1String("; "))));
    }
    return unattended.ok() ? 0 : 1;
}
