/*
 * Shows the stored and the new photo side by side at the same size and turns the operator's choice
 * into the dialog result: accepting means the new photo, rejecting means the stored one. Nothing
 * is saved here; the caller acts on what KeepNew returns.
 */
#include "app/RetakeDlg.h"

#include <QLabel>
#include <QPushButton>

#include "capture/Imaging.h"
#include "capture/PictureFrame.h"

namespace {

// Shows a photo fitted into the frame, in its own proportion.
CPictureFrame* photoBox(const QImage& photo, const QSize& size) {
    auto* frame = new CPictureFrame;
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    frame->setFixedSize(size);
    // An image that could not be loaded leaves an empty frame, and the choice can still be made.
    if (!photo.isNull()) {
        // Leaves 2 pixels on each side for the border. In a 200 x 280 frame, a 300 x 400 photo
        // becomes 196 x 261 and is placed at (2, 9).
        const QImage fitted = photo.scaled(size - QSize(4, 4), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        frame->SetPicture(fitted, QPoint((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2));
    }
    return frame;
}

}  // namespace

CRetakeDlg::CRetakeDlg(const QByteArray& storedJpeg, const QImage& newPhoto, const QString& studentName,
                       QWidget* parent)
    : platform::TemplateDialog(parent, 0, QStringLiteral("重拍"), 9, 236, 196) {
    addLabel(QStringLiteral("“%1”已有照片，保留哪一张？").arg(studentName), 8, 6, 220, 10);
    const QSize box = duRect(0, 0, 104, 140).size();
    place(photoBox(imaging::LoadImageBytes(storedJpeg), box), 0, 8, 20, 104, 140)
        ->setAccessibleName(QStringLiteral("原照片"));
    place(photoBox(newPhoto, box), 0, 124, 20, 104, 140)->setAccessibleName(QStringLiteral("新照片"));
    addLabel(QStringLiteral("原照片"), 8, 162, 104, 10, nullptr, Qt::AlignHCenter | Qt::AlignTop);
    addLabel(QStringLiteral("新照片"), 124, 162, 104, 10, nullptr, Qt::AlignHCenter | Qt::AlignTop);
    keepOld_ = new QPushButton(QStringLiteral("保留原照片"));
    keepOld_->setObjectName(QStringLiteral("keepOld"));
    place(keepOld_, 0, 8, 176, 104, 16);
    useNew_ = new QPushButton(QStringLiteral("使用新照片"));
    useNew_->setObjectName(QStringLiteral("useNew"));
    place(useNew_, 0, 124, 176, 104, 16);
    useNew_->setDefault(true);
    useNew_->setFocus();
    connect(useNew_, &QPushButton::clicked, this, &QDialog::accept);
    // Escape and closing the window also end in reject, so only a deliberate accept replaces the
    // stored photo.
    connect(keepOld_, &QPushButton::clicked, this, &QDialog::reject);
}

bool CRetakeDlg::KeepNew() {
    return exec() == QDialog::Accepted;
}
