/*
 * Builds a station folder on disk, makes it the working directory and gives tests direct access to
 * its database. exec and addStudent each open their own SQLite connection and close it before
 * returning, so they hold no lock between calls. Problems are reported as test failures rather
 * than returned. TestData and RunProgram are independent helpers.
 */
#include "support/TempStation.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "db/AdoDatabase.h"
#include "platform/Resources.h"

TempStation::TempStation(bool withDatabase) : previousDir_(QDir::currentPath()) {
    if (!dir_.isValid()) {
        ADD_FAILURE() << "cannot create a temporary directory";
        return;
    }
    // Neither QFile nor SQLite creates missing folders, so data must exist before the pictures and
    // the database.
    QDir(dir_.path()).mkpath(QStringLiteral("data"));
    for (const char* name : {"back.bmp", "shou.gif"}) {
        QFile f(dir_.filePath(QStringLiteral("data/") + QLatin1String(name)));
        f.open(QIODevice::WriteOnly);
        f.write(platform::StationResource(QLatin1String(name)));
    }
    if (withDatabase) {
        QString error;
        if (!CreateStudentDatabase(databasePath(), &error)) {
            ADD_FAILURE() << error.toStdString();
        }
    }
    QDir::setCurrent(dir_.path());
}

TempStation::~TempStation() {
    // Runs before dir_ is destroyed, so the process has left the folder by the time it is deleted.
    QDir::setCurrent(previousDir_);
}

void TempStation::exec(const QString& sql) const {
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(databasePath()).constData(), &db);
    char* message = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        ADD_FAILURE() << "SQL failed: " << (message ? message : "?") << " in " << sql.toStdString();
        // SQLite allocates the message, and the caller has to free it.
        sqlite3_free(message);
    }
    sqlite3_close(db);
}

void TempStation::addStudent(const QString& className, const QString& serialNo, const QString& name,
                             const QString& imageName, const QString& status, const QByteArray& photo) const {
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(databasePath()).constData(), &db);
    sqlite3_stmt* st = nullptr;
    // Without column names the six values go in by table order, so the binding below must follow
    // the order of info's columns.
    sqlite3_prepare_v2(db, "INSERT INTO info VALUES (?, ?, ?, ?, ?, ?)", -1, &st, nullptr);
    const QString texts[] = {className, serialNo, name, imageName, status};
    for (int i = 0; i < 5; ++i) {
        if (texts[i].isNull()) {
            // Parameters count from 1 and texts from 0: className at index 0 fills parameter 1,
            // status fills 5, and the photo takes 6.
            sqlite3_bind_null(st, i + 1);
        } else {
            const QByteArray utf8 = texts[i].toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes; utf8 is gone at the end of this pass,
            // well before sqlite3_step reads them.
            sqlite3_bind_text(st, i + 1, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
        }
    }
    if (photo.isNull()) {
        sqlite3_bind_null(st, 6);
    } else {
        sqlite3_bind_blob(st, 6, photo.constData(), static_cast<int>(photo.size()), SQLITE_TRANSIENT);
    }
    if (sqlite3_step(st) != SQLITE_DONE) {
        ADD_FAILURE() << "insert failed: " << sqlite3_errmsg(db);
    }
    // The statement must go first, as sqlite3_close refuses to close a connection that still has
    // one.
    sqlite3_finalize(st);
    sqlite3_close(db);
}

QString TestData(const QString& relative) {
    return QStringLiteral(QUORVEL_TEST_DATA_DIR "/") + relative;
}

// Also returns -1 on a timeout or a crash. *out stays untouched if the program did not start or
// was killed for taking too long.
int RunProgram(const QString& program, const QStringList& args, QString* out, int timeoutMs) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        return -1;
    }
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out != nullptr) {
        *out = QString::fromUtf8(p.readAll());
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}
