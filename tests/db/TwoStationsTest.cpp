#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTest>

#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "support/PgCluster.h"
#include "support/StationPhoto.h"
#include "support/TempStation.h"

namespace {

// A station process and the photos it confirmed.
struct Station {
    QProcess process;
    QList<qint64> confirmed;
    QList<qint64> kept;  // went through the outbox
    QByteArray pending;

    void start(const QString& url, const QString& dir, const QString& name, const QList<qint64>& ids) {
        QStringList args{url, dir, name};
        for (const qint64 id : ids) {
            args.append(QString::number(id));
        }
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(QStringLiteral(QUORVEL_STATION_WORKER), args);
    }
    void read() {
        pending += process.readAllStandardOutput();
        qsizetype nl = 0;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(nl);
            pending.remove(0, nl + 1);
            if (line.startsWith("confirmed ")) {
                confirmed.append(line.mid(10).toLongLong());
            } else if (line.startsWith("kept ")) {
                kept.append(line.mid(5).toLongLong());
            }
        }
    }
};

}  // namespace

// Two stations photograph one class at once; one is killed with SIGKILL and started
// again, the server is stopped and started in the middle. Afterwards every confirmed
// photo is in its own record, whole, stored once, and no outbox holds anything.
TEST(TwoStations, StoreOneClassThroughAKillAndAServerRestart) {
    QString error;
    PgCluster* pg = PgCluster::Shared(&error);
    ASSERT_NE(pg, nullptr) << error.toStdString();
    const QString url = pg->createDatabase(QStringLiteral("two_stations"), &error);
    ASSERT_FALSE(url.isEmpty()) << error.toStdString();
    ASSERT_TRUE(CreateServerTables(url, &error)) << error.toStdString();
    TempStation scratch(false);
    QList<qint64> east;
    QList<qint64> west;
    {
        CAdoDatabase db;
        ASSERT_TRUE(db.Open(url, &error)) << error.toStdString();
        RecordsetPtr rs = db.OpenQuery(student::SelectAllForWriting());
        for (int s = 0; s < 60; ++s) {
            rs->AddNew();
            rs->SetCollect(student::kClassColumn, QStringLiteral("1"));
            rs->SetCollect(student::kSerialColumn, QString::number(s));
            rs->Update();
            (s % 2 == 0 ? east : west).append(rs->RecordId());
        }
    }
    const QString eastDir = scratch.file(QStringLiteral("east"));
    const QString westDir = scratch.file(QStringLiteral("west"));
    Station a;
    Station b;
    a.start(url, eastDir, QStringLiteral("east"), east);
    b.start(url, westDir, QStringLiteral("west"), west);
    ASSERT_TRUE(a.process.waitForStarted() && b.process.waitForStarted());

    // West is killed after a few photos, in the middle of its work.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            b.read();
            return b.confirmed.size() >= 6;
        },
        30000));
    b.process.kill();
    b.process.waitForFinished();
    b.read();
    const QList<qint64> westBeforeKill = b.confirmed;

    // The server goes away while east works, and comes back.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            a.read();
            return a.confirmed.size() >= 10;
        },
        30000));
    ASSERT_TRUE(pg->stop());
    QTest::qWait(800);
    ASSERT_TRUE(pg->start(&error)) << error.toStdString();

    // West starts again with the students it had not confirmed.
    const QList<qint64> westRest = west.mid(westBeforeKill.size());
    Station b2;
    b2.start(url, westDir, QStringLiteral("west"), westRest);
    ASSERT_TRUE(b2.process.waitForStarted());
    for (Station* s : {&a, &b2}) {
        ASSERT_TRUE(s->process.waitForFinished(60000));
        s->read();
        EXPECT_EQ(s->process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(s->process.exitCode(), 0) << s->process.readAllStandardError().toStdString();
    }
    EXPECT_EQ(a.confirmed, east);
    EXPECT_FALSE(a.kept.isEmpty()) << "the server's absence was not seen";
    EXPECT_EQ(westBeforeKill + b2.confirmed, west);

    CAdoDatabase db;
    ASSERT_TRUE(db.Open(url, &error)) << error.toStdString();
    RecordsetPtr rs = db.OpenQuery(student::SelectClass(QStringLiteral("1")));
    ASSERT_EQ(rs->RecordCount(), 60);
    // The photo west was storing when it was killed may be taken again after the
    // restart; every other one was stored exactly once.
    const qint64 inFlight = westRest.value(0);
    for (; !rs->IsEOF(); rs->MoveNext()) {
        const qint64 id = rs->RecordId();
        CField f = rs->Fields().Item(student::kPhoto);
        qint64 named = 0;
        QString station;
        ASSERT_TRUE(ReadStationPhoto(f.GetChunk(f.ActualSize()), &named, &station)) << id;
        EXPECT_EQ(named, id);
        EXPECT_EQ(station, east.contains(id) ? QStringLiteral("east") : QStringLiteral("west")) << id;
        EXPECT_EQ(rs->CollectText(student::kStatusColumn), student::kPhotographed) << id;
        if (id == inFlight) {
            EXPECT_LE(rs->RecordRevision(), 2) << id;
        } else {
            EXPECT_EQ(rs->RecordRevision(), 1) << id;
        }
    }
}
