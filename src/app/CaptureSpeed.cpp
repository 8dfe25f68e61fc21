// Operator speed in the main window: the shutter key and countdown, scanned codes,
// progress per class, retakes and undoing the last photo. The work is done by
// CShutterKeys, CProgressPanel and PhotoUndo; this file wires them to the window.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include "app/CameraCodes.h"
#include "app/CaptureDlg.h"
#include "app/ProgressPanel.h"
#include "app/RetakeDlg.h"
#include "app/RosterPanel.h"
#include "app/ShutterKeys.h"
#include "capture/PictureFrame.h"
#include "capture/StripPanel.h"
#include "capture/VideoPreview.h"
#include "controls/ImageButton.h"
#include "controls/RosterListCtrl.h"
#include "db/StudentTable.h"
#include "platform/Message.h"
#include "platform/Profile.h"

void CCaptureDlg::buildSpeedControls() {
    missingOnly_ = new QCheckBox(QStringLiteral("只显示未照"));
    missingOnly_->setObjectName(QStringLiteral("missingOnly"));
    place(missingOnly_, 0, 428, 194, 70, 10);
    statusLine_ = new QLabel;
    statusLine_->setObjectName(QStringLiteral("status"));
    statusLine_->setAccessibleName(QStringLiteral("状态"));
    place(statusLine_, 0, 20, 336, 226, 10);
    totalsLine_ = new QLabel;
    totalsLine_->setObjectName(QStringLiteral("totals"));
    totalsLine_->setAccessibleName(QStringLiteral("拍照进度"));
    place(totalsLine_, 0, 250, 336, 172, 10);
    totalsLine_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    keys_ = new CShutterKeys(this, previewFrame_, this);
    cameraCodes_ = new CCameraCodes(previewFrame_, this);
    progress_ = new CProgressPanel(db_, *roster_, *strip_, classCombo_, studentList_, missingOnly_, statusLine_,
                                   totalsLine_, stripFrame_, this);
}

void CCaptureDlg::connectSpeedControls() {
    keys_->SetReady([this] { return cameraOpen_ && !grabPending_; });
    connect(keys_, &CShutterKeys::shoot, this, &CCaptureDlg::OnTakePhoto);
    connect(keys_, &CShutterKeys::scanned, this, &CCaptureDlg::OnScanned);
    connect(keys_, &CShutterKeys::undo, this, &CCaptureDlg::OnUndoPhoto);
    connect(cameraCodes_, &CCameraCodes::codeRead, this, &CCaptureDlg::OnScanned);
    connect(shootButton_, &QPushButton::clicked, keys_, &CShutterKeys::Press);
    connect(classCombo_, &QComboBox::activated, progress_, &CProgressPanel::UpdateTotals);
    // The countdown is for the student selected when it began: choosing another one
    // cancels it, so the photo never goes to a student nobody counted down for.
    connect(keys_, &CShutterKeys::countdownChanged, this, [this](int secondsLeft) {
        if (secondsLeft == keys_->settings().countdownSeconds) {
            const int row = studentList_->SelectedRow();
            countdownRecord_ = row >= 0 ? studentList_->RowRecordId(row) : 0;
        }
    });
    connect(studentList_, &CRosterListCtrl::itemChanged, this, [this](int) {
        const int row = studentList_->SelectedRow();
        const qint64 selected = row >= 0 ? studentList_->RowRecordId(row) : 0;
        if (keys_->countingDown() && selected != countdownRecord_) {
            keys_->CancelCountdown();
            progress_->ShowStatus(QStringLiteral("换了学生，倒计时已取消。"));
        }
    });
    ApplyShutterSettings(true);
}

void CCaptureDlg::ApplyShutterSettings(bool tellProblems) {
    const ShutterSettings settings = LoadShutterSettings(platform::configPath());
    keys_->SetSettings(settings);
    progress_->SetSound(settings.sound);
    cameraCodes_->SetEnabled(settings.cameraCodes);
    if (tellProblems) {
        for (const QString& problem : settings.problems) {
            platform::ShowMessage(this, problem);
        }
    }
}

void CCaptureDlg::OnScanned(const QString& code) {
    // The countdown was for the student on screen, who is no longer the one chosen.
    keys_->CancelCountdown();
    progress_->SelectScanned(code);
}

QString CCaptureDlg::StudentNameOf(const photo::PhotoTarget& target) const {
    const int row = roster_->RowOfRecordId(target.recordId);
    return row >= 0 ? studentList_->CellText(row, 1) : target.pictureName;
}

bool CCaptureDlg::PrepareStore(const photo::PhotoTarget& target, const QImage& canvas,
                               std::optional<student::StoredPhoto>* before) {
    std::optional<student::StoredPhoto> stored;
    try {
        stored = student::ReadStoredPhoto(db_, target.recordId);
    } catch (const CDbError&) {
        // Unreadable now (a server gone): the store itself says what becomes of the
        // photo; there is nothing to undo it to and no retake to ask about.
        return true;
    }
    if (!stored) {
        return true;  // the record is gone: storing says so
    }
    *before = *stored;
    if (!stored->hasPhoto() || keys_->settings().retake == ShutterSettings::Retake::Replace) {
        return true;
    }
    CRetakeDlg retake(stored->photo.toByteArray(), canvas, StudentNameOf(target), this);
    if (retake.KeepNew()) {
        return true;
    }
    progress_->ShowStatus(QStringLiteral("保留了原照片：%1").arg(StudentNameOf(target)));
    return false;
}

void CCaptureDlg::OnUndoPhoto() {
    // A photo on its way would land on top of what is put back.
    if (grabPending_ || keys_->countingDown()) {
        return;
    }
    if (!undo_.available()) {
        progress_->ShowStatus(QStringLiteral("没有可以撤销的照片。"));
        return;
    }
    const qint64 id = undo_.recordId();
    const QString cls = undo_.className();
    const student::StoredPhoto before = undo_.before();
    try {
        if (!student::WriteStoredPhoto(db_, id, before)) {
            undo_.Clear();
            platform::ShowMessage(this, QStringLiteral("这位学生的记录已经不存在，无法撤销！"));
            return;
        }
    } catch (const CDbError&) {
        platform::ShowMessage(this, QStringLiteral("操作失败!"));
        return;
    }
    undo_.Clear();
    photo::PhotoTarget target;
    target.recordId = id;
    target.className = cls;
    const QString name = StudentNameOf(target);
    progress_->SetHasPhoto(id, cls, before.hasPhoto());
    if (roster_->SelectedClass() == cls) {
        strip_->RebuildStrip(cls, id);
        const int row = roster_->RowOfRecordId(id);
        if (row >= 0) {
            studentList_->SetCellText(row, 3, ValueText(before.status));
            studentList_->setRowHidden(row, false);
            roster_->SelectListRow(row);
            roster_->OnListClick();
        }
    }
    progress_->ShowStatus(QStringLiteral("已撤销：%1 的照片已恢复原样").arg(name));
}
