/*
 * Hands files and links to the desktop and asks the operator for file and folder names through Qt
 * dialogs. The functions that would show a dialog or start a program first look at one
 * process-wide hook state; while a ShellHook has it active, the call is recorded there and
 * answered from it. The start folder is a second shared value, and the dialog functions here do
 * not restore it themselves. Neither value is guarded by a lock.
 */
#include "platform/Shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QQueue>
#include <QUrl>

namespace platform {
namespace {

struct HookState {
    bool active = false;
    QQueue<QString> names;
    bool openResult = true;
    QStringList opened;
    QStringList dialogs;
};

HookState& hook() {
    static HookState state;
    return state;
}

// With nothing queued the answer is an empty name, the same as a cancel.
QString answerFromHook(const char* kind) {
    hook().dialogs.append(QString::fromLatin1(kind));
    return hook().names.isEmpty() ? QString() : hook().names.dequeue();
}

// An empty path stays empty, so a cancel does not turn into a file named ".jpg". With "jpg",
// "out/photo" becomes "out/photo.jpg", while "photo.v2" already has a suffix and is kept.
QString withDefaultExtension(const QString& path, const QString& defaultExt) {
    if (path.isEmpty() || defaultExt.isEmpty() || !QFileInfo(path).suffix().isEmpty()) {
        return path;
    }
    return path + QLatin1Char('.') + defaultExt;
}

QString& startDir() {
    static QString dir;
    return dir;
}

}  // namespace

void SetStartDir(const QString& dir) {
    startDir() = dir;
}

QString StartDir() {
    return startDir();
}

void RestoreStartDir() {
    if (!startDir().isEmpty()) {
        QDir::setCurrent(startDir());
    }
}

QStringList ToNameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // "Images|*.jpg;*.png|" splits into three parts, the last one empty. The pair at 0 gives
    // "Images (*.jpg *.png)", and the loop stops at 2 because no pattern follows.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) {
            continue;
        }
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        out.append(parts[i] + QLatin1String(" (") + patterns + QLatin1Char(')'));
    }
    return out;
}

bool OpenDocument(const QString& target) {
    if (hook().active) {
        hook().opened.append(target);
        return hook().openResult;
    }
    if (target.isEmpty()) {
        return false;
    }
    const QUrl asUrl(target, QUrl::StrictMode);
    QUrl url;
    // A scheme of one letter is taken for a drive: "C:/a.txt" parses with the scheme "c" and goes
    // on as a file path.
    if (asUrl.isValid() && asUrl.scheme().size() > 1) {
        url = asUrl;
    } else {
        const QFileInfo info(QDir::current(), target);
        if (!info.exists()) {
            return false;
        }
        url = QUrl::fromLocalFile(info.absoluteFilePath());
    }
    return QDesktopServices::openUrl(url);
}

QString GetOpenFileName(QWidget* owner, const QString& filter, const QString& defaultExt) {
    if (hook().active) {
        return answerFromHook("open");
    }
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(ToNameFilters(filter));
    dialog.setDefaultSuffix(defaultExt);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
}

QString GetSaveFileName(QWidget* owner, const QString& defaultName, const QString& filter, const QString& defaultExt) {
    if (hook().active) {
        return withDefaultExtension(answerFromHook("save"), defaultExt);
    }
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Choosing an existing file asks no question; the writer decides what to do with it.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setNameFilters(ToNameFilters(filter));
    dialog.setDefaultSuffix(defaultExt);
    // A name typed without an extension takes that of the filter chosen, where the
    // filter names one: the extension decides the format a file is written in.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, defaultExt](const QString& name) {
        // "JPEG (*.jpg)" has star 5 and end 11, so mid(8, 3) gives "jpg". "(*.jpg *.png)" leaves a
        // blank in the text and "(*.*)" a star; both fall back to defaultExt.
        const qsizetype star = name.indexOf(QLatin1String("(*."));
        const qsizetype end = name.indexOf(QLatin1Char(')'), star);
        const QString ext = star >= 0 && end > star ? name.mid(star + 3, end - star - 3) : QString();
        dialog.setDefaultSuffix(
            !ext.isEmpty() && !ext.contains(QLatin1Char(' ')) && !ext.contains(QLatin1Char('*')) ? ext : defaultExt);
    });
    dialog.selectFile(defaultName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    // Applied to the result as well, with the suffix of the filter chosen last, so the extension
    // is there even if the dialog did not add it.
    return withDefaultExtension(QFileInfo(dialog.selectedFiles().first()).absoluteFilePath(), dialog.defaultSuffix());
}

QString BrowseForFolder(QWidget* owner, const QString& title, const QString& startDir) {
    if (hook().active) {
        return answerFromHook("folder");
    }
    const QString start = !startDir.isEmpty() && QFileInfo(startDir).isDir() ? startDir : QString();
    const QString dir = QFileDialog::getExistingDirectory(owner, title, start, QFileDialog::ShowDirsOnly);
    return dir.isEmpty() ? QString() : QDir::cleanPath(dir);
}

ShellHook::ShellHook() {
    // A fresh state keeps out the answers and records of an earlier hook. The state is shared, so
    // use one instance at a time: the end of one switches the hook off for all.
    hook() = HookState{};
    hook().active = true;
}

ShellHook::~ShellHook() {
    hook() = HookState{};
}

void ShellHook::queueFileName(const QString& path) {
    hook().names.enqueue(path);
}

void ShellHook::setOpenResult(bool accepted) {
    hook().openResult = accepted;
}

const QStringList& ShellHook::openedDocuments() const {
    return hook().opened;
}

const QStringList& ShellHook::dialogsShown() const {
    return hook().dialogs;
}

}  // namespace platform
