#include "roster/DbWorker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <exception>

#include "db/AdoDatabase.h"

namespace roster {
namespace {

const auto kTaskEvent = static_cast<QEvent::Type>(QEvent::User + 732);

}  // namespace

// The thread, and the object on it that each posted task's event wakes. The object is
// made before the thread starts and moved to it, so events can be posted to it at once.
class DbWorker::Thread : public QThread {
  public:
    explicit Thread(DbWorker* owner) : owner_(owner), receiver_(std::make_unique<Receiver>(owner)) {
        receiver_->moveToThread(this);
    }
    ~Thread() override {
        // The thread has ended (the owner waited for it): nothing runs on the receiver.
        receiver_.reset();
    }
    QObject* receiver() const { return receiver_.get(); }
    // After wait(): takes the lock run() released last, so that what the thread did is
    // seen to come before what the caller does next also by tools that cannot see into
    // QThread::wait (ThreadSanitizer with an uninstrumented Qt).
    void joined() { std::lock_guard lock(mutex_); }

  protected:
    void run() override {
        exec();
        // What the tasks left on the thread (timers, notifiers) goes before the connection.
        const QObjectList children = receiver_->children();
        qDeleteAll(children);
        std::lock_guard lock(mutex_);
        owner_->connection_.reset();
    }

  private:
    class Receiver : public QObject {
      public:
        explicit Receiver(DbWorker* owner) : owner_(owner) {}
        bool event(QEvent* e) override {
            if (e->type() != kTaskEvent) {
                return QObject::event(e);
            }
            owner_->runNext();
            return true;
        }

      private:
        DbWorker* owner_;
    };

    DbWorker* owner_;
    std::mutex mutex_;
    std::unique_ptr<Receiver> receiver_;
};

DbWorker::DbWorker(const CAdoDatabase& main, const QString& name)
    : main_(main), thread_(std::make_unique<Thread>(this)) {
    thread_->setObjectName(name);
    thread_->start();
}

DbWorker::~DbWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        tasks_.clear();
    }
    thread_->quit();
    thread_->wait();
    thread_->joined();
}

void DbWorker::Post(Task task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        tasks_.push_back(std::move(task));
    }
    // One event per task, each running the oldest task waiting.
    QCoreApplication::postEvent(thread_->receiver(), new QEvent(kTaskEvent));
}

void DbWorker::runNext() {
    Task task;
    {
        std::lock_guard lock(mutex_);
        if (tasks_.empty() || stopping_) {
            return;
        }
        task = std::move(tasks_.front());
        tasks_.pop_front();
    }
    try {
        task(*this);
    } catch (const std::exception& e) {
        qWarning("roster worker %s: a task failed: %s", qUtf8Printable(thread_->objectName()), e.what());
    } catch (...) {
        qWarning("roster worker %s: a task failed", qUtf8Printable(thread_->objectName()));
    }
}

CAdoDatabase& DbWorker::Connection() {
    if (!connection_) {
        QString error;
        std::unique_ptr<CAdoDatabase> opened = main_.OpenAnother(&error);
        if (!opened) {
            throw CDbError(dberr::kConnectionLost, error);
        }
        connection_ = std::move(opened);
    }
    return *connection_;
}

void DbWorker::DropConnection() {
    connection_.reset();
}

QObject* DbWorker::context() const {
    return thread_->receiver();
}

}  // namespace roster
