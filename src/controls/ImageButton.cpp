#include "controls/ImageButton.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <cmath>

#include "platform/Resources.h"

namespace {

QString withoutMnemonic(QString text) {
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text.trimmed();
}

// The button's name follows its caption even when the caption changes after the
// dialog set it ("打开" becomes "关闭"); only a button without a caption uses the
// accessible name it was given.
class ImageButtonAccessible : public QAccessibleWidget {
  public:
    explicit ImageButtonAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString caption = withoutMnemonic(button()->text());
            return caption.isEmpty() ? button()->accessibleName() : caption;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.pressed = button()->isDown();
        s.defaultButton = button()->isDefault();
        return s;
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    // A screen reader's "Press" only starts the click and returns, as Qt's own buttons
    // do: the click runs from the event loop, so a handler that opens a modal dialog
    // does not keep the assistive tool waiting until that dialog is closed.
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            if (button()->isEnabled()) {
                button()->animateClick();
            }
        } else {
            QAccessibleWidget::doAction(name);
        }
    }

  private:
    QPushButton* button() const { return static_cast<QPushButton*>(widget()); }
};

QAccessibleInterface* imageButtonAccessibleFactory(const QString& key, QObject* object) {
    if (key == QLatin1String("CImageButton") && object != nullptr && object->isWidgetType()) {
        return new ImageButtonAccessible(static_cast<QWidget*>(object));
    }
    return nullptr;
}

// A one-pixel edge: first colour on the top and left, second on the bottom and right.
void drawEdge(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
    p.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), topLeft);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
}

}  // namespace

CImageButton::CImageButton(QWidget* parent) : CImageButton(QString(), parent) {}

CImageButton::CImageButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(imageButtonAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFlat(true);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false);
    setIconSize(QSize(16, 16));
    // The click also gives the button the keyboard focus, however it was triggered.
    connect(this, &QAbstractButton::clicked, this, [this] { setFocus(Qt::OtherFocusReason); });
}

CImageButton::~CImageButton() = default;

void CImageButton::LoadIconImage(int id) {
    iconId_ = id;
    source_ = QPixmap();
    disabledIcon_ = QPixmap();
    if (!platform::IconResourcePath(id).isEmpty()) {
        IconFor(devicePixelRatioF(), false);
    }
    updateGeometry();
    update();
}

const QPixmap& CImageButton::IconFor(qreal devicePixelRatio, bool disabled) {
    if (iconId_ != 0 && (source_.isNull() || !qFuzzyCompare(source_.devicePixelRatio(), devicePixelRatio) ||
                         source_.deviceIndependentSize().toSize() != iconSize())) {
        // Rendered at the device's pixel size so that the drawing stays sharp.
        const int side = static_cast<int>(std::lround(iconSize().height() * devicePixelRatio));
        source_ = platform::LoadIconPixmap(iconId_, side);
        source_.setDevicePixelRatio(devicePixelRatio);
        disabledIcon_ = QPixmap();
    }
    if (!disabled || source_.isNull()) {
        return source_;
    }
    if (disabledIcon_.isNull()) {
        QStyleOption option;
        option.initFrom(this);
        disabledIcon_ = style()->generatedIconPixmap(QIcon::Disabled, source_, &option);
        disabledIcon_.setDevicePixelRatio(source_.devicePixelRatio());
    }
    return disabledIcon_;
}

QSize CImageButton::sizeHint() const {
    const QFontMetrics fm = fontMetrics();
    const QString caption = text();
    const int iconWidth = HasIconImage() ? iconSize().width() : 0;
    const int textWidth = caption.isEmpty() ? 0 : fm.horizontalAdvance(withoutMnemonic(caption)) + 12;
    const int width = std::max(iconWidth + (iconWidth > 0 ? 6 : 0) + textWidth, 24);
    const int height = std::max(iconSize().height(), fm.height()) + 8;
    return QSize(width, height);
}

void CImageButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    const QRect r = rect();
    const QPalette& pal = palette();
    const bool pressed = isDown();
    const bool disabled = !isEnabled();
    const QColor light = pal.color(QPalette::Light);
    const QColor shadow = pal.color(QPalette::Dark);

    p.fillRect(r, pal.color(QPalette::Button));
    if (pressed) {
        drawEdge(p, r, shadow, light);
    } else if (hover_) {
        drawEdge(p, r, light, shadow);
    }

    const QString caption = text();
    const int shift = pressed ? 1 : 0;
    QRect captionArea = r;
    const QPixmap& icon = IconFor(devicePixelRatioF(), disabled);
    if (!icon.isNull()) {
        const QSize size = iconSize();
        const int y = (r.height() - size.height()) / 2;
        const int x = caption.isEmpty() ? (r.width() - size.width()) / 2 : 3;
        p.drawPixmap(QRect(QPoint(x + shift, y + shift), size), icon);
        if (!caption.isEmpty()) {
            captionArea.setLeft(x + size.width());
        }
    }
    if (caption.isEmpty()) {
        return;
    }
    constexpr int flags = Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;
    captionArea.translate(shift, shift);
    if (disabled) {
        p.setPen(light);
        p.drawText(captionArea.translated(1, 1), flags, caption);
        p.setPen(shadow);
        p.drawText(captionArea, flags, caption);
    } else {
        p.setPen(pal.color(QPalette::ButtonText));
        p.drawText(captionArea, flags, caption);
    }
}

void CImageButton::mouseMoveEvent(QMouseEvent* event) {
    QPushButton::mouseMoveEvent(event);
    // The move is the button's own; the dialog behind it does not see it.
    event->accept();
    // A drag that started elsewhere does not light the button up.
    if ((event->buttons() & Qt::LeftButton) && !hover_) {
        return;
    }
    if (rect().contains(event->position().toPoint())) {
        if (!hover_) {
            hover_ = true;
            update();
        }
    } else {
        ClearHover();
    }
}

void CImageButton::leaveEvent(QEvent* event) {
    ClearHover();
    QPushButton::leaveEvent(event);
}

void CImageButton::focusOutEvent(QFocusEvent* event) {
    ClearHover();
    QPushButton::focusOutEvent(event);
}

void CImageButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    switch (event->type()) {
        case QEvent::EnabledChange:
            if (!isEnabled()) {
                ClearHover();
                MoveFocusToNextControl();
            }
            break;
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
            disabledIcon_ = QPixmap();
            break;
        default:
            break;
    }
}

bool CImageButton::event(QEvent* event) {
    // The window passes its deactivation on to every child.
    if (event->type() == QEvent::WindowDeactivate) {
        ClearHover();
    }
    return QPushButton::event(event);
}

void CImageButton::ClearHover() {
    if (hover_) {
        hover_ = false;
        update();
    }
}

// Disabling a button hands the keyboard focus to the control after it in the tab
// order, whichever control had it, so the dialog's focus never rests on a dead button.
void CImageButton::MoveFocusToNextControl() {
    QWidget* top = window();
    for (QWidget* w = nextInFocusChain(); w != nullptr && w != this; w = w->nextInFocusChain()) {
        if (w != top && w->window() == top && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled() &&
            w->isVisibleTo(top) && w->focusProxy() == nullptr) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    if (parentWidget() != nullptr) {
        parentWidget()->setFocus(Qt::OtherFocusReason);
    }
}
