/*
 * Empties the roster once the operator has ticked the box and confirmed. DoModal resets the dialog
 * through OnInitDialog before it enters the event loop, and the OK button then runs OnInitOk. Each
 * refusal there returns with the dialog still open and nothing deleted; the exit button rejects.
 */
#include "db/InitDlg.h"

#include <QCheckBox>

#include "controls/ImageButton.h"
#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "platform/Message.h"

CInitDlg::CInitDlg(CAdoDatabase& db, QWidget* parent)
    : platform::TemplateDialog(parent, 184, QStringLiteral("系统初始化"), 10, 229, 108), db_(db) {
    addGroupBox(QStringLiteral("选择初始化的项目"), 8, 5, 214, 94);
    studentsCheck_ = new QCheckBox(QStringLiteral("学生信息"));
    place(studentsCheck_, 1089, 47, 29, 48, 10);
    addEtchedFrame(0, 19, 55, 191, 1);
    okButton_ = new CImageButton(QStringLiteral("确定"));
    place(okButton_, 1095, 52, 70, 50, 14);
    exitButton_ = new CImageButton(QStringLiteral("退出"));
    place(exitButton_, 1059, 122, 70, 50, 14);

    connect(okButton_, &QPushButton::clicked, this, &CInitDlg::OnInitOk);
    connect(exitButton_, &QPushButton::clicked, this, &CInitDlg::reject);
}

// The icons and the cleared tick are set here and not in the constructor, so a dialog shown a
// second time through DoModal starts unticked again. Calling exec directly would skip both.
int CInitDlg::DoModal() {
    OnInitDialog();
    return exec();
}

bool CInitDlg::OnInitDialog() {
    okButton_->LoadIconImage(162);
    exitButton_->LoadIconImage(170);
    clearStudents_ = 0;
    studentsCheck_->setChecked(false);
    return true;
}

void CInitDlg::OnInitOk() {
    // Read afresh at each click, since the dialog stays open after a refusal and the tick may have
    // changed.
    clearStudents_ = studentsCheck_->isChecked() ? 1 : 0;
    if (clearStudents_ == 0) {
        platform::ShowMessage(this, QStringLiteral("选择数据库!"));
        return;
    }
    if (platform::ShowMessage(this, QStringLiteral("初始化将数据彻底清除，确定吗？"), QStringLiteral("警告！"),
                              platform::Buttons::OkCancel, platform::Icon::Exclamation) != platform::Answer::Ok) {
        return;
    }
    // On a shared roster the other stations lose their students too: said once more,
    // with the server, before anything goes.
    if (db_.IsShared() &&
        platform::ShowMessage(this,
                              QStringLiteral("这个名单由多个工作站共用（数据库 %1）。初始化会清除所有工作站的学生信息"
                                             "和照片，其他工作站下次刷新时也会看到空名单。确定要继续吗？")
                                  .arg(db_.Location()),
                              QStringLiteral("警告！"), platform::Buttons::OkCancel,
                              platform::Icon::Exclamation) != platform::Answer::Ok) {
        // Both questions come before the delete, so backing out at the second one leaves the
        // roster as it was.
        return;
    }
    // A failed delete closes the dialog all the same; the main window then shows
    // whatever the table still holds.
    const student::Statement st = student::DeleteAll();
    db_.RunStatement(st);
    accept();
}
