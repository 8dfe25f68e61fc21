// Live preview in the real main window: process CPU per camera frame of the station's
// window with the camera open, next to gst-launch-1.0 doing the same capture and colour
// conversion without a display, at 640x480 and 1280x720.
//
// The window runs in a child process on an X server of our own (Xvfb), as the operator
// sees it. The child's CPU is read over a few seconds with the camera open, less what the
// same window costs in the same time with the camera closed, and divided by the frames
// the camera delivered; every one of them must have been painted. The anchor is the
// marginal cost per frame of gst-launch-1.0 (two runs of different length, subtracted),
// so that its process start does not count. Rounds are interleaved; medians are printed.
//
//   preview_window_bench [ROUNDS [SECONDS]]          (default 5 rounds of 5 s)
//   preview_window_bench --window STATION_DIR        (the child; commands on stdin)
//
// With QUORVEL_BENCH_SHOT=file.png the window is also saved with the 640x480 camera
// running, and with QUORVEL_BENCH_HOLD=seconds the child keeps the 640x480 camera open
// that long first (for perf record -p).

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QPaintEvent>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchStudents.h"
#include "BenchXvfb.h"
#include "app/CaptureDlg.h"
#include "app/FramingControl.h"
#include "capture/Imaging.h"
#include "capture/VideoPreview.h"
#include "db/AdoDatabase.h"
#include "driver/WindowDriver.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "station/Station.h"

namespace {

// Runs as one of two processes, chosen in main by --window. The parent builds two stations, starts
// a child window for each and drives it through two pipes, one command and one answer at a time.
// The child answers "count" with totals that only grow from its start, so the parent takes two
// snapshots around a sleep and works with the differences. In each round the idle windows must be
// measured before a camera is opened, because that round's idle rate is subtracted from the camera
// runs. The windows must also be gone before the X server they draw on is stopped.
struct Size {
    int w, h;
};
// The order matters: element i becomes camera source i + 1 in config.ini and row i of runParent's
// results, and element 0 also serves the screenshot and the hold. Arrays and loops below are
// written for two entries, so a third needs them widened too.
constexpr Size kSizes[] = {{640, 480}, {1280, 720}};

// This text is both written to config.ini and looked up in the camera list by openCamera, so both
// processes must build it alike. It contains a space ("bench 640x480"), which the "open " command
// allows by taking the whole rest of the line.
QString sourceName(const Size& s) {
    return QStringLiteral("bench %1x%2").arg(s.w).arg(s.h);
}

// is-live paces the source at 30 frames a second. Without it frames would come as fast as they can
// be made, and the cost per frame would be that of a saturated process.
QString sourceCaps(const Size& s) {
    return QStringLiteral("videotestsrc is-live=true ! video/x-raw,width=%1,height=%2,framerate=30/1")
        .arg(s.w)
        .arg(s.h);
}

// RUSAGE_SELF covers all threads of the process, so work done off the GUI thread counts too.
// Seconds and microseconds are added up separately: 1.7 s user and 2.6 s system give 3 + 1.3 =
// 4.3.
double cpuSelf() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// ---- the child: the main window, driven by one-line commands on stdin ----------------

// Paint events per widget class, the video excepted: what else repaints while the camera runs.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* video) : video_(video) {}
    // Neither this nor total is ever reset; a rate comes from subtracting two readings.
    QHash<QString, int> counts;
    int total = 0;

  protected:
    // Installed on the application, so it sees the events of all widgets on the GUI thread. It
    // must return false, or the widgets would never receive the paints it counts.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched != video_ && watched->isWidgetType()) {
            ++counts[QString::fromLatin1(watched->metaObject()->className())];
            ++total;
        }
        return false;
    }

  private:
    QWidget* video_;
};

// Writes straight to the descriptor, so an answer is not held back in a stdio buffer while the
// parent waits for it. The line must hold no newline of its own, or the parent would take the rest
// as the answer to its next command.
void reply(const QByteArray& line) {
    const QByteArray out = line + '\n';
    if (write(STDOUT_FILENO, out.constData(), static_cast<size_t>(out.size())) < 0) {
        std::_Exit(1);
    }
}

// Runs the event loop until done() or the timeout; false on the timeout.
template <class Done>
bool waitFor(Done done, int ms) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the time, so one that already holds returns true without
    // turning the event loop.
    while (!done()) {
        if (timer.elapsed() > ms) {
            return false;
        }
        // Short slices of the event loop instead of a sleep: the window keeps handling events
        // while it waits, which the awaited change may depend on. The timeout is checked between
        // slices and can be overrun by one.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

bool openCamera(CCaptureDlg& dlg, const QString& name) {
    // OnOpenClose is a toggle, so an open camera is closed first; otherwise the call below would
    // close it instead of opening the new one.
    if (window::CameraOpen(dlg)) {
        dlg.OnOpenClose();
    }
    const int index = window::CameraCombo(dlg)->findText(name);
    if (index < 0) {
        return false;
    }
    window::CameraCombo(dlg)->setCurrentIndex(index);
    dlg.OnOpenClose();
    // Success is what CameraOpen reports within 10 s, not the mere return of OnOpenClose.
    return waitFor([&] { return window::CameraOpen(dlg); }, 10000);
}

int runWindow(const QString& dir) {
    // Comes first because neither the database nor the dialog is given a folder: the current
    // directory is what tells them the station.
    QDir::setCurrent(dir);
    platform::MessageHook messages;  // a message is printed instead of blocking in a box
    CAdoDatabase db;
    if (!db.Connect()) {
        reply("failed database");
        return 1;
    }
    CCaptureDlg dlg(db);
    dlg.show();
    CVideoPreview* video = window::Preview(dlg);
    PaintCounter paints(video);
    qApp->installEventFilter(&paints);
    {
        // Half a second of events lets the window appear and settle before any command is
        // answered.
        QEventLoop loop;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
    }

    if (const QByteArray hold = qgetenv("QUORVEL_BENCH_HOLD"); !hold.isEmpty()) {
        openCamera(dlg, sourceName(kSizes[0]));
        // A line nobody asked for: the parent reads it once per child when the same variable is
        // set, which keeps later answers matched to their commands. Commands sent during the hold
        // wait in the pipe.
        reply("holding");
        QEventLoop loop;
        QTimer::singleShot(hold.toInt() * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        dlg.OnOpenClose();
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QEventLoop loop;
    // A line that matches no branch gets no answer, so a new command needs a reply here or the
    // parent blocks in readLine. "quit" is the exception and is sent without waiting.
    const auto handle = [&](const QString& line) {
        if (line.startsWith(QLatin1String("open "))) {
            reply(openCamera(dlg, line.mid(5)) ? "opened" : "failed " + messages.texts().join('|').toUtf8());
        } else if (line == QLatin1String("close")) {
            if (window::CameraOpen(dlg)) {
                dlg.OnOpenClose();
            }
            reply("closed");
        } else if (line == QLatin1String("size")) {
            const QSize shown = video->videoRect().size();
            reply(QByteArray::number(shown.width()) + ' ' + QByteArray::number(shown.height()));
        } else if (line == QLatin1String("count")) {
            QByteArray others;
            for (auto it = paints.counts.cbegin(); it != paints.counts.cend(); ++it) {
                // Each entry starts with its own space, so the list can follow the numbers
                // directly and be printed as it is.
                others += ' ' + it.key().toLatin1() + '=' + QByteArray::number(it.value());
            }
            // The order of these five numbers is the order in which the parent's count() scans
            // them; change both together.
            reply(QByteArray::number(cpuSelf(), 'f', 6) + ' ' + QByteArray::number(video->deliveredFrames()) + ' ' +
                  QByteArray::number(video->paintedFrames()) + ' ' + QByteArray::number(paints.total) + ' ' +
                  QByteArray::number(dlg.findChild<CFramingControl*>()->analysedFrames()) + others);
        } else if (line.startsWith(QLatin1String("shot "))) {
            reply(dlg.grab().save(line.mid(5)) ? "shot" : "failed shot");
        } else if (line == QLatin1String("quit")) {
            loop.quit();
        }
    };
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        // One read may bring part of a line or several lines. With "count\nclo" the loop below
        // handles "count" and leaves "clo" in pending for the next read.
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        // End of input means the parent's end is closed, so the child stops even without a "quit".
        if (n <= 0) {
            loop.quit();
            return;
        }
        pending.append(buffer, static_cast<int>(n));
        // A command may run the event loop itself (opening the camera) and is not
        // entered again meanwhile: the parent waits for each answer.
        input.setEnabled(false);
        for (int end = static_cast<int>(pending.indexOf('\n')); end >= 0;
             end = static_cast<int>(pending.indexOf('\n'))) {
            const QString line = QString::fromUtf8(pending.left(end));
            // Taken out before it is handled, so pending holds only unhandled text while a command
            // runs the event loop.
            pending.remove(0, end + 1);
            handle(line);
        }
        input.setEnabled(true);
    });
    loop.exec();
    // The camera is closed while the dialog and the database still exist; both are destroyed on
    // return.
    if (window::CameraOpen(dlg)) {
        dlg.OnOpenClose();
    }
    return 0;
}

// ---- the parent ---------------------------------------------------------------------

void createStation(const QString& dir) {
    // A station that cannot be made ends the whole benchmark.
    QString error;
    if (!station::Initialize(dir, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        std::exit(1);
    }
    const QString config = dir + QStringLiteral("/config.ini");
    for (int i = 0; i < 2; ++i) {
        // An entry has the form name|pipeline, under the keys source1 and source2.
        platform::WriteProfileString(config, QStringLiteral("camera"), QStringLiteral("source%1").arg(i + 1),
                                     sourceName(kSizes[i]) + QLatin1Char('|') + sourceCaps(kSizes[i]));
    }
    // One class of 40 students, half of them photographed: the list and the strip have
    // something to show (and to repaint, if they did).
    QImage canvas = imaging::NewCanvas(296, 414);
    canvas.fill(QColor(120, 140, 170));
    const QByteArray photo = imaging::EncodeImage(canvas, imaging::FindEncoder(QStringLiteral("image/jpeg")));
    BenchRosterWriter roster(dir);
    for (int i = 0; i < 40; ++i) {
        // Even i get the photo, so 20 of the 40 students share the one JPEG.
        roster.Add("1", i + 1, i + 1, i % 2 == 0 ? &photo : nullptr);
    }
    roster.Commit();
}

// Owns one child process and the parent's ends of its two pipes, from the constructor's fork to
// the destructor's wait.
class Window {
  public:
    Window(const char* self, const QString& dir, int display) {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            std::exit(1);
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            // Set after the fork, so the parent's own environment stays as it was.
            setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            execl(self, self, "--window", QFile::encodeName(dir).constData(), static_cast<char*>(nullptr));
            // _exit, not exit: stdio buffers copied by the fork must not be flushed a second time
            // from the child.
            _exit(127);
        }
        close(in[0]);
        // With this write end left open here, readLine would never see the end of the stream when
        // the child dies.
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~Window() {
        // An explicit "quit" is needed because a child started later inherits a copy of this
        // pipe's write end, so closing ours need not give the first child an end of input. Only
        // then can waitpid return.
        command("quit", false);
        close(to_);
        int status = 0;
        waitpid(pid_, &status, 0);
        close(from_);
    }
    // A copy would stop and wait for the same child twice and close its descriptors twice.
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    pid_t pid() const { return pid_; }

    // Sends a command and returns the child's one-line answer ("" when it has gone).
    std::string command(const std::string& line, bool answer = true) {
        const std::string out = line + '\n';
        if (write(to_, out.data(), out.size()) < 0 || !answer) {
            return {};
        }
        return readLine();
    }
    // Reads byte by byte so that nothing beyond the newline is consumed. There is no timeout: it
    // blocks until the line is complete or the child's end closes, and then returns what has
    // arrived.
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
};

struct Count {
    double cpu = 0;
    double delivered = 0;
    double painted = 0;
    double otherPaints = 0;
    double analysed = 0;
    std::string others;
};

Count count(Window& w) {
    const std::string line = w.command("count");
    Count c;
    char rest[4096] = {};
    // The width 4095 leaves room for the terminating zero in rest. Fields missing from the answer
    // keep their zeros, and rest stays empty when no other widget has painted.
    std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf%4095[^\n]", &c.cpu, &c.delivered, &c.painted, &c.otherPaints,
                &c.analysed, rest);
    c.others = rest;
    return c;
}

// The monotonic clock is not moved by someone setting the time during a run.
double wallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Two snapshots of running totals and the real time between them; the methods give what happened
// in between.
struct Span {
    double seconds = 0;
    Count begin, end;
    double cpu() const { return end.cpu - begin.cpu; }
    double delivered() const { return end.delivered - begin.delivered; }
    double painted() const { return end.painted - begin.painted; }
    double otherPaints() const { return end.otherPaints - begin.otherPaints; }
    double analysed() const { return end.analysed - begin.analysed; }
};

Span measure(Window& w, double seconds) {
    Span s;
    s.begin = count(w);
    const double t0 = wallSeconds();
    usleep(static_cast<useconds_t>(seconds * 1e6));
    s.end = count(w);
    // The measured time, not the requested one, is the divisor for rates, since the sleep and the
    // second answer both add to it.
    s.seconds = wallSeconds() - t0;
    return s;
}

// One run of gst-launch-1.0 over frames frames: its CPU (user + system) in seconds.
double runReference(const Size& s, int frames) {
    const QString line = QStringLiteral(
                             "videotestsrc is-live=true num-buffers=%3 ! video/x-raw,width=%1,height=%2,"
                             "framerate=30/1 ! videoconvert ! video/x-raw,format=RGB ! fakesink")
                             .arg(s.w)
                             .arg(s.h)
                             .arg(frames);
    std::vector<QByteArray> words{QByteArray("gst-launch-1.0"), QByteArray("-q")};
    // No shell is involved: every word, each "!" included, becomes an argument of its own.
    for (const QString& word : line.split(QLatin1Char(' '))) {
        words.push_back(word.toUtf8());
    }
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (QByteArray& word : words) {
        // These pointers lead into the arrays held by words, which must stay unchanged until
        // execvp.
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, where RUSAGE_CHILDREN would add up all children
    // waited for so far.
    wait4(pid, &status, 0, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Takes a copy because it sorts. An even count averages the middle pair: 1, 2, 3, 10 gives 2.5. No
// values give 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// One value per completed round in each vector, for one size and one window. Entry n of ours is
// later paired with entry n of the anchor.
struct Series {
    std::vector<double> ours, fps, paintedShare, otherRate, analysedRate;
    std::string others;
};

int runParent(const char* self, int rounds, double seconds) {
    // Two stations: as installed, with the face analysis running, and one whose detector
    // files are missing, so the window shows the video alone.
    QTemporaryDir dirs[2];
    createStation(dirs[0].path());
    createStation(dirs[1].path());
    // Only the second station is pointed at a folder that does not exist; the two are otherwise
    // set up alike, so their difference is the cost of the analysis.
    platform::WriteProfileString(dirs[1].path() + QStringLiteral("/config.ini"), QStringLiteral("vision"),
                                 QStringLiteral("cascadeDir"), dirs[1].path() + QStringLiteral("/no-detectors"));
    const char* const kinds[2] = {"with face analysis", "video only"};
    pid_t xvfb = -1;
    const int display = StartXvfb(&xvfb);
    if (display < 0) {
        std::printf("cannot start Xvfb\n");
        return 1;
    }
    int status = 0;
    {
        // The enclosing block ends the lifetime of both windows before Xvfb is stopped, so the
        // children quit while their display still exists.
        Window window0(self, dirs[0].path(), display);
        Window window1(self, dirs[1].path(), display);
        Window* windows[2] = {&window0, &window1};
        if (const QByteArray hold = qgetenv("QUORVEL_BENCH_HOLD"); !hold.isEmpty()) {
            for (int k = 0; k < 2; ++k) {
                std::printf("child %d (%s) holds the 640x480 camera open: %s\n", static_cast<int>(windows[k]->pid()),
                            kinds[k], windows[k]->readLine().c_str());
            }
            // Shows the process ids at once even when the output is a pipe; they are needed while
            // the hold is still running.
            std::fflush(stdout);
        }
        std::printf(
            "Live preview in the main window under Xvfb :%d, videotestsrc is-live=true at 30 fps, "
            "%d rounds of %.0f s (CPU = user + system of the whole process)\n",
            display, rounds, seconds);
        if (const QByteArray shot = qgetenv("QUORVEL_BENCH_SHOT"); !shot.isEmpty()) {
            window0.command("open " + sourceName(kSizes[0]).toStdString());
            usleep(1500000);
            // The child saves the picture, and its working directory is the temporary station
            // folder, so a path that should outlive the run must be absolute.
            std::printf("screenshot: %s\n", window0.command("shot " + shot.toStdString()).c_str());
            window0.command("close");
        }
        std::vector<double> idleRate[2];
        Series series[2][2];  // [size][window]
        std::vector<double> anchor[2];
        for (int round = 0; round < rounds && status == 0; ++round) {
            for (int k = 0; k < 2; ++k) {
                // Both windows are measured with both cameras closed, afresh in each round, so
                // that slow drift of the machine affects the idle rate and the runs alike.
                const Span idle = measure(*windows[k], seconds);
                // Kept as CPU seconds per second, because the camera run it is subtracted from may
                // last a little longer or shorter.
                idleRate[k].push_back(idle.cpu() / idle.seconds);
            }
            for (int i = 0; i < 2 && status == 0; ++i) {
                const Size& s = kSizes[i];
                for (int k = 0; k < 2; ++k) {
                    Window& window = *windows[k];
                    const std::string opened = window.command("open " + sourceName(s).toStdString());
                    // An empty answer means the child has gone. Either way status ends both outer
                    // loops, and the results gathered so far are still printed.
                    if (opened != "opened") {
                        std::printf("camera %dx%d did not open: %s\n", s.w, s.h, opened.c_str());
                        status = 1;
                        break;
                    }
                    usleep(1000000);  // past the start-up frames
                    const Span run = measure(window, seconds);
                    // Closed before the next window's turn, so only one camera runs at a time.
                    window.command("close");
                    const double frames = run.delivered();
                    Series& out = series[i][k];
                    // Idle cost is scaled to the length of the run. With 1.0 s of CPU in 5 s, an
                    // idle rate of 0.02 and 150 frames this is (1.0 - 0.1) / 150 = 6 ms per frame.
                    out.ours.push_back((run.cpu() - idleRate[k].back() * run.seconds) / frames);
                    out.paintedShare.push_back(run.painted() / frames);
                    out.fps.push_back(frames / run.seconds);
                    out.otherRate.push_back(run.otherPaints() / run.seconds);
                    out.analysedRate.push_back(run.analysed() / run.seconds);
                    // Unlike the rates, this list is not a difference: it holds totals since the
                    // child started, and the last round's text replaces the earlier ones.
                    out.others = run.end.others;
                }
                const double shortRun = runReference(s, 30);
                const double longRun = runReference(s, 180);
                // 150 is 180 - 30 frames. Runs of 0.30 s and 1.20 s give 0.9 / 150 = 6 ms per
                // frame, and the start-up contained in both cancels out.
                anchor[i].push_back((longRun - shortRun) / 150.0);
            }
        }
        std::printf("  idle window (camera closed): %.2f %% / %.2f %% of a CPU\n", 100.0 * median(idleRate[0]),
                    100.0 * median(idleRate[1]));
        for (int i = 0; i < 2; ++i) {
            const Size& s = kSizes[i];
            std::printf("%dx%d\n", s.w, s.h);
            for (int k = 0; k < 2; ++k) {
                const Series& out = series[i][k];
                std::printf("  main window, %-19s (less idle) %5.1f fps in  %5.1f %% painted  %6.3f ms CPU/frame\n",
                            kinds[k], median(out.fps), 100.0 * median(out.paintedShare), 1000.0 * median(out.ours));
            }
            std::printf(
                "  gst-launch-1.0 ... ! fakesink (marginal)                                   %6.3f ms "
                "CPU/frame\n",
                1000.0 * median(anchor[i]));
            for (int k = 0; k < 2; ++k) {
                const Series& out = series[i][k];
                std::vector<double> ratios;
                // Ratios are formed within a round before the median is taken, so a slow spell
                // that hits both sides largely cancels. The double bound covers a failed round,
                // which can leave ours shorter than the anchor.
                for (size_t n = 0; n < out.ours.size() && n < anchor[i].size(); ++n) {
                    ratios.push_back(out.ours[n] / anchor[i][n]);
                }
                std::printf("  CPU ratio to gst-launch, %s: %.2f (median of rounds)\n", kinds[k], median(ratios));
            }
            for (int k = 0; k < 2; ++k) {
                const Series& out = series[i][k];
                std::printf("  %s: other widgets painted %.1f per second (%s ), frames analysed %.1f per second\n",
                            kinds[k], median(out.otherRate), out.others.c_str(), median(out.analysedRate));
            }
        }
    }
    kill(xvfb, SIGTERM);
    // Reaps the server so that it does not remain as a zombie.
    waitpid(xvfb, nullptr, 0);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--window") == 0) {
        // Only the child creates a QApplication, which needs a display; the parent gets by with
        // QCoreApplication and can run without one.
        QApplication app(argc, argv);
        return runWindow(QFile::decodeName(argv[2]));
    }
    QCoreApplication core(argc, argv);
    // Text that is not a number reads as 0 and is raised to one round; the seconds below are
    // treated likewise.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const double seconds = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 5.0;
    return runParent(argv[0], rounds, seconds);
}
