#pragma once

// What the start-up benchmark's children share: the clock the parent passes its start
// time on, the probe that reports the end of a window's first paint, and the count of
// shared libraries a process has loaded. Qt Widgets only, so that the anchor's own
// program can use it without linking anything of the program.

#include <link.h>
#include <time.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>

inline qint64 MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The shared libraries loaded into this process (the program itself and the vDSO not
// counted).
inline int LoadedLibraries() {
    int count = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] == '/') {
                ++*static_cast<int*>(data);
            }
            return 0;
        },
        &count);
    return count;
}

// Prints "paint_ms <ms from startNs> libraries <n>" after the first paint of a window
// of type Window (every widget of it painted and flushed), then rejects the window.
template <class Window>
class FirstPaint : public QObject {
  public:
    explicit FirstPaint(qint64 startNs) : startNs_(startNs) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* window = qobject_cast<Window*>(static_cast<QWidget*>(watched)->window());
            if (window != nullptr) {
                seen_ = true;
                QTimer::singleShot(0, window, [this, window] {
                    std::printf("paint_ms %.2f libraries %d\n", static_cast<double>(MonotonicNs() - startNs_) / 1e6,
                                LoadedLibraries());
                    std::fflush(stdout);
                    window->reject();
                });
            }
        }
        return false;
    }

  private:
    qint64 startNs_;
    bool seen_ = false;
};
