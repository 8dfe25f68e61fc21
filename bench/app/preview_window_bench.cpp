// Live preview in the real main window against a plain GStreamer video window that shows
// the same camera at the same size, both on one X server of the benchmark's own (Xvfb),
// counting the X server's CPU for both:
//  - the window: its process's CPU per camera frame with the camera open, less what the
//    same window costs in the same time with the camera closed, plus the X server's CPU
//    in that time, less the X server's own while every window idles; every frame the
//    camera delivered must have been painted;
//  - the anchor: gst-launch-1.0 videotestsrc (the same caps) ! videoconvert ! videoscale !
//    video/x-raw,width=W,height=H ! ximagesink, W x H being the size the window shows the
//    video at; its CPU and the X server's per frame, as the marginal cost of a long run
//    over a short one, so that starting the process and mapping its window do not count.
// Three stations: as installed (face analysis, 自动取景 and the checks on), with 自动取景
// and the checks off, and one without detector files (the video alone); at 640x480 and
// 1280x720. Rounds are interleaved; medians and the median of each round's ratio are
// printed.
//
//   preview_window_bench [ROUNDS [SECONDS]]          (default 5 rounds of 5 s)
//   preview_window_bench --window STATION_DIR        (a child: PreviewWindowChild.h)
//
// With QUORVEL_BENCH_SHOT=file.png the window is also saved with the 640x480 camera
// running, and with QUORVEL_BENCH_HOLD=seconds each child keeps the 640x480 camera open
// that long first (for perf record -p).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "BenchStudents.h"
#include "BenchUnattended.h"
#include "BenchXvfb.h"
#include "PreviewWindowChild.h"
#include "capture/Imaging.h"
#include "platform/Profile.h"
#include "station/Station.h"

namespace {

struct Size {
    int w, h;
};
constexpr Size kSizes[] = {{640, 480}, {1280, 720}};

QString sourceName(const Size& s) {
    return QStringLiteral("bench %1x%2").arg(s.w).arg(s.h);
}

std::string sourceCaps(const Size& s) {
    return "videotestsrc is-live=true ! video/x-raw,width=" + std::to_string(s.w) + ",height=" + std::to_string(s.h) +
           ",framerate=30/1";
}

struct Kind {
    const char* label;
    const char* autoframe;  // [vision] autoframe and checks
    bool detectors;
};
constexpr Kind kKinds[] = {
    {"as installed (analysis, 自动取景, checks)", "1", true},
    {"自动取景 and checks off", "0", true},
    {"video only (no detector files)", "1", false},
};
constexpr int kKindCount = static_cast<int>(std::size(kKinds));

void createStation(const QString& dir, const Kind& kind) {
    QString error;
    if (!station::Initialize(dir, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        std::exit(1);
    }
    const QString config = dir + QStringLiteral("/config.ini");
    for (int i = 0; i < 2; ++i) {
        platform::WriteProfileString(
            config, QStringLiteral("camera"), QStringLiteral("source%1").arg(i + 1),
            sourceName(kSizes[i]) + QLatin1Char('|') + QString::fromStdString(sourceCaps(kSizes[i])));
    }
    WriteUnattendedSettings(config);
    const QString on = QString::fromLatin1(kind.autoframe);
    platform::WriteProfileString(config, QStringLiteral("vision"), QStringLiteral("autoframe"), on);
    platform::WriteProfileString(config, QStringLiteral("vision"), QStringLiteral("checks"), on);
    if (!kind.detectors) {
        platform::WriteProfileString(config, QStringLiteral("vision"), QStringLiteral("cascadeDir"),
                                     dir + QStringLiteral("/no-detectors"));
    }
    // One class of 40 students, half of them photographed: the list and the strip have
    // something to show (and to repaint, if they did).
    QImage canvas = imaging::NewCanvas(296, 414);
    canvas.fill(QColor(120, 140, 170));
    const QByteArray photo = imaging::EncodeImage(canvas, imaging::FindEncoder(QStringLiteral("image/jpeg")));
    BenchRosterWriter roster(dir);
    for (int i = 0; i < 40; ++i) {
        roster.Add("1", i + 1, i + 1, i % 2 == 0 ? &photo : nullptr);
    }
    roster.Commit();
}

// User and system CPU of a process of this benchmark, in seconds: the sum of its threads'
// run time in /proc/PID/task/*/sched (nanoseconds) where the kernel keeps it, else
// utime and stime of /proc/PID/stat (clock ticks, a hundredth of a second here).
double processCpu(pid_t pid) {
    const QString root = QStringLiteral("/proc/%1").arg(pid);
    double sum = 0;
    bool found = false;
    for (const QString& task : QDir(root + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile sched(root + QStringLiteral("/task/") + task + QStringLiteral("/sched"));
        if (!sched.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray& line : sched.readAll().split('\n')) {
            if (line.startsWith("se.sum_exec_runtime")) {
                sum += line.mid(line.indexOf(':') + 1).trimmed().toDouble() / 1000.0;  // milliseconds there
                found = true;
            }
        }
    }
    if (found) {
        return sum;
    }
    QFile stat(root + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray text = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) {
        return 0;
    }
    // utime and stime, the 14th and 15th fields of the line.
    return static_cast<double>(fields[11].toLongLong() + fields[12].toLongLong()) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

double wallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A child running the main window on the display, talked to through two pipes.
class Window {
  public:
    Window(const char* self, const QString& dir, int display) {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            std::exit(1);
        }
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            EndWithParent(parent);
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            execl(self, self, "--window", QFile::encodeName(dir).constData(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~Window() { finish(); }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Ends the child; false when it failed (a dialog waited, among others).
    bool finish() {
        if (pid_ > 0) {
            command("quit", false);
            close(to_);
            close(from_);
            int status = 0;
            waitpid(pid_, &status, 0);
            ok_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            pid_ = -1;
        }
        return ok_;
    }

    pid_t pid() const { return pid_; }

    // Sends a command and returns the child's one-line answer ("" when it has gone).
    std::string command(const std::string& line, bool answer = true) {
        const std::string out = line + '\n';
        if (write(to_, out.data(), out.size()) < 0 || !answer) {
            return {};
        }
        return readLine();
    }
    std::string readLine() {
        std::string text;
        char c = 0;
        while (read(from_, &c, 1) == 1) {
            if (c == '\n') {
                return text;
            }
            text += c;
        }
        return text;
    }

  private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    bool ok_ = true;
};

struct Count {
    double cpu = 0;
    double xCpu = 0;
    double delivered = 0;
    double painted = 0;
    double otherPaints = 0;
    double analysed = 0;
    std::string others;
};

Count count(Window& w, pid_t xvfb) {
    const std::string line = w.command("count");
    Count c;
    char rest[4096] = {};
    std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf%4095[^\n]", &c.cpu, &c.delivered, &c.painted, &c.otherPaints,
                &c.analysed, rest);
    c.others = rest;
    c.xCpu = processCpu(xvfb);
    return c;
}

struct Span {
    double seconds = 0;
    Count begin, end;
    double cpu() const { return end.cpu - begin.cpu; }
    double xCpu() const { return end.xCpu - begin.xCpu; }
    double delivered() const { return end.delivered - begin.delivered; }
    double painted() const { return end.painted - begin.painted; }
    double otherPaints() const { return end.otherPaints - begin.otherPaints; }
    double analysed() const { return end.analysed - begin.analysed; }
};

Span measure(Window& w, pid_t xvfb, double seconds) {
    Span s;
    s.begin = count(w, xvfb);
    const double t0 = wallSeconds();
    usleep(static_cast<useconds_t>(seconds * 1e6));
    s.end = count(w, xvfb);
    s.seconds = wallSeconds() - t0;
    return s;
}

// One run of the anchor over frames frames: its CPU and the X server's, and how long it
// ran, in seconds.
struct AnchorRun {
    double cpu = 0;
    double xCpu = 0;
    double seconds = 0;
    bool ok = false;
};

std::string anchorLine(const Size& camera, const Size& shown, int frames) {
    return "gst-launch-1.0 -q videotestsrc is-live=true num-buffers=" + std::to_string(frames) +
           " ! video/x-raw,width=" + std::to_string(camera.w) + ",height=" + std::to_string(camera.h) +
           ",framerate=30/1 ! videoconvert ! videoscale ! video/x-raw,width=" + std::to_string(shown.w) +
           ",height=" + std::to_string(shown.h) + ",pixel-aspect-ratio=1/1 ! ximagesink";
}

AnchorRun runAnchor(const Size& camera, const Size& shown, int frames, int display, pid_t xvfb) {
    std::vector<std::string> words;
    const std::string line = anchorLine(camera, shown, frames);
    for (size_t at = 0; at < line.size();) {
        const size_t end = std::min(line.find(' ', at), line.size());
        words.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    AnchorRun run;
    const double x0 = processCpu(xvfb);
    const double t0 = wallSeconds();
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        EndWithParent(parent);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.seconds = wallSeconds() - t0;
    run.xCpu = processCpu(xvfb) - x0;
    run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Per frame, in seconds: the window's own CPU and the X server's.
struct Series {
    std::vector<double> window, x, fps, paintedShare, otherRate, analysedRate;
    std::string others;
};

struct Anchor {
    std::vector<double> gst, x;
};

void printSize(const Size& s, const Size& shown, const Series (&series)[kKindCount], const Anchor& anchor) {
    std::printf("%dx%d camera, video shown at %dx%d\n", s.w, s.h, shown.w, shown.h);
    for (int k = 0; k < kKindCount; ++k) {
        const Series& out = series[k];
        std::printf(
            "  main window, %-44s %5.1f fps in, %5.1f %% painted; window %6.3f + X server %6.3f = %6.3f ms "
            "CPU/frame\n",
            kKinds[k].label, median(out.fps), 100.0 * median(out.paintedShare), 1000.0 * median(out.window),
            1000.0 * median(out.x), 1000.0 * (median(out.window) + median(out.x)));
    }
    std::printf(
        "  anchor, gst-launch-1.0 ... ! videoscale ! ximagesink at %dx%d (marginal): gst-launch %6.3f + X "
        "server %6.3f = %6.3f ms CPU/frame\n",
        shown.w, shown.h, 1000.0 * median(anchor.gst), 1000.0 * median(anchor.x),
        1000.0 * (median(anchor.gst) + median(anchor.x)));
    std::printf("  ratio to the anchor, the X server counted for both (median of rounds; goal <= 1.15 for the video):");
    for (int k = 0; k < kKindCount; ++k) {
        const Series& out = series[k];
        std::vector<double> ratios;
        for (size_t n = 0; n < out.window.size() && n < anchor.gst.size(); ++n) {
            ratios.push_back((out.window[n] + out.x[n]) / (anchor.gst[n] + anchor.x[n]));
        }
        std::printf("%s %s %.2f", k == 0 ? "" : ",", kKinds[k].label, median(ratios));
    }
    std::printf("\n");
    for (int k = 0; k < kKindCount; ++k) {
        const Series& out = series[k];
        std::printf(
            "  %s: other widgets painted %.1f per second, frames analysed %.1f per second (paints since the "
            "start:%s)\n",
            kKinds[k].label, median(out.otherRate), median(out.analysedRate), out.others.c_str());
    }
}

int runParent(const char* self, int rounds, double seconds) {
    QTemporaryDir dirs[kKindCount];
    for (int k = 0; k < kKindCount; ++k) {
        createStation(dirs[k].path(), kKinds[k]);
    }
    pid_t xvfb = -1;
    const int display = StartXvfb(&xvfb);
    if (display < 0) {
        std::printf("cannot start Xvfb\n");
        return 1;
    }
    int status = 0;
    {
        std::vector<std::unique_ptr<Window>> windows;
        windows.reserve(kKindCount);
        for (int k = 0; k < kKindCount; ++k) {
            windows.push_back(std::make_unique<Window>(self, dirs[k].path(), display));
        }
        if (const QByteArray hold = qgetenv("QUORVEL_BENCH_HOLD"); !hold.isEmpty()) {
            for (int k = 0; k < kKindCount; ++k) {
                std::printf("child %d (%s) holds the 640x480 camera open: %s\n", static_cast<int>(windows[k]->pid()),
                            kKinds[k].label, windows[k]->readLine().c_str());
            }
            std::fflush(stdout);
        }
        std::printf(
            "Live preview in the main window under Xvfb :%d, videotestsrc is-live=true at 30 fps, %d rounds of %.0f s "
            "(CPU = user + system of the whole process; the X server's from /proc/PID/task/*/sched)\n",
            display, rounds, seconds);
        if (const QByteArray shot = qgetenv("QUORVEL_BENCH_SHOT"); !shot.isEmpty()) {
            windows[0]->command("open " + sourceName(kSizes[0]).toStdString());
            usleep(1500000);
            std::printf("screenshot: %s\n", windows[0]->command("shot " + shot.toStdString()).c_str());
            windows[0]->command("close");
        }
        Size shown[2] = {};
        std::vector<double> idleRate[kKindCount];
        std::vector<double> idleX;
        Series series[2][kKindCount];
        Anchor anchors[2];
        for (int round = 0; round < rounds && status == 0; ++round) {
            double xIdleCpu = 0;
            double idleSeconds = 0;
            for (int k = 0; k < kKindCount; ++k) {
                const Span idle = measure(*windows[k], xvfb, seconds * 0.6);
                idleRate[k].push_back(idle.cpu() / idle.seconds);
                xIdleCpu += idle.xCpu();
                idleSeconds += idle.seconds;
            }
            idleX.push_back(xIdleCpu / idleSeconds);
            for (int i = 0; i < 2 && status == 0; ++i) {
                const Size& s = kSizes[i];
                for (int k = 0; k < kKindCount; ++k) {
                    Window& window = *windows[k];
                    const std::string opened = window.command("open " + sourceName(s).toStdString());
                    if (opened != "opened") {
                        std::printf("camera %dx%d did not open: %s\n", s.w, s.h, opened.c_str());
                        status = 1;
                        break;
                    }
                    usleep(1000000);  // past the start-up frames
                    // The video keeps the camera's proportion within the preview.
                    std::sscanf(window.command("size").c_str(), "%d %d", &shown[i].w, &shown[i].h);
                    const Span run = measure(window, xvfb, seconds);
                    window.command("close");
                    const double frames = run.delivered();
                    Series& out = series[i][k];
                    out.window.push_back((run.cpu() - idleRate[k].back() * run.seconds) / frames);
                    out.x.push_back((run.xCpu() - idleX.back() * run.seconds) / frames);
                    out.paintedShare.push_back(run.painted() / frames);
                    out.fps.push_back(frames / run.seconds);
                    out.otherRate.push_back(run.otherPaints() / run.seconds);
                    out.analysedRate.push_back(run.analysed() / run.seconds);
                    out.others = run.end.others;
                }
                if (status != 0) {
                    break;
                }
                const AnchorRun shortRun = runAnchor(s, shown[i], 30, display, xvfb);
                const AnchorRun longRun = runAnchor(s, shown[i], 30 + static_cast<int>(30 * seconds), display, xvfb);
                if (!shortRun.ok || !longRun.ok) {
                    std::printf("the anchor failed: %s\n", anchorLine(s, shown[i], 30).c_str());
                    status = 1;
                    break;
                }
                const double frames = 30 * seconds;
                anchors[i].gst.push_back((longRun.cpu - shortRun.cpu) / frames);
                anchors[i].x.push_back(
                    (longRun.xCpu - shortRun.xCpu - idleX.back() * (longRun.seconds - shortRun.seconds)) / frames);
            }
        }
        std::printf("  idle windows (camera closed):");
        for (int k = 0; k < kKindCount; ++k) {
            std::printf(" %.2f %%", 100.0 * median(idleRate[k]));
        }
        std::printf(" of a CPU; X server %.2f %%\n", 100.0 * median(idleX));
        for (int i = 0; i < 2 && status == 0; ++i) {
            printSize(kSizes[i], shown[i], series[i], anchors[i]);
        }
        for (int k = 0; k < kKindCount; ++k) {
            if (!windows[k]->finish()) {
                std::printf("!! the window of %s failed (a dialog waited?)\n", kKinds[k].label);
                status = 1;
            }
        }
    }
    EndChild(xvfb, "Xvfb");
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--window") == 0) {
        QApplication app(argc, argv);
        return RunPreviewWindow(QFile::decodeName(argv[2]), sourceName(kSizes[0]));
    }
    QCoreApplication core(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const double seconds = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 5.0;
    return runParent(argv[0], rounds, seconds);
}
