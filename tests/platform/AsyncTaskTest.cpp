// The runner the dialogs start their long work with: the outcome reaches the GUI
// thread, progress is coalesced, a stop is seen by the task, nothing reaches a context
// or runner that is gone, and whatever the task throws comes back as a failure.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/AsyncTask.h"

using platform::AsyncTask;
using platform::TaskControl;
using platform::TaskOutcome;

namespace {

bool OnGuiThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Spins until flag is set (the GUI thread's event loop does not run meanwhile).
void SpinUntil(const std::atomic<bool>& flag) {
    // For use on the GUI thread while queued calls must stay queued; qWaitFor would deliver them.
    while (!flag.load()) {
        QThread::yieldCurrentThread();
    }
}

}  // namespace

TEST(AsyncTask, DeliversStartedProgressAndTheResultInOrderOnTheGuiThread) {
    QObject context;
    AsyncTask task(&context, QStringLiteral("test worker"));
    std::vector<std::string> events;
    std::atomic<bool> reported{false};
    std::atomic<bool> workerWasOffGui{false};
    bool callbacksOnGui = true;
    int progressCalls = 0;
    std::optional<TaskOutcome<int>> outcome;
    // The worker lambda runs on the task's thread, the other three as queued calls on the GUI
    // thread. Only those three and the test body touch the events list, so it needs no lock; the
    // flags the worker writes are atomic.
    const bool started = task.RunThenCallback<int>(
        [&](TaskControl& control) {
            workerWasOffGui = !OnGuiThread();
            control.Started(10000);
            for (int i = 1; i <= 10000; ++i) {
                control.Progress(i);
            }
            // Set after the last report, so whoever sees it knows that all ten thousand were made.
            reported = true;
            return 42;
        },
        [&](TaskOutcome<int>&& o) {
            callbacksOnGui = callbacksOnGui && OnGuiThread();
            EXPECT_FALSE(task.IsRunning()) << "free again when the callback runs";
            events.push_back("done");
            outcome = std::move(o);
        },
        {[&](int total) {
             callbacksOnGui = callbacksOnGui && OnGuiThread();
             events.push_back("started " + std::to_string(total));
         },
         [&](int done) {
             callbacksOnGui = callbacksOnGui && OnGuiThread();
             ++progressCalls;
             events.push_back("progress " + std::to_string(done));
         }});
    ASSERT_TRUE(started);
    // The event loop has not run since the start, so this must hold even if the worker has already
    // finished: the runner becomes free on the GUI thread, by the time the callback runs.
    EXPECT_TRUE(task.IsRunning());
    EXPECT_FALSE(task.RunThenCallback<int>([](TaskControl&) { return 0; }, {})) << "one task at a time";
    // The GUI thread handles no event while the worker reports ten thousand steps: they
    // wait as one call, which reads the latest count.
    SpinUntil(reported);
    // Runs the event loop until the outcome is in, for at most ten seconds; the queued calls are
    // delivered here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 10000));
    EXPECT_TRUE(workerWasOffGui);
    EXPECT_TRUE(callbacksOnGui);
    EXPECT_EQ(progressCalls, 1);
    // Coalescing applies to progress alone: the start keeps its own call and comes first, and the
    // outcome does not overtake the last count.
    EXPECT_EQ(events, (std::vector<std::string>{"started 10000", "progress 10000", "done"}));
    ASSERT_TRUE(outcome->result.has_value());
    EXPECT_EQ(*outcome->result, 42);
    EXPECT_TRUE(outcome->failure.isEmpty());
    EXPECT_FALSE(outcome->stopRequested);

    // The runner takes the next task.
    std::optional<TaskOutcome<QString>> second;
    ASSERT_TRUE(task.RunThenCallback<QString>([](TaskControl&) { return QStringLiteral("again"); },
                                              [&](TaskOutcome<QString>&& o) { second = std::move(o); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.has_value(); }, 10000));
    EXPECT_EQ(second->result.value_or(QString()), QStringLiteral("again"));
}

TEST(AsyncTask, ACancelledTaskStopsAtItsNextStepAndStillReports) {
    QObject context;
    AsyncTask task(&context);
    std::atomic<bool> running{false};
    std::optional<TaskOutcome<int>> outcome;
    task.RunThenCallback<int>(
        [&](TaskControl& control) {
            int steps = 0;
            running = true;
            // Stopping is cooperative: the thread is not interrupted, so a task that never polls
            // would run to its end.
            while (!control.StopRequested()) {
                ++steps;
                QThread::usleep(100);
            }
            EXPECT_TRUE(control.StopFlag()->load());
            return steps;
        },
        [&](TaskOutcome<int>&& o) { outcome = std::move(o); });
    // Without this wait the stop could arrive before the task has begun, and the loop would not be
    // tested while running.
    SpinUntil(running);
    task.RequestStop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 10000));
    // A stop does not discard the result. Both are set here, so a caller must look at
    // stopRequested to tell a partial result from a full one.
    EXPECT_TRUE(outcome->stopRequested);
    EXPECT_TRUE(outcome->result.has_value()) << "the steps done until the stop";
}

TEST(AsyncTask, NothingReachesAContextThatIsGone) {
    auto context = std::make_unique<QObject>();
    AsyncTask task(context.get());
    std::atomic<bool> contextGone{false};
    bool called = false;
    task.RunThenCallback<int>(
        [&](TaskControl& control) {
            // Holds back every report until the context is destroyed, so that none can be
            // delivered before.
            SpinUntil(contextGone);
            control.Started(1);
            control.Progress(1);
            return 1;
        },
        [&](TaskOutcome<int>&&) { called = true; }, {[&](int) { called = true; }, [&](int) { called = true; }});
    // The context must be gone before the flag is set, since the flag releases the worker.
    context.reset();
    contextGone = true;
    // The runner still learns that its task ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !task.IsRunning(); }, 10000));
    // One more round delivers whatever might still be queued, so a late call would show up in the
    // check below.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST(AsyncTask, StopAndWaitAndTheDestructorWaitForTheThreadAndDropItsCalls) {
    QObject context;
    bool called = false;
    std::atomic<bool> sawStop{false};
    // Shared by both runs. It captures sawStop by reference, which is declared outside the inner
    // scope and so outlives the runner and its thread.
    const auto untilStopped = [&](TaskControl& control) {
        control.Started(1);
        while (!control.StopRequested()) {
            control.Progress(1);
            QThread::usleep(100);
        }
        QThread::msleep(50);  // the task takes its time to finish its step
        // Set only after the pause, so a wait that returned as soon as the stop was requested
        // would find it still false.
        sawStop = true;
        return 0;
    };
    {
        AsyncTask task(&context);
        task.RunThenCallback<int>(untilStopped, [&](TaskOutcome<int>&&) { called = true; },
                                  {[&](int) { called = true; }, [&](int) { called = true; }});
        // Sleeping does not run the event loop: what the worker reports in these 5 ms stays
        // queued, which gives StopAndWait something to drop.
        QThread::msleep(5);
        task.StopAndWait();
        EXPECT_TRUE(sawStop) << "StopAndWait returns when the task has ended";
        EXPECT_FALSE(task.IsRunning());
        QCoreApplication::processEvents();
        EXPECT_FALSE(called) << "the calls it had queued are dropped";

        sawStop = false;
        // Left running on purpose: the end of the scope destroys the runner in mid-task.
        task.RunThenCallback<int>(untilStopped, [&](TaskOutcome<int>&&) { called = true; });
        QThread::msleep(5);
    }
    EXPECT_TRUE(sawStop) << "the destructor waited for the task";
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST(AsyncTask, WhatATaskThrowsComesBackAsAFailure) {
    // Three ways to fail: an exception whose own text is passed on, one reported with a fixed
    // text, and a thrown int that no handler for std::exception would catch.
    const struct {
        const char* name;
        std::function<int(TaskControl&)> task;
        QString failure;
    } cases[] = {
        {"runtime_error", [](TaskControl&) -> int { throw std::runtime_error("disk on fire"); },
         QStringLiteral("disk on fire")},
        {"bad_alloc", [](TaskControl&) -> int { throw std::bad_alloc(); }, QStringLiteral("out of memory")},
        {"not an exception", [](TaskControl&) -> int { throw 42; }, QStringLiteral("an unknown exception")},
    };
    QObject context;
    AsyncTask task(&context);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<TaskOutcome<int>> outcome;
        // One runner serves all cases, so this also checks that a failed task leaves it free for
        // the next.
        ASSERT_TRUE(task.RunThenCallback<int>(c.task, [&](TaskOutcome<int>&& o) { outcome = std::move(o); }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 10000));
        EXPECT_FALSE(outcome->result.has_value());
        EXPECT_EQ(outcome->failure.toStdString(), c.failure.toStdString());
    }
}

TEST(AsyncTask, TheWorkerHookRunsOnTheTaskThreadAfterEachReport) {
    QObject context;
    AsyncTask task(&context);
    std::vector<int> seen;
    std::atomic<bool> hookOffGui{true};
    task.SetWorkerProgressHook([&](int done) {
        hookOffGui = hookOffGui && !OnGuiThread();
        // Appended on the task thread without a lock. That works because the test reads the list
        // only after the done callback, when the task has ended.
        seen.push_back(done);
    });
    bool done = false;
    task.RunThenCallback<int>(
        [](TaskControl& control) {
            for (int i = 1; i <= 3; ++i) {
                control.Progress(i);
            }
            return 0;
        },
        [&](TaskOutcome<int>&&) { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    EXPECT_TRUE(hookOffGui);
    // The hook gets each count, unlike the GUI progress call, which may skip to the latest.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}
