/*
 * Gathers characters into a single run and decides at Enter whether that run was a scan; last_ is
 * -1 while no run exists.
 */
#include "app/ScanDetector.h"

bool ScanDetector::AddText(const QString& text, qint64 t) {
    const bool continues = InRun(t);
    if (!continues) {
        text_.clear();
        tooLong_ = false;
    }
    if (text_.size() + text.size() > kMaxLength) {
        // Later text is dropped too, even when it would fit, so Enter refuses the whole run.
        tooLong_ = true;
    } else if (!tooLong_) {
        text_ += text;
    }
    last_ = t;
    return continues;
}

std::optional<QString> ScanDetector::Enter(qint64 t) {
    std::optional<QString> scan;
    if (InRun(t) && !tooLong_ && text_.size() >= kMinLength) {
        scan = text_;
    }
    Reset();
    return scan;
}

bool ScanDetector::InRun(qint64 t) const {
    return last_ >= 0 && t >= last_ && t - last_ <= kMaxGapMs;
}

void ScanDetector::Reset() {
    text_.clear();
    last_ = -1;
    tooLong_ = false;
}
