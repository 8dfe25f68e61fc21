/*
 * Builds the operator's settings page and moves values between its controls and the two settings
 * structs. The constructor makes the controls, sets them out in titled groups and wires the two
 * check boxes that enable other controls. Show() comes before Read(): it keeps a copy of both
 * structs, and Read() starts from that copy and replaces what the page edits. Key fields go
 * through showKey() and keyName(), which translate between a key's name and the text in its box.
 */
#include "settings/OperatorSettingsPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QStyle>
#include <algorithm>
#include <utility>

namespace {

// Key choices as (key name as stored, text shown); other keys can be typed by name.
using KeyItems = std::initializer_list<std::pair<const char*, const char*>>;

const KeyItems kShutterKeys = {
    {"Space", "Space（空格键）"},
    {"PgDown", "PgDown（翻页笔、脚踏开关）"},
    {"PgUp", "PgUp（翻页笔）"},
    {"F12", "F12"},
    {"F5", "F5"},
};
// The entry with an empty name is the choice of no retake key; Read() turns it into key code 0.
const KeyItems kRetakeKeys = {
    {"Backspace", "Backspace（退格键）"}, {"", "（不用重拍键）"}, {"Delete", "Delete（删除键）"},
    {"PgUp", "PgUp（翻页笔）"},           {"F11", "F11"},
};

// Each item shows the long text and carries the key name as its data. The box is editable so that
// unlisted keys can be typed, and NoInsert keeps Enter from adding the typed text to the list.
QComboBox* keyCombo(const KeyItems& items) {
    auto* box = new QComboBox;
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    for (const auto& [name, text] : items) {
        box->addItem(QString::fromUtf8(text), QString::fromLatin1(name));
    }
    return box;
}

// Looks the name up in the item data, not in the visible text. A name that is not listed goes into
// the edit field as it is, where keyName() reads it back unchanged.
void showKey(QComboBox* box, const QString& name) {
    const int index = box->findData(name);
    if (index >= 0) {
        box->setCurrentIndex(index);
    } else {
        box->setEditText(name);
    }
}

// The key name the box holds: a listed choice by its stored name, else the typed text.
QString keyName(const QComboBox* box) {
    const QString text = box->currentText().trimmed();
    // Matches the text itself, because typing into the box or setEditText() can leave the current
    // index on an earlier choice. The listed text "PgUp（翻页笔）" gives "PgUp"; a typed "F7" matches
    // no item and is returned as typed.
    const int index = box->findText(text);
    return index >= 0 ? box->itemData(index).toString() : text;
}

// Returns the titled box for the caller to place and hands its new grid back through *grid, so the
// constructor can reuse one pointer for group after group. Column 0 holds captions, and column 1
// takes the spare width.
QGroupBox* group(const QString& title, QGridLayout** grid) {
    auto* box = new QGroupBox(title);
    *grid = new QGridLayout(box);
    (*grid)->setColumnStretch(1, 1);
    (*grid)->setVerticalSpacing(2);
    return box;
}

}  // namespace

COperatorSettingsPage::COperatorSettingsPage(QWidget* parent) : QWidget(parent) {
    shutterKey_ = keyCombo(kShutterKeys);
    countdown_ = new QSpinBox;
    countdown_->setRange(0, kMaxCountdownSeconds);
    countdown_->setSuffix(QStringLiteral(" 秒"));
    countdown_->setSpecialValueText(QStringLiteral("不倒计时"));
    sound_ = new QCheckBox(QStringLiteral("提示音"));
    retake_ = new QComboBox;
    // Show() and Read() go by position here: index 0 asks, index 1 replaces. Reordering these
    // items would swap the stored meaning.
    retake_->addItem(QStringLiteral("询问（并排显示新旧照片）"));
    retake_->addItem(QStringLiteral("直接替换旧照片"));
    retakeKey_ = keyCombo(kRetakeKeys);
    autoFrame_ = new QCheckBox(QStringLiteral("自动取景"));
    autoShutter_ = new QCheckBox(QStringLiteral("自动拍照"));
    autoHold_ = new QSpinBox;
    autoHold_->setRange(kMinAutoHoldMs, kMaxAutoHoldMs);
    autoHold_->setSingleStep(100);
    autoHold_->setSuffix(QStringLiteral(" 毫秒"));
    checks_ = new QCheckBox(QStringLiteral("拍照时检查照片"));
    onFail_ = new QComboBox;
    // Each item carries its enum value as data, so these items, unlike those of retake_, can
    // change order without changing what is stored.
    onFail_->addItem(QStringLiteral("照存，记下问题，转到下一位"), QVariant::fromValue(int(vision::OnFail::Note)));
    onFail_->addItem(QStringLiteral("照存，停在该学生以便重拍"), QVariant::fromValue(int(vision::OnFail::Hold)));
    onFail_->addItem(QStringLiteral("保存前询问"), QVariant::fromValue(int(vision::OnFail::Ask)));
    cameraCodes_ = new QCheckBox(QStringLiteral("摄像头扫码"));

    const struct {
        QWidget* widget;
        const char* name;
    } names[] = {{shutterKey_, "shutterKey"},   {countdown_, "countdown"},    {sound_, "sound"},
                 {retake_, "retake"},           {retakeKey_, "retakeKey"},    {autoFrame_, "autoFrame"},
                 {autoShutter_, "autoShutter"}, {autoHold_, "autoHoldMs"},    {checks_, "checks"},
                 {onFail_, "onFail"},           {cameraCodes_, "cameraCodes"}};
    for (const auto& n : names) {
        n.widget->setObjectName(QString::fromLatin1(n.name));
    }

    QGridLayout* grid = nullptr;
    QGroupBox* shutterBox = group(QStringLiteral("拍照"), &grid);
    addRow(grid, QStringLiteral("拍照键"), shutterKey_,
           QStringLiteral("按一下即拍照；也可填其他键名，如翻页笔的 PgDown"));
    addRow(grid, QStringLiteral("倒计时"), countdown_, QStringLiteral("按键后倒数几秒再拍，Esc 取消倒计时"));
    addRow(grid, QString(), sound_, QStringLiteral("每存好一张照片响一声"));
    QGroupBox* retakeBox = group(QStringLiteral("重拍"), &grid);
    addRow(grid, QStringLiteral("重拍时"), retake_, QStringLiteral("给已有照片的学生再拍时怎么办"));
    addRow(grid, QStringLiteral("重拍键"), retakeKey_,
           QStringLiteral("回到刚拍过的学生，再按拍照键即重拍（在文本框外）"));
    QGroupBox* frameBox = group(QStringLiteral("取景"), &grid);
    addRow(grid, QString(), autoFrame_, QStringLiteral("启动时打开：取景框跟着人脸走（主窗口 F 键可切换）"));
    addRow(grid, QString(), autoShutter_, QStringLiteral("取景到位、检查全过、人脸静止后自动拍，每人一张"));
    addRow(grid, QStringLiteral("静止时间"), autoHold_, QStringLiteral("自动拍照前人脸要保持不动的时间"));
    QGroupBox* checkBox = group(QStringLiteral("照片检查"), &grid);
    addRow(grid, QString(), checks_, QStringLiteral("检查人脸、位置、大小、眼睛、清晰度、曝光和背景"));
    addRow(grid, QStringLiteral("未通过时"), onFail_, QStringLiteral("照片没有通过检查时怎么办"));
    QGroupBox* scanBox = group(QStringLiteral("学生证"), &grid);
    addRow(grid, QString(), cameraCodes_, QStringLiteral("学生证上的二维码或条码对着摄像头，即选中该学生"));

    problems_ = new QLabel;
    problems_->setWordWrap(true);
    problems_->setStyleSheet(QStringLiteral("QLabel { color: #9a5b00; }"));
    problems_->hide();

    auto* layout = new QGridLayout(this);
    layout->addWidget(shutterBox, 0, 0);
    layout->addWidget(retakeBox, 1, 0);
    layout->addWidget(frameBox, 0, 1);
    layout->addWidget(checkBox, 1, 1);
    layout->addWidget(scanBox, 2, 1);
    layout->addWidget(problems_, 3, 0, 1, 2);
    layout->setRowStretch(4, 1);

    // toggled() also fires when Show() changes a check mark from code, not just on a click.
    connect(autoShutter_, &QCheckBox::toggled, this, &COperatorSettingsPage::updateEnabled);
    connect(checks_, &QCheckBox::toggled, this, &COperatorSettingsPage::updateEnabled);
}

void COperatorSettingsPage::addRow(QGridLayout* grid, const QString& caption, QWidget* field,
                                   const QString& explanation) {
    // One setting takes three grid rows: control, explanation, gap. An empty grid already counts
    // one row, so the first setting uses rows 1 to 3; setting the height of row 3 extends the
    // grid, and the next setting starts at row 4.
    const int row = grid->rowCount();
    auto* note = new QLabel(explanation);
    QFont small = note->font();
    // The dialog font may be sized in pixels (the station's dialog font is).
    if (small.pointSizeF() > 0) {
        // A font has either a point size or a pixel size, and the other one reads as -1, so the
        // note is scaled in the unit in use. A 12 pixel font becomes 12 * 9 / 10 = 10; the lower
        // bound of 1 matters because a pixel size of 0 is not accepted.
        small.setPointSizeF(small.pointSizeF() * 0.9);
    } else if (small.pixelSize() > 0) {
        small.setPixelSize(std::max(1, small.pixelSize() * 9 / 10));
    }
    note->setFont(small);
    note->setForegroundRole(QPalette::PlaceholderText);
    if (caption.isEmpty()) {
        grid->addWidget(field, row, 0, 1, 2);
        // The explanation starts under the check box's text, not under its box.
        note->setIndent(field->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 4);
        grid->addWidget(note, row + 1, 0, 1, 2);
    } else {
        auto* label = new QLabel(caption);
        // The buddy lets a mnemonic in the caption move the focus to the control, and the
        // accessible name gives a screen reader the caption it cannot take from the control
        // itself.
        label->setBuddy(field);
        field->setAccessibleName(caption);
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1);
        grid->addWidget(note, row + 1, 1);
    }
    field->setAccessibleDescription(explanation);
    field->setToolTip(explanation);
    // Some room between one setting and the next.
    grid->setRowMinimumHeight(row + 2, 4);
}

void COperatorSettingsPage::Show(const ShutterSettings& shutter, const vision::VisionSettings& vision) {
    // Kept whole, problems included, as the base on which Read() puts the page's values.
    shownShutter_ = shutter;
    shownVision_ = vision;
    showKey(shutterKey_, ShutterKeyName(shutter.key));
    countdown_->setValue(shutter.countdownSeconds);
    sound_->setChecked(shutter.sound);
    retake_->setCurrentIndex(shutter.retake == ShutterSettings::Retake::Replace ? 1 : 0);
    showKey(retakeKey_, ShutterKeyName(shutter.retakeKey));
    autoFrame_->setChecked(vision.autoFrame);
    autoShutter_->setChecked(shutter.autoShutter);
    autoHold_->setValue(shutter.autoHoldMs);
    checks_->setChecked(vision.checks);
    // Finds the item by its enum value, the counterpart of the cast in Read().
    onFail_->setCurrentIndex(onFail_->findData(int(vision.onFail)));
    cameraCodes_->setChecked(shutter.cameraCodes);
    const QStringList problems = shutter.problems + vision.problems;
    problems_->setText(QStringLiteral("设置文件中有不能用的值，这里显示的是代替它们的默认值：\n") +
                       problems.join(QLatin1Char('\n')));
    // The text is set even when there are no problems; hiding the label is what keeps the bare
    // heading off the page.
    problems_->setVisible(!problems.isEmpty());
    // Needed besides the toggled() connections: a check box that already has the new state emits
    // nothing, so the dependent controls would keep their earlier enabled state.
    updateEnabled();
}

// Works on local copies and assigns *shutter and *vision only at the end, so a refused key leaves
// both outputs untouched. The shutter key is checked first, then the retake key, then the two
// against each other, and the first failure is the one reported.
bool COperatorSettingsPage::Read(ShutterSettings* shutter, vision::VisionSettings* vision, QString* problem,
                                 QWidget** culprit) const {
    ShutterSettings s = shownShutter_;
    vision::VisionSettings v = shownVision_;
    const QString key = keyName(shutterKey_);
    s.key = ParseShutterKey(key);
    // Key code 0 means the name was not accepted. The shutter key has no empty choice, so an empty
    // field is refused here too.
    if (s.key == 0) {
        *problem = QStringLiteral(
                       "拍照键“%1”不能用：请选一个键，或填 Qt 的键名（如 Space、F12、PgDown），"
                       "不能用 Enter、Esc 或组合键。")
                       .arg(key);
        *culprit = shutterKey_;
        return false;
    }
    const QString retakeKey = keyName(retakeKey_);
    // An empty name is a valid choice and gives 0. The test below therefore looks at the text as
    // well, to tell no key from a name that could not be parsed.
    s.retakeKey = retakeKey.isEmpty() ? 0 : ParseShutterKey(retakeKey);
    if (!retakeKey.isEmpty() && s.retakeKey == 0) {
        *problem =
            QStringLiteral("重拍键“%1”不能用：请选一个键，或填 Qt 的键名（如 Backspace、Delete）。").arg(retakeKey);
        *culprit = retakeKey_;
        return false;
    }
    // s.key is not 0 at this point, so having no retake key never counts as a clash.
    if (s.retakeKey == s.key) {
        *problem = QStringLiteral("重拍键和拍照键不能是同一个键（%1）。").arg(key);
        *culprit = retakeKey_;
        return false;
    }
    // The texts are made again from the accepted codes, so that code and text agree whatever
    // spelling was typed.
    s.keyText = ShutterKeyName(s.key);
    s.retakeKeyText = ShutterKeyName(s.retakeKey);
    s.countdownSeconds = countdown_->value();
    s.sound = sound_->isChecked();
    s.retake = retake_->currentIndex() == 1 ? ShutterSettings::Retake::Replace : ShutterSettings::Retake::Ask;
    s.autoShutter = autoShutter_->isChecked();
    s.autoHoldMs = autoHold_->value();
    s.cameraCodes = cameraCodes_->isChecked();
    // The copy still holds the problems found at loading. They described the values shown then,
    // not the ones now read from the page, and the same goes for vision below.
    s.problems.clear();
    v.autoFrame = autoFrame_->isChecked();
    v.checks = checks_->isChecked();
    v.onFail = static_cast<vision::OnFail>(onFail_->currentData().toInt());
    v.problems.clear();
    *shutter = s;
    *vision = v;
    return true;
}

// Only greys the dependent controls out. Their values stay, and Read() takes them even while they
// are disabled.
void COperatorSettingsPage::updateEnabled() {
    autoHold_->setEnabled(autoShutter_->isChecked());
    onFail_->setEnabled(checks_->isChecked());
}
