#pragma once

#include <QPixmap>
#include <QPushButton>

// A flat push button with an icon beside its caption. It paints the button face only,
// lights up with a thin raised edge while the mouse is over it, looks sunken and shifts
// its content by a pixel while pressed, and greys its icon and embosses its caption
// when disabled. It never draws a focus rectangle.
//
// Its accessible name is its caption; a button without a caption reports its
// accessibleName(), which should be set to a short name of its action.
class CImageButton : public QPushButton {
    Q_OBJECT
  public:
    explicit CImageButton(QWidget* parent = nullptr);
    explicit CImageButton(const QString& text, QWidget* parent = nullptr);
    ~CImageButton() override;

    // Shows icon resource id (":/icons/<id>.svg"), replacing any previous icon; an id
    // without a drawing leaves the button without an icon. The icon is drawn at
    // iconSize() (16 x 16 unless changed), rendered at the screen's pixel density.
    void LoadIconImage(int id);
    int IconImageId() const { return iconId_; }
    bool HasIconImage() const { return !source_.isNull(); }
    bool IsHovering() const { return hover_; }

    QSize sizeHint() const override;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void ClearHover();
    void MoveFocusToNextControl();
    const QPixmap& IconFor(qreal devicePixelRatio, bool disabled);

    int iconId_ = 0;
    bool hover_ = false;
    QPixmap source_;  // the drawing at its last rendered density, null without an icon
    QPixmap disabledIcon_;
};
