#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>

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
