// Walks of the roster of 20,000 students, each beside the anchor it is compared with,
// all in one process: the walks of a round run one after another and the rounds repeat,
// so that start-up costs and a busy machine weigh on both sides of a ratio alike; the
// median of the rounds' ratios is reported.
//
//   - the record-set walk of the whole table (five texts and the photo's size per row)
//     over a roster with 40 KB photos, against the same walk over the same roster
//     without photos;
//   - that walk against a plain C walk of the same columns over the sqlite3 API (every
//     text made the QString a caller of the record set gets, the kept photo sizes read
//     once and found by row identity), on a connection without SQLite's per-call mutex
//     as the program's, and for comparison on SQLite's default serialized connection;
//   - the start-up walk (rows in class order, student::ReadStudent on each) over the
//     roster with photos, against a plain C walk of the same columns in the same order;
//   - for comparison, a plain C walk that reads the table's own pages instead of the
//     index, with photos against without.
//
// Then each record-set walk runs once more in a process of its own, for its peak memory.
//
//   db_bench [DB_PATH]     (the databases are created on first use, an older layout is
//                           upgraded; default /tmp/quorvel-bench.db, and DB_PATH.nophotos
//                           for the roster without photos)
//   db_bench --walk-recordset|--walk-sqlite|--walk-startup DB_PATH [TIMES]   (one walk alone, for a profiler)

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "db/AdoDatabase.h"
#include "db/Recordset.h"
#include "db/StudentTable.h"

namespace {

constexpr int kStudents = 20000;
constexpr int kPhotoBytes = 40 * 1024;

void createDatabase(const QString& path, bool withPhotos) {
    QString error;
    if (!CreateStudentDatabase(path, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        std::exit(1);
    }
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO info VALUES (?, ?, ?, ?, ?, ?)", -1, &st, nullptr);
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
        // The same texts with and without photos: the walks differ in the photos only.
        sqlite3_bind_text(st, 5, "已照", -1, SQLITE_STATIC);
        if (withPhotos) {
            sqlite3_bind_blob(st, 6, photo.constData(), static_cast<int>(photo.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(st, 6);
        }
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Opens the file with the program's connection: creates it when missing and brings an
// older layout up to date, so that every walk below reads the current layout.
void prepareDatabase(const QString& path, bool withPhotos) {
    if (!QFile::exists(path)) {
        std::printf(
            "creating %d students%s in %s ...\n", kStudents,
            withPhotos ? qPrintable(QStringLiteral(" with %1-byte photos").arg(kPhotoBytes)) : " without photos",
            qPrintable(path));
        createDatabase(path, withPhotos);
    }
    CAdoDatabase db;
    QString error;
    QElapsedTimer timer;
    timer.start();
    if (!db.Open(path, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        std::exit(1);
    }
    std::printf("%s: %.0f MB, opened (and brought to the current layout) in %.0f ms\n", qPrintable(path),
                static_cast<double>(QFile(path).size()) / 1e6, static_cast<double>(timer.nsecsElapsed()) / 1e6);
}

CAdoDatabase& openDatabase(CAdoDatabase& db, const QString& path) {
    QString error;
    if (!db.Open(path, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        std::exit(1);
    }
    return db;
}

// The whole table, as a roster list reads it: the five texts and whether there is a
// photo.
long long walkRecordset(const QString& path) {
    CAdoDatabase db;
    long long checksum = 0;
    RecordsetPtr rs = openDatabase(db, path).OpenQuery(student::SelectAll());
    for (; !rs->IsEOF(); rs->MoveNext()) {
        for (int c = 0; c < student::kTextColumns; ++c) {
            checksum += rs->CollectText(c).size();
        }
        checksum += rs->Fields().Item(student::kPhoto).ActualSize() > 0 ? 1 : 0;
    }
    return checksum + rs->RecordCount();
}

// The walk of the progress panel at start-up: the rows in class order, each read with
// student::ReadStudent.
long long walkStartup(const QString& path) {
    CAdoDatabase db;
    long long checksum = 0;
    RecordsetPtr rs = openDatabase(db, path).OpenQuery(student::SelectOrderedByClass());
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
        const student::StudentRecord r = student::ReadStudent(*rs);
        checksum += r.className.size() + r.serialNo.size() + r.studentName.size() + r.imageName.size() +
                    r.captureStatus.size() + (r.photoSize > 0 ? 1 : 0) + (r.recordId & 1);
    }
    return checksum;
}

// The anchors: open, prepare, step, and make every text the QString a caller of the
// record set gets. With `keptSizes`, first read every kept photo size (row identity,
// size, in identity order) and find each row's by its identity, the first column.
// Without SQLite's per-call mutex, as the program's own connection (one thread walks),
// unless `serialized`: SQLite's default, which locks the connection in every call.
long long walkPlain(const QString& path, const char* sql, int texts, bool keptSizes, bool serialized = false) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                    SQLITE_OPEN_READONLY | (serialized ? 0 : SQLITE_OPEN_NOMUTEX), nullptr);
    sqlite3_stmt* st = nullptr;
    std::vector<std::pair<sqlite3_int64, sqlite3_int64>> sizes;
    if (keptSizes) {
        sqlite3_prepare_v2(db, "SELECT record_id, bytes FROM info_photo_size ORDER BY record_id", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            sizes.emplace_back(sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1));
        }
        sqlite3_finalize(st);
    }
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
        std::exit(1);
    }
    long long checksum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        int c = 0;
        if (keptSizes) {
            const sqlite3_int64 id = sqlite3_column_int64(st, c++);
            const auto it = std::lower_bound(sizes.begin(), sizes.end(), std::make_pair(id, sqlite3_int64{0}));
            checksum += (it != sizes.end() && it->first == id && it->second > 0 ? 1 : 0) + (id & 1);
        }
        for (const int end = c + texts; c < end; ++c) {
            checksum += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                          sqlite3_column_bytes(st, c))
                            .size();
        }
        if (c < sqlite3_column_count(st)) {
            checksum += sqlite3_column_int64(st, c) > 0 ? 1 : 0;
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return checksum;
}

long long plainSameColumns(const QString& path) {
    return walkPlain(path, "SELECT rowid, 班级, 序号, 姓名, 图片命名, 采集状态 FROM info", 5, true);
}

long long plainSameColumnsSerialized(const QString& path) {
    return walkPlain(path, "SELECT rowid, 班级, 序号, 姓名, 图片命名, 采集状态 FROM info", 5, true, true);
}

long long plainStartup(const QString& path) {
    return walkPlain(path, "SELECT rowid, 班级, 序号, 姓名, 图片命名, 采集状态 FROM info ORDER BY 班级, rowid", 5,
                     true);
}

long long plainTextsOnly(const QString& path) {
    return walkPlain(path, "SELECT 班级, 序号, 姓名, 图片命名, 采集状态 FROM info", 5, false);
}

// The texts and the photo's size read from the rows themselves, as a layout without the
// text index and the kept sizes makes every walk read them.
long long plainTablePages(const QString& path) {
    return walkPlain(path, "SELECT 班级, 序号, 姓名, 图片命名, 采集状态, length(图片数据) FROM info NOT INDEXED", 5,
                     false);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Walk {
    const char* label;
    long long (*run)(const QString&);
    bool withPhotos;
    std::vector<double> ms{};
};

double timeOf(const Walk& walk, const QString& photos, const QString& plain) {
    QElapsedTimer timer;
    timer.start();
    volatile long long sink = walk.run(walk.withPhotos ? photos : plain);
    (void)sink;
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

long peakKb(const char* self, const char* mode, const QString& path) {
    const pid_t pid = fork();
    if (pid == 0) {
        execl(self, self, mode, QFile::encodeName(path).constData(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // One walk (or TIMES walks, for a profiler) in a process of its own.
    const struct {
        const char* option;
        long long (*run)(const QString&);
    } alone[] = {
        {"--walk-recordset", walkRecordset}, {"--walk-sqlite", plainSameColumns}, {"--walk-startup", walkStartup}};
    const auto* mode = std::find_if(std::begin(alone), std::end(alone),
                                    [&](const auto& m) { return argc > 1 && std::strcmp(argv[1], m.option) == 0; });
    if ((argc == 3 || argc == 4) && mode != std::end(alone)) {
        const QString path = QFile::decodeName(argv[2]);
        const int times = argc == 4 ? std::max(1, std::atoi(argv[3])) : 1;
        long long sum = 0;
        for (int i = 0; i < times; ++i) {
            sum += mode->run(path);
        }
        std::printf("checksum %lld\n", sum);
        return 0;
    }
    const QString photos = argc > 1 ? QFile::decodeName(argv[1]) : QStringLiteral("/tmp/quorvel-bench.db");
    const QString plain = photos + QStringLiteral(".nophotos");
    prepareDatabase(photos, true);
    prepareDatabase(plain, false);

    enum {
        RsPhotos,
        RsPlain,
        PlainSame,
        PlainSameSerialized,
        Startup,
        PlainStartup,
        PlainTexts,
        PagesPhotos,
        PagesPlain
    };
    std::vector<Walk> walks = {
        {"record set, whole table, with photos", walkRecordset, true},
        {"record set, whole table, without photos", walkRecordset, false},
        {"plain C, same columns (rowid, five texts, kept photo size)", plainSameColumns, true},
        {"plain C, same columns, SQLite's default serialized connection", plainSameColumnsSerialized, true},
        {"record set, start-up walk in class order, with photos", walkStartup, true},
        {"plain C, same columns in class order", plainStartup, true},
        {"plain C, the five texts only", plainTextsOnly, true},
        {"plain C, from the table's pages, with photos", plainTablePages, true},
        {"plain C, from the table's pages, without photos", plainTablePages, false},
    };
    // Warm the page cache so that every walk reads from memory.
    for (const Walk& w : walks) {
        timeOf(w, photos, plain);
    }
    constexpr int kRounds = 11;
    for (int round = 0; round < kRounds; ++round) {
        for (Walk& w : walks) {
            w.ms.push_back(timeOf(w, photos, plain));
        }
    }
    const auto ratio = [&](int a, int b) {
        std::vector<double> r;
        r.reserve(kRounds);
        for (int i = 0; i < kRounds; ++i) {
            r.push_back(walks[static_cast<size_t>(a)].ms[static_cast<size_t>(i)] /
                        walks[static_cast<size_t>(b)].ms[static_cast<size_t>(i)]);
        }
        return median(r);
    };
    std::printf("walks of %d rows (open, query, every row), median of %d rounds in one process:\n", kStudents, kRounds);
    for (const Walk& w : walks) {
        std::printf("  %-62s %7.1f ms\n", w.label, median(w.ms));
    }
    std::printf("ratios (median of the rounds' ratios):\n");
    std::printf("  record-set walk, with photos / anchor: the same walk without photos     %.2f\n",
                ratio(RsPhotos, RsPlain));
    std::printf("  record-set walk / anchor: plain C over the same columns                  %.2f\n",
                ratio(RsPhotos, PlainSame));
    std::printf("  record-set walk / plain C, same columns, serialized connection          %.2f\n",
                ratio(RsPhotos, PlainSameSerialized));
    std::printf("  record-set walk / plain C over the five texts only                       %.2f\n",
                ratio(RsPhotos, PlainTexts));
    std::printf("  start-up walk in class order, with photos / anchor: plain C, same order  %.2f\n",
                ratio(Startup, PlainStartup));
    std::printf("  reading the table's pages: with photos / anchor: without photos          %.2f\n",
                ratio(PagesPhotos, PagesPlain));
    std::printf("peak memory, each walk in a process of its own: record set %ld KB, plain C %ld KB\n",
                peakKb(argv[0], "--walk-recordset", photos), peakKb(argv[0], "--walk-sqlite", photos));
    return 0;
}
