/*
 * Lays out the fixed texts and icon of the about box once, in the constructor, and lets Enter
 * close it. Positions and sizes are template units, which the base class turns into pixels.
 */
#include "app/AboutInfoDlg.h"

#include <QKeyEvent>
#include <QLabel>

#include "platform/Resources.h"

CAboutInfoDlg::CAboutInfoDlg(QWidget* parent)
    : platform::TemplateDialog(parent, 129, QStringLiteral("关于"), 10, 223, 130) {
    addGroupBox(QString(), 7, 3, 208, 119);
    QLabel* credit = addLabel(QStringLiteral("Quorvel 校园证件照采集系统"), 36, 20, 99, 8);
    credit->setObjectName(QStringLiteral("1047"));
    addLabel(QStringLiteral("版本号：V2.0"), 40, 38, 66, 8);
    auto* icon = new QLabel;
    place(icon, 0, 145, 40, 20, 20);
    // Read after place, which gives the label its size; the shorter side keeps the square icon
    // inside it.
    const int side = std::min(icon->width(), icon->height());
    icon->setPixmap(platform::LoadIconPixmap(146, side));
    icon->setAccessibleName(QStringLiteral("拍照图标"));
    addLabel(QStringLiteral("2013年8月"), 40, 56, 37, 8);
    addLabel(QStringLiteral("网站：quorvel.example.org"), 40, 74, 103, 8);
    addLabel(QStringLiteral("邮箱：help@quorvel.example.org"), 40, 92, 120, 8);
}

void CAboutInfoDlg::keyPressEvent(QKeyEvent* event) {
    // Key_Return is the main key and Key_Enter the keypad's; other keys, Escape among them, go to
    // the base class.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    platform::TemplateDialog::keyPressEvent(event);
}
