#include "platform/PostCall.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <deque>
#include <mutex>
#include <utility>

namespace platform {
namespace {

const auto kCallEvent = static_cast<QEvent::Type>(QEvent::User + 731);

class CallQueue : public QObject {
  public:
    void push(QObject* context, std::function<void()> call) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            wake = calls_.empty();
            calls_.emplace_back(QPointer<QObject>(context), std::move(call));
        }
        // One event drains everything queued until it is handled.
        if (wake) {
            QCoreApplication::postEvent(this, new QEvent(kCallEvent));
        }
    }

  protected:
    bool event(QEvent* e) override {
        if (e->type() != kCallEvent) {
            return QObject::event(e);
        }
        std::deque<std::pair<QPointer<QObject>, std::function<void()>>> calls;
        {
            std::lock_guard lock(mutex_);
            calls.swap(calls_);
        }
        for (auto& [context, call] : calls) {
            if (context) {
                call();
            }
        }
        return true;
    }

  private:
    std::mutex mutex_;
    std::deque<std::pair<QPointer<QObject>, std::function<void()>>> calls_;
};

CallQueue& queue() {
    static CallQueue* q = [] {
        auto* created = new CallQueue;
        created->moveToThread(QCoreApplication::instance()->thread());
        return created;
    }();
    return *q;
}

}  // namespace

void PostCall(QObject* context, std::function<void()> call) {
    queue().push(context, std::move(call));
}

}  // namespace platform
