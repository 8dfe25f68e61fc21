#include "app/ShutterKeys.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

bool isTextField(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) != nullptr || qobject_cast<const QTextEdit*>(w) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(w) != nullptr || qobject_cast<const QAbstractSpinBox*>(w) != nullptr;
}

// The seconds left, large over the video, on a dimmed disc so they read on any picture.
class CountdownOverlay : public QWidget {
  public:
    explicit CountdownOverlay(QWidget* preview) : QWidget(preview) {
        setObjectName(QStringLiteral("countdown"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }
    void ShowSeconds(int seconds) {
        seconds_ = seconds;
        setGeometry(parentWidget()->rect());
        raise();
        show();
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int d = std::min(width(), height()) * 3 / 5;
        const QRect disc((width() - d) / 2, (height() - d) / 2, d, d);
        p.setPen(QPen(QColor(255, 255, 255, 200), 3));
        p.setBrush(QColor(0, 0, 0, 140));
        p.drawEllipse(disc);
        QFont f = font();
        f.setBold(true);
        f.setPixelSize(std::max(12, d * 2 / 3));
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(disc, Qt::AlignCenter, QString::number(seconds_));
    }

  private:
    int seconds_ = 0;
};

}  // namespace

CShutterKeys::CShutterKeys(QWidget* window, QWidget* preview, QObject* parent)
    : QObject(parent), window_(window), overlay_(new CountdownOverlay(preview)) {
    countdown_.setInterval(1000);
    connect(&countdown_, &QTimer::timeout, this, &CShutterKeys::tick);
    clock_.start();
    qApp->installEventFilter(this);
}

CShutterKeys::~CShutterKeys() {
    qApp->removeEventFilter(this);
}

void CShutterKeys::SetSettings(const ShutterSettings& settings) {
    settings_ = settings;
}

void CShutterKeys::Press() {
    if (countingDown()) {
        return;
    }
    if (ready_ && !ready_()) {
        return;
    }
    if (settings_.countdownSeconds <= 0) {
        Q_EMIT shoot();
        return;
    }
    secondsLeft_ = settings_.countdownSeconds;
    static_cast<CountdownOverlay*>(overlay_)->ShowSeconds(secondsLeft_);
    countdown_.start();
    Q_EMIT countdownChanged(secondsLeft_);
}

void CShutterKeys::CancelCountdown() {
    if (!countingDown()) {
        return;
    }
    countdown_.stop();
    secondsLeft_ = 0;
    overlay_->hide();
    Q_EMIT countdownChanged(0);
}

void CShutterKeys::tick() {
    --secondsLeft_;
    if (secondsLeft_ > 0) {
        static_cast<CountdownOverlay*>(overlay_)->ShowSeconds(secondsLeft_);
        Q_EMIT countdownChanged(secondsLeft_);
        return;
    }
    countdown_.stop();
    overlay_->hide();
    Q_EMIT countdownChanged(0);
    Q_EMIT shoot();
}

bool CShutterKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && window_ != nullptr) {
        // Inside a run of a scanner's keys a letter is part of the code, not the
        // shortcut it is elsewhere (F switches the automatic framing): claimed here, it
        // comes as a key press.
        auto* receiver = qobject_cast<QWidget*>(watched);
        auto* key = static_cast<QKeyEvent*>(event);
        const qint64 t = key->timestamp() != 0 ? static_cast<qint64>(key->timestamp()) : clock_.elapsed();
        if (receiver != nullptr && receiver->window() == window_ && !key->text().isEmpty() &&
            key->text().at(0).isPrint() &&
            (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0 && scan_.InRun(t)) {
            event->accept();
            return true;
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress || window_ == nullptr) {
        return false;
    }
    auto* receiver = qobject_cast<QWidget*>(watched);
    if (receiver == nullptr || receiver->window() != window_) {
        return false;
    }
    // While another window is modal its keys are its own (a dialog, a message box).
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != window_) {
        return false;
    }
    // A key goes to the focus widget first and then up its parents until one takes it:
    // it is looked at once, on its first delivery, where it says which control has it.
    if (event == lastEvent_ && lastReceiver_ != nullptr && receiver != lastReceiver_ &&
        receiver->isAncestorOf(lastReceiver_)) {
        return false;
    }
    lastEvent_ = event;
    lastReceiver_ = receiver;
    return onKey(receiver, static_cast<QKeyEvent*>(event));
}

bool CShutterKeys::onKey(QWidget* focus, QKeyEvent* key) {
    // The device's own time stamps are the better clock for the gaps between keys;
    // events made inside the program have none.
    const qint64 t = key->timestamp() != 0 ? static_cast<qint64>(key->timestamp()) : clock_.elapsed();
    const bool inText = isTextField(focus);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;

    if (key->key() == Qt::Key_Escape && countingDown()) {
        CancelCountdown();
        return true;
    }
    if (!inText && key->matches(QKeySequence::Undo)) {
        Q_EMIT undo();
        return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        const std::optional<QString> code = scan_.Enter(t);
        if (!code) {
            return false;
        }
        if (runField_ != nullptr) {
            runField_->setText(runFieldText_);
            runField_->setCursorPosition(runFieldCursor_);
            runField_ = nullptr;
        }
        const QString trimmed = code->trimmed();
        if (!trimmed.isEmpty()) {
            Q_EMIT scanned(trimmed);
        }
        return true;
    }

    const QString text = key->text();
    const bool printable = !text.isEmpty() && text.at(0).isPrint() &&
                           (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0;
    if (printable) {
        if (scan_.AddText(text, t)) {
            // Inside a run: a scanner's character, also when it is the shutter key.
            return !inText;
        }
        runField_ = inText ? qobject_cast<QLineEdit*>(focus) : nullptr;
        if (runField_ != nullptr) {
            runFieldText_ = runField_->text();
            runFieldCursor_ = runField_->cursorPosition();
        }
    }
    if (!inText && settings_.retakeKey != 0 && key->key() == settings_.retakeKey && mods == Qt::NoModifier) {
        if (!key->isAutoRepeat()) {
            Q_EMIT retake();
        }
        return true;
    }
    if (key->key() == settings_.key && mods == Qt::NoModifier) {
        // A key that types (Space) types in a text field; one that does not (F12, a
        // pedal's PgDown) is the shutter there too.
        if (inText && printable) {
            return false;
        }
        // A shutter press begins no code: a key soon after it starts a run of its own.
        scan_.Reset();
        if (!key->isAutoRepeat()) {
            Press();
        }
        return true;
    }
    // Outside text fields characters are held for the scanner: the first one of a code
    // would otherwise jump the roster to a row that starts with it.
    return printable && !inText;
}
