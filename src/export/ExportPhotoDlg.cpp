#include "export/ExportPhotoDlg.h"

#include <QGuiApplication>
#include <QLineEdit>

#include "controls/ImageButton.h"
#include "controls/RosterListCtrl.h"
#include "db/DbError.h"
#include "export/PhotoExport.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "platform/Shell.h"

namespace {

const QString kSection = QStringLiteral("pho");
const QString kPathKey = QStringLiteral("path");

// Shows the wait cursor while a class is being written.
class WaitCursor {
  public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

CExportPhotoDlg::CExportPhotoDlg(CAdoDatabase& db, QWidget* parent)
    : platform::TemplateDialog(parent, 257, QStringLiteral("导出学生图片"), 10, 230, 190), db_(db) {
    addGroupBox(QStringLiteral("选择导出图片的班级"), 7, 7, 216, 136);
    classList_ = new CRosterListCtrl;
    classList_->setFrameShape(QFrame::StyledPanel);
    classList_->setAccessibleName(QStringLiteral("选择导出图片的班级"));
    place(classList_, 1010, 15, 20, 130, 115);
    selectAllButton_ = new CImageButton(QStringLiteral("全部选择"));
    place(selectAllButton_, 1052, 155, 24, 60, 14);
    clearAllButton_ = new CImageButton(QStringLiteral("取消全选"));
    place(clearAllButton_, 1006, 155, 44, 60, 14);

    folderEdit_ = new QLineEdit;
    // The export uses the folder chosen with ">>>", so the field only shows it.
    folderEdit_->setReadOnly(true);
    addLabel(QStringLiteral("导出文件路径"), 7, 154, 50, 8, folderEdit_, Qt::AlignLeft | Qt::AlignVCenter);
    place(folderEdit_, 1114, 58, 152, 136, 12);
    browseButton_ = new CImageButton(QStringLiteral(">>>"));
    browseButton_->setAccessibleName(QStringLiteral("选择文件夹"));
    place(browseButton_, 1053, 197, 151, 26, 14);
    exportButton_ = new CImageButton(QStringLiteral("导出图片"));
    place(exportButton_, 1054, 163, 170, 60, 14);

    connect(selectAllButton_, &QPushButton::clicked, this, &CExportPhotoDlg::OnSelectAll);
    connect(clearAllButton_, &QPushButton::clicked, this, &CExportPhotoDlg::OnClearAll);
    connect(browseButton_, &QPushButton::clicked, this, &CExportPhotoDlg::OnChooseFolder);
    connect(exportButton_, &QPushButton::clicked, this, &CExportPhotoDlg::OnExportPhotos);
}

int CExportPhotoDlg::DoModal() {
    OnInitDialog();
    return exec();
}

bool CExportPhotoDlg::OnInitDialog() {
    clearAllButton_->LoadIconImage(170);
    selectAllButton_->LoadIconImage(162);
    exportButton_->LoadIconImage(162);
    classList_->SetExtendedStyle(CRosterListCtrl::GridLines | CRosterListCtrl::CheckBoxes |
                                 CRosterListCtrl::FullRowSelect | CRosterListCtrl::OneClickActivate);
    if (classList_->ColumnCount() == 0) {
        classList_->DefineColumns(QStringLiteral("班级,100"));
    }
    classList_->LoadColumnWidths();
    exportFolder_ = platform::ReadProfileString(platform::configPath(), kSection, kPathKey);
    folderEdit_->setText(exportFolder_);
    FillClassList();
    return true;
}

void CExportPhotoDlg::FillClassList() {
    classList_->ClearRows();
    QStringList classes;
    try {
        classes = photoexport::DistinctClasses(db_);
    } catch (const CDbError&) {
        platform::ShowMessage(this, QStringLiteral("操作失败!"));
        return;
    }
    for (const QString& className : classes) {
        classList_->AddRow({className});
    }
}

void CExportPhotoDlg::OnSelectAll() {
    for (int row = 0; row < classList_->RowCount(); ++row) {
        classList_->SetRowChecked(row, true);
    }
}

void CExportPhotoDlg::OnClearAll() {
    for (int row = 0; row < classList_->RowCount(); ++row) {
        classList_->SetRowChecked(row, false);
    }
}

void CExportPhotoDlg::OnChooseFolder() {
    const QString folder = platform::BrowseForFolder(this, QStringLiteral("选择文件夹 "));
    if (folder.isEmpty()) {
        return;
    }
    exportFolder_ = folder;
    folderEdit_->setText(exportFolder_);
    platform::WriteProfileString(platform::configPath(), kSection, kPathKey, exportFolder_);
}

void CExportPhotoDlg::OnExportPhotos() {
    if (!photoexport::FolderExists(exportFolder_)) {
        platform::ShowMessage(this, QStringLiteral("文件夹不存在!"));
        return;
    }
    const int selected = classList_->SelectedRow();
    QList<int> chosen;
    for (int row = 0; row < classList_->RowCount(); ++row) {
        if (classList_->IsRowChecked(row) || row == selected) {
            chosen.append(row);
        }
    }
    if (chosen.isEmpty()) {
        platform::ShowMessage(this, QStringLiteral("没有选择班级!"));
        return;
    }
    for (const int row : chosen) {
        photoexport::ExportResult result;
        {
            const WaitCursor wait;
            result = photoexport::ExportClass(db_, classList_->CellText(row, 0), exportFolder_);
        }
        switch (result.status) {
            case photoexport::ExportStatus::Done:
                break;
            case photoexport::ExportStatus::FileFailed:
                platform::ShowMessage(this, QStringLiteral("无法打开jpg文件!"));
                break;
            case photoexport::ExportStatus::DatabaseFailed:
                platform::ShowMessage(this, QStringLiteral("操作失败!"));
                break;
        }
    }
    platform::ShowMessage(this, QStringLiteral("导出图片完毕!"));
}
