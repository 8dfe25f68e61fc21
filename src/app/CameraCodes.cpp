#include "app/CameraCodes.h"

#include <QApplication>

#include "capture/VideoPreview.h"
#include "vision/CodeReader.h"

CCameraCodes::CCameraCodes(CVideoPreview* preview, QObject* parent)
    : QObject(parent), preview_(preview), task_(this, QStringLiteral("card codes")) {
    timer_.setInterval(kIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &CCameraCodes::tick);
}

CCameraCodes::~CCameraCodes() = default;

void CCameraCodes::SetEnabled(bool on) {
    if (on) {
        timer_.start();
    } else {
        timer_.stop();
        lastCode_.clear();
    }
}

void CCameraCodes::tick() {
    // A closed camera shows no picture; a reading still at work makes this one wait.
    const QImage& shown = preview_->currentFrame();
    if (shown.isNull() || task_.IsRunning()) {
        return;
    }
    // While a dialog or a message box is open, a card changes nothing behind it.
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != preview_->window()) {
        return;
    }
    // The worker reads its own copy: the preview replaces its picture with every frame.
    const QImage frame = shown.copy();
    task_.RunThenCallback<QStringList>([frame](platform::TaskControl&) { return vision::ReadCodes(frame); },
                                       [this](platform::TaskOutcome<QStringList>&& outcome) {
                                           if (!outcome.result || outcome.result->isEmpty()) {
                                               lastCode_.clear();
                                               return;
                                           }
                                           const QString code = outcome.result->first().trimmed();
                                           if (code.isEmpty() || code == lastCode_) {
                                               return;
                                           }
                                           lastCode_ = code;
                                           Q_EMIT codeRead(code);
                                       });
}
