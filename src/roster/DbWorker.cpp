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

// The thread, and the object on it that each posted task's event wakes.
class DbWorker::Thread : public QThread {
  public:
    explicit Thread(DbWorker* owner) : owner_(owner) {}
    QObject* receiver() const { return receiver_; }
    // Blocks until the receiver exists, so that events can be posted to it.
    void startAndWait() {
        std::unique_lock lock(mutex_);
        start();
        ready_.wait(lock, [this] { return receiver_ != nullptr; });
    }

  protected:
    void run() override {
        Receiver receiver(owner_);
        {
            std::lock_guard lock(mutex_);
            receiver_ = &receiver;
        }
        ready_.notify_all();
        exec();
        // What the tasks left on the thread (timers, notifiers) goes before the connection.
        const QObjectList children = receiver.children();
        qDeleteAll(children);
        owner_->connection_.reset();
        std::lock_guard lock(mutex_);
        receiver_ = nullptr;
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
    std::condition_variable ready_;
    QObject* receiver_ = nullptr;
};

DbWorker::DbWorker(const CAdoDatabase& main, const QString& name)
    : main_(main), thread_(std::make_unique<Thread>(this)) {
    thread_->setObjectName(name);
    thread_->startAndWait();
}

DbWorker::~DbWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        tasks_.clear();
    }
    thread_->quit();
    thread_->wait();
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
