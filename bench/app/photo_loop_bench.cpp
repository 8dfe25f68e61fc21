// Figures for the photo loop of the main window (start-up has startup_bench):
//  - changing to a class of 60 photographed students: strip built and shown;
//  - one photo, from the requested frame to the next student selected and the strip
//    repainted, in a class of 60 and in a class of 10 (it must not grow with the class).
// Each measurement runs in its own process so its memory is its own.
//
//   photo_loop_bench [STATION_DIR]   (created on first use; default /tmp/quorvel-loop-bench)

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "app/CaptureDlg.h"
#include "app/RosterPanel.h"
#include "app/Station.h"
#include "capture/Imaging.h"
#include "capture/StripPanel.h"
#include "controls/RosterListCtrl.h"
#include "db/AdoDatabase.h"
#include "platform/Message.h"
#include "platform/Profile.h"

namespace {

constexpr int kStudents = 20000;
constexpr int kPerClass = 60;

QByteArray samplePhoto() {
    // Noise compresses badly, which gives a photo of about the size a real one has.
    QImage canvas = imaging::NewCanvas(296, 414);
    QRandomGenerator rng(42);
    for (int y = 0; y < canvas.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(canvas.scanLine(y));
        for (int x = 0; x < canvas.width(); ++x) {
            const int v = 100 + static_cast<int>(rng.bounded(60));
            line[x] = qRgb(v, v + 10, v + 20);
        }
    }
    imaging::SetResolution(canvas, 300, 300);
    return imaging::EncodeImage(canvas, imaging::FindEncoder(QStringLiteral("image/jpeg")));
}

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
    const QByteArray photo = samplePhoto();
    std::printf("creating %d students with %lld-byte photos ...\n", kStudents, static_cast<long long>(photo.size()));
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(dir + QStringLiteral("/data/stuinfo.db")).constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO info VALUES (?, ?, ?, ?, ?, ?)", -1, &st, nullptr);
    for (int i = 0; i < kStudents; ++i) {
        // Class "A" has 10 students without photos, the other classes 60 photographed ones.
        const bool small = i < 10;
        const QByteArray cls = small ? QByteArray("A") : QByteArray::number((i - 10) / kPerClass + 1);
        const QByteArray serial = QByteArray::number(small ? i + 1 : (i - 10) % kPerClass + 1);
        const QByteArray name = QStringLiteral("学生%1").arg(i).toUtf8();
        const QByteArray image = QStringLiteral("p%1").arg(i).toUtf8();
        sqlite3_bind_text(st, 1, cls.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, serial.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, image.constData(), -1, SQLITE_TRANSIENT);
        if (small) {
            sqlite3_bind_null(st, 5);
            sqlite3_bind_null(st, 6);
        } else {
            sqlite3_bind_text(st, 5, "已照", -1, SQLITE_STATIC);
            sqlite3_bind_blob(st, 6, photo.constData(), static_cast<int>(photo.size()), SQLITE_STATIC);
        }
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

double ms(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

void selectClass(CCaptureDlg& dlg, const QString& cls) {
    dlg.classCombo()->setCurrentIndex(dlg.classCombo()->findData(cls));
    dlg.roster().OnClassChanged();
}

int runClassChange() {
    platform::MessageHook messages;
    CAdoDatabase db;
    db.Connect();
    CCaptureDlg dlg(db);
    dlg.show();
    QApplication::processEvents();
    std::vector<double> times;
    for (const char* cls : {"17", "42", "99", "150", "200"}) {
        QElapsedTimer t;
        t.start();
        selectClass(dlg, QString::fromLatin1(cls));
        QApplication::processEvents();
        times.push_back(ms(t));
    }
    std::printf("class change to 60 photographed students: strip built and shown in");
    for (double v : times) {
        std::printf(" %.1f", v);
    }
    std::printf(" ms\n");
    return 0;
}

int runPhotos(const char* cls) {
    platform::MessageHook messages;
    CAdoDatabase db;
    db.Connect();
    CCaptureDlg dlg(db);
    dlg.show();
    selectClass(dlg, QString::fromLatin1(cls));
    dlg.OnOpenClose();
    if (!dlg.cameraOpen()) {
        std::fprintf(stderr, "camera did not open: %s\n", qPrintable(messages.texts().join(QLatin1Char('|'))));
        return 1;
    }
    QTest::qWait(300);
    std::vector<uchar> frame(640 * 480 * 3, 128);
    dlg.roster().SelectListRow(0);
    std::vector<double> times;
    for (int k = 0; k < 8; ++k) {
        dlg.OnTakePhoto();  // fills the request the frame answers
        QSignalSpy finished(&dlg, &CCaptureDlg::photoFinished);
        QElapsedTimer t;
        t.start();
        std::thread streaming([&] { dlg.OnFrame(0, frame.data(), static_cast<int>(frame.size())); });
        streaming.join();
        finished.wait(5000);
        times.push_back(ms(t));
    }
    std::sort(times.begin(), times.end());
    std::printf(
        "photo in a class of %d: requested frame to next student and strip repainted: median %.1f ms, "
        "worst %.1f ms\n",
        dlg.studentList()->RowCount(), times[times.size() / 2], times.back());
    return 0;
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
        QDir::setCurrent(QFile::decodeName(argv[2]));
        if (std::strcmp(argv[1], "--class-change") == 0) {
            return runClassChange();
        }
        return runPhotos(argc > 3 ? argv[3] : "17");
    }
    QCoreApplication core(argc, argv);
    const QString dir = argc > 1 ? QFile::decodeName(argv[1]) : QStringLiteral("/tmp/quorvel-loop-bench");
    if (!QFile::exists(dir + QStringLiteral("/data/stuinfo.db"))) {
        createStation(dir);
    }
    spawn(argv[0], "--class-change", "", dir);
    spawn(argv[0], "--photos", "17", dir);
    spawn(argv[0], "--photos", "A", dir);
    return 0;
}
