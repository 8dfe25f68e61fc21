#pragma once

#include <QFrame>
#include <QImage>

// A static control that shows a picture drawn for it (the photo area, the thumbnail
// strip). Drawing replaces the picture and schedules a repaint; the control keeps it
// until the next drawing, so it survives being covered by other windows.
class CPictureFrame : public QFrame {
    Q_OBJECT
  public:
    explicit CPictureFrame(QWidget* parent = nullptr);

    void SetPicture(const QImage& picture, const QPoint& at = QPoint(0, 0));
    void ClearPicture();
    const QImage& picture() const { return picture_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage picture_;
    QPoint at_;
};
