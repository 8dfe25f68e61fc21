#include "platform/AsyncTask.h"

#include <QObject>
#include <QThread>
#include <exception>
#include <new>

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

    // On the GUI thread: whether a call of this run may still reach its context.
    bool Wanted() const { return !abandoned && context; }
};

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
    }));
    if (!threadName_.isEmpty()) {
        thread_->setObjectName(threadName_);
    }
    thread_->start();
    return true;
}

}  // namespace platform
