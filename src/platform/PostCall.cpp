#include "platform/PostCall.h"

#include <QCoreApplication>
#include <QEvent>
#include <deque>
#include <mutex>
#include <utility>

namespace platform {
namespace {

const auto kCallEvent = static_cast<QEvent::Type>(QEvent::User + 731);

class CallQueue : public QObject {
  public:
    void push(const QPointer<QObject>& context, std::function<void()> call) {
        {
            std::lock_guard lock(mutex_);
            calls_.emplace_back(context, std::move(call));
        }
        // One event per call, each taking the oldest call when it is handled. A call
        // that spins a nested event loop (a modal box) thus lets the loop run the next
        // calls in order; had one event drained a whole batch, calls posted during the
        // nested loop would have run before the rest of that batch.
        QCoreApplication::postEvent(this, new QEvent(kCallEvent));
    }

  protected:
    bool event(QEvent* e) override {
        if (e->type() != kCallEvent) {
            return QObject::event(e);
        }
        std::pair<QPointer<QObject>, std::function<void()>> next;
        {
            std::lock_guard lock(mutex_);
            if (calls_.empty()) {
                return true;
            }
            next = std::move(calls_.front());
            calls_.pop_front();
        }
        if (next.first) {
            next.second();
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
    queue().push(QPointer<QObject>(context), std::move(call));
}

void PostCall(const QPointer<QObject>& context, std::function<void()> call) {
    queue().push(context, std::move(call));
}

}  // namespace platform
