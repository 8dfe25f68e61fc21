// Figures for the operator's fast path in the main window:
//  - the shutter key pressed, to the next student selected and the strip repainted, in
//    classes of 10, 60 and 200 photographed students (it must not grow with the class);
//  - a scanned code looked up among 20,000 students, and the whole selection it makes
//    (class switched, roster and strip shown);
//  - counting every class and indexing the codes at start-up.
//
//   operator_speed_bench [STATION_DIR]   (created on first use; default /tmp/quorvel-speed-bench)

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "BenchStudents.h"
#include "BenchUnattended.h"
#include "app/CaptureDlg.h"
#include "capture/Imaging.h"
#include "controls/RosterListCtrl.h"
#include "db/AdoDatabase.h"
#include "db/RosterTable.h"
#include "driver/WindowDriver.h"
#include "platform/Profile.h"
#include "roster/RosterModel.h"
#include "station/Station.h"

namespace {

constexpr int kStudents = 20000;

// Classes "S10", "S60" and "S200" of photographed students, then classes of 60 without
// photos up to 20,000 students; picture names are "p<n>", unique.
void createStation(const QString& dir) {
    QString error;
    if (!station::Initialize(dir, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        std::exit(1);
    }
    // A camera that sends one frame when it opens: the benchmark hands over the others.
    platform::WriteProfileString(dir + QStringLiteral("/config.ini"), QStringLiteral("camera"),
                                 QStringLiteral("source1"),
                                 QStringLiteral("bench|videotestsrc is-live=false ! "
                                                "video/x-raw,width=640,height=480,framerate=1/30"));
    platform::WriteProfileString(dir + QStringLiteral("/config.ini"), QStringLiteral("shutter"),
                                 QStringLiteral("retake"), QStringLiteral("replace"));
    // The shutter path alone: no photo checks and no framing in the figure.
    platform::WriteProfileString(dir + QStringLiteral("/config.ini"), QStringLiteral("vision"),
                                 QStringLiteral("checks"), QStringLiteral("0"));
    platform::WriteProfileString(dir + QStringLiteral("/config.ini"), QStringLiteral("vision"),
                                 QStringLiteral("autoframe"), QStringLiteral("0"));
    const QByteArray photo = NoisePhoto(7);
    BenchRosterWriter roster(dir);
    int n = 0;
    const auto add = [&](const QByteArray& cls, int serial, bool withPhoto) {
        roster.Add(cls, serial, n++, withPhoto ? &photo : nullptr);
    };
    for (int size : {10, 60, 200}) {
        for (int s = 1; s <= size; ++s) {
            add("S" + QByteArray::number(size), s, true);
        }
    }
    for (int c = 1; n < kStudents; ++c) {
        for (int s = 1; s <= 60 && n < kStudents; ++s) {
            add("K" + QByteArray::number(c).rightJustified(4, '0'), s, false);
        }
    }
    roster.Commit();
}

double ms(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

void report(const char* what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("%s: median %.2f ms, worst %.2f ms (%zu runs)\n", what, times[times.size() / 2], times.back(),
                times.size());
}

void keyToNextStudent(CCaptureDlg& dlg, const QString& cls) {
    window::ChooseClass(dlg, cls);
    window::SelectRow(dlg, 0);
    QWidget* list = window::List(dlg);
    list->setFocus();
    std::vector<double> times;
    for (int k = 0; k < 9; ++k) {
        QSignalSpy finished(&dlg, &CCaptureDlg::photoFinished);
        QElapsedTimer t;
        t.start();
        QTest::keyClick(list, Qt::Key_Space);
        // The frame the camera would send next, at once.
        window::DeliverFrame(dlg);
        finished.wait(5000);
        QApplication::processEvents();  // the strip's repaint
        times.push_back(ms(t));
        QTest::qWait(60);  // a person's pace: no key of this press is taken for a scan
    }
    const QByteArray what = QStringLiteral("shutter key to next student and strip repainted, class of %1")
                                .arg(window::List(dlg)->RowCount())
                                .toUtf8();
    report(what.constData(), times);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QFile::decodeName(argv[1]) : QStringLiteral("/tmp/quorvel-speed-bench");
    if (!QFile::exists(dir + QStringLiteral("/data/stuinfo.db"))) {
        std::printf("creating %d students ...\n", kStudents);
        createStation(dir);
    }
    // Also for a station made by an earlier version of this benchmark.
    WriteUnattendedSettings(dir + QStringLiteral("/config.ini"));
    QDir::setCurrent(dir);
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
    roster::RosterModel& model = dlg.rosterModel();
    std::printf("%d students in %d classes\n", model.rowCount(), window::ClassCombo(dlg)->count());

    // The roster read once more and applied: the counts, the classes and the scan index
    // made anew (a reload that finds other students).
    std::vector<double> reloads;
    const std::vector<roster::Student> rows = student::ReadRoster(db);
    for (int k = 0; k < 5; ++k) {
        QElapsedTimer t;
        t.start();
        model.Apply({roster::Change::Kind::Roster, roster::Origin::Load, {}, {}});
        model.Apply({roster::Change::Kind::Roster, roster::Origin::Load, rows, {}});
        model.FindCode(QStringLiteral("p1"), QString());
        reloads.push_back(ms(t));
    }
    report("counting every class and indexing the codes", reloads);

    std::vector<double> lookups;
    QRandomGenerator rng(3);
    for (int k = 0; k < 2000; ++k) {
        const QString code = QStringLiteral("p%1").arg(rng.bounded(kStudents));
        QElapsedTimer t;
        t.start();
        const auto hit = model.FindCode(code, QStringLiteral("S60"));
        lookups.push_back(ms(t));
        if (!hit) {
            std::fprintf(stderr, "no student for %s\n", qPrintable(code));
            return 1;
        }
    }
    report("scan lookup among 20,000 students", lookups);
    std::vector<double> serials;
    for (int k = 0; k < 200; ++k) {
        // Serial numbers repeat in every class: the slowest lookup there is.
        const QString code = QString::number(1 + rng.bounded(60));
        QElapsedTimer t;
        t.start();
        model.FindCode(code, QStringLiteral("nowhere"));
        serials.push_back(ms(t));
    }
    report("scan lookup of a serial number found in every class", serials);

    std::vector<double> selections;
    for (int k = 0; k < 20; ++k) {
        const QString code = QStringLiteral("p%1").arg(270 + rng.bounded(kStudents - 270));
        QElapsedTimer t;
        t.start();
        dlg.OnScanned(code);
        QApplication::processEvents();
        selections.push_back(ms(t));
    }
    report("scan to the student selected in another class (roster and strip shown)", selections);

    if (!window::OpenCamera(dlg)) {
        std::fprintf(stderr, "camera did not open: %s\n", qPrintable(messages.texts().join(QLatin1Char('|'))));
        return 1;
    }
    for (const char* cls : {"S10", "S60", "S200"}) {
        keyToNextStudent(dlg, QString::fromLatin1(cls));
    }
    if (!messages.records().isEmpty()) {
        std::printf("messages: %s\n", qPrintable(messages.texts().join(QLatin1Char('|'))));
    }
    return unattended.ok() ? 0 : 1;
}
