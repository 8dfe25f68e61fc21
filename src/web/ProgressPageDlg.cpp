/*
 * Lays out the controls for the progress page and passes the operator's choice to PageHost. The
 * button handlers ask the host to act and then call showState(), which redraws the dialog from
 * what the host reports, so a failed start shows as stopped. The settings are read only at the
 * moment of starting and stay locked while the page runs. A timer updates the number of viewers on
 * its own.
 */
#include "web/ProgressPageDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/Message.h"
#include "web/PageHost.h"

namespace web {
namespace {

// The QR code's side on screen, in pixels: a phone reads it from half a metre.
constexpr int kQrSide = 240;

}  // namespace

ProgressPageDlg::ProgressPageDlg(const roster::RosterModel& model, const CAdoDatabase& db, const QString& stationFolder,
                                 QWidget* parent)
    : QDialog(parent), host_(std::make_unique<PageHost>(model, db, stationFolder)) {
    setWindowTitle(QStringLiteral("进度网页"));
    auto* intro = new QLabel(
        QStringLiteral("让叫班的老师在手机或办公室电脑上实时看到各班的拍照进度和还没照的学生。网页只读，不改名单。"));
    intro->setWordWrap(true);

    network_ = new QCheckBox(QStringLiteral("允许局域网里的手机和电脑打开（不选则只有本机能打开）"));
    network_->setObjectName(QStringLiteral("network"));
    network_->setAccessibleName(network_->text());
    thumbnails_ = new QCheckBox(QStringLiteral("网页上显示照片的小缩略图"));
    thumbnails_->setObjectName(QStringLiteral("thumbnails"));
    thumbnails_->setAccessibleName(thumbnails_->text());
    port_ = new QSpinBox;
    port_->setObjectName(QStringLiteral("port"));
    // The range must come before the value: a spin box stops at 99 by default and would cut 8765
    // down. The upper end also keeps the cast to quint16 in onStartStop() lossless.
    port_->setRange(1024, 65535);
    port_->setValue(8765);
    port_->setAccessibleName(QStringLiteral("端口"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("端口："), port_);

    // Has no text yet; showState() gives it one at the end of the constructor and after each
    // action.
    startStop_ = new QPushButton;
    startStop_->setObjectName(QStringLiteral("startStop"));
    newToken_ = new QPushButton(QStringLiteral("换新令牌"));
    newToken_->setObjectName(QStringLiteral("newToken"));
    newToken_->setToolTip(QStringLiteral("生成新的访问令牌：以前给出的网址和二维码随即失效"));
    copy_ = new QPushButton(QStringLiteral("复制网址"));
    copy_->setObjectName(QStringLiteral("copy"));
    auto* close = new QPushButton(QStringLiteral("关闭"));
    close->setObjectName(QStringLiteral("close"));
    close->setToolTip(QStringLiteral("关上这个窗口，网页照常运行"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(startStop_);
    buttons->addWidget(newToken_);
    buttons->addWidget(copy_);
    buttons->addStretch();
    buttons->addWidget(close);

    qr_ = new QLabel;
    qr_->setObjectName(QStringLiteral("qr"));
    qr_->setAccessibleName(QStringLiteral("网址二维码"));
    // The fixed size keeps the layout still when the code gives way to the text shown while
    // stopped.
    qr_->setFixedSize(kQrSide, kQrSide);
    qr_->setAlignment(Qt::AlignCenter);
    qr_->setFrameStyle(QFrame::StyledPanel);
    // The whole address stays in view, broken anywhere: it has no spaces to break at.
    address_ = new QPlainTextEdit;
    address_->setObjectName(QStringLiteral("address"));
    address_->setAccessibleName(QStringLiteral("网址"));
    address_->setReadOnly(true);
    address_->setWordWrapMode(QTextOption::WrapAnywhere);
    // Room for three lines of text and 12 pixels more: at a line spacing of 16 that makes 60.
    address_->setFixedHeight(address_->fontMetrics().lineSpacing() * 3 + 12);
    note_ = new QLabel;
    note_->setObjectName(QStringLiteral("note"));
    note_->setWordWrap(true);
    viewers_ = new QLabel;
    viewers_->setObjectName(QStringLiteral("viewers"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(network_);
    layout->addWidget(thumbnails_);
    layout->addLayout(form);
    layout->addWidget(qr_, 0, Qt::AlignHCenter);
    layout->addWidget(address_);
    layout->addWidget(note_);
    layout->addWidget(viewers_);
    layout->addLayout(buttons);
    // The height is asked for only now, when the layout holds all its widgets.
    resize(480, sizeHint().height());

    connect(startStop_, &QPushButton::clicked, this, &ProgressPageDlg::onStartStop);
    connect(newToken_, &QPushButton::clicked, this, &ProgressPageDlg::onNewToken);
    connect(copy_, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(address_->toPlainText()); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // How many pages are open is the one thing that changes without the operator.
    refresh_.setInterval(1000);
    // After a start the count appears with the next tick, up to about a second later, since
    // showState() only clears this label.
    connect(&refresh_, &QTimer::timeout, this, [this] {
        viewers_->setText(host_->running() ? QStringLiteral("正在查看的网页：%1 个").arg(host_->openStreams())
                                           : QString());
    });
    refresh_.start();
    showState();
}

ProgressPageDlg::~ProgressPageDlg() {
    // Ends the host before refresh_ goes; by member order the timer, declared later, would be
    // destroyed first. PageHost is a complete type here, which the unique_ptr needs to delete it.
    host_.reset();
}

void ProgressPageDlg::onStartStop() {
    if (host_->running()) {
        host_->Stop();
    } else {
        QString error;
        const PageHost::Choice choice{network_->isChecked(), static_cast<quint16>(port_->value()),
                                      thumbnails_->isChecked()};
        // On failure the host's reason is shown, and control still reaches showState() below.
        if (!host_->Start(choice, &error)) {
            platform::ShowMessage(this, QStringLiteral("进度网页无法启动：%1").arg(error), QString(),
                                  platform::Buttons::Ok, platform::Icon::Exclamation);
        }
    }
    showState();
}

void ProgressPageDlg::onNewToken() {
    QString error;
    if (!host_->NewToken(&error)) {
        platform::ShowMessage(this, QStringLiteral("无法生成新的访问令牌：%1").arg(error), QString(),
                              platform::Buttons::Ok, platform::Icon::Exclamation);
    }
    // The address and the QR code on screen may hold the old token, so both are fetched from the
    // host again.
    showState();
}

void ProgressPageDlg::showState() {
    const bool running = host_->running();
    startStop_->setText(running ? QStringLiteral("停止网页") : QStringLiteral("启动网页"));
    startStop_->setAccessibleName(startStop_->text());
    for (QWidget* w :
         {static_cast<QWidget*>(network_), static_cast<QWidget*>(port_), static_cast<QWidget*>(thumbnails_)}) {
        // The choice reaches the host only through Start(), so a change made while running would
        // have no effect.
        w->setEnabled(!running);
    }
    copy_->setEnabled(running);
    address_->setPlainText(host_->PageUrl());
    if (!running) {
        qr_->setPixmap(QPixmap());
        qr_->setText(QStringLiteral("网页没有运行"));
        note_->setText(QStringLiteral("启动后这里显示网址和二维码，用手机扫码即可打开。"));
        // Cleared here so that the old count does not linger until the next tick.
        viewers_->clear();
        return;
    }
    // Drawn once at scale 1 to learn its width, then at the largest whole scale that fits. A width
    // of 45 gives 232 / 45 = 5, so 225 pixels. A null image must not reach the division, and a
    // code wider than 232 still gets scale 1.
    const QImage code = host_->QrCode(1);
    const int scale = code.isNull() ? 1 : std::max(1, (kQrSide - 8) / code.width());
    qr_->setPixmap(QPixmap::fromImage(host_->QrCode(scale)));
    const QStringList reachable = host_->NetworkAddresses();
    // The box is locked while the page runs, so it still tells how the page was started.
    if (network_->isChecked()) {
        note_->setText(
            QStringLiteral("注意：学生名单现在可以从网络上访问，凭网址里的访问令牌即可读取。"
                           "手机要和这台电脑在同一个局域网里。") +
            (reachable.size() > 1 ? QStringLiteral("\n其他地址：%1").arg(reachable.mid(1).join(u' ')) : QString()));
    } else {
        // The text asks for a stop first because the box it names is disabled until then.
        note_->setText(
            QStringLiteral("只有这台电脑能打开这个网址；要让手机打开，请先停止，勾选“允许局域网……”后再启动。"));
    }
}

}  // namespace web
