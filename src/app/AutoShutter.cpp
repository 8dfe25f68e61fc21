#include "app/AutoShutter.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

namespace {

// A face that moves the frame by less than this share of its height holds still.
constexpr double kStillShare = 0.03;

}  // namespace

CAutoShutter::CAutoShutter(QWidget* window, QObject* parent) : QObject(parent), window_(window) {
    qApp->installEventFilter(this);
}

CAutoShutter::~CAutoShutter() {
    qApp->removeEventFilter(this);
}

void CAutoShutter::SetSettings(bool on, int holdMs) {
    on_ = on;
    holdMs_ = holdMs;
    restart();
}

void CAutoShutter::SetStudent(qint64 recordId, bool hasPhoto) {
    if (recordId == student_) {
        return;
    }
    student_ = recordId;
    done_ = hasPhoto;
    restart();
}

void CAutoShutter::Taken(qint64 recordId) {
    if (recordId == student_) {
        done_ = true;
    }
    restart();
}

void CAutoShutter::restart() {
    still_ = false;
    lastFrame_ = QRect();
}

void CAutoShutter::Observe(bool framedOnFace, bool allPass, const QRect& frame) {
    if (!armed()) {
        return;
    }
    // Another dialog or a menu in front of the window, or the shutter busy: nothing is
    // taken, and the face has to hold still again afterwards.
    QWidget* modal = QApplication::activeModalWidget();
    const bool inFront = (modal != nullptr && modal != window_) || QApplication::activePopupWidget() != nullptr;
    if (!framedOnFace || !allPass || inFront || (ready_ && !ready_())) {
        restart();
        return;
    }
    const int tolerance = std::max(2, static_cast<int>(frame.height() * kStillShare));
    const bool steady = lastFrame_.isValid() && std::abs(frame.center().x() - lastFrame_.center().x()) <= tolerance &&
                        std::abs(frame.center().y() - lastFrame_.center().y()) <= tolerance &&
                        std::abs(frame.height() - lastFrame_.height()) <= tolerance;
    lastFrame_ = frame;
    if (!steady) {
        still_ = false;
        return;
    }
    if (!still_) {
        still_ = true;
        since_.start();
        return;
    }
    if (since_.elapsed() >= holdMs_) {
        // Once per student.
        done_ = true;
        restart();
        Q_EMIT shoot();
    }
}

bool CAutoShutter::eventFilter(QObject* watched, QEvent* event) {
    if (armed() && (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress)) {
        auto* w = qobject_cast<QWidget*>(watched);
        // The operator's own key or click in the window: the wait ends for this student.
        if (w != nullptr && window_ != nullptr && w->window() == window_) {
            done_ = true;
            restart();
        }
    }
    return false;
}
