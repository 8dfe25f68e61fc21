// Photo stores of several stations on one PostgreSQL server against one station on its
// own SQLite file, and start-up (connect and the roster's snapshot) on 20,000 students.
// Starts a throwaway PostgreSQL cluster of its own (Unix socket only) and removes it.
//
//   shared_roster_bench [STATIONS] [PHOTOS_PER_STATION]     (default 4 x 500)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "support/PgCluster.h"

namespace {

constexpr int kPhotoBytes = 40 * 1024;
constexpr int kStartupStudents = 20000;

// Both fills make the same rows, 50 students to a class: i = 120 becomes class 3, serial 21.
// QString::arg replaces %1 but leaves i % 50 alone, because a space follows that percent sign.
const char* const kFillPg =
    "INSERT INTO info (班级, 序号, 姓名, 图片命名) SELECT (i / 50 + 1)::text, (i % 50 + 1)::text, '学生' || i, "
    "'photo_' || i FROM generate_series(0, %1 - 1) AS i";
// The recursion emits 0 first and adds 1 while i < count - 1, so a count of 500 ends at 499. Row 0
// comes out whatever the count.
const char* const kFillSqlite =
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1 - 1) "
    "INSERT INTO info (班级, 序号, 姓名, 图片命名) SELECT CAST(i / 50 + 1 AS TEXT), CAST(i % 50 + 1 AS TEXT), "
    "'学生' || i, 'photo_' || i FROM n";

// Keeps the query's order; storePhotos splits the list by position, not by identity value.
std::vector<qint64> allIds(CAdoDatabase& db) {
    std::vector<qint64> ids;
    RecordsetPtr rs = db.OpenQuery(student::SelectAll());
    for (; !rs->IsEOF(); rs->MoveNext()) {
        ids.push_back(rs->RecordId());
    }
    return ids;
}

struct Run {
    double seconds = 0;
    std::vector<double> ms;  // each store
};

// Each station on a connection (and a thread) of its own stores one photo per student
// of its share.
Run storePhotos(const QString& address, int stations, int photos) {
    CAdoDatabase setup;
    QString error;
    if (!setup.Open(address, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        std::exit(1);
    }
    // Must hold at least stations * photos entries, since the threads index it by position without
    // a bounds check; main fills each database with that many rows.
    const std::vector<qint64> ids = allIds(setup);
    // One list per station, sized before any thread starts: each thread appends to its own list
    // only, so no lock is needed.
    std::vector<std::vector<double>> times(static_cast<size_t>(stations));
    QElapsedTimer wall;
    wall.start();
    std::vector<std::thread> threads;
    for (int s = 0; s < stations; ++s) {
        // s is copied because the loop goes on changing it; what is captured by reference outlives
        // the threads, which are joined below.
        threads.emplace_back([&, s] {
            CAdoDatabase db;
            QString err;
            if (!db.Open(address, &err)) {
                return;
            }
            QByteArray jpeg(kPhotoBytes, static_cast<char>(s));
            for (int p = 0; p < photos; ++p) {
                // Stations take disjoint blocks: with 500 photos each, station 2 stores to
                // positions 1000 to 1499.
                const qint64 id = ids[static_cast<size_t>(s * photos + p)];
                jpeg[p % kPhotoBytes] = static_cast<char>(p);
                QElapsedTimer t;
                t.start();
                try {
                    db.StorePhoto(id, 0, jpeg);
                } catch (const CDbError&) {
                    // A failed store adds no time, so it lowers the photo count and the throughput
                    // and stays out of the percentiles.
                    continue;
                }
                times[static_cast<size_t>(s)].push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    Run run;
    // Covers starting the threads and each station's connect as well as the stores, so photos/s
    // cannot be derived from the store times alone.
    run.seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    for (const auto& t : times) {
        run.ms.insert(run.ms.end(), t.begin(), t.end());
    }
    std::sort(run.ms.begin(), run.ms.end());
    return run;
}

void report(const char* what, const Run& run) {
    // Picks the time at fraction q of the sorted list: of 2000 samples, p99 is index 1980. The min
    // keeps the index inside the list, and an empty run gives 0.
    const auto at = [&](double q) {
        return run.ms.empty() ? 0.0 : run.ms[std::min(run.ms.size() - 1, static_cast<size_t>(q * run.ms.size()))];
    };
    std::printf("%-34s %6zu photos  %8.1f photos/s  p50 %7.2f ms  p99 %7.2f ms\n", what, run.ms.size(),
                static_cast<double>(run.ms.size()) / run.seconds, at(0.50), at(0.99));
}

// The clock starts before the connection opens, and each call opens a new one. It stops once the
// row count is known, without walking the rows; a wrong count is only reported, and the time is
// still returned.
double startup(const QString& address) {
    QElapsedTimer t;
    t.start();
    CAdoDatabase db;
    QString error;
    if (!db.Open(address, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        std::exit(1);
    }
    RecordsetPtr rs = db.OpenQuery(student::SelectOrderedByClass());
    if (rs->RecordCount() != kStartupStudents) {
        std::fprintf(stderr, "unexpected roster size %d\n", rs->RecordCount());
    }
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int stations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
    const int photos = argc > 2 ? std::max(1, std::atoi(argv[2])) : 500;
    QString error;
    PgCluster* pg = PgCluster::Shared(&error);
    if (pg == nullptr) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QTemporaryDir dir;

    const QString shared = pg->createDatabase(QStringLiteral("bench_store"), &error);
    // The shared database gets rows for all stations, 4 x 500 = 2000 by default, the SQLite file
    // below only one station's 500. The chain stops at the first failure, so the tables exist
    // before the fill runs.
    if (shared.isEmpty() || !CreateServerTables(shared, &error) ||
        !pg->psql(QStringLiteral("bench_store"), QString::fromUtf8(kFillPg).arg(stations * photos), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QString file = dir.filePath(QStringLiteral("store.db"));
    CAdoDatabase fill;
    if (!CreateStudentDatabase(file, &error) || !fill.Open(file, &error) ||
        !fill.ExecuteSql(QString::fromUtf8(kFillSqlite).arg(photos))) {
        std::fprintf(stderr, "%s %s\n", qPrintable(error), qPrintable(fill.LastError()));
        return 1;
    }
    std::printf("photo stores, %d KiB each (the server: a local cluster, Unix socket)\n", kPhotoBytes / 1024);
    report(qPrintable(QStringLiteral("PostgreSQL, %1 stations x %2").arg(stations).arg(photos)),
           storePhotos(shared, stations, photos));
    report(qPrintable(QStringLiteral("SQLite, 1 station x %1").arg(photos)), storePhotos(file, 1, photos));

    const QString big = pg->createDatabase(QStringLiteral("bench_startup"), &error);
    const QString bigFile = dir.filePath(QStringLiteral("startup.db"));
    CAdoDatabase fillBig;
    if (big.isEmpty() || !CreateServerTables(big, &error) ||
        !pg->psql(QStringLiteral("bench_startup"), QString::fromUtf8(kFillPg).arg(kStartupStudents), &error) ||
        !CreateStudentDatabase(bigFile, &error) || !fillBig.Open(bigFile, &error) ||
        !fillBig.ExecuteSql(QString::fromUtf8(kFillSqlite).arg(kStartupStudents))) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("start-up on %d students (connect, roster by class):\n", kStartupStudents);
    startup(big);  // warm the server's cache, as a running server is
    std::printf("  PostgreSQL  %8.1f ms\n", startup(big));
    // The first run is discarded here too, so both printed figures come from a repeated start-up.
    startup(bigFile);
    std::printf("  SQLite      %8.1f ms\n", startup(bigFile));
    return 0;
}
