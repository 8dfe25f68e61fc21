#pragma once

// A benchmark runs without an operator, so nothing it drives may wait for one:
//  - WriteUnattendedSettings() gives a station the settings under which the shutter
//    never asks (a retake replaces the stored photo, no countdown, no beep, no question
//    before storing a photo that failed a check);
//  - BenchUnattended answers every message box and file dialog through the program's
//    hooks, and closes any other modal dialog that is shown anyway (say a new question
//    the window learnt to ask), printing what it was, so that the benchmark ends and
//    fails instead of waiting for ever. The dialogs a benchmark runs itself (the main
//    window runs modal when the program starts it) are named to it and left alone.

#include <QApplication>
#include <QDialog>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/Message.h"
#include "platform/Profile.h"
#include "platform/Shell.h"

inline void WriteUnattendedSettings(const QString& config) {
    platform::WriteProfileString(config, QStringLiteral("shutter"), QStringLiteral("retake"),
                                 QStringLiteral("replace"));
    platform::WriteProfileString(config, QStringLiteral("shutter"), QStringLiteral("countdown"), QStringLiteral("0"));
    platform::WriteProfileString(config, QStringLiteral("shutter"), QStringLiteral("sound"), QStringLiteral("0"));
    platform::WriteProfileString(config, QStringLiteral("vision"), QStringLiteral("confirm"), QStringLiteral("0"));
}

class BenchUnattended {
  public:
    // ownDialogs: the class names of the modal dialogs the benchmark itself shows.
    explicit BenchUnattended(std::initializer_list<const char*> ownDialogs = {}) : own_(ownDialogs) {
        // Modal dialogs run an event loop of their own, in which this timer still fires.
        QObject::connect(&watch_, &QTimer::timeout, [this] { closeModalDialog(); });
        watch_.start(100);
    }
    BenchUnattended(const BenchUnattended&) = delete;
    BenchUnattended& operator=(const BenchUnattended&) = delete;

    platform::MessageHook& messages() { return messages_; }
    // The dialogs that were shown and closed unanswered; empty when none waited.
    const QStringList& closedDialogs() const { return closed_; }
    bool ok() const { return closed_.isEmpty(); }

  private:
    void closeModalDialog() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            return;
        }
        for (const char* name : own_) {
            if (std::strcmp(modal->metaObject()->className(), name) == 0) {
                return;
            }
        }
        const QString what = QStringLiteral("%1 \"%2\"")
                                 .arg(QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle());
        closed_.append(what);
        std::fprintf(stderr, "!! a dialog waited for an operator and was closed: %s\n", qPrintable(what));
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
    }

    std::vector<const char*> own_;
    platform::MessageHook messages_;
    platform::ShellHook shell_;
    QTimer watch_;
    QStringList closed_;
};
