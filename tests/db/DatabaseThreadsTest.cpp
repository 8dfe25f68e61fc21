// Two threads on the database at once: a worker on a connection of its own beside the
// user-interface thread, and two threads sharing one object. Run under ThreadSanitizer
// too (label "threads").
#include <gtest/gtest.h>

#include <QSet>
#include <QStringList>
#include <mutex>
#include <thread>

#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "support/TempStation.h"

namespace {

constexpr int kRows = 300;

// Problems seen on a thread, reported by the test's own thread.
class Problems {
  public:
    void add(const QString& what) {
        const std::lock_guard lock(mutex_);
        list_.append(what);
    }
    QStringList list() const {
        const std::lock_guard lock(mutex_);
        return list_;
    }

  private:
    mutable std::mutex mutex_;
    QStringList list_;
};

// Appends kRows rows named prefix + number the way the import does, each through one
// AddNew/Update, and checks after each that the record is the row it stored (its
// identity is not another thread's insert) and that lookups on the object still work.
void AppendRows(CAdoDatabase& db, const QString& prefix, Problems& problems) {
    try {
        const RecordsetPtr rs = db.OpenQuery(student::SelectAllForWriting());
        if (!rs->IsOpen()) {
            problems.add(prefix + QStringLiteral(": ") + rs->OpenError());
            return;
        }
        for (int i = 0; i < kRows; ++i) {
            const QString name = prefix + QString::number(i);
            rs->AddNew();
            rs->SetCollect(student::kClassColumn, prefix);
            rs->SetCollect(student::kNameColumn, name);
            rs->Update();
            if (rs->RecordId() <= 0 || rs->CollectText(student::kNameColumn) != name) {
                problems.add(QStringLiteral("%1 came back as %2").arg(name, rs->CollectText(student::kNameColumn)));
            }
            if (i % 10 == 0) {
                // A failing statement and a query between the writes: both change the
                // object's last error and last record set.
                if (db.RunStatement({.kind = db::Statement::Kind::Delete, .table = QStringLiteral("nosuch")})) {
                    problems.add(QStringLiteral("a delete from a missing table succeeded"));
                }
                const RecordsetPtr own = db.OpenQuery(student::SelectClass(prefix));
                if (!own->IsOpen() || own->RecordCount() != i + 1) {
                    problems.add(QStringLiteral("%1: the class has %2 rows").arg(name).arg(own->RecordCount()));
                }
                // Statements of the wrong kind are refused without the connection: only
                // the object's own state is touched, by both threads at once.
                for (int k = 0; k < 5; ++k) {
                    if (db.RunStatement(student::SelectAll()) || db.OpenQuery(student::DeleteAll())->IsOpen()) {
                        problems.add(QStringLiteral("a statement of the wrong kind ran"));
                    }
                    if (db.LastError().isEmpty() || !db.LastRecordset()) {
                        problems.add(QStringLiteral("no last error or record set"));
                    }
                }
            }
        }
    } catch (const CDbError& e) {
        problems.add(prefix + QStringLiteral(": ") + e.description());
    }
}

// Every row of each class is there exactly once, in the order it was written.
void ExpectRows(CAdoDatabase& db, const QStringList& prefixes) {
    for (const QString& prefix : prefixes) {
        const RecordsetPtr rs = db.OpenQuery(student::SelectClass(prefix));
        ASSERT_TRUE(rs->IsOpen());
        QStringList names;
        for (; !rs->IsEOF(); rs->MoveNext()) {
            names.append(rs->CollectText(student::kNameColumn));
        }
        QStringList expected;
        for (int i = 0; i < kRows; ++i) {
            expected.append(prefix + QString::number(i));
        }
        EXPECT_EQ(names, expected) << prefix.toStdString();
    }
}

}  // namespace

TEST(DatabaseThreads, AWorkerOnAConnectionOfItsOwnWritesWhileTheOtherThreadWorks) {
    TempStation station;
    station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("z3"));
    CAdoDatabase db;
    QString error;
    ASSERT_TRUE(db.Open(station.databasePath(), &error)) << error.toStdString();
    std::unique_ptr<CAdoDatabase> own = db.OpenAnother(&error);
    ASSERT_TRUE(own) << error.toStdString();
    ASSERT_TRUE(own->IsConnected());

    Problems problems;
    std::thread worker([&] { AppendRows(*own, QStringLiteral("导入"), problems); });
    // Meanwhile this thread stores a status on its own roster row, again and again, and
    // reads the roster, as the main window does while an import runs.
    for (int i = 0; i < kRows; ++i) {
        const RecordsetPtr rs = db.OpenQuery(student::SelectByName(QStringLiteral("张三")));
        if (!rs->IsOpen() || rs->IsEOF()) {
            problems.add(QStringLiteral("the roster row is gone: ") + rs->OpenError());
            break;
        }
        try {
            rs->Fields().Item(student::kStatus).SetValue(QString::number(i));
            rs->Update();
        } catch (const CDbError& e) {
            problems.add(QStringLiteral("status %1: %2").arg(i).arg(e.description()));
        }
        if (db.OpenQuery(student::SelectAll())->RecordCount() < 1) {
            problems.add(QStringLiteral("the roster is empty"));
        }
    }
    worker.join();
    EXPECT_EQ(problems.list(), QStringList());

    ExpectRows(db, {QStringLiteral("导入")});
    const RecordsetPtr first = db.OpenQuery(student::SelectByName(QStringLiteral("张三")));
    EXPECT_EQ(first->CollectText(student::kStatusColumn), QString::number(kRows - 1));
    // The second connection is a database object like the first, and closes on its own.
    own.reset();
    EXPECT_EQ(db.OpenQuery(student::SelectAll())->RecordCount(), kRows + 1);
}

TEST(DatabaseThreads, TwoThreadsSharingOneObjectEachKeepTheirOwnRows) {
    TempStation station;
    CAdoDatabase db;
    QString error;
    ASSERT_TRUE(db.Open(station.databasePath(), &error)) << error.toStdString();
    Problems problems;
    std::thread a([&] { AppendRows(db, QStringLiteral("甲"), problems); });
    std::thread b([&] { AppendRows(db, QStringLiteral("乙"), problems); });
    a.join();
    b.join();
    EXPECT_EQ(problems.list(), QStringList());
    ExpectRows(db, {QStringLiteral("甲"), QStringLiteral("乙")});

    // Every row identity is a row of its own.
    const RecordsetPtr all = db.OpenQuery(student::SelectAll());
    QSet<qint64> ids;
    for (; !all->IsEOF(); all->MoveNext()) {
        ids.insert(all->RecordId());
    }
    EXPECT_EQ(ids.size(), 2 * kRows);
}

TEST(DatabaseThreads, AnotherConnectionNeedsAnOpenOne) {
    TempStation station;
    CAdoDatabase db;
    QString error;
    EXPECT_FALSE(db.OpenAnother(&error));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(db.Open(station.databasePath(), &error));
    db.Close();
    EXPECT_FALSE(db.OpenAnother(&error));
}
