#include "capture/PictureFrame.h"

#include <QPainter>

CPictureFrame::CPictureFrame(QWidget* parent) : QFrame(parent) {
    // Mouse input belongs to the window, which handles the strip and the crop frame.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CPictureFrame::SetPicture(const QImage& picture, const QPoint& at) {
    picture_ = picture;
    at_ = at;
    update();
}

void CPictureFrame::ClearPicture() {
    picture_ = QImage();
    update();
}

void CPictureFrame::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (picture_.isNull()) {
        return;
    }
    QPainter p(this);
    p.setClipRect(contentsRect());
    p.drawImage(contentsRect().topLeft() + at_, picture_);
}
