#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/PostCall.h"

TEST(PostCall, RunsOnTheGuiThreadInOrderAndDropsCallsOfDeletedContexts) {
    QObject context;
    auto gone = std::make_unique<QObject>();
    QObject* goneContext = gone.get();
    std::vector<int> order;
    std::atomic<bool> otherThread{false};
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            platform::PostCall(&context, [&, i] {
                otherThread = otherThread || QThread::currentThread() != QCoreApplication::instance()->thread();
                order.push_back(i);
            });
        }
        platform::PostCall(goneContext, [&] { order.push_back(-1); });
    });
    worker.join();
    gone.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return order.size() >= 100; }, 5000));
    QCoreApplication::processEvents();
    ASSERT_EQ(order.size(), 100U);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
    }
    EXPECT_FALSE(otherThread);
}

// A call that opens a modal box runs a nested event loop. Calls posted while it runs
// (here by a worker thread) come after the calls posted before it, never in between.
TEST(PostCall, ACallThatSpinsANestedLoopKeepsTheOrder) {
    QObject context;
    std::vector<std::string> order;
    const auto record = [&](const char* what) { order.emplace_back(what); };
    platform::PostCall(&context, [&] {
        record("modal opens");
        std::thread([&] { platform::PostCall(&context, [&] { record("posted during the modal"); }); }).join();
        // What QMessageBox::exec does: an event loop of its own until the box is closed.
        QEventLoop modal;
        QTimer::singleShot(100, &modal, &QEventLoop::quit);
        modal.exec();
        record("modal closed");
    });
    platform::PostCall(&context, [&] { record("posted before"); });
    platform::PostCall(&context, [&] { record("posted before, second"); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return order.size() == 5; }, 5000));
    const std::vector<std::string> expected = {"modal opens", "posted before", "posted before, second",
                                               "posted during the modal", "modal closed"};
    EXPECT_EQ(order, expected);
}
