// The controls of the main window at their places in template 102, and its menu.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>

#include "app/CaptureDlg.h"
#include "app/RosterPanel.h"
#include "capture/PictureFrame.h"
#include "capture/StripPanel.h"
#include "capture/VideoPreview.h"
#include "controls/ImageButton.h"
#include "controls/LinkStatic.h"
#include "controls/RosterListCtrl.h"

namespace {

// Auto-default is set explicitly, so in the dialog Enter presses this button while it has the
// focus. It comes back without a parent: the caller has to put it into the window.
CImageButton* imageButton(const QString& text) {
    auto* button = new CImageButton(text);
    button->setAutoDefault(true);
    return button;
}

QLineEdit* edit() {
    auto* e = new QLineEdit;
    e->setFrame(true);
    return e;
}

// The row of the automatic-framing box and the check indicators under the video area
// moves everything of the left column below it down by this much.
constexpr int kRow = 14;

}  // namespace

void CCaptureDlg::buildMenu(QMenuBar* menuBar) {
    // One command: the id becomes the action's object name, and the handler has to be a member
    // that takes no arguments.
    struct Item {
        int id;
        const char* text;
        void (CCaptureDlg::*handler)();
    };
    // The initializer_list doesn't own its items. Their arrays live as long as the menus table
    // below, so a Menu must not be kept beyond this function.
    struct Menu {
        const char* title;
        std::initializer_list<Item> items;
    };
    const Menu menus[] = {
        {"【系统操作】",
         {{32771, "数据库初始化", &CCaptureDlg::OnInitDatabase},
          {32776, "导出信息模板", &CCaptureDlg::OnExportTemplate},
          {32772, "导入学生信息", &CCaptureDlg::OnImportStudents},
          {32790, "进度网页", &CCaptureDlg::OnProgressPage}}},
        {"【记录操作】",
         {{32781, "编辑学生信息", &CCaptureDlg::OnEditStudents},
          {32779, "导出学生信息", &CCaptureDlg::OnExportStudents},
          {32780, "导出图片", &CCaptureDlg::OnExportPhotos}}},
        {"【帮    助】", {{32773, "帮助手册", &CCaptureDlg::OnHelpManual}, {32775, "关于", &CCaptureDlg::OnAbout}}},
    };
    // Menus and entries appear in the order of the table, not of their ids: 32776 comes before
    // 32772.
    for (const Menu& m : menus) {
        QMenu* menu = menuBar->addMenu(QString::fromUtf8(m.title));
        for (const Item& item : m.items) {
            QAction* action = menu->addAction(QString::fromUtf8(item.text));
            action->setObjectName(QString::number(item.id));
            // triggered also carries a checked flag; Qt drops it because the handlers take no
            // argument.
            connect(action, &QAction::triggered, this, item.handler);
        }
    }
}

// Positions and sizes are in the template's dialog units. In the left column, whatever lies below
// the check row adds kRow to its y; the right column doesn't. The controls come first because the
// panels built at the end are handed pointers to them.
void CCaptureDlg::buildLayout() {
    auto* menuBar = new QMenuBar;
    menuBar->setObjectName(QStringLiteral("160"));
    buildMenu(menuBar);
    InstallMenuBar(menuBar);

    // The height grows by kRow to 253, so the box ends at 260, level with the button row's box
    // (219 + 41).
    addGroupBox(QString(), 16, 7, 259, 239 + kRow);
    previewFrame_ = new CVideoPreview;
    place(previewFrame_, 1003, 26, 21, 238, 178);
    previewFrame_->setAccessibleName(QStringLiteral("视频"));
    overlayStatic_ = new QWidget;
    overlayStatic_->setAttribute(Qt::WA_TransparentForMouseEvents);
    place(overlayStatic_, 1004, 17, 15, 15, 14);
    // This widget covers x 17 to 32 and y 15 to 29 and so reaches into the preview, which starts
    // at 26, 21. Lowered, it stays behind the preview.
    overlayStatic_->lower();

    autoFrameBox_ = new QCheckBox(QStringLiteral("自动取景"));
    autoFrameBox_->setAccessibleName(QStringLiteral("自动取景"));
    autoFrameBox_->setToolTip(QStringLiteral("取景框自动跟随人脸（F 键）；拖动取景框后保持不动，直到选下一位学生"));
    place(autoFrameBox_, 1060, 26, 202, 50, 10);
    // The key's value gives the id, the column and the array slot: value 2 means id 1063, x 130
    // and indicators_[2]. The 26-unit step leaves a gap of 1 between labels. A value of 7 would
    // end at 285, beyond the group box's right edge at 275.
    for (vision::CheckKey key : vision::kAllChecks) {
        auto* indicator = new QLabel;
        indicator->setAlignment(Qt::AlignCenter);
        indicator->setAccessibleName(vision::CheckTitle(key));
        place(indicator, 1061 + static_cast<int>(key), 78 + 26 * static_cast<int>(key), 202, 25, 10);
        indicators_[static_cast<size_t>(key)] = indicator;
    }

    addGroupBox(QString(), 16, 205 + kRow, 259, 41);
    shootButton_ = imageButton(QStringLiteral("拍照"));
    place(shootButton_, 1001, 29, 217 + kRow, 47, 22);
    settingsButton_ = imageButton(QStringLiteral("设置"));
    place(settingsButton_, 1005, 84, 217 + kRow, 47, 22);
    openButton_ = imageButton(QStringLiteral("打开"));
    place(openButton_, 1, 139, 217 + kRow, 47, 22);
    cameraCombo_ = new QComboBox;
    place(cameraCombo_, 1000, 196, 221 + kRow, 67, 37);
    // A template's combo box height includes the dropped-down list; a Qt combo box would fill all
    // 37 units, so the height is fixed at 14.
    cameraCombo_->setFixedHeight(duRect(0, 0, 1, 14).height());
    cameraCombo_->setAccessibleName(QStringLiteral("摄像头"));

    stripFrame_ = new CPictureFrame;
    stripFrame_->setFrameStyle(QFrame::Box | QFrame::Plain);
    // A plain frame is drawn in the foreground colour, so white on white hides its line. The class
    // selector keeps the style off child widgets of other classes.
    stripFrame_->setStyleSheet(QStringLiteral("CPictureFrame { color: white; background: white; }"));
    place(stripFrame_, 1040, 16, 251 + kRow, 259, 32);
    stripFrame_->setAccessibleName(QStringLiteral("缩略图"));
    stripScroll_ = new QScrollBar(Qt::Horizontal);
    place(stripScroll_, 1038, 16, 284 + kRow, 260, 11);
    stripScroll_->setAccessibleName(QStringLiteral("缩略图滚动条"));

    addGroupBox(QString(), 16, 296 + kRow, 260, 21);
    creditLink_ = new CLinkStatic(QStringLiteral("Quorvel 校园证件照采集系统"));
    place(creditLink_, 1047, 37, 305 + kRow, 174, 8);

    // Without a default button, QDialog picks an auto-default one, and Enter in a text field could
    // then press the shutter. This button holds that role and, being disabled and hidden, does
    // nothing.
    auto* hiddenDefault = new QPushButton;
    place(hiddenDefault, 1034, 15, 324 + kRow, 19, 11);
    hiddenDefault->setDefault(true);
    hiddenDefault->setEnabled(false);
    hiddenDefault->hide();

    addEtchedFrame(1058, 294, 11, 209, 130);
    photoFrame_ = new CPictureFrame;
    photoFrame_->setFrameStyle(QFrame::Box | QFrame::Sunken);
    place(photoFrame_, 1006, 359, 25, 78, 101);
    photoFrame_->setAccessibleName(QStringLiteral("照片"));

    addGroupBox(QStringLiteral("当前记录信息"), 293, 147, 210, 31);
    nameEdit_ = edit();
    place(nameEdit_, 1009, 321, 159, 33, 14);
    addLabel(QStringLiteral("姓名:"), 300, 162, 21, 8, nameEdit_);
    pictureEdit_ = edit();
    place(pictureEdit_, 1049, 398, 158, 84, 13);
    addLabel(QStringLiteral("图片命名："), 358, 161, 41, 8, pictureEdit_);

    addGroupBox(QStringLiteral("数据选择"), 293, 183, 210, 134);
    classCombo_ = new QComboBox;
    classCombo_->setEditable(true);
    // Text typed into the box is not added to the list of classes when Enter is pressed.
    classCombo_->setInsertPolicy(QComboBox::NoInsert);
    // Wider than the template's 48 units: each entry shows its class's count too.
    place(classCombo_, 1002, 348, 193, 76, 47);
    classCombo_->setFixedHeight(duRect(0, 0, 1, 13).height());
    addLabel(QStringLiteral("请选择班级:"), 302, 195, 43, 8, classCombo_);
    studentList_ = new CRosterListCtrl;
    place(studentList_, 1041, 293, 210, 210, 76);
    studentList_->setAccessibleName(QStringLiteral("数据选择"));
    searchEdit_ = edit();
    place(searchEdit_, 1030, 365, 291, 48, 13);
    addLabel(QStringLiteral("输入序号/姓名:"), 303, 294, 57, 8, searchEdit_);
    findButton_ = imageButton(QStringLiteral("查找"));
    place(findButton_, 1032, 430, 289, 48, 19);
    helpLink_ = new CLinkStatic(QStringLiteral(" 在线帮助 "));
    place(helpLink_, 1048, 429, 325, 41, 8);

    // Tab order of the template: the camera row, then the record fields and the roster.
    setTabOrder(autoFrameBox_, shootButton_);
    // Each call puts the second widget right behind the first, so the pairs must run from front to
    // back. To insert a control, split the pair around it.
    setTabOrder(shootButton_, settingsButton_);
    setTabOrder(settingsButton_, openButton_);
    setTabOrder(openButton_, cameraCombo_);
    setTabOrder(cameraCombo_, nameEdit_);
    setTabOrder(nameEdit_, pictureEdit_);
    setTabOrder(pictureEdit_, classCombo_);
    setTabOrder(classCombo_, studentList_);
    setTabOrder(studentList_, searchEdit_);
    setTabOrder(searchEdit_, findButton_);

    // The strip comes before the roster panel, whose constructor is given *strip_.
    strip_ = new CStripPanel(db_, currentRs_, stripFrame_, stripScroll_, photoFrame_, this);
    roster_ = new CRosterPanel(db_, currentRs_, classCombo_, studentList_, nameEdit_, pictureEdit_, searchEdit_,
                               *strip_, this);
    // Must stay last: the progress panel made there takes *roster_ and *strip_, and the shutter
    // keys take the preview.
    buildSpeedControls();
}
