/*
 * Pairs each queued call with one posted event, so the event loop runs one call per event and
 * other events get their turn in between.
 */
#include "web/Mailbox.h"

#include <QCoreApplication>
#include <QEvent>

namespace web {
namespace {

const auto kMailEvent = static_cast<QEvent::Type>(QEvent::User + 741);

}  // namespace

void Mailbox::Post(std::function<void()> call) {
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    QCoreApplication::postEvent(this, new QEvent(kMailEvent));
}

bool Mailbox::event(QEvent* e) {
    if (e->type() != kMailEvent) {
        return QObject::event(e);
    }
    std::function<void()> next;
    {
        std::lock_guard lock(mutex_);
        if (calls_.empty()) {
            return true;
        }
        next = std::move(calls_.front());
        calls_.pop_front();
    }
    // Runs with the lock released, so a call may itself Post() without a deadlock.
    next();
    return true;
}

}  // namespace web
