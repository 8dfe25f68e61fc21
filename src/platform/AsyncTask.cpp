#include "platform/AsyncTask.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <exception>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "platform/PostCall.h"

namespace platform {

// One run of a task, shared by the runner, the task's thread and the calls it posts.
// The flags the GUI thread alone reads and writes (abandoned, the callbacks) need no
// lock; the worker reaches the GUI thread only through PostCall.
struct TaskControl::Run {
    QPointer<QObject> guard;    // the runner's own object: a call for a runner that is gone is dropped
    QPointer<QObject> context;  // the callbacks' object: read on the GUI thread only
    AsyncTask* owner = nullptr;
    AsyncTask::Progress progress;
    std::function<void(int)> workerHook;
    std::atomic<bool> stop{false};
    std::atomic<int> done{0};
    std::atomic<bool> progressQueued{false};
    bool abandoned = false;
    // Set by the thread as the last thing it does; read by the GUI thread under the
    // lock, which orders everything the thread did before whatever the reader does next.
    std::mutex endMutex;
    bool ended = false;

    bool HasEnded() {
        const std::lock_guard lock(endMutex);
        return ended;
    }

    // On the GUI thread: whether a call of this run may still reach its context.
    bool Wanted() const { return !abandoned && context; }
};

namespace {

// The threads of tasks left to end on their own (StopAndLeave), tried every few
// milliseconds. A child of the application object: what is left when it goes is waited
// for there, so no task's thread outlives the application.
class LeftThreads : public QObject {
  public:
    static LeftThreads& instance() {
        static QPointer<LeftThreads> left;
        if (!left) {
            left = new LeftThreads;
            left->setParent(QCoreApplication::instance());
        }
        return *left;
    }
    ~LeftThreads() override {
        for (Left& l : left_) {
            l.thread->wait();
        }
    }
    // hasEnded tells (under the run's lock) whether the thread has done its last.
    void leave(std::unique_ptr<QThread> thread, std::function<bool()> hasEnded, std::function<void()> ended) {
        left_.push_back({std::move(thread), std::move(hasEnded), std::move(ended)});
        if (!timer_.isActive()) {
            timer_.start();
        }
    }

  private:
    struct Left {
        std::unique_ptr<QThread> thread;
        std::function<bool()> hasEnded;
        std::function<void()> ended;
    };
    LeftThreads() {
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, [this] { sweep(); });
    }
    void sweep() {
        std::vector<std::function<void()>> calls;
        for (auto it = left_.begin(); it != left_.end();) {
            if (it->hasEnded()) {
                it->thread->wait();  // returns at once: the thread only returns now
                if (it->ended) {
                    calls.push_back(std::move(it->ended));
                }
                it = left_.erase(it);
            } else {
                ++it;
            }
        }
        if (left_.empty()) {
            timer_.stop();
        }
        for (const std::function<void()>& call : calls) {
            call();
        }
    }

    std::vector<Left> left_;
    QTimer timer_;
};

}  // namespace

bool TaskControl::StopRequested() const {
    return run_->stop.load();
}

const std::atomic<bool>* TaskControl::StopFlag() const {
    return &run_->stop;
}

void TaskControl::Started(int total) {
    std::shared_ptr<Run> run = run_;
    PostCall(run->guard, [run, total] {
        if (run->Wanted() && run->progress.started) {
            run->progress.started(total);
        }
    });
}

void TaskControl::Progress(int done) {
    run_->done.store(done);
    if (!run_->progressQueued.exchange(true)) {
        std::shared_ptr<Run> run = run_;
        PostCall(run->guard, [run] {
            // Cleared before the count is read: a count stored after this reading
            // queues a call of its own.
            run->progressQueued.store(false);
            if (run->Wanted() && run->progress.progress) {
                run->progress.progress(run->done.load());
            }
        });
    }
    if (run_->workerHook) {
        run_->workerHook(done);
    }
}

AsyncTask::AsyncTask(QObject* context, QString threadName)
    : context_(context), threadName_(std::move(threadName)), guard_(std::make_unique<QObject>()) {}

AsyncTask::~AsyncTask() {
    StopAndWait();
}

bool AsyncTask::IsRunning() const {
    return run_ != nullptr;
}

void AsyncTask::RequestStop() {
    if (run_) {
        run_->stop.store(true);
    }
}

void AsyncTask::StopAndWait() {
    if (!run_) {
        return;
    }
    run_->stop.store(true);
    run_->abandoned = true;
    thread_->wait();
    thread_.reset();
    run_.reset();
}

bool AsyncTask::StopAndLeave(int waitMs, std::function<void()> ended) {
    if (!run_) {
        if (ended) {
            ended();
        }
        return true;
    }
    run_->stop.store(true);
    run_->abandoned = true;
    if (thread_->wait(waitMs) && run_->HasEnded()) {
        thread_.reset();
        run_.reset();
        if (ended) {
            ended();
        }
        return true;
    }
    std::shared_ptr<TaskControl::Run> run = std::move(run_);
    LeftThreads::instance().leave(
        std::move(thread_), [run] { return run->HasEnded(); }, std::move(ended));
    return false;
}

void AsyncTask::SetWorkerProgressHook(std::function<void(int)> hook) {
    workerHook_ = std::move(hook);
}

void AsyncTask::Finished() {
    // The thread has posted its last call and only returns now.
    thread_->wait();
    thread_.reset();
    run_.reset();
}

bool AsyncTask::Start(std::function<void(TaskControl&)> body, std::function<void(const QString&, bool)> deliver,
                      const Progress& progress) {
    if (IsRunning()) {
        return false;
    }
    auto run = std::make_shared<TaskControl::Run>();
    run->guard = guard_.get();
    run->context = context_;
    run->owner = this;
    run->progress = progress;
    run->workerHook = workerHook_;
    run_ = run;
    thread_.reset(QThread::create([run, body = std::move(body), deliver = std::move(deliver)] {
        QString failure;
        try {
            TaskControl control(run);
            body(control);
        } catch (const std::bad_alloc&) {
            failure = QStringLiteral("out of memory");
        } catch (const std::exception& e) {
            failure = QString::fromLocal8Bit(e.what());
            if (failure.isEmpty()) {
                failure = QStringLiteral("an unnamed error");
            }
        } catch (...) {
            failure = QStringLiteral("an unknown exception");
        }
        const bool stopRequested = run->stop.load();
        try {
            PostCall(run->guard, [run, deliver, failure, stopRequested] {
                if (run->abandoned) {
                    return;
                }
                // The runner is free before the callback, which may start the next task.
                const QPointer<QObject> context = run->context;
                run->owner->Finished();
                if (context) {
                    deliver(failure, stopRequested);
                }
            });
        } catch (...) {
            // Out of memory even for the last call: nothing can reach the GUI thread,
            // and the thread still must not end the program.
        }
        const std::lock_guard lock(run->endMutex);
        run->ended = true;
    }));
    if (!threadName_.isEmpty()) {
        thread_->setObjectName(threadName_);
    }
    thread_->start();
    return true;
}

}  // namespace platform
