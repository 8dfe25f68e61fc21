#pragma once

#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <functional>

class QWidget;

namespace platform {

enum class Buttons { Ok, OkCancel, YesNo };
enum class Icon { None, Information, Exclamation, Question, Error };
enum class Answer { Ok, Cancel, Yes, No };

// The caption every message box carries unless a caller names another one.
QString applicationTitle();

// Shows a modal message box owned by owner (it may be null) and returns the button
// the operator pressed. An empty caption means the application's title. Closing the
// box with Escape or its close box answers Cancel or No where those buttons exist.
// Only the GUI thread may call it: from any other thread nothing is shown, a critical
// message is logged in category "quorvel.message" and the refusing button is returned.
Answer ShowMessage(QWidget* owner, const QString& text, const QString& caption = QString(),
                   Buttons buttons = Buttons::Ok, Icon icon = Icon::None);

struct MessageRecord {
    QString text;
    QString caption;  // as shown, so the application's title when the caller gave none
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::None;
    QWidget* owner = nullptr;
    bool offGuiThread = false;  // the call came from a thread other than the GUI thread
};

Q_DECLARE_LOGGING_CATEGORY(lcMessage)

// Test hook: while an instance exists no box is shown; every call is recorded and
// answered from the queued answers, then with the first button of the box.
class MessageHook {
  public:
    MessageHook();
    ~MessageHook();
    MessageHook(const MessageHook&) = delete;
    MessageHook& operator=(const MessageHook&) = delete;

    void queueAnswer(Answer answer);
    // Called for each message before it is answered (for example to check state at that moment).
    void onMessage(std::function<void(const MessageRecord&)> observer);

    const QList<MessageRecord>& records() const;
    QStringList texts() const;
    void clear();
};

}  // namespace platform
