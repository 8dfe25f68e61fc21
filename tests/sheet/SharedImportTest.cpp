// Two stations importing one file into a shared roster at the same moment, each on a
// connection of its own to a throwaway PostgreSQL server, as two import workers do.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <latch>
#include <thread>

#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "sheet/RosterImport.h"
#include "sheet/Workbook.h"
#include "support/PgCluster.h"
#include "support/TempStation.h"

namespace {

using Status = roster::ImportResult::Status;

// Walks the whole roster on the client and compares the picture name here instead of in the query.
// An empty where counts each row, because the test for emptiness is joined by || before the ?:
// picks 1 or 0.
int Count(CAdoDatabase& db, const QString& where = QString()) {
    RecordsetPtr rs = db.OpenQuery(student::SelectAll());
    int n = 0;
    for (; !rs->IsEOF(); rs->MoveNext()) {
        n += where.isEmpty() || rs->CollectText(student::kImageColumn) == where ? 1 : 0;
    }
    return n;
}

}  // namespace

TEST(SharedImport, TwoStationsImportingOneFileWithSkipStoreEachStudentOnce) {
    QString error;
    PgCluster* pg = PgCluster::Shared(&error);
    ASSERT_NE(pg, nullptr) << error.toStdString();
    // The cluster is shared between the tests, so each test asks for a database name of its own;
    // rows stored by one cannot enter the counts of the other.
    const QString url = pg->createDatabase(QStringLiteral("shared_import"), &error);
    ASSERT_TRUE(CreateServerTables(url, &error)) << error.toStdString();

    constexpr int kStudents = 5000;
    QList<QStringList> grid = {{"班级", "序号", "姓名", "图片命名", "采集状态"}};
    for (int i = 1; i <= kStudents; ++i) {
        // Picture names run from p1 to p5000 without a repeat, so a duplicate reported later can
        // only come from the other station's rows.
        grid.append({"高一1班", QString::number(i), QStringLiteral("学生%1").arg(i), QStringLiteral("p%1").arg(i)});
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("roster.xls"));
    ASSERT_TRUE(xls::SaveWorkbookFile(path, {{xls::Worksheet{roster::kTemplateSheet, false, grid}}}, &error));

    CAdoDatabase a;
    CAdoDatabase b;
    ASSERT_TRUE(a.Open(url, &error)) << error.toStdString();
    ASSERT_TRUE(b.Open(url, &error)) << error.toStdString();
    // Both threads use this one observer, so waiting may be called from either of them; that is
    // why the counter it raises is atomic.
    roster::ImportObserver observer;
    observer.duplicates = roster::DuplicatePolicy::Skip;
    std::atomic<int> waited{0};
    observer.waiting = [&] { ++waited; };
    roster::ImportResult ra;
    roster::ImportResult rb;
    // Neither thread passes the latch until both have arrived, so the two imports start together.
    // Without it the first could finish before the second thread was even running.
    std::latch go(2);
    std::thread second([&] {
        go.arrive_and_wait();
        rb = roster::ImportRoster(b, path, observer);
    });
    go.arrive_and_wait();
    ra = roster::ImportRoster(a, path, observer);
    // rb is written on the second thread and may be read only after this join.
    second.join();

    EXPECT_EQ(ra.status, Status::Finished) << ra.description.toStdString();
    EXPECT_EQ(rb.status, Status::Finished) << rb.description.toStdString();
    // Which station wins is open, so the sums are checked: 5000 + 0 stored and 0 + 5000 skipped,
    // or the reverse.
    EXPECT_EQ(ra.stored + rb.stored, kStudents);
    EXPECT_EQ(ra.skipped + rb.skipped, kStudents);
    // The one that came second waited its turn, and knew every name from the first.
    EXPECT_EQ(waited.load(), 1);
    EXPECT_EQ((ra.stored == 0 ? ra : rb).duplicates.size(), kStudents);
    EXPECT_TRUE((ra.stored == 0 ? ra : rb).duplicates.first().inRoster);
    EXPECT_EQ(Count(a), kStudents);
    EXPECT_EQ(Count(a, QStringLiteral("p4321")), 1);

    // The turn ends with each import: a third one runs at once.
    waited = 0;
    EXPECT_EQ(roster::ImportRoster(b, path, observer).skipped, kStudents);
    EXPECT_EQ(waited.load(), 0);
}

// A stop while another station's import holds the turn ends the wait; nothing is added.
TEST(SharedImport, AStopWhileWaitingForTheTurnEndsTheImport) {
    QString error;
    PgCluster* pg = PgCluster::Shared(&error);
    ASSERT_NE(pg, nullptr) << error.toStdString();
    const QString url = pg->createDatabase(QStringLiteral("shared_import_stop"), &error);
    ASSERT_TRUE(CreateServerTables(url, &error)) << error.toStdString();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("roster.xls"));
    ASSERT_TRUE(xls::SaveWorkbookFile(
        path,
        {{xls::Worksheet{
            roster::kTemplateSheet, false, {{"班级", "序号", "姓名", "图片命名"}, {"1", "1", "甲", "p"}}}}},
        &error));

    CAdoDatabase holder;
    CAdoDatabase waiter;
    ASSERT_TRUE(holder.Open(url, &error));
    ASSERT_TRUE(waiter.Open(url, &error));
    // The turn is taken by hand, with no import behind it, so the waiter is sure to find it held
    // until EndImportTurn.
    ASSERT_EQ(holder.TakeImportTurn(nullptr, {}, &error), CAdoDatabase::TurnResult::Taken);
    std::atomic<bool> stop{false};
    roster::ImportObserver observer;
    observer.stop = &stop;
    // The stop is raised from the waiting callback itself, so it arrives during the wait without
    // depending on timing.
    observer.waiting = [&] { stop = true; };
    EXPECT_EQ(roster::ImportRoster(waiter, path, observer).status, Status::Stopped);
    EXPECT_EQ(Count(waiter), 0);
    holder.EndImportTurn();
    // The same connection can import after its stopped attempt: the one row is stored, not
    // skipped, once the holder has given up the turn.
    EXPECT_EQ(roster::ImportRoster(waiter, path).stored, 1);
}
