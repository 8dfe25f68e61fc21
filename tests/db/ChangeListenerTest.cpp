#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>

#include "db/AdoDatabase.h"
#include "db/ChangeListener.h"
#include "db/StudentTable.h"
#include "support/PgCluster.h"
#include "support/TempStation.h"

namespace {

QString roster(PgCluster** cluster) {
    QString error;
    *cluster = PgCluster::Shared(&error);
    EXPECT_NE(*cluster, nullptr) << error.toStdString();
    if (*cluster == nullptr) {
        return {};
    }
    const QString url = (*cluster)->createDatabase(QStringLiteral("listened"), &error);
    EXPECT_TRUE(CreateServerTables(url, &error)) << error.toStdString();
    return url;
}

}  // namespace

// A photo stored by another station is heard within a second, through the socket; a
// server that goes away is reported, and listening starts again when it is back.
TEST(ChangeListener, HearsTheOtherStationsPhotosAndALostServer) {
    PgCluster* pg = nullptr;
    const QString url = roster(&pg);
    ASSERT_NE(pg, nullptr);
    CAdoDatabase here;
    CAdoDatabase there;
    QString error;
    ASSERT_TRUE(here.Open(url, &error)) << error.toStdString();
    ASSERT_TRUE(there.Open(url, &error)) << error.toStdString();
    there.SetStationName(QStringLiteral("西门"));
    {
        RecordsetPtr rs = there.OpenQuery(student::SelectAllForWriting());
        rs->AddNew();
        rs->SetCollect(student::kNameColumn, QStringLiteral("甲"));
        rs->Update();
    }
    const qint64 id = there.OpenQuery(student::SelectAll())->RecordId();

    std::unique_ptr<CChangeListener> listener = here.Listen(&error);
    ASSERT_NE(listener, nullptr) << error.toStdString();
    QSignalSpy stored(listener.get(), &CChangeListener::photoStored);
    QSignalSpy lost(listener.get(), &CChangeListener::connectionLost);
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(there.StorePhoto(id, 0, QByteArray("jpeg")).kind, PhotoStoreResult::Kind::Stored);
    ASSERT_TRUE(stored.wait(1000));
    EXPECT_LT(clock.elapsed(), 1000);
    const QList<QVariant> first = stored.takeFirst();
    EXPECT_EQ(first.at(0).toLongLong(), id);
    EXPECT_EQ(first.at(1).toString(), QStringLiteral("西门"));
    // A store that finds a conflict writes nothing and tells nobody.
    ASSERT_EQ(there.StorePhoto(id, 0, QByteArray("stale")).kind, PhotoStoreResult::Kind::Conflict);
    EXPECT_FALSE(stored.wait(300));

    ASSERT_TRUE(pg->stop());
    EXPECT_TRUE(lost.count() > 0 || lost.wait(5000));
    EXPECT_FALSE(listener->IsListening());
    EXPECT_FALSE(listener->Reconnect());
    ASSERT_TRUE(pg->start(&error)) << error.toStdString();
    ASSERT_TRUE(listener->Reconnect());
    // The store's own connection comes back by itself.
    ASSERT_EQ(there.StorePhoto(id, 1, QByteArray("again")).kind, PhotoStoreResult::Kind::Stored);
    ASSERT_TRUE(stored.wait(1000));
    EXPECT_EQ(stored.takeFirst().at(0).toLongLong(), id);

    // A station file is not shared: nothing to listen to.
    TempStation station;
    CAdoDatabase file;
    ASSERT_TRUE(file.Open(station.databasePath(), &error));
    EXPECT_EQ(file.Listen(), nullptr);
}
