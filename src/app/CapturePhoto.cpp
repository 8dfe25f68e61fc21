// Taking a photo: the shutter arms the hand-over of the next frame; the frame is cut
// on the streaming thread; everything after that runs on the GUI thread.

#include "app/CaptureDlg.h"
#include "app/RosterPanel.h"
#include "capture/StripPanel.h"
#include "capture/VideoPreview.h"
#include "controls/RosterListCtrl.h"
#include "db/StudentTable.h"
#include "platform/Message.h"
#include "platform/PostCall.h"

void CCaptureDlg::OnTakePhoto() {
    roster_->PullPictureName();
    {
        std::lock_guard lock(grabMutex_);
        grabRequest_.previewSize = previewFrame_->size();
        grabRequest_.cropRect = crop_.cropRect();
        grabRequest_.photoWidthPx = geometry_.photoWidthPx;
        grabRequest_.photoHeightPx = geometry_.photoHeightPx;
        grabRequest_.photoDpi = geometry_.photoDpi;
        grabPictureName_ = roster_->pictureName();
    }
    captureVideo_.ArmGrab(1, this);
}

void CCaptureDlg::OnFrame(double /*sampleTime*/, const uchar* buffer, int length) {
    photo::GrabRequest request;
    QString pictureName;
    {
        std::lock_guard lock(grabMutex_);
        request = grabRequest_;
        pictureName = grabPictureName_;
    }
    int width = 0;
    int height = 0;
    FrameFormat format;
    if (!captureVideo_.GetFrameFormat(&width, &height, &format)) {
        return;
    }
    // The buffer is valid only during this call: the cut copies what the photo needs.
    const QImage canvas = photo::CutFrame(buffer, length, format.width, format.height, format.stride, request);
    platform::PostCall(this, [this, canvas, request, pictureName] { FinishPhoto(canvas, request, pictureName); });
}

void CCaptureDlg::FinishPhoto(const QImage& canvas, const photo::GrabRequest& request, const QString& pictureName) {
    if (pictureName.isEmpty()) {
        platform::ShowMessage(this, QStringLiteral("请选择记录或输入图片名称！"));
        Q_EMIT photoFinished(false);
        return;
    }
    if (!canvas.isNull()) {
        photoCanvas_ = canvas;
    }
    QByteArray jpeg;
    switch (photo::EncodeThroughFile(photoCanvas_, request.photoDpi, QStringLiteral("data/jpg.~tmp"), &jpeg)) {
        case photo::EncodeResult::Ok:
            break;
        case photo::EncodeResult::CannotOpen:
            platform::ShowMessage(this, QStringLiteral("无法打开临时文件!"));
            Q_EMIT photoFinished(false);
            return;
        case photo::EncodeResult::ShortRead:
            platform::ShowMessage(this, QStringLiteral("读取jpg数据文件是出现错误"));
            Q_EMIT photoFinished(false);
            return;
    }

    const int row = studentList_->SelectedRow();
    if (row < 0 || !currentRs_) {
        Q_EMIT photoFinished(false);
        return;
    }
    // The photo goes to the record of the row the operator chose, whatever the list's
    // order and whoever else in the class has the same name.
    const qint64 recordId = studentList_->RowRecordId(row);
    int index = -1;
    try {
        if (!currentRs_->MoveToRecordId(recordId)) {
            Q_EMIT photoFinished(false);
            return;
        }
        index = currentRs_->AbsolutePosition() - 1;
        photo::StorePhoto(*currentRs_, jpeg);
    } catch (const CDbError&) {
        platform::ShowMessage(this, QStringLiteral("操作失败!"));
        Q_EMIT photoFinished(false);
        return;
    }
    strip_->ShowPhoto(index);
    strip_->RebuildStrip(roster_->SelectedClass(), recordId);
    AdvanceAfterPhoto(row);
    Q_EMIT photoFinished(true);
}

void CCaptureDlg::AdvanceAfterPhoto(int photographedRow) {
    if (studentList_->SelectedRow() < 0) {
        return;
    }
    const int i = roster_->RecordIndexOfRow(photographedRow);
    studentList_->SetCellText(photographedRow, 3, student::kPhotographed);
    const int next = photographedRow + 1;
    int nextCell = strip_->recordCount();  // no cell marked after the last student
    if (next < studentList_->RowCount()) {
        roster_->SelectListRow(next);
        nextCell = roster_->RecordIndexOfRow(next);
    }
    strip_->ScrollToBlock(std::max(i, 0), nextCell);
}
