#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace platform {

// Opens a document or URL with the program the desktop associates with it. A target
// without a scheme is a file path, relative to the working directory. Returns false
// when the target cannot be handed over (a missing file, no handler).
bool OpenDocument(const QString& target);

// File dialogs. filter uses the "text|pattern|text|pattern|" form; defaultExt (without
// the dot) is added to a chosen name that has no extension. Each returns the chosen
// absolute path, or an empty string when the operator cancels.
QString GetOpenFileName(QWidget* owner, const QString& filter, const QString& defaultExt);
QString GetSaveFileName(QWidget* owner, const QString& defaultName, const QString& filter, const QString& defaultExt);
// startDir: the folder the browser opens in, where it exists (else the working directory).
QString BrowseForFolder(QWidget* owner, const QString& title, const QString& startDir = QString());

// The working directory the main window recorded at start-up. Dialogs that show a
// file dialog set the working directory back to it afterwards, so the station's
// relative paths keep resolving.
void SetStartDir(const QString& dir);
QString StartDir();
void RestoreStartDir();

// Converts "text|pattern|..." to a Qt name filter list.
QStringList ToNameFilters(const QString& filter);

// Test hook: while an instance exists no dialog is shown and no program is started.
// Dialogs take the queued answers in order (an empty answer is a cancel); documents
// are recorded and answered with the scripted result (true unless told otherwise).
class ShellHook {
  public:
    ShellHook();
    ~ShellHook();
    ShellHook(const ShellHook&) = delete;
    ShellHook& operator=(const ShellHook&) = delete;

    void queueFileName(const QString& path);
    void setOpenResult(bool accepted);
    const QStringList& openedDocuments() const;
    // Kind ("open", "save", "folder") of every dialog that was asked for, in order.
    const QStringList& dialogsShown() const;
};

}  // namespace platform
