// Opens and walks a record set over 20,000 students with 40 KB photos, against the
// same walk in plain C over the sqlite3 API (the text columns only). The walks time
// alternate in one process, so start-up costs of neither side dilute the ratio; the
// median of the rounds is reported. Then each walk runs once more in a process of its
// own, for its peak memory.
//
//   db_bench [DB_PATH]     (the database is created on first use; default /tmp/quorvel-bench.db)

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "db/AdoDatabase.h"
#include "db/StudentTable.h"

namespace {

constexpr int kStudents = 20000;
constexpr int kPhotoBytes = 40 * 1024;

void createDatabase(const QString& path) {
    QString error;
    if (!CreateStudentDatabase(path, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        std::exit(1);
    }
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO info VALUES (?, ?, ?, ?, '已照', ?)", -1, &st, nullptr);
    QByteArray photo(kPhotoBytes, '\0');
    for (int i = 0; i < kStudents; ++i) {
        for (int b = 0; b < photo.size(); b += 97) {
            photo[b] = static_cast<char>(i + b);
        }
        const QByteArray cls = QByteArray::number(i / 50 + 1);
        const QByteArray serial = QByteArray::number(i % 50 + 1);
        const QByteArray name = QStringLiteral("学生%1").arg(i).toUtf8();
        const QByteArray image = QStringLiteral("photo_%1").arg(i).toUtf8();
        sqlite3_bind_text(st, 1, cls.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, serial.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, image.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_blob(st, 5, photo.constData(), static_cast<int>(photo.size()), SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

long long walkRecordset(const QString& path) {
    CAdoDatabase db;
    QString error;
    if (!db.Open(path, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        std::exit(1);
    }
    long long checksum = 0;
    RecordsetPtr rs = db.OpenQuery(student::SelectAll());
    for (; !rs->IsEOF(); rs->MoveNext()) {
        for (int c = 0; c < student::kTextColumns; ++c) {
            checksum += rs->CollectText(c).size();
        }
        checksum += rs->Fields().Item(student::kPhoto).ActualSize() > 0 ? 1 : 0;
    }
    return checksum + rs->RecordCount();
}

// The anchor: open, prepare, step through the text columns and make each value the
// QString every caller of the record set gets.
long long walkSqlite(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT 班级, 序号, 姓名, 图片命名, 采集状态 FROM info", -1, &st, nullptr);
    long long checksum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < 5; ++c) {
            checksum += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                          sqlite3_column_bytes(st, c))
                            .size();
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return checksum;
}

double msOf(long long (*walk)(const QString&), const QString& path) {
    QElapsedTimer timer;
    timer.start();
    volatile long long sink = walk(path);
    (void)sink;
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    double ms = 0;
    long maxRssKb = 0;
};

Figures measure(const char* self, const char* mode, const QString& path) {
    const pid_t pid = fork();
    if (pid == 0) {
        execl(self, self, mode, QFile::encodeName(path).constData(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    QElapsedTimer timer;
    timer.start();
    wait4(pid, &status, 0, &usage);
    return Figures{static_cast<double>(timer.nsecsElapsed()) / 1e6, usage.ru_maxrss};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && (std::strcmp(argv[1], "--walk-recordset") == 0 || std::strcmp(argv[1], "--walk-sqlite") == 0)) {
        const QString path = QFile::decodeName(argv[2]);
        QElapsedTimer timer;
        timer.start();
        const long long sum = argv[1][7] == 'r' ? walkRecordset(path) : walkSqlite(path);
        std::printf("%s: %.1f ms in the walk (checksum %lld)\n", argv[1] + 2,
                    static_cast<double>(timer.nsecsElapsed()) / 1e6, sum);
        return 0;
    }
    const QString path = argc > 1 ? QFile::decodeName(argv[1]) : QStringLiteral("/tmp/quorvel-bench.db");
    if (!QFile::exists(path)) {
        std::printf("creating %d students with %d-byte photos in %s ...\n", kStudents, kPhotoBytes, qPrintable(path));
        createDatabase(path);
    }
    std::printf("database: %.0f MB\n", static_cast<double>(QFile(path).size()) / 1e6);
    // Warm the page cache so both walks read from memory.
    walkSqlite(path);
    constexpr int kRounds = 9;
    std::vector<double> ours;
    std::vector<double> plain;
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        ours.push_back(msOf(walkRecordset, path));
        plain.push_back(msOf(walkSqlite, path));
        ratios.push_back(ours.back() / plain.back());
    }
    std::printf("walk of %d rows, median of %d alternating rounds in one process:\n", kStudents, kRounds);
    std::printf("  record set (open, snapshot, five texts and the photo size per row)  %.1f ms\n", median(ours));
    std::printf("  anchor: plain C over sqlite3 (open, prepare, five QStrings per row)  %.1f ms\n", median(plain));
    std::printf("  ratio (median of the paired rounds)                                  %.2f\n", median(ratios));
    const Figures oursAlone = measure(argv[0], "--walk-recordset", path);
    const Figures plainAlone = measure(argv[0], "--walk-sqlite", path);
    std::printf("peak memory, each walk in a process of its own: record set %ld KB, plain C %ld KB\n",
                oursAlone.maxRssKb, plainAlone.maxRssKb);
    return 0;
}
