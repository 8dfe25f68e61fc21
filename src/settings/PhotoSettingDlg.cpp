/*
 * Runs the photo settings dialog: one page for print size, resolution and camera size, and one for
 * the operator's settings, with shared OK and Cancel buttons. DoModal() refills the controls from
 * the settings file before each showing. OnOK() gathers the photo values, checks them, reads the
 * operator's page, and only then writes to the file, so refused input changes nothing stored. The
 * four radio button handlers decide which fields can be edited, and OnOK() reads the side that is
 * chosen.
 */
#include "settings/PhotoSettingDlg.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "platform/Message.h"
#include "platform/Profile.h"
#include "settings/OperatorSettingsPage.h"
#include "settings/PhotoPresets.h"
#include "settings/ShutterSettings.h"
#include "vision/VisionSettings.h"

namespace {

// Section of the settings file that holds width, height and dpi. The camera resolution is stored
// in a section of its own.
const QString kSection = QStringLiteral("pho");

// Combo boxes are laid out by their closed height; the template's rectangle also
// covers the dropped-down list.
constexpr int kComboHeightDu = 12;

}  // namespace

CPhotoSettingDlg::CPhotoSettingDlg(QWidget* parent)
    : platform::TemplateDialog(parent, 136, QStringLiteral("图片设置"), 10, 255, 180) {
    // OK and Cancel of the template, below both pages, for both of them.
    okButton_ = new QPushButton(QStringLiteral("确定"));
    place(okButton_, 1, 53, 154, 50, 14);
    okButton_->setDefault(true);
    cancelButton_ = new QPushButton(QStringLiteral("取消"));
    place(cancelButton_, 2, 153, 154, 50, 14);

    // The template's controls keep their places on the first page; the operator's
    // settings have a page of their own.
    tabs_ = new QTabWidget;
    auto* photoPage = new QWidget;
    auto* photoArea = new QWidget(photoPage);
    // OK and Cancel are placed before this call because they belong to the dialog and not to the
    // photo page, where they would disappear with a change of tab.
    PlaceTemplateIn(photoArea, 255, 150);
    auto* photoLayout = new QVBoxLayout(photoPage);
    photoLayout->addWidget(photoArea, 0, Qt::AlignHCenter | Qt::AlignTop);
    photoLayout->addStretch(1);
    tabs_->addTab(photoPage, QStringLiteral("照片"));
    operatorPage_ = new COperatorSettingsPage;
    tabs_->addTab(operatorPage_, QStringLiteral("拍照操作"));

    addGroupBox(QStringLiteral("照片尺寸"), 11, 7, 234, 48);
    presetSize_ = new QRadioButton(QStringLiteral("预定尺寸"));
    place(presetSize_, 1028, 20, 21, 48, 10);
    customSize_ = new QRadioButton(QStringLiteral("自定尺寸"));
    place(customSize_, 1029, 20, 38, 48, 10);
    sizeCombo_ = new QComboBox;
    sizeCombo_->addItems(settings::SizePresetItems());
    // The first number after the control is its template id, followed by left, top, width and
    // height in dialog units.
    place(sizeCombo_, 1000, 121, 21, 65, kComboHeightDu);
    addLabel(QStringLiteral("宽和高"), 91, 22, 25, 8, sizeCombo_);
    widthEdit_ = new QLineEdit;
    widthEdit_->setAccessibleName(QStringLiteral("宽"));
    place(widthEdit_, 1056, 121, 37, 23, 10);
    addLabel(QStringLiteral("宽和高"), 91, 38, 25, 8, widthEdit_);
    addLabel(QStringLiteral("×"), 149, 38, 9, 8);
    heightEdit_ = new QLineEdit;
    heightEdit_->setAccessibleName(QStringLiteral("高"));
    place(heightEdit_, 1057, 161, 37, 23, 10);

    addGroupBox(QStringLiteral("照片分辨率"), 11, 63, 234, 48);
    presetDpi_ = new QRadioButton(QStringLiteral("预定分辨率"));
    place(presetDpi_, 1030, 20, 80, 56, 10);
    customDpi_ = new QRadioButton(QStringLiteral("自定分辨率"));
    place(customDpi_, 1032, 20, 97, 56, 10);
    dpiCombo_ = new QComboBox;
    dpiCombo_->addItems(settings::DpiPresetItems());
    place(dpiCombo_, 1031, 121, 79, 40, kComboHeightDu);
    addLabel(QStringLiteral("分辨率"), 91, 81, 25, 10, dpiCombo_);
    dpiEdit_ = new QLineEdit;
    place(dpiEdit_, 1055, 121, 96, 35, 10);
    addLabel(QStringLiteral("分辨率"), 91, 97, 25, 10, dpiEdit_);

    addGroupBox(QStringLiteral("摄像头分辨率"), 11, 117, 234, 30);
    resolutionCombo_ = new QComboBox;
    place(resolutionCombo_, 1070, 20, 129, 216, kComboHeightDu);
    resolutionCombo_->setAccessibleName(QStringLiteral("摄像头分辨率"));

    // The template's two buttons, as far apart as there, in the middle below the pages.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // The size that place() gave is fixed, because the layout would otherwise resize the button to
    // its own size hint.
    okButton_->setFixedSize(okButton_->size());
    cancelButton_->setFixedSize(cancelButton_->size());
    buttons->addWidget(okButton_);
    // The template's gap: OK starts at 53 and is 50 wide, so it ends at 103, and Cancel starts at
    // 153, which leaves 50 units. duRect() turns them into pixels.
    buttons->addSpacing(duRect(0, 0, 50, 0).width());
    buttons->addWidget(cancelButton_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addLayout(buttons);
    // Ties the dialog to the layout's size hint, so it fits the larger page and cannot be resized
    // by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Each pair of radio buttons is its own group.
    auto* sizeGroup = new QButtonGroup(this);
    // Radio buttons with the same parent exclude one another by default. Without the groups,
    // choosing a resolution mode would clear the choice of size mode.
    sizeGroup->addButton(presetSize_);
    sizeGroup->addButton(customSize_);
    auto* dpiGroup = new QButtonGroup(this);
    dpiGroup->addButton(presetDpi_);
    dpiGroup->addButton(customDpi_);

    // clicked() comes from the operator, not from setChecked(). Code that checks one of these
    // buttons must call the matching handler itself, as OnInitDialog() does.
    connect(presetSize_, &QRadioButton::clicked, this, &CPhotoSettingDlg::OnPresetSize);
    connect(customSize_, &QRadioButton::clicked, this, &CPhotoSettingDlg::OnCustomSize);
    connect(presetDpi_, &QRadioButton::clicked, this, &CPhotoSettingDlg::OnPresetResolution);
    connect(customDpi_, &QRadioButton::clicked, this, &CPhotoSettingDlg::OnCustomResolution);
    connect(okButton_, &QPushButton::clicked, this, &CPhotoSettingDlg::OnOK);
    connect(cancelButton_, &QPushButton::clicked, this, &CPhotoSettingDlg::reject);
}

// Fills the controls before exec(), so one dialog object can be shown repeatedly. The result is
// Accepted only after OnOK() has written everything.
int CPhotoSettingDlg::DoModal() {
    OnInitDialog();
    return exec();
}

bool CPhotoSettingDlg::OnInitDialog() {
    // The state of a freshly made dialog, so nothing of an earlier showing survives.
    sizeCombo_->setCurrentIndex(-1);
    // Adding items to an empty combo box selects the first one, so having no selection must be set
    // explicitly.
    dpiCombo_->setCurrentIndex(-1);
    for (QLineEdit* edit : {widthEdit_, heightEdit_, dpiEdit_}) {
        edit->clear();
    }
    presetSize_->setChecked(true);
    presetDpi_->setChecked(true);
    // Both pairs start in preset mode, with the fields enabled to match; the lookups below switch
    // a pair to custom when its stored value fits no preset.
    OnPresetSize();
    OnPresetResolution();

    configPath_ = platform::configPath();
    const QString width = platform::ReadProfileString(configPath_, kSection, QStringLiteral("width"));
    const QString height = platform::ReadProfileString(configPath_, kSection, QStringLiteral("height"));
    const QString dpi = platform::ReadProfileString(configPath_, kSection, QStringLiteral("dpi"));

    // Only the width is looked up; the stored height plays no part in choosing a preset.
    const int sizeIndex = settings::FindItemWithPrefix(settings::SizePresetItems(), width);
    // An empty width, or one that begins no preset text, goes to the custom fields exactly as
    // stored. Width and height move together, since a preset stands for both.
    if (sizeIndex < 0) {
        customSize_->setChecked(true);
        widthEdit_->setText(width);
        heightEdit_->setText(height);
        OnCustomSize();
    } else {
        sizeCombo_->setCurrentIndex(sizeIndex);
    }
    // The comparison starts at the first character, blanks included: a stored "72" does not match
    // the item "  72dpi" and would be shown as a custom value.
    const int dpiIndex = settings::FindItemWithPrefix(settings::DpiPresetItems(), dpi);
    if (dpiIndex < 0) {
        customDpi_->setChecked(true);
        dpiEdit_->setText(dpi);
        OnCustomResolution();
    } else {
        dpiCombo_->setCurrentIndex(dpiIndex);
    }

    // The camera's sizes; a stored size the camera does not list stays choosable, so
    // that OK does not change it behind the operator's back.
    const QString resolution =
        platform::ReadProfileString(configPath_, QStringLiteral("camera"), QStringLiteral("resolution"), QString())
            .trimmed();
    resolutionCombo_->clear();
    // The automatic choice carries an empty value, which is also the default of the read above, so
    // a missing key selects this item.
    resolutionCombo_->addItem(QStringLiteral("自动（最大 1920×1080，至少 15 帧/秒）"), QString());
    for (const Resolution& r : resolutions_) {
        // The text is for display; the value is what OnOK() stores and what findData() compares
        // with the file.
        resolutionCombo_->addItem(r.text, r.value);
    }
    int resolutionIndex = resolutionCombo_->findData(resolution);
    if (resolutionIndex < 0) {
        resolutionCombo_->addItem(QStringLiteral("%1（设置文件中的值）").arg(resolution), resolution);
        resolutionIndex = resolutionCombo_->count() - 1;
    }
    resolutionCombo_->setCurrentIndex(resolutionIndex);
    // Loaded again at each showing, so changes dropped with Cancel do not come back.
    operatorPage_->Show(LoadShutterSettings(configPath_), vision::LoadVisionSettings(configPath_));
    tabs_->setCurrentIndex(0);
    (presetSize_->isChecked() ? presetSize_ : customSize_)->setFocus(Qt::OtherFocusReason);
    return true;
}

// Each early return leaves the dialog open with its input intact. All checks come before the first
// write.
void CPhotoSettingDlg::OnOK() {
    settings::SizeTexts size;
    if (presetSize_->isChecked()) {
        // The index can be -1 here: with a custom size stored, switching to preset without picking
        // an item leaves the combo box empty. The helper then gives 40 x 55, and the one for the
        // resolution gives 300.
        size = settings::SizeTextsForPreset(sizeCombo_->currentIndex());
    } else {
        size = {widthEdit_->text(), heightEdit_->text()};
    }
    const QString dpi =
        presetDpi_->isChecked() ? settings::DpiTextForPreset(dpiCombo_->currentIndex()) : dpiEdit_->text();

    int field = -1;
    const QString problem = settings::CheckPhotoSetting(size.width, size.height, dpi, &field);
    if (!problem.isEmpty()) {
        platform::ShowMessage(this, problem, QString(), platform::Buttons::Ok, platform::Icon::Exclamation);
        QWidget* culprit = nullptr;
        switch (field) {
            case 0:
                culprit = widthEdit_;
                break;
            case 1:
                culprit = heightEdit_;
                break;
            case 2:
                culprit = dpiEdit_;
                break;
            default:
                // Reached when the values are too large only in combination, so no single field is
                // wrong. The focus goes to the custom resolution if that is in use, otherwise to
                // the size list.
                culprit = customDpi_->isChecked() ? static_cast<QWidget*>(dpiEdit_) : sizeCombo_;
                break;
        }
        // A disabled control cannot take the focus, so in that case it stays where it is.
        if (culprit->isEnabled()) {
            culprit->setFocus(Qt::OtherFocusReason);
            if (auto* edit = qobject_cast<QLineEdit*>(culprit)) {
                edit->selectAll();
            }
        }
        return;
    }

    ShutterSettings shutter;
    vision::VisionSettings vision;
    QString why;
    QWidget* toFix = nullptr;
    // Read() fills shutter and vision only on success; on failure it names the reason and the
    // control to correct.
    if (!operatorPage_->Read(&shutter, &vision, &why, &toFix)) {
        // The page comes to the front first, because a control on a hidden tab cannot visibly take
        // the focus.
        tabs_->setCurrentWidget(operatorPage_);
        platform::ShowMessage(this, why, QString(), platform::Buttons::Ok, platform::Icon::Exclamation);
        toFix->setFocus(Qt::OtherFocusReason);
        return;
    }

    // Values go in as the dialog holds them; a file that cannot be written is reported
    // instead of closing as if the new size had been stored.
    const bool written =
        platform::WriteProfileString(configPath_, kSection, QStringLiteral("width"), size.width) &&
        platform::WriteProfileString(configPath_, kSection, QStringLiteral("height"), size.height) &&
        platform::WriteProfileString(configPath_, kSection, QStringLiteral("dpi"), dpi) &&
        platform::WriteProfileString(configPath_, QStringLiteral("camera"), QStringLiteral("resolution"),
                                     resolutionCombo_->currentData().toString()) &&
        SaveShutterSettings(configPath_, shutter) && vision::SaveOperatorVisionSettings(configPath_, vision);
    // The && chain stops at the first write that fails. Returning without accept() keeps the
    // dialog open, so the operator can try OK again with the same values.
    if (!written) {
        platform::ShowMessage(
            this,
            QStringLiteral("无法写入设置文件 %1，设置没有保存。请检查该文件或其文件夹是否只读。").arg(configPath_),
            QString(), platform::Buttons::Ok, platform::Icon::Exclamation);
        return;
    }
    accept();
}

// The disabled edits keep their text, so switching to preset and back loses nothing that was
// typed.
void CPhotoSettingDlg::OnPresetSize() {
    sizeCombo_->setEnabled(true);
    widthEdit_->setEnabled(false);
    heightEdit_->setEnabled(false);
}

// The combo box keeps its selection while disabled, but OnOK() ignores it in this mode.
void CPhotoSettingDlg::OnCustomSize() {
    sizeCombo_->setEnabled(false);
    widthEdit_->setEnabled(true);
    heightEdit_->setEnabled(true);
}

void CPhotoSettingDlg::OnPresetResolution() {
    dpiCombo_->setEnabled(true);
    dpiEdit_->setEnabled(false);
}

// The counterpart of OnPresetResolution(). It leaves the size fields alone, so a preset size can
// go with a custom resolution.
void CPhotoSettingDlg::OnCustomResolution() {
    dpiCombo_->setEnabled(false);
    dpiEdit_->setEnabled(true);
}
