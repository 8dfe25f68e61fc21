// Taking a photo: the shutter fixes the student and the geometry in a request and arms
// the hand-over of the next frame; that frame is cut on the streaming thread; storing
// and everything after it runs on the GUI thread.

#include <QDateTime>
#include <QTimer>
#include <future>
#include <system_error>

#include "app/CaptureDlg.h"
#include "app/ProgressPanel.h"
#include "app/RosterPanel.h"
#include "capture/PhotoView.h"
#include "capture/PictureFrame.h"
#include "capture/StripPanel.h"
#include "capture/VideoPreview.h"
#include "controls/ImageButton.h"
#include "controls/RosterListCtrl.h"
#include "db/AdoDatabase.h"
#include "db/PhotoChecks.h"
#include "db/StudentTable.h"
#include "platform/Message.h"
#include "platform/PostCall.h"
#include "vision/FaceDetector.h"
#include "vision/FrameAnalyzer.h"
#include "vision/PhotoChecker.h"

namespace {

// A running camera sends a frame every few tens of milliseconds; one that has sent none
// this long after the shutter has stalled.
constexpr int kFrameTimeoutMs = 3000;
// The first look at a request comes after a few frames: most photos are stored by then,
// and the shutter neither flickers nor hands its focus on for them.
constexpr int kWatchIntervalMs = 100;

const QString kNoPictureName = QStringLiteral("请选择记录或输入图片名称！");
const QString kNoPhotoSize = QStringLiteral("请先设置照片尺寸！");
const QString kNoPicture = QStringLiteral("没有从摄像头画面取到照片，照片没有保存，请重新拍照！");
const QString kNoFrame = QStringLiteral("摄像头没有送来画面，照片没有拍成，请重新拍照！");
const QString kRecordGone = QStringLiteral("这位学生的记录已经不存在，照片没有保存！");
const QString kNotEncoded = QStringLiteral("照片无法编码为 JPEG，照片没有保存，请重新拍照！");
// How often photos waiting in the outbox are tried again while the server is away.
constexpr int kOutboxRetryMs = 3000;

// What the screen shows of a new photo: its strip cell and the photo area.
struct ShownPhoto {
    QImage cell;
    QImage area;
};

// Runs on a thread of its own while the photo is stored. Null pictures when anything
// fails: the screen then shows the photo as the database gives it.
ShownPhoto drawShownPhoto(const QByteArray& jpeg, const QImage& canvas, const StripCell& cell, QSize areaSize,
                          int frameWidth, int frameHeight) noexcept {
    try {
        // The cell is decoded as a build of the strip decodes the stored photo.
        return {CPhotoStrip::DecodeThumbnail(jpeg, cell),
                photoview::RenderPhoto(canvas, areaSize, frameWidth, frameHeight)};
    } catch (...) {
        return {};
    }
}

}  // namespace

void CCaptureDlg::OnTakePhoto() {
    // While the camera is closed no frame follows; while a photo is on its way a second
    // press would be answered by the same frame, so it is ignored.
    if (!cameraOpen_ || grabPending_) {
        return;
    }
    roster_->PullPictureName();
    photo::GrabRequest request;
    request.previewSize = previewFrame_->size();
    request.cropRect = crop_.cropRect();
    request.photoWidthPx = geometry_.photoWidthPx;
    request.photoHeightPx = geometry_.photoHeightPx;
    request.photoDpi = geometry_.photoDpi;
    const int row = studentList_->SelectedRow();
    request.target.recordId = row >= 0 ? studentList_->RowRecordId(row) : 0;
    request.target.className = roster_->SelectedClass();
    request.target.pictureName = roster_->pictureName();
    // On a shared roster the revision the operator saw is the one of the press: a photo
    // another station stores while this frame is on its way (and that the list shows
    // meanwhile) is still asked about.
    if (request.target.recordId != 0 && db_.IsShared() && currentRs_ && currentRs_->IsOpen()) {
        try {
            if (currentRs_->MoveToRecordId(request.target.recordId)) {
                request.target.revision = currentRs_->RecordRevision();
            }
        } catch (const CDbError&) {
            // Read again when the photo is stored.
        }
    }
    {
        std::lock_guard lock(grabMutex_);
        armedGrab_ = std::move(request);
    }
    grabPending_ = true;
    grabSince_.start();
    if (grabWatch_ == nullptr) {
        grabWatch_ = new QTimer(this);
        grabWatch_->setInterval(kWatchIntervalMs);
        connect(grabWatch_, &QTimer::timeout, this, &CCaptureDlg::WatchPhotoRequest);
    }
    grabWatch_->start();
    captureVideo_.ArmGrab(1, this);
}

void CCaptureDlg::OnFrame(double /*sampleTime*/, const uchar* buffer, int length) {
    std::optional<photo::GrabRequest> grab;
    {
        std::lock_guard lock(grabMutex_);
        grab.swap(armedGrab_);
    }
    if (!grab) {
        return;  // a frame nobody asked for, or one after the request was dropped
    }
    // Nothing may escape into the streaming thread: any failure is a photo not taken.
    try {
        QImage canvas;
        QImage viewGrey;
        FrameFormat format;
        if (captureVideo_.GetFrameFormat(nullptr, nullptr, &format)) {
            // The buffer is valid only during this call: the cut copies what the photo needs,
            // and the checks count the faces in a small grey copy of the whole picture.
            canvas = photo::CutFrame(buffer, length, format.width, format.height, format.stride, *grab);
            if (checksOn_) {
                viewGrey = vision::GreyCopyRgb(buffer, length, format.width, format.height, format.stride,
                                               vision::CFrameAnalyzer::kAnalysisWidth);
            }
        }
        platform::PostCall(this, [this, canvas, viewGrey, request = *grab] { FinishPhoto(canvas, request, viewGrey); });
    } catch (...) {
        try {
            platform::PostCall(this, [this, request = *grab] { FinishPhoto(QImage(), request); });
        } catch (...) {
        }
    }
}

void CCaptureDlg::WatchPhotoRequest() {
    if (!grabPending_) {
        grabWatch_->stop();
        return;
    }
    bool untaken = false;
    {
        std::lock_guard lock(grabMutex_);
        untaken = armedGrab_.has_value();
    }
    if (untaken && !cameraOpen_) {
        CancelPhotoRequest();
        return;
    }
    if (untaken && grabSince_.elapsed() > kFrameTimeoutMs) {
        CancelPhotoRequest(kNoFrame);
        return;
    }
    if (!untaken) {
        return;  // a frame took the request: its result releases the shutter
    }
    if (!shutterDisabled_) {
        DisableShutter();
    }
    // Arming again costs nothing and mends an arm that a frame ending just then cleared
    // behind the shutter's back.
    captureVideo_.ArmGrab(1, this);
}

void CCaptureDlg::CancelPhotoRequest(const QString& message) {
    bool dropped = false;
    {
        std::lock_guard lock(grabMutex_);
        dropped = armedGrab_.has_value();
        armedGrab_.reset();
    }
    if (!dropped) {
        return;
    }
    captureVideo_.ArmGrab(0, this);
    ReleaseShutter();
    if (!message.isEmpty()) {
        platform::ShowMessage(this, message);
    }
    Q_EMIT photoFinished(false);
}

void CCaptureDlg::DisableShutter() {
    shutterHadFocus_ = focusWidget() == shootButton_;
    shutterDisabled_ = true;
    shootButton_->setEnabled(false);
    focusAfterDisable_ = focusWidget();
}

void CCaptureDlg::ReleaseShutter() {
    grabPending_ = false;
    if (grabWatch_ != nullptr) {
        grabWatch_->stop();
    }
    if (shutterDisabled_) {
        shutterDisabled_ = false;
        shootButton_->setEnabled(true);
        if (shutterHadFocus_ && focusWidget() == focusAfterDisable_) {
            shootButton_->setFocus(Qt::OtherFocusReason);
        }
    }
}

void CCaptureDlg::FinishPhoto(const QImage& canvas, const photo::GrabRequest& request, const QImage& viewGrey) {
    ReleaseShutter();
    const photo::PhotoTarget& target = request.target;
    if (target.pictureName.isEmpty()) {
        platform::ShowMessage(this, kNoPictureName);
        Q_EMIT photoFinished(false);
        return;
    }
    // A 1 x 1 photo of missing settings would be marked photographed and exported as
    // if it were one.
    if (!photo::HasPhotoSize(request)) {
        platform::ShowMessage(this, kNoPhotoSize);
        Q_EMIT photoFinished(false);
        return;
    }
    // Without a picture of this frame there is no photo: the canvas still holds the
    // previous student's.
    if (canvas.isNull()) {
        platform::ShowMessage(this, kNoPicture);
        Q_EMIT photoFinished(false);
        return;
    }
    if (target.recordId == 0) {
        Q_EMIT photoFinished(false);  // no row was selected at the shutter
        return;
    }
    // Checked before storing: with [vision] confirm=1 the operator may keep the photo out.
    vision::QualityReport report;
    if (!CheckBeforeStoring(canvas, viewGrey, &report)) {
        Q_EMIT photoFinished(false);
        return;
    }
    photoCanvas_ = canvas;
    // The JPEG is made in memory: the store, the strip and the record of the last photo
    // all take these bytes.
    const QByteArray jpeg = photo::EncodePhoto(photoCanvas_, request.photoDpi);
    if (jpeg.isEmpty()) {
        platform::ShowMessage(this, kNotEncoded);
        Q_EMIT photoFinished(false);
        return;
    }

    // While the photo is stored, its strip cell and the photo area are drawn from memory
    // on a thread of their own (the future waits for it on every way out).
    std::future<ShownPhoto> shown;
    if (roster_->SelectedClass() == target.className) {
        try {
            shown = std::async(std::launch::async, drawShownPhoto, jpeg, canvas, strip_->strip().cell(),
                               photoFrame_->contentsRect().size(), geometry_.frameWidth, geometry_.frameHeight);
        } catch (const std::system_error&) {
            // No thread to be had: the photo is shown as the database holds it.
        }
    }

    // The revision of the row as this station read it, for the check of the store (and
    // of a later send from the outbox).
    qint64 readRevision = target.revision;
    if (readRevision < 0 && currentRs_ && currentRs_->IsOpen() && currentRs_->MoveToRecordId(target.recordId)) {
        readRevision = currentRs_->RecordRevision();
    }
    // The photo goes to the record chosen at the shutter, whatever the list shows now.
    std::optional<student::StoredPhoto> before;
    try {
        if (!PrepareStore(target, photoCanvas_, &before)) {
            Q_EMIT photoFinished(false);  // the operator kept the stored photo
            return;
        }
        photo::StoreConflict conflict;
        photo::StoreResult result =
            photo::StorePhotoInRecord(db_, target.recordId, jpeg, currentRs_.get(), readRevision, &conflict);
        if (result == photo::StoreResult::Conflict) {
            // Another station photographed the student since this one read the row: the
            // operator chooses which photo stays.
            const QDateTime at = QDateTime::fromString(conflict.storedAt, Qt::ISODate);
            const QString when =
                at.isValid() ? at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : conflict.storedAt;
            const platform::Answer answer =
                platform::ShowMessage(this,
                                      QStringLiteral("这位学生刚才已经由工作站 %1 在 %2 照过了。\n\n"
                                                     "选“是”用这张新照片替换它，选“否”保留那张照片。")
                                          .arg(conflict.station, when),
                                      QString(), platform::Buttons::YesNo, platform::Icon::Question);
            if (answer == platform::Answer::Yes) {
                result = photo::StorePhotoInRecord(db_, target.recordId, jpeg, currentRs_.get(), conflict.revision,
                                                   &conflict);
            }
            if (result == photo::StoreResult::Conflict) {
                // Theirs stays (chosen, or yet another store came first): show it.
                if (currentRs_ && currentRs_->IsOpen() && currentRs_->MoveToRecordId(target.recordId)) {
                    currentRs_->RefreshRecord();
                }
                ShowStoredPhoto(target);
                Q_EMIT photoFinished(false);
                return;
            }
        }
        if (result == photo::StoreResult::NoRecord) {
            platform::ShowMessage(this, kRecordGone);
            Q_EMIT photoFinished(false);
            return;
        }
    } catch (const CDbError& e) {
        if (e.code() == dberr::kConnectionLost && db_.IsShared()) {
            KeepInOutbox(target, readRevision < 0 ? 0 : readRevision, jpeg);
        } else {
            platform::ShowMessage(this, QStringLiteral("操作失败!"));
        }
        Q_EMIT photoFinished(false);
        return;
    }
    if (before) {
        undo_.Keep(target.recordId, target.className, *before);
    } else {
        undo_.Clear();
    }
    const QString name = StudentNameOf(target);
    progress_->SetHasPhoto(target.recordId, target.className, true);
    offerNextClass_ = false;
    const ShownPhoto pictures = shown.valid() ? shown.get() : ShownPhoto{};
    ShowStoredPhoto(target, pictures.cell, pictures.area);
    progress_->ConfirmStored(target.recordId, name);
    if (photoChecker_ && vision_.onFail == vision::OnFail::Ask) {
        PhotoChecked(target.recordId, report, false);  // the operator has seen what failed
    } else if (photoChecker_) {
        // The next student is on screen already; the checks follow from the worker.
        QPointer<CCaptureDlg> self(this);
        const qint64 record = target.recordId;
        photoChecker_->Submit(canvas, viewGrey, vision_.rules, [self, record](const vision::QualityReport& r) {
            if (self) {
                self->PhotoChecked(record, r, true);
            }
        });
    }
    // The record of the last photo is written on a thread of its own: the next student
    // is on screen already, and nothing on the operator's path reads it.
    if (!lastPhotoFile_) {
        lastPhotoFile_ = std::make_unique<photo::CLastPhotoFile>();
    }
    lastPhotoFile_->Keep(QStringLiteral("data/") + photo::TempFileName(QStringLiteral("jpg.~tmp")), jpeg);
    Q_EMIT photoFinished(true);
    if (offerNextClass_) {
        offerNextClass_ = false;
        progress_->OfferNextClass();
    }
}

bool CCaptureDlg::OpenOutbox(QString* error) {
    if (!outbox_) {
        auto outbox = std::make_unique<COutbox>();
        if (!outbox->Open(COutbox::DefaultPath(), error)) {
            return false;
        }
        outbox_ = std::move(outbox);
    }
    if (outboxTimer_ == nullptr) {
        outboxTimer_ = new QTimer(this);
        outboxTimer_->setInterval(kOutboxRetryMs);
        connect(outboxTimer_, &QTimer::timeout, this, &CCaptureDlg::SendOutbox);
    }
    return true;
}

void CCaptureDlg::KeepInOutbox(const photo::PhotoTarget& target, qint64 revision, const QByteArray& jpeg) {
    QString error;
    if (!OpenOutbox(&error) || !outbox_->Add(target.recordId, revision, jpeg, &error)) {
        platform::ShowMessage(
            this,
            QStringLiteral("与数据库服务器的连接断开了，这张照片也无法暂存在本工作站：%1\n请重新照这位学生。")
                .arg(error),
            QString(), platform::Buttons::Ok, platform::Icon::Error);
        return;
    }
    outboxTimer_->start();
    platform::ShowMessage(this,
                          QStringLiteral("与数据库服务器的连接断开了。这张照片已经暂存在本工作站（%1，共 %2 张待发），"
                                         "服务器恢复后会按拍照的顺序自动发送，不必重照。")
                              .arg(COutbox::DefaultPath())
                              .arg(outbox_->Count()),
                          QString(), platform::Buttons::Ok, platform::Icon::Exclamation);
}

void CCaptureDlg::SendOutbox() {
    if (!outbox_ || sendingOutbox_) {
        return;
    }
    sendingOutbox_ = true;
    const COutbox::SendResult sent = outbox_->Send(db_);
    for (const COutbox::Conflict& c : sent.conflicts) {
        const QDateTime at = QDateTime::fromString(c.storedAt, Qt::ISODate);
        const platform::Answer answer = platform::ShowMessage(
            this,
            QStringLiteral("待发的照片中，有一位学生在服务器断开期间已经由工作站 %1 在 %2 照过了。\n\n"
                           "选“是”用本工作站的照片替换它，选“否”保留那张照片。")
                .arg(c.station,
                     at.isValid() ? at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : c.storedAt),
            QString(), platform::Buttons::YesNo, platform::Icon::Question);
        QString error;
        try {
            if (!outbox_->Resolve(db_, c, answer == platform::Answer::Yes, &error)) {
                platform::ShowMessage(this, error);
            }
        } catch (const CDbError&) {
            break;  // the server went away again: the photo waits
        }
    }
    if (sent.stored > 0 || !sent.conflicts.isEmpty()) {
        // The list and the strip take what was sent.
        roster_->OnClassChanged();
    }
    if (outbox_->Count() == 0) {
        outboxTimer_->stop();
    }
    sendingOutbox_ = false;
}

void CCaptureDlg::ShowStoredPhoto(const photo::PhotoTarget& target, const QImage& cellPicture,
                                  const QImage& areaPicture) {
    // Only what is still on screen changes: the strip and the photo area while they show
    // the photographed student's class, the list while it shows the student's row.
    const bool stripShowsClass = roster_->SelectedClass() == target.className;
    if (stripShowsClass) {
        // The photo just stored is shown from memory; the class is read again only when
        // the strip has no cell for the student.
        if (!areaPicture.isNull() && strip_->UpdateCell(target.recordId, cellPicture)) {
            photoFrame_->SetPicture(areaPicture);
        } else {
            strip_->RebuildStrip(target.className, target.recordId);
            strip_->ShowPhoto(roster_->RecordIndexOf(target.recordId));
        }
    }
    const int row = roster_->RowOfRecordId(target.recordId);
    if (row >= 0) {
        AdvanceAfterPhoto(row, stripShowsClass);
    }
}

void CCaptureDlg::AdvanceAfterPhoto(int photographedRow, bool stripShowsClass) {
    studentList_->SetCellText(photographedRow, 3, student::kPhotographed);
    // While the list shows only the students without a photo, the next one shown.
    const int next = progress_->missingOnly() ? progress_->NextShownRow(photographedRow) : photographedRow + 1;
    const bool hasNext = next >= 0 && next < studentList_->RowCount();
    if (hasNext) {
        roster_->SelectListRow(next);
    }
    if (!stripShowsClass) {
        return;
    }
    // After the last student of the class on screen the next class is offered.
    offerNextClass_ = !hasNext;
    const int i = roster_->RecordIndexOfRow(photographedRow);
    int nextCell = hasNext ? roster_->RecordIndexOfRow(next) : -1;
    if (nextCell < 0) {
        nextCell = strip_->recordCount();  // no cell marked after the last student
    }
    strip_->ScrollToBlock(std::max(i, 0), nextCell);
}
