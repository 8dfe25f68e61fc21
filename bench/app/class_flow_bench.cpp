// The operator's wait for a class of 40 in the main window, one Space per student with
// the automatic framing and the photo checks on: from the key to the next student selected
// and the strip painted. The camera is a live still of two faces, so every photo fails a
// check and takes the path of a failure (stored, noted in the status line, marked on the
// strip, the list moving on without a box).
//
// The anchor, measured in the same run: the same class with the framing and the checks
// off (the shutter path alone). Target: a median under 100 ms with the checks on.
//
//   class_flow_bench

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchStudents.h"
#include "app/CaptureDlg.h"
#include "db/AdoDatabase.h"
#include "driver/WindowDriver.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "station/Station.h"
#include "vision/Portraits.h"

namespace {

constexpr int kClass = 40;

bool createStation(const QString& dir, bool checks) {
    QString error;
    if (!station::Initialize(dir, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    const QString still = dir + QStringLiteral("/still.png");
    if (!portraits::TwoOnWall({640, 480}, 110).save(still)) {
        std::fprintf(stderr, "no test portrait: %s\n", qPrintable(portraits::AstronautPath()));
        return false;
    }
    const QString config = dir + QStringLiteral("/config.ini");
    const auto set = [&](const char* section, const char* key, const QString& value) {
        platform::WriteProfileString(config, QString::fromLatin1(section), QString::fromLatin1(key), value);
    };
    set("camera", "source1",
        QStringLiteral("still|filesrc location=\"%1\" ! decodebin ! imagefreeze is-live=true ! videoconvert ! "
                       "video/x-raw,framerate=15/1")
            .arg(still));
    set("pho", "width", QStringLiteral("25"));
    set("pho", "height", QStringLiteral("35"));
    set("pho", "dpi", QStringLiteral("300"));
    set("vision", "checks", checks ? QStringLiteral("1") : QStringLiteral("0"));
    set("vision", "autoframe", checks ? QStringLiteral("1") : QStringLiteral("0"));
    BenchRosterWriter roster(dir);
    for (int s = 1; s <= kClass; ++s) {
        roster.Add("5", s, s);
    }
    return roster.Commit();
}

struct Figures {
    double median = 0;
    double worst = 0;
    int boxes = 0;
    int stored = 0;
};

// One Space per student, at a person's pace; the wait of each.
bool photographClass(bool checks, Figures* out) {
    QTemporaryDir dir;
    if (!dir.isValid() || !createStation(dir.path(), checks)) {
        return false;
    }
    QDir::setCurrent(dir.path());
    platform::MessageHook messages;
    CAdoDatabase db;
    if (!db.Connect()) {
        return false;
    }
    CCaptureDlg dlg(db);
    dlg.show();
    if (!window::WaitRoster(dlg) || !window::OpenCamera(dlg)) {
        std::fprintf(stderr, "the window did not get ready: %s\n", qPrintable(messages.texts().join(u'|')));
        return false;
    }
    QSignalSpy checked(&dlg, &CCaptureDlg::photoChecked);
    std::vector<double> waits;
    for (int k = 0; k < kClass; ++k) {
        QSignalSpy finished(&dlg, &CCaptureDlg::photoFinished);
        QElapsedTimer t;
        t.start();
        QTest::keyClick(dlg.focusWidget(), Qt::Key_Space);
        if (finished.isEmpty() && !finished.wait(5000)) {
            std::fprintf(stderr, "no photo for student %d\n", k + 1);
            return false;
        }
        QApplication::processEvents();  // the strip's repaint
        waits.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        out->stored += finished.first().first().toBool() ? 1 : 0;
        QTest::qWait(150);  // the next student steps in
    }
    if (checks) {
        (void)QTest::qWaitFor([&] { return checked.size() >= kClass; }, 20000);
    }
    std::sort(waits.begin(), waits.end());
    out->median = waits[waits.size() / 2];
    out->worst = waits.back();
    out->boxes = static_cast<int>(messages.records().size());
    dlg.OnOpenClose();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString start = QDir::currentPath();
    Figures anchor;
    Figures flow;
    if (!photographClass(false, &anchor) || !photographClass(true, &flow)) {
        return 1;
    }
    QDir::setCurrent(start);
    std::printf("class of %d, one Space each: key to next student selected and strip painted\n", kClass);
    std::printf(
        "  framing and checks on, every photo failing a check: median %.1f ms, worst %.1f ms, "
        "%d/%d stored, %d boxes (target: median under 100 ms, no box)\n",
        flow.median, flow.worst, flow.stored, kClass, flow.boxes);
    std::printf(
        "  anchor, framing and checks off:                         median %.1f ms, worst %.1f ms, "
        "%d/%d stored, %d boxes\n",
        anchor.median, anchor.worst, anchor.stored, kClass, anchor.boxes);
    return flow.stored == kClass && anchor.stored == kClass ? 0 : 1;
}
