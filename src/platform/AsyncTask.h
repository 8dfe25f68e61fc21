#pragma once

#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QObject;
class QThread;

namespace platform {

// What a task sees of the runner while it works on its thread: the stop flag to test
// between steps, and its progress, handed to the GUI thread.
class TaskControl {
  public:
    bool StopRequested() const;
    // For engines that test a flag themselves (const std::atomic<bool>* stop).
    const std::atomic<bool>* StopFlag() const;

    // The task knows how many steps it has (once, before the first step).
    void Started(int total);
    // done steps of the total are finished. Only the latest count is kept: however often
    // it is called, at most one progress call waits on the GUI thread at any time.
    void Progress(int done);

  private:
    friend class AsyncTask;
    struct Run;
    explicit TaskControl(std::shared_ptr<Run> run) : run_(std::move(run)) {}
    std::shared_ptr<Run> run_;
};

// What a task left when it ended.
template <class Result>
struct TaskOutcome {
    // The task's value; missing when the task threw.
    std::optional<Result> result;
    // What the task threw (std::bad_alloc included), as text; empty when it returned.
    QString failure;
    // The stop flag was set before the task ended (the task may have returned anyway).
    bool stopRequested = false;
};

// Runs one task at a time on a thread of its own, then calls back on the GUI thread for
// a context object (a dialog):
//
//   task_.RunThenCallback<Result>([..](platform::TaskControl& control) { return Work(control); },
//                                 [this](platform::TaskOutcome<Result>&& outcome) { ... },
//                                 {started, progress});
//
// The callbacks are dropped when the context is gone, or when the runner was stopped
// with StopAndWait() or destroyed: once the owner no longer waits for the outcome,
// nothing reaches it. Everything the task throws is caught on its thread and handed
// over as TaskOutcome::failure, so a task never ends the program.
//
// The destructor stops a running task and waits for its thread: a dialog that holds an
// AsyncTask as a member never outlives what it started. Use it from the GUI thread only.
class AsyncTask {
  public:
    // Calls on the GUI thread while a task runs; each may be empty. They run from the
    // GUI thread's event loop and should not open modal boxes.
    struct Progress {
        std::function<void(int total)> started;
        std::function<void(int done)> progress;
    };

    explicit AsyncTask(QObject* context, QString threadName = QString());
    ~AsyncTask();
    AsyncTask(const AsyncTask&) = delete;
    AsyncTask& operator=(const AsyncTask&) = delete;

    // Starts task on a new thread and returns at once; false (nothing started) while
    // another task of this runner is running. callback gets the outcome on the GUI
    // thread; IsRunning() is already false then, so the callback may start the next one.
    template <class Result>
    bool RunThenCallback(std::function<Result(TaskControl&)> task, std::function<void(TaskOutcome<Result>&&)> callback,
                         const Progress& progress = {}) {
        auto outcome = std::make_shared<TaskOutcome<Result>>();
        return Start(
            [task = std::move(task), outcome](TaskControl& control) { outcome->result.emplace(task(control)); },
            [callback = std::move(callback), outcome](const QString& failure, bool stopRequested) {
                outcome->failure = failure;
                outcome->stopRequested = stopRequested;
                if (callback) {
                    callback(std::move(*outcome));
                }
            },
            progress);
    }

    // From the start of a task until its callback has been called (or dropped).
    bool IsRunning() const;
    // Sets the running task's stop flag and returns; its callback still comes.
    void RequestStop();
    // Sets the stop flag, waits until the task's thread has ended and drops the calls it
    // has not delivered yet. For done() and destructors.
    void StopAndWait();
    // The same, waiting at most waitMs: a task still inside a call that cannot see the
    // stop flag (a statement a frozen server holds) is left to end on its own, its calls
    // dropped, and its thread is put away once it has. ended is called on the GUI thread
    // when the task's thread has ended: before returning true, or later (false), at the
    // latest when the application object goes. The runner is free at once either way.
    bool StopAndLeave(int waitMs, std::function<void()> ended);

    // Test hook: called on the task's thread after each Progress() report, with the
    // count (tests pause a task at a chosen step with it).
    void SetWorkerProgressHook(std::function<void(int done)> hook);

  private:
    bool Start(std::function<void(TaskControl&)> body, std::function<void(const QString&, bool)> deliver,
               const Progress& progress);
    void Finished();

    QPointer<QObject> context_;
    QString threadName_;
    // The object the runner's calls are posted for: dropped with the runner.
    std::unique_ptr<QObject> guard_;
    std::function<void(int)> workerHook_;
    std::shared_ptr<TaskControl::Run> run_;
    std::unique_ptr<QThread> thread_;
};

}  // namespace platform
