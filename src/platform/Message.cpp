/*
 * Shows modal message boxes with Chinese button captions, or lets a MessageHook answer in their
 * place. ShowMessage() first turns away calls from other threads, then asks the hook, and builds a
 * real box only when no hook is active. The hook's state is one static object guarded by
 * hookMutex(), so the MessageHook methods and ShowMessage() meet there.
 */
#include "platform/Message.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QMutex>
#include <QMutexLocker>
#include <QPushButton>
#include <QQueue>
#include <QThread>

namespace platform {
namespace {

struct HookState {
    bool active = false;
    QQueue<Answer> answers;
    QList<MessageRecord> records;
    std::function<void(const MessageRecord&)> observer;
};

HookState& hook() {
    static HookState state;
    return state;
}

QMutex& hookMutex() {
    static QMutex mutex;
    return mutex;
}

// The hook's default when no answer is queued. For OkCancel this is Ok, whereas refusal() gives
// Cancel.
Answer firstButton(Buttons buttons) {
    return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
}

// What a box closed without a choice answers: the refusing button where there is one.
Answer refusal(Buttons buttons) {
    return buttons == Buttons::Ok ? Answer::Ok : buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
}

bool onGuiThread() {
    // Without an application object there is no GUI thread, so ShowMessage() refuses then too.
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace

Q_LOGGING_CATEGORY(lcMessage, "quorvel.message")

QString applicationTitle() {
    return QStringLiteral("Quorvel");
}

Answer ShowMessage(QWidget* owner, const QString& text, const QString& caption, Buttons buttons, Icon icon) {
    // The caption is settled here once, so the record and the real box carry the same one.
    MessageRecord record{text, caption.isEmpty() ? applicationTitle() : caption, buttons, icon, owner};
    // A box belongs to the GUI thread: a widget made on a worker would crash or deadlock
    // the program, so a call from elsewhere is a fault of the caller. It is logged (tests
    // fail on it), recorded by the hook, and answered with the refusing button unseen.
    if (!onGuiThread()) {
        record.offGuiThread = true;
        qCCritical(lcMessage).noquote() << "ShowMessage called off the GUI thread:" << text;
        QMutexLocker lock(&hookMutex());
        // Such a call uses up no queued answer and does not reach the observer.
        if (hook().active) {
            hook().records.append(record);
        }
        return refusal(buttons);
    }
    {
        QMutexLocker lock(&hookMutex());
        HookState& h = hook();
        if (h.active) {
            h.records.append(record);
            // Taken before the observer runs, so an answer the observer queues serves the next
            // message.
            const Answer answer = h.answers.isEmpty() ? firstButton(buttons) : h.answers.dequeue();
            auto observer = h.observer;
            // The observer is copied and called without the lock because it may call texts() or
            // queueAnswer(). Those lock the same non-recursive mutex and would deadlock.
            lock.unlock();
            if (observer) {
                observer(record);
            }
            return answer;
        }
    }

    QMessageBox box(owner);
    box.setWindowTitle(record.caption);
    box.setText(text);
    switch (icon) {
        case Icon::None:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case Icon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case Icon::Exclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case Icon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case Icon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
    }
    switch (buttons) {
        case Buttons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case Buttons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            // button() returns null for a button the box does not have, so captions are set only
            // after setStandardButtons() has created them.
            box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
            box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
            break;
        case Buttons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.button(QMessageBox::Yes)->setText(QStringLiteral("是(&Y)"));
            box.button(QMessageBox::No)->setText(QStringLiteral("否(&N)"));
            break;
    }
    if (buttons == Buttons::Ok) {
        box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    }
    // exec() blocks in a nested event loop, so other GUI events, posted calls included, are
    // handled while the box is open.
    switch (box.exec()) {
        case QMessageBox::Cancel:
            return Answer::Cancel;
        case QMessageBox::Yes:
            return Answer::Yes;
        case QMessageBox::No:
            return Answer::No;
        case QMessageBox::Ok:
            return Answer::Ok;
        default:
            return refusal(buttons);
    }
}

MessageHook::MessageHook() {
    QMutexLocker lock(&hookMutex());
    // The whole state is replaced, so answers, records and observer from earlier use do not leak
    // into this hook.
    hook() = HookState{};
    hook().active = true;
}

MessageHook::~MessageHook() {
    QMutexLocker lock(&hookMutex());
    // Clears active as well, so later calls show real boxes again.
    hook() = HookState{};
}

void MessageHook::queueAnswer(Answer answer) {
    QMutexLocker lock(&hookMutex());
    hook().answers.enqueue(answer);
}

void MessageHook::onMessage(std::function<void(const MessageRecord&)> observer) {
    QMutexLocker lock(&hookMutex());
    hook().observer = std::move(observer);
}

const QList<MessageRecord>& MessageHook::records() const {
    return hook().records;
}

QStringList MessageHook::texts() const {
    // Copies the texts under the lock, so the caller's list is unaffected by later messages.
    QMutexLocker lock(&hookMutex());
    QStringList out;
    for (const MessageRecord& r : hook().records) {
        out.append(r.text);
    }
    return out;
}

void MessageHook::clear() {
    QMutexLocker lock(&hookMutex());
    // Only the records go; queued answers and the observer stay, and the hook remains active.
    hook().records.clear();
}

}  // namespace platform
