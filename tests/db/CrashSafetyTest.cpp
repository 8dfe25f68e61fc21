// What survives the program being killed or its station folder being read-only: rows are
// written the way the import writes them (one AddNew/Update each on "select* from info"),
// by a child process that is killed at a random moment.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <cstring>
#include <iostream>
#include <random>

#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "support/TempStation.h"

namespace {

QStringList RowTexts(int i) {
    // Long enough that rows spread over many pages, so kills land inside page writes.
    return {QStringLiteral("%1班").arg(i % 7 + 1), QString::number(i), QStringLiteral("学生%1").arg(i).repeated(8),
            QStringLiteral("pic_%1_").arg(i).repeated(12), QStringLiteral("未照")};
}

// The child: appends rows from first on, reporting each stored row's number on fd.
[[noreturn]] void InsertRows(const QString& path, int first, int fd) {
    CAdoDatabase db;
    QString error;
    if (!db.Open(path, &error)) {
        _exit(3);
    }
    const student::Statement all = student::SelectAllForWriting();
    RecordsetPtr rs = db.OpenQuery(all);
    try {
        for (int i = first;; ++i) {
            rs->AddNew();
            const QStringList texts = RowTexts(i);
            for (int c = 0; c < texts.size(); ++c) {
                rs->SetCollect(c, texts[c]);
            }
            rs->Update();
            if (write(fd, &i, sizeof i) != static_cast<ssize_t>(sizeof i)) {
                _exit(4);
            }
        }
    } catch (const CDbError&) {
        _exit(5);
    }
}

QString IntegrityCheck(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    QString result = QStringLiteral("cannot run");
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return result;
}

}  // namespace

TEST(CrashSafety, RowsStoredBeforeAKillSurviveItWhole) {
    TempStation station;
    std::mt19937 random(20260);
    int stored = 0;
    for (int round = 0; round < 8; ++round) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            InsertRows(station.databasePath(), stored, fds[1]);
        }
        close(fds[1]);
        // Kill after a random number of rows and a random further delay, so the kill
        // falls anywhere in an insert: in the statement, in the WAL append, in a checkpoint.
        const int killAfter = stored + 20 + static_cast<int>(random() % 400);
        int confirmed = stored;
        int last = -1;
        while (confirmed < killAfter && read(fds[0], &last, sizeof last) == static_cast<ssize_t>(sizeof last)) {
            confirmed = last + 1;
        }
        usleep(random() % 3000);
        kill(child, SIGKILL);
        // Rows reported before the child died were stored.
        while (read(fds[0], &last, sizeof last) == static_cast<ssize_t>(sizeof last)) {
            confirmed = last + 1;
        }
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with status " << WEXITSTATUS(status);

        ASSERT_EQ(IntegrityCheck(station.databasePath()), QStringLiteral("ok")) << "round " << round;
        CAdoDatabase db;
        QString error;
        ASSERT_TRUE(db.Open(station.databasePath(), &error)) << error.toStdString();
        RecordsetPtr rs = db.OpenQuery(student::SelectAll());
        ASSERT_TRUE(rs->IsOpen());
        // Every confirmed row, at most the one in progress besides, each exactly as written.
        ASSERT_GE(rs->RecordCount(), confirmed) << "round " << round;
        ASSERT_LE(rs->RecordCount(), confirmed + 1) << "round " << round;
        for (int i = 0; !rs->IsEOF(); ++i, rs->MoveNext()) {
            const QStringList texts = RowTexts(i);
            for (int c = 0; c < texts.size(); ++c) {
                ASSERT_EQ(rs->CollectText(c), texts[c]) << "row " << i << " column " << c << " round " << round;
            }
            EXPECT_EQ(rs->Fields().Item(student::kPhoto).ActualSize(), 0);
        }
        stored = rs->RecordCount();
    }
    EXPECT_GT(stored, 8 * 20);
}

// A station folder on a read-only file system (a read-only bind mount: tests run as
// root, whom file modes do not stop) is refused with a message saying so, and nothing
// in it changes.
TEST(CrashSafety, AReadOnlyStationIsRefusedAndLosesNothing) {
    TempStation station;
    const QByteArray photo("\xFF\xD8\xFF\xE0photo", 9);
    station.addStudent(QStringLiteral("1班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("z3"),
                       QStringLiteral("已照"), photo);
    {
        // The station as the program leaves it: in WAL mode, closed cleanly.
        CAdoDatabase db;
        QString error;
        ASSERT_TRUE(db.Open(station.databasePath(), &error)) << error.toStdString();
    }
    QFile file(station.databasePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    const QByteArray where = QFile::encodeName(station.path());
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(where.constData(), where.constData(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, where.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        GTEST_SKIP() << "cannot make a read-only bind mount here (needs CAP_SYS_ADMIN): " << strerror(errno);
    }
    {
        struct Unmount {
            QByteArray where;
            ~Unmount() { umount2(where.constData(), MNT_DETACH); }
        } unmount{where};
        ASSERT_FALSE(QFile(station.file(QStringLiteral("data/probe"))).open(QIODevice::WriteOnly));

        // The station is refused with a message that says it is read-only, before any
        // photo could be taken and lost.
        CAdoDatabase db;
        QString error;
        EXPECT_FALSE(db.Open(station.databasePath(), &error));
        EXPECT_TRUE(error.contains(QStringLiteral("只读"))) << error.toStdString();
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    CAdoDatabase db;
    QString error;
    ASSERT_TRUE(db.Open(station.databasePath(), &error)) << error.toStdString();
    RecordsetPtr rs = db.OpenQuery(student::SelectAll());
    ASSERT_EQ(rs->RecordCount(), 1);
    EXPECT_EQ(rs->CollectText(student::kStatusColumn), QStringLiteral("已照"));
    EXPECT_EQ(rs->Fields().Item(student::kPhoto).GetChunk(100), photo);
}
