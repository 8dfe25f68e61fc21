// The main window's automatic framing and checks: the analyzer's results move the crop
// frame and fill the indicators; the shutter checks the photo before it is stored.

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QShortcut>
#include <cmath>

#include "app/CaptureDlg.h"
#include "app/RosterPanel.h"
#include "capture/VideoPreview.h"
#include "controls/RosterListCtrl.h"
#include "db/PhotoChecks.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "vision/FrameAnalyzer.h"
#include "vision/PhotoChecker.h"

namespace {

// The smallest frame the wheel makes, and the largest as a multiple of the video height.
constexpr int kMinFrameHeight = 60;
constexpr int kMaxFrameHeightShare = 2;

// The switch has no default: Unknown, like any value outside the enumeration, falls through to the
// grey style at the end.
QString indicatorStyle(vision::CheckLevel level) {
    switch (level) {
        case vision::CheckLevel::Pass:
            return QStringLiteral("QLabel { color: white; background: #2e7d32; border-radius: 3px; }");
        case vision::CheckLevel::Fail:
            return QStringLiteral("QLabel { color: black; background: #f0a020; border-radius: 3px; }");
        case vision::CheckLevel::Unknown:
            break;
    }
    return QStringLiteral("QLabel { color: #555; background: #d8d8d8; border-radius: 3px; }");
}

}  // namespace

// Settings come first because every later step reads them. The analyzer is started before it is
// attached to the video, so frames only reach one that started. If it or the photo checker reports
// a message, both are given up through visionUnavailable and the method returns before attaching
// anything.
void CCaptureDlg::setupVision() {
    vision_ = vision::LoadVisionSettings(platform::configPath());
    ShowChecks({});
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F), this);
    connect(shortcut, &QShortcut::activated, this, [this] { SetAutoFrame(!autoFrame_); });
    // SetAutoFrame updates autoFrame_ and the box together, so the comparison lets through only a
    // change that came from the box itself.
    connect(autoFrameBox_, &QCheckBox::toggled, this, [this](bool on) {
        if (on != autoFrame_) {
            SetAutoFrame(on);
        }
    });
    connect(studentList_, &CRosterListCtrl::itemChanged, this, [this](int) { onSelectionMaybeChanged(); });

    // The callbacks hold a QPointer instead of this because it turns null when the window is
    // destroyed; a result delivered after that is dropped.
    QPointer<CCaptureDlg> self(this);
    analyzer_ = std::make_shared<vision::CFrameAnalyzer>(
        this,
        [self](const vision::FrameScanResult& r) {
            if (self) {
                self->onAnalysis(r);
            }
        },
        [self](const QString& message) {
            // The detectors could not be read after all (a frame the analysis cannot use
            // leaves it running and is not the operator's concern).
            if (self && self->analyzer_ && !self->analyzer_->IsRunning()) {
                self->visionUnavailable(message);
            }
        });
    // An empty message means success. The photo checker is only tried once the analyzer has
    // started and the settings ask for checks.
    QString message = analyzer_->Start(vision_.cascadeDir);
    if (message.isEmpty() && vision_.checks) {
        photoChecker_ = std::make_unique<vision::CPhotoChecker>(this);
        message = photoChecker_->Start(vision_.cascadeDir);
        checksOn_ = message.isEmpty();
    }
    if (!message.isEmpty()) {
        visionUnavailable(message);
        return;
    }
    captureVideo_.SetFrameTap(analyzer_);
    SetAutoFrame(vision_.autoFrame);
}

// The order matters. The message is stored first because ShowChecks shows it as the state of each
// indicator, and analyzer_ is cleared before SetAutoFrame(false) so that the forced "off" is not
// saved as the operator's choice.
void CCaptureDlg::visionUnavailable(const QString& message) {
    // Framing and checks are off; the camera, the shutter and the rest work as before.
    visionMessage_ = message;
    captureVideo_.SetFrameTap(nullptr);
    analyzer_.reset();
    photoChecker_.reset();
    checksOn_ = false;
    SetAutoFrame(false);
    autoFrameBox_->setEnabled(false);
    autoFrameBox_->setToolTip(visionMessage_);
    ShowChecks({});
    platform::ShowMessage(this, visionMessage_);
}

// The key, the check box, start-up and failure all come through here, which keeps autoFrame_, the
// box and the saved setting in step. Without an analyzer the answer is always off.
void CCaptureDlg::SetAutoFrame(bool on) {
    if (!analyzer_) {
        on = false;
    }
    autoFrame_ = on;
    // Ticking the box again hands the frame back to the framing.
    frameHeld_ = false;
    smoother_.Reset();
    // Without the blocker, setChecked would emit toggled and call back into the box's handler.
    const QSignalBlocker block(autoFrameBox_);
    autoFrameBox_->setChecked(on);
    // Written only when the value differs from the saved one, so applying the loaded setting at
    // start-up does not rewrite the configuration.
    if (analyzer_ && on != vision_.autoFrame) {
        vision_.autoFrame = on;
        vision::SaveAutoFrame(platform::configPath(), on);
    }
}

quint64 CCaptureDlg::analysedFrames() const {
    return analyzer_ ? analyzer_->analysedFrames() : 0;
}

// Compares record ids, not rows, with 0 for no selection. A signal that leaves the same student
// selected keeps a frame the operator has sized by hand; a different student releases it.
void CCaptureDlg::onSelectionMaybeChanged() {
    const int row = studentList_->SelectedRow();
    const qint64 record = row >= 0 ? studentList_->RowRecordId(row) : 0;
    if (record != framedRecord_) {
        framedRecord_ = record;
        frameHeld_ = false;
    }
}

void CCaptureDlg::redrawFrame() {
    if (cameraOpen_) {
        captureVideo_.DrawFrame(previewFrame_, crop_.cropRect());
    }
}

// The factor is 1.1 to the power of delta / 120: 120 gives 1.1, 240 gives 1.21 and -120 gives
// about 0.91, so a notch up and a notch down cancel out apart from rounding and the limits.
void CCaptureDlg::onWheel(const QPoint&, int delta) {
    if (!cameraOpen_ || delta == 0) {
        return;
    }
    // One notch of the wheel is a tenth of the frame's size.
    crop_.Scale(std::pow(1.1, delta / 120.0), kMinFrameHeight, previewFrame_->height() * kMaxFrameHeightShare);
    // Otherwise the next analysis would move the frame back. The hold ends when another student is
    // selected or SetAutoFrame runs.
    frameHeld_ = true;
    redrawFrame();
}

void CCaptureDlg::onAnalysis(const vision::FrameScanResult& result) {
    if (!cameraOpen_ || result.grey.isNull()) {
        return;
    }
    // The analysed picture is stretched over the video area like the preview and the cut.
    const QSize area = previewFrame_->size();
    const double sx = static_cast<double>(area.width()) / result.grey.width();
    const double sy = static_cast<double>(area.height()) / result.grey.height();
    const QRect face = result.scan.face();
    if (autoFrame_ && !frameHeld_ && !face.isEmpty() && geometry_.photoHeightPx > 0) {
        const double aspect = static_cast<double>(geometry_.photoWidthPx) / geometry_.photoHeightPx;
        // The head is estimated in the analysed picture's pixels, where the detector saw it;
        // the frame stays inside the video area and no smaller than the wheel makes it.
        const QRect target =
            vision::PlaceFrame(vision::EstimateHead(face, result.scan.eyes).Scaled(sx, sy), aspect, vision_.rules,
                               {QRectF(QPointF(0, 0), QSizeF(area)), static_cast<double>(kMinFrameHeight)});
        if (!target.isEmpty()) {
            crop_.SetRect(smoother_.Step(target));
            redrawFrame();
        }
    }
    // The live checks look at the analysed picture under the frame as it is now.
    const QRect frame = crop_.cropRect();
    const QRect inGrey(static_cast<int>(std::floor(frame.x() / sx)), static_cast<int>(std::floor(frame.y() / sy)),
                       std::max(1, static_cast<int>(std::lround(frame.width() / sx))),
                       std::max(1, static_cast<int>(std::lround(frame.height() / sy))));
    QImage under(inGrey.size(), QImage::Format_Grayscale8);
    under.fill(255);
    {
        const QRect part = inGrey.intersected(result.grey.rect());
        for (int y = part.top(); y <= part.bottom(); ++y) {
            std::copy_n(result.grey.constScanLine(y) + part.left(), part.width(),
                        under.scanLine(y - inGrey.top()) + (part.left() - inGrey.left()));
        }
    }
    const QPoint shift = -inGrey.topLeft();
    std::vector<QRect> eyes;
    for (const QRect& e : result.scan.eyes) {
        eyes.push_back(e.translated(shift));
    }
    const int faces = static_cast<int>(result.scan.faces.size());
    ShowChecks(vision::CheckPortrait(under, faces, face.translated(shift), eyes, vision_.rules));
}

void CCaptureDlg::ShowChecks(const vision::QualityReport& report) {
    liveReport_ = report;
    // By position: an empty report (no picture) names no keys of its own.
    for (size_t i = 0; i < report.checks.size(); ++i) {
        liveReport_.checks[i].key = vision::kAllChecks[i];
    }
    for (const vision::CheckResult& check : liveReport_.checks) {
        QLabel* indicator = indicators_[static_cast<size_t>(check.key)];
        const QString title = vision::CheckTitle(check.key);
        indicator->setText(title);
        // A style sheet set again, even an equal one, restyles and repaints the label and
        // the window under it: the live checks come ten times a second.
        if (const QString style = indicatorStyle(check.level); indicator->styleSheet() != style) {
            indicator->setStyleSheet(style);
        }
        QString state = check.state;
        if (!visionMessage_.isEmpty()) {
            state = visionMessage_;
        } else if (state.isEmpty()) {
            state = QStringLiteral("没有画面，无法检查");
        }
        indicator->setAccessibleDescription(state);
        indicator->setToolTip(check.advice.isEmpty() ? QStringLiteral("%1：%2").arg(title, state)
                                                     : QStringLiteral("%1：%2。%3").arg(title, state, check.advice));
    }
}

// Returns true when the photo may be stored. If there is no checker or confirmation is turned off,
// it returns early and leaves the report untouched.
bool CCaptureDlg::CheckBeforeStoring(const QImage& canvas, const QImage& viewGrey, vision::QualityReport* report) {
    if (!photoChecker_ || !vision_.confirm) {
        return true;
    }
    *report = photoChecker_->CheckNow(canvas, viewGrey, vision_.rules);
    const QStringList failed = report->FailedTitles();
    if (failed.isEmpty()) {
        return true;
    }
    const QString question =
        QStringLiteral("照片没有通过检查：%1。\n仍然保存这张照片吗？").arg(failed.join(QStringLiteral("、")));
    // Any answer other than Yes keeps the photo from being stored.
    return platform::ShowMessage(this, question, QString(), platform::Buttons::YesNo, platform::Icon::Question) ==
           platform::Answer::Yes;
}

void CCaptureDlg::PhotoChecked(qint64 recordId, const vision::QualityReport& report, bool notify) {
    lastPhotoReport_ = report;
    // The photo is stored whatever the record of its checks does.
    photo_check::Record(db_, {recordId, QDateTime::currentDateTime().toString(Qt::ISODate), report.faces,
                              report.FailedKeys().join(QLatin1Char(','))});
    // The student may not be in the roster now; the check is recorded all the same and only the
    // note is skipped.
    const int row = roster_->RowOfRecordId(recordId);
    if (row >= 0) {
        // Built from the same comma-joined keys that were just recorded, so list and database
        // agree.
        studentList_->SetRowNote(row, vision::FailedChecksNote(report.FailedKeys().join(QLatin1Char(','))));
    }
    const QStringList failed = report.FailedTitles();
    if (notify && !failed.isEmpty()) {
        QStringList advice;
        for (const vision::CheckResult& c : report.checks) {
            if (c.level == vision::CheckLevel::Fail) {
                advice << QStringLiteral("%1：%2，%3").arg(vision::CheckTitle(c.key), c.state, c.advice);
            }
        }
        platform::ShowMessage(this,
                              QStringLiteral("照片已保存，但没有通过检查：%1。\n%2\n如需重拍，请选回这位学生再拍一次。")
                                  .arg(failed.join(QStringLiteral("、")), advice.join(QLatin1Char('\n'))));
    }
    // Emitted whether or not checks failed, and after the message above has been answered.
    Q_EMIT photoChecked(recordId);
}
