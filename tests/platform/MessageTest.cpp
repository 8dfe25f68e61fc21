#include <gtest/gtest.h>

#include <QStringList>
#include <thread>

#include "platform/Message.h"

namespace {

QStringList* capturedCriticals = nullptr;

void captureCritical(QtMsgType type, const QMessageLogContext& /*context*/, const QString& message) {
    if (type == QtCriticalMsg && capturedCriticals != nullptr) {
        capturedCriticals->append(message);
    }
}

}  // namespace

// A box asked for from a worker is never built there: it is refused, logged and recorded.
TEST(ShowMessage, RefusesAndRecordsACallFromAWorkerThread) {
    platform::MessageHook hook;
    hook.queueAnswer(platform::Answer::Yes);  // must stay unused by the worker's call
    QStringList criticals;
    capturedCriticals = &criticals;
    const QtMessageHandler previous = qInstallMessageHandler(captureCritical);

    platform::Answer workerAnswer = platform::Answer::Yes;
    std::thread worker([&] {
        workerAnswer =
            platform::ShowMessage(nullptr, QStringLiteral("来自工作线程"), QString(), platform::Buttons::YesNo);
    });
    worker.join();
    qInstallMessageHandler(previous);
    capturedCriticals = nullptr;

    EXPECT_EQ(workerAnswer, platform::Answer::No);
    ASSERT_EQ(hook.records().size(), 1);
    EXPECT_TRUE(hook.records().front().offGuiThread);
    EXPECT_EQ(hook.records().front().text, QStringLiteral("来自工作线程"));
    ASSERT_EQ(criticals.size(), 1);
    EXPECT_TRUE(criticals.front().contains(QStringLiteral("来自工作线程")));

    // The GUI thread still gets the queued answer.
    EXPECT_EQ(platform::ShowMessage(nullptr, QStringLiteral("主线程"), QString(), platform::Buttons::YesNo),
              platform::Answer::Yes);
    ASSERT_EQ(hook.records().size(), 2);
    EXPECT_FALSE(hook.records().back().offGuiThread);
}
