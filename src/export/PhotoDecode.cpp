#include "export/PhotoDecode.h"

#include <QBuffer>
#include <QImageReader>
#include <QLoggingCategory>
#include <QStringList>
#include <cstring>
#include <mutex>

namespace photoexport {
namespace {

// The categories of Qt's image format plugins ("qt.gui.imageio.jpeg").
bool IsDecoderCategory(const char* category) {
    return category != nullptr && std::strncmp(category, "qt.gui.imageio", 14) == 0;
}

// The warnings of the decode running on this thread, while one runs.
thread_local QStringList* t_warnings = nullptr;

QtMessageHandler g_previousHandler = nullptr;
QLoggingCategory::CategoryFilter g_previousFilter = nullptr;

void CollectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (t_warnings != nullptr && type == QtWarningMsg && IsDecoderCategory(context.category)) {
        t_warnings->append(message);
        return;
    }
    if (g_previousHandler != nullptr) {
        g_previousHandler(type, context, message);
    }
}

// The decoders' warnings are heard whatever the logging rules say about them.
void EnableDecoderWarnings(QLoggingCategory* category) {
    if (g_previousFilter != nullptr) {
        g_previousFilter(category);
    }
    if (IsDecoderCategory(category->categoryName())) {
        category->setEnabled(QtWarningMsg, true);
    }
}

// Installed once, for the life of the process: other messages pass to the handler and
// filter that were there before.
void InstallOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_previousHandler = qInstallMessageHandler(CollectWarnings);
        g_previousFilter = QLoggingCategory::installFilter(EnableDecoderWarnings);
    });
}

}  // namespace

DecodedPhoto DecodePhoto(const QByteArray& bytes) {
    InstallOnce();
    DecodedPhoto out;
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    out.format = reader.format();
    QStringList warnings;
    t_warnings = &warnings;
    out.image = reader.read();
    t_warnings = nullptr;
    warnings.removeDuplicates();
    out.warning = warnings.join(QStringLiteral("; "));
    return out;
}

}  // namespace photoexport
