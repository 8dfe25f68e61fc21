// GoogleTest entry point with a QApplication, so tests may use widgets, fonts and
// image plugins. The offscreen platform is chosen unless the caller set another one.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>

namespace {

QtMessageHandler previousHandler = nullptr;

// A message box asked for off the GUI thread is a fault wherever it happens, so it
// fails the running test instead of passing as a line in the log.
void failOnBoxOffGuiThread(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtCriticalMsg && context.category != nullptr && std::strcmp(context.category, "quorvel.message") == 0) {
        ADD_FAILURE() << message.toStdString();
    }
    if (previousHandler != nullptr) {
        previousHandler(type, context, message);
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    previousHandler = qInstallMessageHandler(failOnBoxOffGuiThread);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
