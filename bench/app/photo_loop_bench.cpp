// Figures for the photo loop of the main window (start-up has startup_bench):
//  - changing to a class of 60 photographed students, until the strip is complete (every
//    thumbnail placed and painted), and how often the strip was painted meanwhile; the
//    anchor is the change to a class of 60 students without photos, in the same run;
//  - the photo loop: the shutter button clicked, to the photo stored, the next student
//    selected and the strip painted, walking through classes of 10, 60 and 200
//    photographed students with a camera sending a detailed picture; median and 99th
//    percentile from the shutter and from the frame's delivery, next to the anchor (cut,
//    encode and one UPDATE, in the same run, written with libjpeg-turbo and plain
//    SQLite instead of the program's code: PhotoLoopAnchor.h), checking that every press
//    stored exactly one photo, for its own student.
// Each measurement runs in its own process so its memory is its own.
//
//   photo_loop_bench [STATION_DIR]   (created on first use; default /tmp/quorvel-loop-bench;
//                                     the photo loop uses STATION_DIR-photos)
//   photo_loop_bench --photos DIR    (the photo loop alone)

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "BenchStudents.h"
#include "BenchUnattended.h"
#include "PhotoLoopAnchor.h"
#include "app/CameraView.h"
#include "app/CaptureDlg.h"
#include "app/FramingControl.h"
#include "app/StripView.h"
#include "capture/CropFrame.h"
#include "capture/FrameListener.h"
#include "capture/Imaging.h"
#include "capture/PhotoPipeline.h"
#include "capture/PhotoRequests.h"
#include "capture/VideoPreview.h"
#include "controls/RosterListCtrl.h"
#include "db/AdoDatabase.h"
#include "db/RosterTable.h"
#include "db/StudentTable.h"
#include "driver/WindowDriver.h"
#include "platform/Profile.h"
#include "settings/PhotoGeometry.h"
#include "station/Station.h"

namespace {

constexpr int kStudents = 20000;
constexpr int kPerClass = 60;

void createStation(const QString& dir) {
    QString error;
    if (!station::Initialize(dir, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        std::exit(1);
    }
    const QString config = dir + QStringLiteral("/config.ini");
    platform::WriteProfileString(config, QStringLiteral("camera"), QStringLiteral("source1"),
                                 QStringLiteral("bench|videotestsrc is-live=true ! "
                                                "video/x-raw,width=640,height=480,framerate=30/1"));
    const QByteArray photo = NoisePhoto(42);
    std::printf("creating %d students with %lld-byte photos ...\n", kStudents, static_cast<long long>(photo.size()));
    BenchRosterWriter roster(dir);
    for (int i = 0; i < kStudents; ++i) {
        // Class "A" has 10 students without photos, the other classes 60 photographed ones.
        const bool small = i < 10;
        const QByteArray cls = small ? QByteArray("A") : QByteArray::number((i - 10) / kPerClass + 1);
        roster.Add(cls, small ? i + 1 : (i - 10) % kPerClass + 1, i, small ? nullptr : &photo);
    }
    roster.Commit();
}

double ms(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

void selectClass(CCaptureDlg& dlg, const QString& cls) {
    window::ChooseClass(dlg, cls);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Classes "E1" to "E5" of 60 students without photos, for the class change's anchor
// (added to a station made by an earlier version of this benchmark).
void addClassesWithoutPhotos(const QString& dir) {
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(dir + QStringLiteral("/data/stuinfo.db")).constData(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM info WHERE 班级 = 'E1'", -1, &st, nullptr);
    const bool present = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) > 0;
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (present) {
        return;
    }
    BenchRosterWriter roster(dir);
    for (int c = 1; c <= 5; ++c) {
        for (int s = 1; s <= kPerClass; ++s) {
            roster.Add("E" + QByteArray::number(c), s, kStudents + c * kPerClass + s);
        }
    }
    roster.Commit();
}

int runClassChange() {
    BenchUnattended unattended;
    CAdoDatabase db;
    db.Connect();
    CCaptureDlg dlg(db);
    dlg.show();
    window::WaitRoster(dlg);
    QApplication::processEvents();
    CStripView* strip = window::Strip(dlg);
    // Until the strip is complete: the change itself, the thumbnails read and decoded on
    // the roster's reader, and the paints that follow; and how many cell paints that took
    // (the strip shows a block of ten cells at a time).
    const auto change = [&](const QString& cls, std::vector<double>* times, std::vector<double>* paints) {
        QElapsedTimer t;
        t.start();
        selectClass(dlg, cls);
        QDeadlineTimer deadline(5000);
        while (strip->waitingThumbnails() > 0 && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        const bool complete = strip->waitingThumbnails() == 0;
        QApplication::processEvents();
        times->push_back(complete ? ms(t) : -1);
        paints->push_back(strip->cellPaints());
    };
    std::vector<double> photographed;
    std::vector<double> photographedPaints;
    std::vector<double> plain;
    std::vector<double> plainPaints;
    const char* const photoClasses[] = {"17", "42", "99", "150", "200", "250", "300"};
    for (int k = 0; k < 7; ++k) {
        change(QString::fromLatin1(photoClasses[k]), &photographed, &photographedPaints);
        change(QStringLiteral("E%1").arg(k % 5 + 1), &plain, &plainPaints);
    }
    const bool complete = std::none_of(photographed.begin(), photographed.end(), [](double v) { return v < 0; });
    std::printf(
        "class change to 60 photographed students, until the strip is complete: median %.1f ms (%.0f cell paints); "
        "anchor, a class of 60 without photos: %.1f ms (%.0f cell paints); ratio %.2f (goal: under 12 ms, each "
        "cell painted once)%s\n",
        median(photographed), median(photographedPaints), median(plain), median(plainPaints),
        median(photographed) / median(plain), complete ? "" : "; !! some thumbnails did not arrive within 5 s");
    return complete && unattended.ok() ? 0 : 1;
}

// ---- The photo loop: from the shutter to the next student's strip painted ----

// Classes of photographed students the loop walks through, each pass from the first
// student to the last; small classes are walked more often so each size gives a few
// hundred presses.
struct PhotoClass {
    int size;
    int passesPerRound;
};
constexpr PhotoClass kPhotoClasses[] = {{10, 6}, {60, 1}, {200, 1}};
constexpr int kPhotoRounds = 3;
constexpr int kCameraFps = 120;
constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;

// A camera picture with the detail of a real one: a lit wall, a head with hair, a
// patterned shirt and sensor noise. The photo cut from it encodes to about 40 KB.
QImage benchFrame() {
    QImage frame(kFrameWidth, kFrameHeight, QImage::Format_RGB888);
    constexpr double kScale = kFrameWidth / 640.0;
    QRandomGenerator rng(11);
    for (int py = 0; py < frame.height(); ++py) {
        uchar* line = frame.scanLine(py);
        // The picture is drawn on a plan of 640 x 480 and sampled at the frame's size.
        const double y = py / kScale;
        for (int px = 0; px < frame.width(); ++px) {
            const double x = px / kScale;
            double r = 175 + 25.0 * x / 640 - 30.0 * y / 480;
            double g = r - 5;
            double b = r - 18;
            const double hx = (x - 320) / 70.0;
            const double hy = (y - 210) / 92.0;
            const double head = hx * hx + hy * hy;
            const double hairY = (y - 175) / 100.0;
            const bool hair = hx * hx + hairY * hairY < 1.0 && y < 175 + 12 * std::sin(x / 9.0);
            if (hair) {
                const double strand = 14 * std::sin(x * 0.8 + 3 * std::sin(y / 7.0));
                r = 55 + strand;
                g = 40 + strand;
                b = 30 + strand;
            } else if (head < 1.0) {
                const double light = 1.0 - 0.35 * head + 0.12 * hx;
                r = 214 * light;
                g = 172 * light;
                b = 142 * light;
                const double ex = std::abs(std::abs(x - 320) - 28) / 11.0;
                const double ey = (y - 195) / 6.0;
                if (ex * ex + ey * ey < 1.0) {
                    r = g = b = 45;  // eyes
                }
                if (std::abs(x - 320) < 22 && std::abs(y - 255) < 4) {
                    r = 160;
                    g = 80;
                    b = 80;  // mouth
                }
            } else if (y > 300 && std::abs(x - 320) < 70 + (y - 300) * 1.6) {
                const double check = 18 * std::sin(x / 3.0) * std::sin(y / 3.0);
                r = 40 + check;
                g = 62 + check;
                b = 118 + check;
            }
            const auto noisy = [&](double v) {
                return static_cast<uchar>(std::clamp(v + static_cast<int>(rng.bounded(145)) - 72, 0.0, 255.0));
            };
            line[px * 3] = noisy(r);
            line[px * 3 + 1] = noisy(g);
            line[px * 3 + 2] = noisy(b);
        }
    }
    return frame;
}

// Classes "S10", "S60" and "S200" of photographed students, one student of class
// "ANCHOR" for the anchor's store, then classes of 60 without photos up to 20,000
// students. A camera at kCameraFps sends the bench picture; a retake replaces the stored
// photo; every photo store of a student outside "ANCHOR" is counted in bench_stores.
void createPhotoStation(const QString& dir) {
    QString error;
    if (!station::Initialize(dir, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        std::exit(1);
    }
    const QString picture = QDir(dir).absoluteFilePath(QStringLiteral("bench-frame.png"));
    benchFrame().save(picture);
    const QString config = dir + QStringLiteral("/config.ini");
    platform::WriteProfileString(config, QStringLiteral("camera"), QStringLiteral("source1"),
                                 QStringLiteral("bench|filesrc location=\"%1\" ! pngdec ! imagefreeze is-live=true ! "
                                                "video/x-raw,framerate=%2/1")
                                     .arg(picture)
                                     .arg(kCameraFps));
    const QByteArray photo = NoisePhoto(42);
    std::printf("creating the photo station (%d students) ...\n", kStudents);
    std::fflush(stdout);  // before the children of the run write theirs
    BenchRosterWriter roster(dir);
    int n = 0;
    const auto add = [&](const QByteArray& cls, int serial, bool withPhoto) {
        roster.Add(cls, serial, n++, withPhoto ? &photo : nullptr);
    };
    for (const PhotoClass& c : kPhotoClasses) {
        for (int s = 1; s <= c.size; ++s) {
            add("S" + QByteArray::number(c.size), s, true);
        }
    }
    add("ANCHOR", 1, true);
    for (int c = 1; n < kStudents; ++c) {
        for (int s = 1; s <= 60 && n < kStudents; ++s) {
            add("K" + QByteArray::number(c).rightJustified(4, '0'), s, false);
        }
    }
    roster.Exec(
        "CREATE TABLE bench_stores(id INTEGER);"
        "CREATE TRIGGER bench_count AFTER UPDATE OF 图片数据 ON info WHEN NEW.班级 <> 'ANCHOR' "
        "BEGIN INSERT INTO bench_stores VALUES (NEW.rowid); END;");
    roster.Commit();
}

qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Notes the end of the first paint of the strip after the photo was finished.
class PaintProbe : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !finished || paintedNs != 0) {
            return false;
        }
        watched->event(event);  // the strip's own painting, inside the time
        paintedNs = nowNs();
        return true;
    }
    bool finished = false;
    qint64 paintedNs = 0;
};

struct LoopTimes {
    std::vector<double> fromShutter;
    std::vector<double> fromFrame;
    std::vector<double> frameWait;
    std::vector<double> anchor;
    std::vector<double> anchorCut;
    std::vector<double> anchorEncode;
    std::vector<double> anchorUpdate;
    qint64 jpegBytes = 0;
    qint64 anchorJpegBytes = 0;
    int stored = 0;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    const auto rank = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size())));
    return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

// The anchor's time for one photo of the same frame, under the window's crop frame.
double timeAnchor(CCaptureDlg& dlg, PhotoLoopAnchor& anchor, const QImage& frame, qint64 anchorId) {
    const PhotoGeometry geometry = LoadPhotoGeometry(platform::configPath());
    const CutPlan plan = PlanCut(window::Preview(dlg)->size(), window::Camera(dlg)->cropRect(), geometry.photoWidthPx,
                                 geometry.photoHeightPx);
    const qint64 t0 = nowNs();
    const bool stored = anchor.Store(frame, plan, geometry.photoDpi, anchorId);
    const double ms = static_cast<double>(nowNs() - t0) / 1e6;
    return stored ? ms : -1;
}

qint64 queryNumber(sqlite3* db, const QByteArray& sql, const QByteArray& cls) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    sqlite3_bind_text(st, 1, cls.constData(), -1, SQLITE_TRANSIENT);
    const qint64 v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return v;
}

// One pass over a class, shutter button by shutter button. False when a press did not
// store exactly one photo for its own student.
bool photographClass(CCaptureDlg& dlg, PhotoLoopAnchor& anchor, sqlite3* counter, platform::MessageHook& messages,
                     int size, const QImage& frame, qint64 anchorId, LoopTimes* times) {
    const QString cls = QStringLiteral("S%1").arg(size);
    window::ChooseClass(dlg, cls);
    window::SelectRow(dlg, 0);
    QTest::qWait(50);
    sqlite3_exec(counter, "DELETE FROM bench_stores", nullptr, nullptr, nullptr);
    auto* button = dlg.findChild<QPushButton*>(QStringLiteral("1001"));
    auto* stripFrame = dlg.findChild<QWidget*>(QStringLiteral("1040"));
    // When the camera's frame answered the press.
    std::atomic<qint64> deliveredNs{0};
    const QMetaObject::Connection answered =
        QObject::connect(&dlg.camera().photoRequests(), &CPhotoRequests::captured,
                         [&](const photo::CapturedPhoto& photo) { deliveredNs.store(photo.answeredNs); });
    PaintProbe probe;
    stripFrame->installEventFilter(&probe);
    bool stored = false;
    const QMetaObject::Connection done = QObject::connect(&dlg, &CCaptureDlg::photoFinished, [&](bool ok) {
        stored = ok;
        probe.finished = true;
    });
    const bool checks = dlg.findChild<CFramingControl*>()->unavailable().isEmpty();
    int checked = 0;
    const QMetaObject::Connection checkedConnection =
        QObject::connect(&dlg, &CCaptureDlg::photoChecked, [&](qint64) { ++checked; });
    QRandomGenerator rng(static_cast<quint32>(size));
    bool ok = true;
    for (int k = 0; k < size && ok; ++k) {
        // The operator's pace: the checks of the photo before are done, and the press
        // falls anywhere between two camera frames.
        if (checks) {
            (void)QTest::qWaitFor([&] { return checked >= k; }, 3000);
        }
        QTest::qWait(5 + static_cast<int>(rng.bounded(20)));
        if (window::SelectedRow(dlg) != k) {
            std::fprintf(stderr, "class %s: row %d selected before press %d\n", qPrintable(cls),
                         window::SelectedRow(dlg), k);
            return false;
        }
        if (k == size - 1) {
            messages.queueAnswer(platform::Answer::No);  // stay in the class after its last student
        }
        probe.finished = false;
        probe.paintedNs = 0;
        deliveredNs.store(0);
        stored = false;
        const qint64 t0 = nowNs();
        QTest::mouseClick(button, Qt::LeftButton);
        QDeadlineTimer deadline(5000);
        while (probe.paintedNs == 0 && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        if (probe.paintedNs == 0 || !stored) {
            std::fprintf(stderr, "class %s: press %d stored nothing: %s\n", qPrintable(cls), k,
                         qPrintable(messages.texts().join(QLatin1Char('|'))));
            ok = false;
            break;
        }
        times->fromShutter.push_back(static_cast<double>(probe.paintedNs - t0) / 1e6);
        const qint64 delivered = deliveredNs.load();
        if (delivered != 0) {  // else the frame came before the relay took the request
            times->fromFrame.push_back(static_cast<double>(probe.paintedNs - delivered) / 1e6);
            times->frameWait.push_back(static_cast<double>(delivered - t0) / 1e6);
        }
        const double anchorMs = timeAnchor(dlg, anchor, frame, anchorId);
        if (anchorMs < 0) {
            std::fprintf(stderr, "the anchor's UPDATE failed\n");
            ok = false;
            break;
        }
        times->anchor.push_back(anchorMs);
        times->anchorCut.push_back(anchor.lastParts().cut);
        times->anchorEncode.push_back(anchor.lastParts().encode);
        times->anchorUpdate.push_back(anchor.lastParts().update);
        times->anchorJpegBytes += static_cast<qint64>(anchor.lastJpegBytes());
    }
    if (checks) {
        (void)QTest::qWaitFor([&] { return checked >= size; }, 3000);
    }
    QTest::qWait(50);
    QObject::disconnect(done);
    QObject::disconnect(checkedConnection);
    QObject::disconnect(answered);
    stripFrame->removeEventFilter(&probe);
    // Exactly one photo per press, each for its own student of the class.
    const QByteArray inClass = "FROM bench_stores WHERE id IN (SELECT rowid FROM info WHERE 班级 = ?)";
    const qint64 storesInClass = queryNumber(counter, "SELECT COUNT(*) " + inClass, cls.toUtf8());
    const qint64 students = queryNumber(counter, "SELECT COUNT(DISTINCT id) " + inClass, cls.toUtf8());
    const qint64 all = queryNumber(counter, "SELECT COUNT(*) FROM bench_stores WHERE ? IS NOT NULL", "x");
    if (ok && (storesInClass != size || students != size || all != size)) {
        std::fprintf(stderr, "class %s: %d presses stored %lld photos (%lld students of the class, %lld in all)\n",
                     qPrintable(cls), size, static_cast<long long>(storesInClass), static_cast<long long>(students),
                     static_cast<long long>(all));
        ok = false;
    }
    times->stored += static_cast<int>(storesInClass);
    times->jpegBytes += queryNumber(counter, "SELECT SUM(LENGTH(图片数据)) FROM info WHERE 班级 = ?", cls.toUtf8());
    return ok;
}

int runPhotos() {
    BenchUnattended unattended;
    platform::MessageHook& messages = unattended.messages();
    CAdoDatabase db;
    if (!db.Connect()) {
        return 1;
    }
    CCaptureDlg dlg(db);
    dlg.show();
    window::WaitRoster(dlg);
    QApplication::processEvents();
    if (!window::OpenCamera(dlg)) {
        std::fprintf(stderr, "camera did not open: %s\n", qPrintable(messages.texts().join(QLatin1Char('|'))));
        return 1;
    }
    QTest::qWait(300);
    const QImage frame(QStringLiteral("bench-frame.png"));
    const QImage rgbFrame = frame.convertToFormat(QImage::Format_RGB888);
    qint64 anchorId = 0;
    {
        RecordsetPtr rs = db.OpenQuery(student::SelectClass(QStringLiteral("ANCHOR")));
        anchorId = rs->IsEOF() ? 0 : rs->RecordId();
    }
    sqlite3* counter = nullptr;
    sqlite3_open("data/stuinfo.db", &counter);
    sqlite3_busy_timeout(counter, 5000);
    PhotoLoopAnchor anchor("data/stuinfo.db");
    std::map<int, LoopTimes> times;
    bool ok = anchorId != 0 && !rgbFrame.isNull() && anchor.ready();
    for (int round = 0; round < kPhotoRounds && ok; ++round) {
        for (const PhotoClass& c : kPhotoClasses) {
            for (int pass = 0; pass < c.passesPerRound && ok; ++pass) {
                ok = photographClass(dlg, anchor, counter, messages, c.size, rgbFrame, anchorId, &times[c.size]);
            }
        }
    }
    sqlite3_close(counter);
    std::printf(
        "photo loop: shutter button clicked to the next student's strip painted; camera %d fps, "
        "checks %s, %dx%d frame\n",
        kCameraFps, dlg.findChild<CFramingControl*>()->unavailable().isEmpty() ? "on" : "off", rgbFrame.width(),
        rgbFrame.height());
    for (const PhotoClass& c : kPhotoClasses) {
        const LoopTimes& t = times[c.size];
        if (t.fromShutter.empty()) {
            continue;
        }
        const double anchorMedian = percentile(t.anchor, 0.5);
        const double fromFrame = percentile(t.fromFrame, 0.5);
        std::printf(
            "  class of %d photographed students, %zu presses, %d photos stored (%.1f KB each): from the shutter "
            "median %.2f ms, p99 %.2f ms; from frame delivery median %.2f ms, p99 %.2f ms (frame wait median "
            "%.2f ms); anchor (cut + libjpeg-turbo encode (%.1f KB) + one plain UPDATE) median %.2f ms, p99 %.2f ms; "
            "ratio from frame delivery %.2f (goal <= 2)\n",
            c.size, t.fromShutter.size(), t.stored,
            static_cast<double>(t.jpegBytes) / 1024.0 / static_cast<double>(c.size * c.passesPerRound * kPhotoRounds),
            percentile(t.fromShutter, 0.5), percentile(t.fromShutter, 0.99), fromFrame, percentile(t.fromFrame, 0.99),
            percentile(t.frameWait, 0.5),
            static_cast<double>(t.anchorJpegBytes) / 1024.0 / static_cast<double>(t.anchor.size()), anchorMedian,
            percentile(t.anchor, 0.99), anchorMedian > 0 ? fromFrame / anchorMedian : 0.0);
    }
    for (const PhotoClass& c : kPhotoClasses) {
        const LoopTimes& t = times[c.size];
        if (!t.anchor.empty()) {
            std::printf("  the anchor's parts, class of %d: cut %.2f ms, encode %.2f ms, UPDATE %.2f ms (medians)\n",
                        c.size, percentile(t.anchorCut, 0.5), percentile(t.anchorEncode, 0.5),
                        percentile(t.anchorUpdate, 0.5));
        }
    }
    return ok && unattended.ok() ? 0 : 1;
}

struct Child {
    double ms = 0;
    long maxRssKb = 0;
};

Child spawn(const char* self, const char* mode, const char* arg, const QString& dir) {
    const pid_t pid = fork();
    if (pid == 0) {
        execl(self, self, mode, QFile::encodeName(dir).constData(), arg, static_cast<char*>(nullptr));
        _exit(127);
    }
    QElapsedTimer t;
    t.start();
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return Child{ms(t), usage.ru_maxrss};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && argv[1][0] == '-') {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        if (std::strcmp(argv[1], "--photos") == 0 &&
            !QFile::exists(QFile::decodeName(argv[2]) + QStringLiteral("/data/stuinfo.db"))) {
            createPhotoStation(QFile::decodeName(argv[2]));
        }
        // Also for a station made by an earlier version of this benchmark.
        WriteUnattendedSettings(QFile::decodeName(argv[2]) + QStringLiteral("/config.ini"));
        QDir::setCurrent(QFile::decodeName(argv[2]));
        if (std::strcmp(argv[1], "--class-change") == 0) {
            addClassesWithoutPhotos(QDir::currentPath());
            return runClassChange();
        }
        return runPhotos();
    }
    QCoreApplication core(argc, argv);
    const QString dir = argc > 1 ? QFile::decodeName(argv[1]) : QStringLiteral("/tmp/quorvel-loop-bench");
    if (!QFile::exists(dir + QStringLiteral("/data/stuinfo.db"))) {
        createStation(dir);
    }
    spawn(argv[0], "--class-change", "", dir);
    const QString photoDir = dir + QStringLiteral("-photos");
    if (!QFile::exists(photoDir + QStringLiteral("/data/stuinfo.db"))) {
        createPhotoStation(photoDir);
    }
    spawn(argv[0], "--photos", "", photoDir);
    return 0;
}
