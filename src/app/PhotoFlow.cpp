#include "app/PhotoFlow.h"

#include <QDateTime>
#include <QTimer>

#include "app/CameraView.h"
#include "app/FramingControl.h"
#include "app/PhotoArea.h"
#include "app/RosterView.h"
#include "app/StatusLine.h"
#include "app/StripView.h"
#include "capture/CaptureVideo.h"
#include "capture/PhotoRequests.h"
#include "capture/PhotoStrip.h"
#include "capture/ShutterSound.h"
#include "capture/VideoPreview.h"
#include "controls/ImageButton.h"
#include "platform/Message.h"
#include "roster/PhotoService.h"
#include "roster/RosterModel.h"

namespace {

const QString kNoPictureName = QStringLiteral("请选择记录或输入图片名称！");
const QString kNoPhotoSize = QStringLiteral("请先设置照片尺寸！");
const QString kNoPicture = QStringLiteral("没有从摄像头画面取到照片，照片没有保存，请重新拍照！");
// The shutter shows itself greyed only when a photo takes longer than a frame or two:
// greying it for every photo would flicker and hand its focus on.
constexpr int kGreyAfterMs = 100;

}  // namespace

CPhotoFlow::CPhotoFlow(const Parts& parts, QObject* parent)
    : QObject(parent), p_(parts), sound_(std::make_unique<CShutterSound>()), greyOut_(new QTimer(this)) {
    greyOut_->setSingleShot(true);
    greyOut_->setInterval(kGreyAfterMs);
    connect(greyOut_, &QTimer::timeout, this, &CPhotoFlow::holdShutter);
    CPhotoRequests& requests = p_.camera.photoRequests();
    connect(&requests, &CPhotoRequests::captured, this, &CPhotoFlow::captured);
    connect(&requests, &CPhotoRequests::failed, this, &CPhotoFlow::captureFailed);
    connect(&p_.service, &roster::PhotoService::photoFinished, this, &CPhotoFlow::stored);
}

CPhotoFlow::~CPhotoFlow() = default;

void CPhotoFlow::Shoot() {
    // While the camera is closed no frame follows; while a photo is on its way a second
    // press would be answered by the same frame.
    if (!p_.cameraView.cameraOpen() || pending_) {
        return;
    }
    const QString pictureName = p_.rosterView.PictureName();
    const roster::Student* student = p_.roster.Find(p_.rosterView.SelectedStudent());
    photo::PhotoRequest request;
    request.grab.previewSize = p_.cameraView.preview()->size();
    request.grab.cropRect = p_.cameraView.cropRect();
    request.grab.photoWidthPx = geometry_.photoWidthPx;
    request.grab.photoHeightPx = geometry_.photoHeightPx;
    request.grab.photoDpi = geometry_.photoDpi;
    if (pictureName.isEmpty()) {
        fail(kNoPictureName);
        return;
    }
    // A 1 x 1 photo of missing settings would be marked photographed and exported as if
    // it were one.
    if (!photo::HasPhotoSize(request.grab)) {
        fail(kNoPhotoSize);
        return;
    }
    if (student == nullptr) {
        Q_EMIT photoFinished(false);  // no row selected: a typed picture name names nobody
        return;
    }
    request.grab.target = {student->recordId, student->revision, student->className, pictureName};
    request.alsoKeep = p_.framing.GreyCopy();
    pending_ = Pending{};
    pending_->student = *student;
    pending_->id = p_.camera.photoRequests().Request(std::move(request));
    greyOut_->start();
}

void CPhotoFlow::captured(const photo::CapturedPhoto& photo) {
    if (!pending_ || photo.id != pending_->id) {
        return;
    }
    // Without a picture of this frame there is no photo.
    if (photo.canvas.isNull()) {
        pending_.reset();
        releaseShutter();
        fail(kNoPicture);
        return;
    }
    pending_->canvas = photo.canvas;
    pending_->viewGrey = photo.kept;
    const vision::VisionSettings& vision = p_.framing.settings();
    if (p_.framing.checksOn() && vision.onFail == vision::OnFail::Ask) {
        pending_->report = p_.framing.CheckNow(photo.canvas, photo.kept);
        const QStringList failed = pending_->report.FailedTitles();
        if (!failed.isEmpty() &&
            platform::ShowMessage(
                p_.window,
                QStringLiteral("照片没有通过检查：%1。\n仍然保存这张照片吗？").arg(failed.join(QStringLiteral("、"))),
                QString(), platform::Buttons::YesNo, platform::Icon::Question) != platform::Answer::Yes) {
            pending_.reset();
            releaseShutter();
            end(false);
            return;
        }
    }
    roster::PhotoJob job;
    job.id = photo.id;
    job.student = pending_->student;
    job.canvas = photo.canvas;
    job.dpi = photo.grab.photoDpi;
    job.askRetake = shutter_.retake == ShutterSettings::Retake::Ask;
    p_.service.Store(std::move(job));
    // While the photo is encoded and stored, its strip cell and its picture in the photo
    // area are made here, so that showing them then costs nothing.
    pending_->thumbnail = CPhotoStrip::ScaleThumbnail(photo.canvas, p_.strip.cell());
    pending_->areaPicture = p_.photoArea.Render(photo.canvas);
}

void CPhotoFlow::captureFailed(quint64 id, const QString& message) {
    if (!pending_ || id != pending_->id) {
        return;
    }
    pending_.reset();
    releaseShutter();
    if (!message.isEmpty()) {
        platform::ShowMessage(p_.window, message);
    }
    end(false);
}

void CPhotoFlow::stored(const roster::PhotoResult& result) {
    if (!pending_ || result.jobId != pending_->id) {
        return;
    }
    const Pending photo = std::move(*pending_);
    pending_.reset();
    releaseShutter();
    const QString name = photo.student.name;
    switch (result.kind) {
        case roster::PhotoResult::Kind::Stored:
            afterStore(photo, result);
            return;
        case roster::PhotoResult::Kind::Queued:
            // The photo is safe at the station: the operator goes on.
            p_.status.ShowStatus(result.message, true);
            advance(photo.student.recordId);
            end(false);
            return;
        case roster::PhotoResult::Kind::KeptStored:
            p_.status.ShowStatus(QStringLiteral("保留了原照片：%1").arg(name));
            end(false);
            return;
        case roster::PhotoResult::Kind::KeptTheirs:
            p_.status.ShowStatus(QStringLiteral("保留了另一个工作站的照片：%1").arg(name));
            p_.photoArea.ShowStudent(photo.student.recordId);
            end(false);
            return;
        case roster::PhotoResult::Kind::NoRecord:
        case roster::PhotoResult::Kind::Failed:
            platform::ShowMessage(p_.window, result.message);
            end(false);
            return;
    }
}

void CPhotoFlow::afterStore(const Pending& photo, const roster::PhotoResult& result) {
    const qint64 id = photo.student.recordId;
    lastStored_ = id;
    const roster::Student* now = p_.roster.Find(id);
    // The strip cell and the photo area show the photo from memory, where they show the
    // student's class.
    if (now != nullptr && p_.strip.className() == now->className) {
        p_.strip.ShowThumbnail(id, now->revision,
                               photo.thumbnail.size() == QSize(p_.strip.cell().width, p_.strip.cell().height)
                                   ? photo.thumbnail
                                   : CPhotoStrip::DecodeThumbnail(result.jpeg, p_.strip.cell()));
        p_.photoArea.ShowPhoto(id, photo.canvas, photo.areaPicture);
    }
    p_.status.ShowStatus(QStringLiteral("已保存：%1").arg(photo.student.name));
    p_.strip.Flash(id);
    if (shutter_.sound) {
        sound_->Play();
    }
    // The record of the last photo is written on a thread of its own: nothing on the
    // operator's path reads it.
    if (!lastPhotoFile_) {
        lastPhotoFile_ = std::make_unique<photo::CLastPhotoFile>();
    }
    lastPhotoFile_->Keep(QStringLiteral("data/") + photo::TempFileName(QStringLiteral("jpg.~tmp")), result.jpeg);

    const vision::OnFail onFail = p_.framing.settings().onFail;
    if (p_.framing.checksOn() && onFail == vision::OnFail::Ask) {
        // Asked before storing: the operator has seen what failed.
        checked(id, photo.report, false);
    } else if (p_.framing.checksOn()) {
        const bool hold = onFail == vision::OnFail::Hold;
        // With hold the shutter waits for the checks, which decide whether the list goes
        // on; otherwise the next student is on screen already and the checks follow.
        holding_ = hold;
        QPointer<CPhotoFlow> self(this);
        p_.framing.CheckLater(photo.canvas, photo.viewGrey, [self, id, hold](const vision::QualityReport& report) {
            if (self) {
                self->checked(id, report, hold);
            }
        });
        if (hold) {
            return;  // photoFinished comes with the checks
        }
    }
    advance(id);
    end(true);
    if (p_.rosterView.SelectedStudent() == id && now != nullptr && p_.rosterView.SelectedClass() == now->className) {
        // The last student of the class on screen: the next class is offered.
        offerNextClass();
    }
}

void CPhotoFlow::checked(qint64 recordId, const vision::QualityReport& report, bool hold) {
    QPointer<CPhotoFlow> self(this);
    p_.service.RecordChecks(recordId, report.faces, report.FailedKeys().join(QLatin1Char(',')), [self, recordId] {
        if (self) {
            Q_EMIT self->photoChecked(recordId);
        }
    });
    const QStringList failed = report.FailedTitles();
    const roster::Student* s = p_.roster.Find(recordId);
    const QString name = s != nullptr ? s->name : QString();
    if (!failed.isEmpty()) {
        QStringList advice;
        for (const vision::CheckResult& c : report.checks) {
            if (c.level == vision::CheckLevel::Fail && !c.advice.isEmpty()) {
                advice << c.advice;
            }
        }
        const QString again =
            hold ? QStringLiteral("按%1重拍。").arg(ShutterKeyLabel(shutter_.key))
            : shutter_.retakeKey == 0
                ? QStringLiteral("如需重拍，请选回这位学生再拍。")
                : QStringLiteral("如需重拍，按%1回到这位学生。").arg(ShutterKeyLabel(shutter_.retakeKey));
        p_.status.ShowNotice(
            QStringLiteral("已保存 %1，但没有通过检查：%2。%3%4")
                .arg(name, failed.join(QStringLiteral("、")),
                     advice.isEmpty() ? QString() : advice.join(QStringLiteral("；")) + QStringLiteral("。"), again));
    }
    if (!hold) {
        return;
    }
    holding_ = false;
    // With hold a failed photo keeps the student selected, so the next shutter retakes.
    if (failed.isEmpty()) {
        advance(recordId);
    }
    end(true);
    if (failed.isEmpty() && s != nullptr && p_.rosterView.SelectedStudent() == recordId &&
        p_.rosterView.SelectedClass() == s->className) {
        offerNextClass();
    }
}

void CPhotoFlow::advance(qint64 photographed) {
    const roster::Student* s = p_.roster.Find(photographed);
    if (s == nullptr || p_.rosterView.SelectedClass() != s->className) {
        return;  // another class is on screen by now
    }
    p_.rosterView.SelectNextAfter(photographed);
}

void CPhotoFlow::offerNextClass() {
    const QString current = p_.rosterView.SelectedClass();
    const int left = p_.roster.CountOf(current).missing();
    const std::optional<QString> next = p_.roster.NextClassWithMissing(current);
    if (!next) {
        p_.status.ShowStatus(left > 0 ? QStringLiteral("本班还有 %1 位学生没有照片；其他班都已拍完。").arg(left)
                                      : QStringLiteral("全校学生都已拍照。"));
        return;
    }
    const QString still =
        left > 0 ? QStringLiteral("本班还有 %1 位学生没有照片。").arg(left) : QStringLiteral("本班已全部拍完。");
    const QString question = still + QStringLiteral("转到还有学生未照的班级“%1”（%2 位未照）吗？")
                                         .arg(*next)
                                         .arg(p_.roster.CountOf(*next).missing());
    if (platform::ShowMessage(p_.window, question, QString(), platform::Buttons::YesNo, platform::Icon::Question) ==
        platform::Answer::Yes) {
        p_.rosterView.SetClass(*next);
        p_.rosterView.SelectFirstMissing();
    }
}

void CPhotoFlow::Undo() {
    // A photo on its way would land on top of what is put back.
    if (pending_) {
        return;
    }
    if (!p_.service.CanUndo()) {
        p_.status.ShowStatus(QStringLiteral("没有可以撤销的照片。"));
        return;
    }
    p_.service.Undo();
}

void CPhotoFlow::fail(const QString& message) {
    platform::ShowMessage(p_.window, message);
    end(false);
}

void CPhotoFlow::end(bool stored) {
    Q_EMIT photoFinished(stored);
}

void CPhotoFlow::holdShutter() {
    if (!pending_) {
        return;
    }
    QWidget* focus = p_.window->focusWidget();
    shutterHadFocus_ = focus == p_.cameraView.shootButton();
    shutterGreyed_ = true;
    p_.cameraView.shootButton()->setEnabled(false);
    // Disabling the shutter hands the keyboard focus on; it comes back with the shutter
    // unless the operator moves it meanwhile.
    focusAfterGrey_ = p_.window->focusWidget();
}

void CPhotoFlow::releaseShutter() {
    greyOut_->stop();
    if (!shutterGreyed_) {
        return;
    }
    shutterGreyed_ = false;
    p_.cameraView.shootButton()->setEnabled(true);
    if (shutterHadFocus_ && p_.window->focusWidget() == focusAfterGrey_) {
        p_.cameraView.shootButton()->setFocus(Qt::OtherFocusReason);
    }
}
