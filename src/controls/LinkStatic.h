#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>

// A static text that works as a hyperlink: drawn in the link colour, in the hover
// colour while the mouse is over it and in the visited colour for good once clicked;
// it shows the program's link pointer, and a click opens its target with the desktop.
// A label that shows a picture keeps its picture but still opens its target.
class CLinkStatic : public QLabel {
    Q_OBJECT
  public:
    explicit CLinkStatic(QWidget* parent = nullptr);
    explicit CLinkStatic(const QString& text, QWidget* parent = nullptr);
    ~CLinkStatic() override;

    // Does not redraw. The underline flag counts only until the label is first drawn:
    // the link font is made then and kept.
    void SetLink(const QString& target, const QColor& link, const QColor& visited, const QColor& hover, bool underline);
    // Opens the target; when that fails, tells the operator and returns false.
    bool OpenLink();

    QString LinkTarget() const { return linkUrl_; }
    bool IsVisited() const { return visited_; }
    bool IsHovering() const { return hovering_; }
    // The colour the text is drawn in now.
    QColor CurrentColor() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void SetHovering(bool hovering);
    bool ShowsText() const;

    QColor linkColor_;
    QColor visitedColor_;
    QColor hoverColor_;
    bool hovering_ = false;
    bool visited_ = false;
    bool underline_ = false;
    QString linkUrl_;
    QFont linkFont_;
    bool linkFontMade_ = false;
};
