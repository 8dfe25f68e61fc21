#pragma once

#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace clitest {

struct Outcome {
    int code = -1;
    QString out;
    QString err;
    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
};

// Runs the real program with no display at all: no X or Wayland display and no Qt
// platform chosen, as over ssh or in cron. env holds NAME=value pairs to set; a NAME
// alone removes that variable.
inline Outcome Quorvel(const QStringList& args, const QString& workingDir = QDir::currentPath(), int timeoutMs = 120000,
                       const QStringList& env = {}) {
    QProcess p;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"}) {
        environment.remove(QLatin1String(name));
    }
    for (const QString& entry : env) {
        const qsizetype eq = entry.indexOf(u'=');
        if (eq < 0) {
            environment.remove(entry);
        } else {
            environment.insert(entry.left(eq), entry.mid(eq + 1));
        }
    }
    p.setProcessEnvironment(environment);
    p.setWorkingDirectory(workingDir);
    p.start(QStringLiteral(QUORVEL_BINARY_DIR "/src/app/quorvel"), args);
    Outcome r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

// Every file under dir, relative to it, sorted.
inline QStringList FilesUnder(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        out.append(QDir(dir).relativeFilePath(it.next()));
    }
    out.sort();
    return out;
}

}  // namespace clitest
