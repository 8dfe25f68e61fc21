#include "app/FramingControl.h"

#include <QCheckBox>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "app/CameraView.h"
#include "capture/CaptureVideo.h"
#include "capture/VideoPreview.h"
#include "vision/FaceDetector.h"
#include "vision/FrameAnalyzer.h"
#include "vision/HeadEstimate.h"
#include "vision/PhotoChecker.h"

CFramingControl::CFramingControl(CCaptureVideo& camera, CCameraView& view, QObject* parent)
    : QObject(parent), camera_(camera), view_(view) {
    connect(view_.autoFrameBox(), &QCheckBox::toggled, this, [this](bool on) {
        if (on != autoFrame_) {
            SetAutoFrame(on);
        }
    });
    connect(&view_, &CCameraView::frameHeldByOperator, this, [this] { held_ = true; });
}

CFramingControl::~CFramingControl() {
    camera_.SetFrameTap(nullptr);
}

QString CFramingControl::Start(const QString& configFile) {
    configFile_ = configFile;
    settings_ = vision::LoadVisionSettings(configFile);
    ShowChecks({});
    QPointer<CFramingControl> self(this);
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
                self->turnOff(message);
                Q_EMIT self->becameUnavailable(message);
            }
        });
    QString message = analyzer_->Start(settings_.cascadeDir);
    if (message.isEmpty() && settings_.checks) {
        checker_ = std::make_unique<vision::CPhotoChecker>(this);
        message = checker_->Start(settings_.cascadeDir);
        checksOn_ = message.isEmpty();
    }
    if (!message.isEmpty()) {
        turnOff(message);
        return message;
    }
    camera_.SetFrameTap(analyzer_);
    SetAutoFrame(settings_.autoFrame);
    return {};
}

void CFramingControl::ApplySettings() {
    if (!unavailable_.isEmpty()) {
        return;  // without detectors nothing of it can be used
    }
    const vision::VisionSettings fresh = vision::LoadVisionSettings(configFile_);
    settings_.onFail = fresh.onFail;
    settings_.rules = fresh.rules;
    settings_.checks = fresh.checks;
    if (fresh.checks && !checker_) {
        checker_ = std::make_unique<vision::CPhotoChecker>(this);
        checksOn_ = checker_->Start(settings_.cascadeDir).isEmpty();
        if (!checksOn_) {
            checker_.reset();
        }
    } else if (!fresh.checks) {
        checker_.reset();
        checksOn_ = false;
    }
    if (fresh.autoFrame != autoFrame_) {
        SetAutoFrame(fresh.autoFrame);
    }
}

void CFramingControl::turnOff(const QString& message) {
    // Framing and checks are off; the camera, the shutter and the rest work as before.
    unavailable_ = message;
    camera_.SetFrameTap(nullptr);
    analyzer_.reset();
    checker_.reset();
    checksOn_ = false;
    SetAutoFrame(false);
    view_.autoFrameBox()->setEnabled(false);
    view_.autoFrameBox()->setToolTip(message);
    ShowChecks({});
}

void CFramingControl::SetAutoFrame(bool on) {
    if (!analyzer_) {
        on = false;
    }
    autoFrame_ = on;
    // Without the framing and the checks nothing uses the analysis: the camera stops
    // handing it frames, and the indicators say nothing.
    if (analyzer_) {
        analyzer_->SetWanted(autoFrame_ || checksOn_);
        if (!analyzer_->IsWanted()) {
            ShowChecks({});
        }
    }
    // Ticking the box again hands the frame back to the framing.
    held_ = false;
    smoother_.Reset();
    const QSignalBlocker block(view_.autoFrameBox());
    view_.autoFrameBox()->setChecked(on);
    if (analyzer_ && on != settings_.autoFrame) {
        settings_.autoFrame = on;
        vision::SaveAutoFrame(configFile_, on);
    }
}

void CFramingControl::NewStudent(qint64 recordId) {
    if (recordId != framedRecord_) {
        framedRecord_ = recordId;
        held_ = false;
    }
}

void CFramingControl::CameraClosed() {
    // Results of the last analysis still on their way are ignored (onAnalysis needs an
    // open camera).
    ShowChecks({});
    smoother_.Reset();
}

quint64 CFramingControl::analysedFrames() const {
    return analyzer_ ? analyzer_->analysedFrames() : 0;
}

void CFramingControl::ShowChecks(const vision::QualityReport& report) {
    live_ = report;
    view_.ShowChecks(report, unavailable_);
}

std::function<QImage(const uchar*, qsizetype, int, int, int)> CFramingControl::GreyCopy() const {
    if (!checksOn_) {
        return {};
    }
    return [](const uchar* rows, qsizetype length, int width, int height, int stride) {
        return vision::GreyCopyRgb(rows, length, width, height, stride, vision::CFrameAnalyzer::kAnalysisWidth);
    };
}

vision::QualityReport CFramingControl::CheckNow(const QImage& photo, const QImage& viewGrey) {
    return checker_ ? checker_->CheckNow(photo, viewGrey, settings_.rules) : vision::QualityReport{};
}

void CFramingControl::CheckLater(const QImage& photo, const QImage& viewGrey,
                                 std::function<void(const vision::QualityReport&)> done) {
    if (!checker_) {
        return;
    }
    QPointer<CFramingControl> self(this);
    checker_->Submit(photo, viewGrey, settings_.rules, [self, done = std::move(done)](const vision::QualityReport& r) {
        if (self) {
            self->lastPhoto_ = r;
            done(r);
        }
    });
}

void CFramingControl::onAnalysis(const vision::FrameScanResult& result) {
    if (!view_.cameraOpen() || result.grey.isNull() || !analyzer_ || !analyzer_->IsWanted()) {
        return;
    }
    // The analysed picture is stretched over the video area like the preview and the cut.
    const QSize area = view_.preview()->size();
    const double sx = static_cast<double>(area.width()) / result.grey.width();
    const double sy = static_cast<double>(area.height()) / result.grey.height();
    const QRect face = result.scan.face();
    bool framed = false;
    if (autoFrame_ && !held_ && !face.isEmpty() && geometry_.photoHeightPx > 0) {
        const double aspect = static_cast<double>(geometry_.photoWidthPx) / geometry_.photoHeightPx;
        // The head is estimated in the analysed picture's pixels, where the detector saw it;
        // the frame stays inside the video area and no smaller than the wheel makes it.
        const QRect target = vision::PlaceFrame(
            vision::EstimateHead(face, result.scan.eyes).Scaled(sx, sy), aspect, settings_.rules,
            {QRectF(QPointF(0, 0), QSizeF(area)), static_cast<double>(CCameraView::kMinFrameHeight)});
        if (!target.isEmpty()) {
            view_.PlaceFrame(smoother_.Step(target));
            framed = true;
        }
    }
    // The live checks look at the analysed picture under the frame as it is now.
    const QRect frame = view_.cropRect();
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
    ShowChecks(vision::CheckPortrait(under, faces, face.translated(shift), eyes, settings_.rules));
    bool allPass = true;
    for (const vision::CheckResult& check : live_.checks) {
        allPass = allPass && check.level == vision::CheckLevel::Pass;
    }
    Q_EMIT analysed(framed, allPass, view_.cropRect());
}
