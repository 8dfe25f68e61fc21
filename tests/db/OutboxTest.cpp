#include <gtest/gtest.h>

#include <QFile>

#include "db/AdoDatabase.h"
#include "db/Outbox.h"
#include "db/StudentTable.h"
#include "support/PgCluster.h"
#include "support/TempStation.h"

namespace {

QByteArray photoOf(CAdoDatabase& db, qint64 id, qint64* revision = nullptr) {
    RecordsetPtr rs = db.OpenQuery(student::SelectRecord(id));
    if (!rs->IsOpen() || rs->IsEOF()) {
        return {};
    }
    if (revision != nullptr) {
        *revision = rs->RecordRevision();
    }
    CField f = rs->Fields().Item(student::kPhoto);
    return f.GetChunk(f.ActualSize());
}

}  // namespace

// Photos taken while the server is away wait in the outbox and are sent in order when
// it is back: each once, with the conflict check of its shutter; a photo already sent
// before a crash is not stored again.
TEST(Outbox, KeepsPhotosWhileTheServerIsAwayAndSendsEachOnce) {
    QString error;
    PgCluster* pg = PgCluster::Shared(&error);
    ASSERT_NE(pg, nullptr) << error.toStdString();
    const QString url = pg->createDatabase(QStringLiteral("outbox"), &error);
    ASSERT_TRUE(CreateServerTables(url, &error)) << error.toStdString();
    TempStation station(false);
    CAdoDatabase db;
    CAdoDatabase other;
    ASSERT_TRUE(db.Open(url, &error)) << error.toStdString();
    ASSERT_TRUE(other.Open(url, &error)) << error.toStdString();
    db.SetStationName(QStringLiteral("东门"));
    other.SetStationName(QStringLiteral("西门"));
    std::vector<qint64> ids;
    {
        RecordsetPtr rs = db.OpenQuery(student::SelectAllForWriting());
        for (int s = 0; s < 3; ++s) {
            rs->AddNew();
            rs->SetCollect(student::kNameColumn, QStringLiteral("学生%1").arg(s));
            rs->Update();
            ids.push_back(rs->RecordId());
        }
    }
    COutbox outbox;
    ASSERT_TRUE(outbox.Open(station.file(COutbox::DefaultPath()), &error)) << error.toStdString();

    ASSERT_TRUE(pg->stop());
    try {
        db.StorePhoto(ids[0], 0, QByteArray("a"));
        ADD_FAILURE() << "stored without a server";
    } catch (const CDbError& e) {
        EXPECT_EQ(e.code(), dberr::kConnectionLost);
        EXPECT_TRUE(e.description().contains(QStringLiteral("连接断开"))) << e.description().toStdString();
    }
    for (size_t k = 0; k < ids.size(); ++k) {
        ASSERT_TRUE(outbox.Add(ids[k], 0, QByteArray(1, char('a' + k)), &error)) << error.toStdString();
    }
    EXPECT_EQ(outbox.Count(), 3);
    const COutbox::SendResult away = outbox.Send(db);
    EXPECT_TRUE(away.serverAway);
    EXPECT_EQ(away.stored, 0);
    EXPECT_EQ(outbox.Count(), 3);
    ASSERT_TRUE(pg->start(&error)) << error.toStdString();

    // Another station photographed the third student meanwhile.
    ASSERT_EQ(other.StorePhoto(ids[2], 0, QByteArray("theirs")).kind, PhotoStoreResult::Kind::Stored);
    // A copy of the outbox as it was: the state a crash right after the stores leaves.
    const QString file = station.file(COutbox::DefaultPath());
    QFile::remove(file + QStringLiteral(".copy"));
    ASSERT_TRUE(QFile::copy(file, file + QStringLiteral(".copy")));

    COutbox::SendResult sent = outbox.Send(db);
    EXPECT_FALSE(sent.serverAway);
    EXPECT_EQ(sent.stored, 2);
    ASSERT_EQ(sent.conflicts.size(), 1);
    EXPECT_EQ(sent.conflicts[0].station, QStringLiteral("西门"));
    EXPECT_EQ(sent.conflicts[0].entry.recordId, ids[2]);
    EXPECT_EQ(outbox.Count(), 1);
    qint64 revision = 0;
    EXPECT_EQ(photoOf(db, ids[0], &revision), QByteArray("a"));
    EXPECT_EQ(revision, 1);
    EXPECT_EQ(photoOf(db, ids[1]), QByteArray("b"));
    EXPECT_EQ(photoOf(db, ids[2]), QByteArray("theirs"));
    ASSERT_TRUE(outbox.Resolve(db, sent.conflicts[0], true, &error)) << error.toStdString();
    EXPECT_EQ(photoOf(db, ids[2]), QByteArray("c"));
    EXPECT_EQ(outbox.Count(), 0);

    // After the crash the outbox holds the three again: the two sent are found stored by
    // this station and dropped, not stored twice; the conflict is asked again.
    {
        COutbox reopened;
        QFile::remove(file);
        ASSERT_TRUE(QFile::rename(file + QStringLiteral(".copy"), file));
        ASSERT_TRUE(reopened.Open(file, &error)) << error.toStdString();
        sent = reopened.Send(db);
        EXPECT_EQ(sent.stored, 2);
        ASSERT_EQ(sent.conflicts.size(), 1);
        EXPECT_EQ(sent.conflicts[0].station, QStringLiteral("东门"));  // the replacement above
        ASSERT_TRUE(reopened.Resolve(db, sent.conflicts[0], false, &error));
        EXPECT_EQ(reopened.Count(), 0);
    }
    EXPECT_EQ(photoOf(db, ids[0], &revision), QByteArray("a"));
    EXPECT_EQ(revision, 1);
    EXPECT_EQ(photoOf(db, ids[2]), QByteArray("c"));
}
