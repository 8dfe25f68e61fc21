// Start-up of the main window, from the start of a process until the window shows the
// roster (the roster list painted after the window has read it; the window's first paint,
// which may come before, is printed beside it), each run a process of its own that runs
// the program's start-up (CCaptureApp: station lock, imaging check, database,
// CCaptureDlg) the way main() does:
//  - a roster of 20,000 students with photos of about 40 KB (noisy, like a camera's);
//  - the same roster without photos;
//  - 100,000 students with photos.
// Anchors, measured in the same rounds: a process that shows an empty dialog of the
// window's size and font in a program of its own that links Qt Widgets and nothing
// else (anchors/startup_anchor_dialog beside this one), and a sqlite3 walk of the text
// columns of each roster; each start-up is divided by the sum of the two, round by
// round. For the record, the same empty dialog is also shown by this program, which
// links every library the station does: the difference is their loading. The window
// system is an Xvfb of its own when /usr/bin/Xvfb exists, the offscreen platform
// otherwise; the output says which.
//
//   startup_bench [ROUNDS] [DIR]   (stations are made on first use; default 7 rounds,
//                                   /tmp/quorvel-startup-bench)

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "BenchStudents.h"
#include "BenchUnattended.h"
#include "BenchXvfb.h"
#include "FirstPaint.h"
#include "app/CaptureApp.h"
#include "app/CaptureDlg.h"
#include "capture/Imaging.h"
#include "controls/RosterListCtrl.h"
#include "platform/DialogUnits.h"
#include "platform/Profile.h"
#include "roster/RosterModel.h"
#include "station/Station.h"

namespace {

constexpr int kPerClass = 60;
constexpr int kPhotoPool = 8;
constexpr int kPhotoBytes = 40 * 1024;

// A portrait of sorts: a shaded background, a head and shoulders, and sensor noise of
// the given strength, so that the JPEG compresses the way a camera's photo does.
QImage portrait(quint32 seed, int noise) {
    QImage canvas = imaging::NewCanvas(296, 414);
    QRandomGenerator rng(seed);
    const double cx = 148 + static_cast<double>(rng.bounded(20)) - 10;
    const double tone = 170 + static_cast<double>(rng.bounded(40));
    for (int y = 0; y < canvas.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(canvas.scanLine(y));
        for (int x = 0; x < canvas.width(); ++x) {
            const double hx = (x - cx) / 78.0;
            const double hy = (y - 165.0) / 105.0;
            const double head = hx * hx + hy * hy;
            const double sx = (x - cx) / 150.0;
            const double sy = (y - 470.0) / 170.0;
            double r = 0;
            double g = 0;
            double b = 0;
            if (head < 1.0) {
                const double shade = 1.0 - 0.35 * head + 0.1 * std::sin(x * 0.09) * std::cos(y * 0.07);
                r = tone * shade;
                g = tone * 0.78 * shade;
                b = tone * 0.65 * shade;
                if (y < 110 - 30 * (1 - hx * hx)) {  // hair
                    r = 45 + 10 * std::sin(x * 0.5);
                    g = 35;
                    b = 30;
                }
            } else if (sx * sx + sy * sy < 1.0) {  // shoulders
                r = 40 + 20 * std::sin(y * 0.05);
                g = 50;
                b = 90 + 15 * std::cos(x * 0.04);
            } else {
                r = 70 + y * 0.2;
                g = 110 + y * 0.15;
                b = 180 + y * 0.1;
            }
            const auto n = [&] { return static_cast<double>(rng.bounded(2 * noise + 1)) - noise; };
            const auto c = [](double v) { return std::clamp(static_cast<int>(v), 0, 255); };
            line[x] = qRgb(c(r + n()), c(g + n()), c(b + n()));
        }
    }
    imaging::SetResolution(canvas, 300, 300);
    return canvas;
}

std::vector<QByteArray> photoPool() {
    const QByteArray encoder = imaging::FindEncoder(QStringLiteral("image/jpeg"));
    // The noise that gives photos of about kPhotoBytes.
    int low = 0;
    int high = 64;
    while (high - low > 1) {
        const int mid = (low + high) / 2;
        (imaging::EncodeImage(portrait(1, mid), encoder).size() < kPhotoBytes ? low : high) = mid;
    }
    std::vector<QByteArray> pool;
    pool.reserve(kPhotoPool);
    for (int k = 0; k < kPhotoPool; ++k) {
        pool.push_back(imaging::EncodeImage(portrait(static_cast<quint32>(k + 1), high), encoder));
    }
    return pool;
}

// A station of students in classes of kPerClass ("1", "2", ...), with or without photos.
bool makeStation(const QString& dir, int students, bool photos, const std::vector<QByteArray>& pool) {
    if (QFile::exists(dir + QStringLiteral("/complete"))) {
        return true;
    }
    QDir(dir).removeRecursively();
    QString error;
    if (!station::Initialize(dir, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    platform::WriteProfileString(dir + QStringLiteral("/config.ini"), QStringLiteral("camera"),
                                 QStringLiteral("source1"),
                                 QStringLiteral("bench|videotestsrc is-live=true ! "
                                                "video/x-raw,width=640,height=480,framerate=30/1"));
    std::printf("making %s: %d students %s ...\n", qPrintable(dir), students,
                photos ? "with photos" : "without photos");
    std::fflush(stdout);
    BenchRosterWriter roster(dir);
    for (int i = 0; i < students; ++i) {
        roster.Add(QByteArray::number(i / kPerClass + 1), i % kPerClass + 1, i,
                   photos ? &pool[static_cast<size_t>(i) % pool.size()] : nullptr);
    }
    const bool ok = roster.Commit();
    QFile marker(dir + QStringLiteral("/complete"));
    return ok && marker.open(QIODevice::WriteOnly);
}

// The anchor walk: every row's text columns, as a reader of the roster needs them.
double walkTexts(const QString& dir) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(dir + QStringLiteral("/data/stuinfo.db")).constData(), &db, SQLITE_OPEN_READONLY,
                    nullptr);
    const qint64 t0 = MonotonicNs();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT 班级, 序号, 姓名, 图片命名, 采集状态 FROM info", -1, &st, nullptr);
    size_t bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < 5; ++c) {
            bytes += static_cast<size_t>(sqlite3_column_bytes(st, c)) + (sqlite3_column_text(st, c) != nullptr);
        }
    }
    sqlite3_finalize(st);
    const double ms = static_cast<double>(MonotonicNs() - t0) / 1e6;
    sqlite3_close(db);
    return bytes > 0 ? ms : -1;
}

// In the window's process: the end of the window's first paint, and the end of the first
// paint of the roster list once the window has read the roster (it reads it after it is
// shown). Prints "paint_ms A roster_ms B libraries N", then closes the window.
class StartupProbe : public QObject {
  public:
    explicit StartupProbe(qint64 startNs) : startNs_(startNs) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !watched->isWidgetType() || shown_) {
            return false;
        }
        auto* widget = static_cast<QWidget*>(watched);
        auto* window = qobject_cast<CCaptureDlg*>(widget->window());
        if (window == nullptr) {
            return false;
        }
        if (!painted_) {
            painted_ = true;
            // After the paint of every widget of the window and the flush that follows.
            QTimer::singleShot(0, window, [this] { firstPaintMs_ = sinceStart(); });
        }
        if (qobject_cast<CRosterListCtrl*>(widget) != nullptr && window->rosterModel().loaded()) {
            shown_ = true;
            QTimer::singleShot(0, window, [this, window] {
                std::printf("paint_ms %.2f roster_ms %.2f libraries %d\n", firstPaintMs_, sinceStart(),
                            LoadedLibraries());
                std::fflush(stdout);
                window->reject();
            });
        }
        return false;
    }

  private:
    double sinceStart() const { return static_cast<double>(MonotonicNs() - startNs_) / 1e6; }

    qint64 startNs_;
    bool painted_ = false;
    bool shown_ = false;
    double firstPaintMs_ = -1;
};

int runWindow(const QString& dir, qint64 startNs, int argc, char** argv) {
    if (!QDir::setCurrent(dir)) {
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvel"));
    QApplication::setFont(platform::DialogFont(9));
    BenchUnattended unattended({"CCaptureDlg"});
    StartupProbe probe(startNs);
    application.installEventFilter(&probe);
    CCaptureApp app;
    app.InitInstance();
    const int code = app.ExitInstance();
    for (const QString& text : unattended.messages().texts()) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    return unattended.ok() ? code : 1;
}

int runEmptyDialog(qint64 startNs, int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setFont(platform::DialogFont(9));
    FirstPaint<QDialog> probe(startNs);
    application.installEventFilter(&probe);
    QDialog dialog;
    dialog.resize(780, 545);
    return dialog.exec() == QDialog::Rejected ? 0 : 1;
}

struct Series {
    explicit Series(const char* name) : label(name) {}
    const char* label;
    std::vector<double> ms;
    int libraries = 0;
    // For the window: the first paint, before the roster is shown.
    std::vector<double> firstPaint;
    double median() const {
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// Runs program with args and the start time, and adds its time to series: to the roster
// shown for the window (and its first paint), to the first paint for a dialog; -1 when
// it showed nothing.
void runChild(const QString& program, const QStringList& args, const QProcessEnvironment& env, Series* series) {
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 start = MonotonicNs();
    child.start(program, QStringList(args) << QString::number(start));
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        series->ms.push_back(-1);
        return;
    }
    const QByteArray out = child.readAllStandardOutput();
    const qsizetype at = out.indexOf("paint_ms ");
    const QList<QByteArray> words = at < 0 ? QList<QByteArray>() : out.mid(at).split('\n').first().split(' ');
    const auto value = [&](const char* key) {
        const qsizetype k = words.indexOf(QByteArray(key));
        return k >= 0 && k + 1 < words.size() ? words[k + 1].toDouble() : -1.0;
    };
    const double roster = value("roster_ms");
    series->ms.push_back(roster >= 0 ? roster : value("paint_ms"));
    if (roster >= 0) {
        series->firstPaint.push_back(value("paint_ms"));
    }
    series->libraries = static_cast<int>(value("libraries"));
}

void print(const Series& s) {
    std::printf("  %-56s median %7.1f ms  max %7.1f ms", s.label, s.median(), s.max());
    if (!s.firstPaint.empty()) {
        std::vector<double> v = s.firstPaint;
        std::sort(v.begin(), v.end());
        std::printf("  (first paint %.1f ms)", v[v.size() / 2]);
    }
    if (s.libraries > 0) {
        std::printf("  (%d libraries)", s.libraries);
    }
    std::printf("\n");
}

// The start-up over the anchors of the same round, the median of the rounds.
double ratioToAnchors(const Series& window, const Series& dialog, const Series& walk) {
    std::vector<double> ratios;
    for (size_t i = 0; i < window.ms.size() && i < dialog.ms.size() && i < walk.ms.size(); ++i) {
        ratios.push_back(window.ms[i] / (dialog.ms[i] + walk.ms[i]));
    }
    std::sort(ratios.begin(), ratios.end());
    return ratios.empty() ? 0 : ratios[ratios.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--window") == 0 && argc >= 4) {
        return runWindow(QFile::decodeName(argv[2]), QByteArray(argv[3]).toLongLong(), argc, argv);
    }
    if (argc >= 3 && std::strcmp(argv[1], "--dialog") == 0) {
        return runEmptyDialog(QByteArray(argv[2]).toLongLong(), argc, argv);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt wants a private runtime folder; without one every child says so on stderr.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QByteArray runtime = QByteArray("/tmp/quorvel-startup-bench-runtime-") + QByteArray::number(getuid());
        mkdir(runtime.constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", runtime);
    }
    QApplication app(argc, argv);  // image codecs for the photos
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const QString root = argc > 2 ? QFile::decodeName(argv[2]) : QStringLiteral("/tmp/quorvel-startup-bench");
    const QString photos20k = root + QStringLiteral("/photos-20000");
    const QString plain20k = root + QStringLiteral("/plain-20000");
    const QString photos100k = root + QStringLiteral("/photos-100000");
    const std::vector<QByteArray> pool = photoPool();
    qint64 poolBytes = 0;
    for (const QByteArray& p : pool) {
        poolBytes += p.size();
    }
    std::printf("photos: %d different JPEGs of 296 x 414, %lld bytes on average\n", kPhotoPool,
                static_cast<long long>(poolBytes / kPhotoPool));
    if (!makeStation(photos20k, 20000, true, pool) || !makeStation(plain20k, 20000, false, pool) ||
        !makeStation(photos100k, 100000, true, pool)) {
        return 1;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    pid_t xvfb = -1;
    QString platformName = QStringLiteral("offscreen");
    if (QFile::exists(QStringLiteral("/usr/bin/Xvfb"))) {
        const int display = StartXvfb(&xvfb);
        if (display >= 0) {
            env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            platformName = QStringLiteral("xcb on Xvfb :%1").arg(display);
        }
    }
    if (xvfb < 0 || !env.contains(QStringLiteral("DISPLAY"))) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    std::printf("window system: %s; %d rounds, each case once per round\n", qPrintable(platformName), rounds);

    const QString self = QCoreApplication::applicationFilePath();
    const QString anchorProgram =
        QCoreApplication::applicationDirPath() + QStringLiteral("/anchors/startup_anchor_dialog");
    if (!QFile::exists(anchorProgram)) {
        std::printf("!! the anchor's program %s is missing (build target startup_anchor_dialog)\n",
                    qPrintable(anchorProgram));
        return 1;
    }
    Series plain{"20,000 students without photos: to the roster shown"};
    Series withPhotos{"20,000 students with photos: to the roster shown"};
    Series large{"100,000 students with photos: to the roster shown"};
    Series dialog{"anchor: empty dialog, program linking only Qt Widgets"};
    Series walkPlain{"anchor: sqlite3 text walk, 20,000 without photos"};
    Series walkPhotos{"anchor: sqlite3 text walk, 20,000 with photos"};
    Series walkLarge{"anchor: sqlite3 text walk, 100,000 with photos"};
    Series heavyDialog{"(the same empty dialog in this program's binary)"};
    Series warmUp{""};
    // A first run of each warms the file cache; it is not counted.
    runChild(anchorProgram, {}, env, &warmUp);
    runChild(self, {QStringLiteral("--window"), photos100k}, env, &warmUp);
    runChild(self, {QStringLiteral("--window"), photos20k}, env, &warmUp);
    for (int round = 0; round < rounds; ++round) {
        runChild(anchorProgram, {}, env, &dialog);
        runChild(self, {QStringLiteral("--dialog")}, env, &heavyDialog);
        runChild(self, {QStringLiteral("--window"), plain20k}, env, &plain);
        runChild(self, {QStringLiteral("--window"), photos20k}, env, &withPhotos);
        runChild(self, {QStringLiteral("--window"), photos100k}, env, &large);
        walkPlain.ms.push_back(walkTexts(plain20k));
        walkPhotos.ms.push_back(walkTexts(photos20k));
        walkLarge.ms.push_back(walkTexts(photos100k));
    }
    if (xvfb > 0) {
        EndChild(xvfb, "Xvfb");
    }
    for (const Series* s : {&dialog, &walkPlain, &walkPhotos, &walkLarge, &heavyDialog, &plain, &withPhotos, &large}) {
        print(*s);
    }
    const Series* const painted[] = {&dialog, &heavyDialog, &plain, &withPhotos, &large};
    const bool failed = std::any_of(std::begin(painted), std::end(painted), [](const Series* s) {
        return std::any_of(s->ms.begin(), s->ms.end(), [](double v) { return v < 0; });
    });
    std::printf("ratio with photos / without (20,000, medians): %.2f (goal <= 1.2, and under 300 ms)\n",
                withPhotos.median() / plain.median());
    std::printf("100,000 with photos: %.0f ms median (goal under 120 ms); %.1f x the 20,000\n", large.median(),
                large.median() / withPhotos.median());
    std::printf(
        "over the anchors (empty dialog + sqlite3 walk of the same roster, same round; median of rounds):\n"
        "  20,000 with photos %.2f (goal <= 1.5), 20,000 without photos %.2f, 100,000 with photos %.2f\n",
        ratioToAnchors(withPhotos, dialog, walkPhotos), ratioToAnchors(plain, dialog, walkPlain),
        ratioToAnchors(large, dialog, walkLarge));
    std::printf("  loading this program's libraries adds %.1f ms to the empty dialog (%d libraries against %d)\n",
                heavyDialog.median() - dialog.median(), heavyDialog.libraries, dialog.libraries);
    if (failed) {
        std::printf("!! some runs did not paint (shown as -1)\n");
        return 1;
    }
    return 0;
}
