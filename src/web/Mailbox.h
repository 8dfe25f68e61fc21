#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

namespace web {

// Calls for the thread the mailbox lives on, posted from any thread and run there in
// order. What a call captures crosses the threads under the mailbox's own lock (Qt's
// posted-event queue is locked inside libQt6Core, which ThreadSanitizer does not see).
class Mailbox : public QObject {
  public:
    using QObject::QObject;
    void Post(std::function<void()> call);

  protected:
    bool event(QEvent* e) override;

  private:
    std::mutex mutex_;
    std::deque<std::function<void()>> calls_;  // guarded by mutex_
};

}  // namespace web
