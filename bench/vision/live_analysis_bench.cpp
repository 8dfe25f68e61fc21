// What the live face analysis costs per shown frame in the main window, with a face in
// view: the process's CPU (user + system) per camera frame with 自动取景 and the checks
// on, and with both off, beside the same window on a station without detector files (the
// video alone) in the same run. A portrait on a plain wall (tests/vision/Portraits) is the
// camera, fed through the real pipeline as a live still at 30 frames a second, at 640x480
// and 1280x720. The window is offscreen; each round opens one window of each kind in
// turn, the rounds are interleaved and the medians printed, with the goals: with both on at
// most 2 ms more than the video alone at 640x480; with both off the same as the video.
//
//   live_analysis_bench [ROUNDS [SECONDS]]   (default 5 rounds of 4 s)

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ProcessCpu.h"
#include "app/CaptureDlg.h"
#include "app/FramingControl.h"
#include "capture/VideoPreview.h"
#include "db/AdoDatabase.h"
#include "driver/WindowDriver.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "station/Station.h"
#include "vision/Portraits.h"

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Kind {
    const char* label;
    bool framing;    // 自动取景 and the checks
    bool detectors;  // the detector files are there
};
constexpr Kind kKinds[] = {
    {"自动取景 and checks on ", true, true},
    {"自动取景 and checks off", false, true},
    {"video only (no detectors)", true, false},
};
constexpr int kKindCount = 3;

struct Figures {
    double cpuPerFrame = 0;
    double analysedPerSecond = 0;
    double paintedShare = 0;
};

// One window of that kind with the camera on the still of that size, measured over seconds.
bool measure(const QString& dir, const QSize& size, const Kind& kind, double seconds, Figures* out) {
    const QString config = platform::configPath();
    platform::WriteProfileString(config, QStringLiteral("camera"), QStringLiteral("source1"),
                                 QStringLiteral("portrait|filesrc location=\"%1/still-%2.png\" ! decodebin ! "
                                                "imagefreeze is-live=true ! videoconvert ! video/x-raw,framerate=30/1")
                                     .arg(dir)
                                     .arg(size.width()));
    const QString on = kind.framing ? QStringLiteral("1") : QStringLiteral("0");
    platform::WriteProfileString(config, QStringLiteral("vision"), QStringLiteral("autoframe"), on);
    platform::WriteProfileString(config, QStringLiteral("vision"), QStringLiteral("checks"), on);
    platform::WriteProfileString(config, QStringLiteral("vision"), QStringLiteral("cascadeDir"),
                                 kind.detectors ? QString() : dir + QStringLiteral("/no-detectors"));
    platform::MessageHook messages;  // the notice of missing detector files
    CAdoDatabase db;
    if (!db.Connect()) {
        return false;
    }
    CCaptureDlg dlg(db);
    dlg.show();
    window::WaitRoster(dlg);
    window::SelectRow(dlg, 0);
    if (!window::OpenCamera(dlg)) {
        return false;
    }
    QTest::qWait(1500);  // the detectors read, the first search made
    CVideoPreview* preview = window::Preview(dlg);
    auto* framing = dlg.findChild<CFramingControl*>();
    const double cpu = bench::CpuSeconds();
    const quint64 delivered = preview->deliveredFrames();
    const quint64 painted = preview->paintedFrames();
    const quint64 analysed = framing->analysedFrames();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(static_cast<int>(seconds * 1000));
    const double frames = static_cast<double>(preview->deliveredFrames() - delivered);
    out->cpuPerFrame = (bench::CpuSeconds() - cpu) / frames;
    out->analysedPerSecond =
        static_cast<double>(framing->analysedFrames() - analysed) * 1000.0 / static_cast<double>(clock.elapsed());
    out->paintedShare = static_cast<double>(preview->paintedFrames() - painted) / frames;
    dlg.OnOpenClose();
    return frames > 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const double seconds = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 4.0;
    QTemporaryDir dir;
    QString error;
    if (!station::Initialize(dir.path(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QDir::setCurrent(dir.path());
    const QSize sizes[] = {{640, 480}, {1280, 720}};
    for (const QSize& size : sizes) {
        const QImage still = portraits::OnWall(size, {size.width() / 2, size.height() / 2}, size.height() / 4);
        still.save(dir.filePath(QStringLiteral("still-%1.png").arg(size.width())));
    }
    {
        CAdoDatabase db;
        db.Connect();
        db.ExecuteSql(QStringLiteral("INSERT INTO info VALUES ('1', '1', '学生', 'p1', NULL, NULL)"));
    }
    std::printf(
        "Live analysis with a face in view, main window offscreen, a still portrait at 30 fps, %d rounds of %.0f s "
        "(CPU = user + system of the process per camera frame)\n",
        rounds, seconds);
    std::fflush(stdout);
    int status = 0;
    for (const QSize& size : sizes) {
        std::vector<Figures> runs[kKindCount];
        for (int round = 0; round < rounds && status == 0; ++round) {
            for (int k = 0; k < kKindCount; ++k) {
                Figures f;
                if (!measure(dir.path(), size, kKinds[k], seconds, &f)) {
                    std::printf("the camera did not open\n");
                    status = 1;
                    break;
                }
                runs[k].push_back(f);
            }
        }
        if (status != 0) {
            break;
        }
        std::printf("%dx%d\n", size.width(), size.height());
        std::vector<double> anchor;
        for (const Figures& f : runs[2]) {
            anchor.push_back(f.cpuPerFrame);
        }
        for (int k = 0; k < kKindCount; ++k) {
            std::vector<double> cpu, added, rate, painted;
            for (size_t n = 0; n < runs[k].size(); ++n) {
                cpu.push_back(runs[k][n].cpuPerFrame);
                added.push_back(runs[k][n].cpuPerFrame - anchor[n]);
                rate.push_back(runs[k][n].analysedPerSecond);
                painted.push_back(runs[k][n].paintedShare);
            }
            std::printf(
                "  %-26s %6.3f ms CPU/frame, %+6.3f ms beside the video alone (same rounds), %4.1f analyses/s, "
                "%5.1f %% painted\n",
                kKinds[k].label, 1000.0 * median(cpu), 1000.0 * median(added), median(rate), 100.0 * median(painted));
        }
    }
    return status;
}
