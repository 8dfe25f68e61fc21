/*
 * Draws a label's text as a hyperlink and opens its target on a left press. The enter, move and
 * leave handlers all go through SetHovering, whose flag, together with the visited flag, decides
 * in CurrentColor which colour paintEvent uses. SetLink only stores the target and the colours, so
 * new colours appear with the next repaint.
 */
#include "controls/LinkStatic.h"

#include <QMouseEvent>
#include <QPainter>

#include "platform/Message.h"
#include "platform/Resources.h"
#include "platform/Shell.h"

CLinkStatic::CLinkStatic(QWidget* parent) : CLinkStatic(QString(), parent) {}

// Until SetLink is called the colours are those of the palette at construction, and hovering
// changes nothing because the hover and link colours are equal.
CLinkStatic::CLinkStatic(const QString& text, QWidget* parent)
    : QLabel(text, parent)
    , linkColor_(palette().color(QPalette::Link))
    , visitedColor_(palette().color(QPalette::LinkVisited))
    , hoverColor_(palette().color(QPalette::Link)) {
    setMouseTracking(true);
    setCursor(platform::LoadCursor(145));
}

CLinkStatic::~CLinkStatic() = default;

void CLinkStatic::SetLink(const QString& target, const QColor& link, const QColor& visited, const QColor& hover,
                          bool underline) {
    linkUrl_ = target;
    linkColor_ = link;
    visitedColor_ = visited;
    hoverColor_ = hover;
    underline_ = underline;
}

bool CLinkStatic::OpenLink() {
    if (platform::OpenDocument(linkUrl_)) {
        return true;
    }
    platform::ShowMessage(window(), QStringLiteral("提供的超级链接或者指定的文件无法执行"));
    return false;
}

QColor CLinkStatic::CurrentColor() const {
    // Visited wins over hovering, so a clicked link no longer changes colour under the mouse.
    if (visited_) {
        return visitedColor_;
    }
    return hovering_ ? hoverColor_ : linkColor_;
}

bool CLinkStatic::ShowsText() const {
    return pixmap().isNull() && picture().isNull() && movie() == nullptr;
}

void CLinkStatic::paintEvent(QPaintEvent* event) {
    if (!ShowsText()) {
        QLabel::paintEvent(event);
        return;
    }
    if (!linkFontMade_) {
        linkFont_ = font();
        linkFont_.setUnderline(underline_);
        linkFontMade_ = true;
    }
    QPainter p(this);
    p.setFont(linkFont_);
    p.setPen(CurrentColor());
    const int flags = static_cast<int>(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0);
    const int m = margin();
    p.drawText(contentsRect().adjusted(m, m, -m, -m), flags, text());
}

void CLinkStatic::mouseMoveEvent(QMouseEvent* event) {
    // While a button is held the label also receives moves from outside its area, so the position
    // decides, not the arrival of an event.
    SetHovering(rect().contains(event->position().toPoint()));
    // Moves over the label are the label's own; the dialog behind it does not see them.
    event->accept();
}

void CLinkStatic::enterEvent(QEnterEvent* event) {
    SetHovering(true);
    QLabel::enterEvent(event);
}

void CLinkStatic::leaveEvent(QEvent* event) {
    SetHovering(false);
    QLabel::leaveEvent(event);
}

void CLinkStatic::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    // The click is the label's own: it does not reach the dialog behind it.
    event->accept();
    OpenLink();
    // A left press counts as a visit whatever OpenLink returns.
    visited_ = true;
    update();
}

void CLinkStatic::SetHovering(bool hovering) {
    if (hovering_ != hovering) {
        hovering_ = hovering;
        update();
    }
}
