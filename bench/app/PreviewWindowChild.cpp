/*
 * Shows the station's main window and serves text commands from stdin, so that another process can
 * drive the camera and read the cost of a running preview. A notifier gathers the bytes, cuts them
 * into lines and hands each to one handler, which acts on the dialog and answers on stdout.
 * Waiting is done in nested event loops, so the window goes on working meanwhile. The paint counts
 * and the CPU seconds are never reset: a caller measures a period by subtracting two readings.
 */
#include "PreviewWindowChild.h"

#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>

#include "BenchUnattended.h"
#include "ProcessCpu.h"
#include "app/CaptureDlg.h"
#include "app/FramingControl.h"
#include "capture/VideoPreview.h"
#include "db/AdoDatabase.h"
#include "driver/WindowDriver.h"

namespace {

// Paint events per widget class, the video excepted: what else repaints while the camera runs.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* video) : video_(video) {}
    QHash<QString, int> counts;
    int total = 0;

  protected:
    // Installed on the application, so it sees the events of every widget before they are
    // delivered; returning false lets each one through.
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

// Uses write() so that an answer is not held back in a stdio buffer when stdout is a pipe.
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
    // The condition is tested before the clock, so one that already holds returns without running
    // any events; otherwise it is tested about every 10 ms.
    while (!done()) {
        if (timer.elapsed() > ms) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

bool openCamera(CCaptureDlg& dlg, const QString& name) {
    // OnOpenClose() toggles: without closing an open camera here, the call below would close it
    // instead of opening the chosen one.
    if (window::CameraOpen(dlg)) {
        dlg.OnOpenClose();
    }
    const int index = window::CameraCombo(dlg)->findText(name);
    if (index < 0) {
        return false;
    }
    window::CameraCombo(dlg)->setCurrentIndex(index);
    dlg.OnOpenClose();
    return waitFor([&] { return window::CameraOpen(dlg); }, 10000);
}

}  // namespace

int RunPreviewWindow(const QString& dir, const QString& holdCamera) {
    QDir::setCurrent(dir);
    // A message is printed instead of waiting in a box.
    BenchUnattended unattended;
    platform::MessageHook& messages = unattended.messages();
    CAdoDatabase db;
    if (!db.Connect()) {
        reply("failed database");
        return 1;
    }
    // Locals are destroyed in reverse order, so the database and the dialog hooks outlive the
    // window.
    CCaptureDlg dlg(db);
    dlg.show();
    CVideoPreview* video = window::Preview(dlg);
    PaintCounter paints(video);
    qApp->installEventFilter(&paints);
    {
        QEventLoop loop;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
    }

    if (const QByteArray hold = qgetenv("QUORVEL_BENCH_HOLD"); !hold.isEmpty()) {
        openCamera(dlg, holdCamera);
        // Sent after openCamera() has returned, so a profiler attached on this answer leaves out
        // the opening.
        reply("holding");
        QEventLoop loop;
        // A value of 20 holds for 20000 ms; text that is not a number counts as 0.
        QTimer::singleShot(hold.toInt() * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        dlg.OnOpenClose();
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QEventLoop loop;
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
                others += ' ' + it.key().toLatin1() + '=' + QByteArray::number(it.value());
            }
            // Five fields in fixed places, then the classes in hash order, to be read by name.
            reply(QByteArray::number(bench::CpuSeconds(), 'f', 6) + ' ' + QByteArray::number(video->deliveredFrames()) +
                  ' ' + QByteArray::number(video->paintedFrames()) + ' ' + QByteArray::number(paints.total) + ' ' +
                  QByteArray::number(dlg.findChild<CFramingControl*>()->analysedFrames()) + others);
        } else if (line.startsWith(QLatin1String("shot "))) {
            reply(dlg.grab().save(line.mid(5)) ? "shot" : "failed shot");
        } else if (line == QLatin1String("quit")) {
            loop.quit();
        }
    };
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        // End of input or a read error ends the run as quit does.
        if (n <= 0) {
            loop.quit();
            return;
        }
        pending.append(buffer, static_cast<int>(n));
        // A command may run the event loop itself (opening the camera) and is not
        // entered again meanwhile: the parent waits for each answer.
        input.setEnabled(false);
        // One read may bring several lines or part of one: "close\nsi" runs close and keeps "si"
        // until the rest arrives.
        for (int end = static_cast<int>(pending.indexOf('\n')); end >= 0;
             end = static_cast<int>(pending.indexOf('\n'))) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            handle(line);
        }
        input.setEnabled(true);
    });
    loop.exec();
    if (window::CameraOpen(dlg)) {
        dlg.OnOpenClose();
    }
    return unattended.ok() ? 0 : 1;
}
