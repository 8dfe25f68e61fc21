/*
 * Shows a one-line text bar on stderr that overwrites itself, redrawn as counts arrive and ended
 * with a newline by Finish, which the destructor also calls.
 */
#include "cli/Progress.h"

#include <unistd.h>

#include <cstdio>

namespace cli {

ProgressBar::ProgressBar(const QString& label) : label_(label), enabled_(::isatty(STDERR_FILENO) == 1) {}

ProgressBar::~ProgressBar() {
    Finish();
}

void ProgressBar::Start(int total) {
    total_ = qMax(total, 0);
    done_ = 0;
    Draw();
}

void ProgressBar::Set(int done) {
    done_ = done;
    // Reaching the total skips the 100 ms limit, so the completed state shows at once.
    if (enabled_ && (!sinceDraw_.isValid() || sinceDraw_.elapsed() >= 100 || done_ >= total_)) {
        Draw();
    }
}

void ProgressBar::Finish() {
    if (enabled_ && drawn_) {
        Draw();
        std::fputs("\n", stderr);
        std::fflush(stderr);
        drawn_ = false;
    }
}

void ProgressBar::Draw() {
    if (!enabled_) {
        return;
    }
    constexpr int kWidth = 30;
    // A zero total gives a full bar instead of dividing by zero; 5 of 20 fills 30 * 5 / 20 = 7
    // cells.
    const int filled = total_ > 0 ? static_cast<int>(qint64(kWidth) * qMin(done_, total_) / total_) : kWidth;
    const QString bar = QString(filled, u'#') + QString(kWidth - filled, u'.');
    const QByteArray line = QStringLiteral("\r%1 [%2] %3/%4").arg(label_, bar).arg(done_).arg(total_).toUtf8();
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
    drawn_ = true;
    sinceDraw_.start();
}

}  // namespace cli
