#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>

#include "db/Outbox.h"
#include "db/RosterTable.h"
#include "roster/ServiceFixture.h"
#include "support/PgCluster.h"

// Two stations on one server: what one stores reaches the other's roster, and a server
// that stops answering costs no photo and no wait on the GUI thread.

using roster::Origin;
using roster::PhotoResult;

namespace {

class SharedServiceTest : public ServiceTest {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        QString error;
        cluster = PgCluster::Shared(&error);
        ASSERT_NE(cluster, nullptr) << error.toStdString();
        a->service->Start();
    }
    void TearDown() override {
        cluster->resume();
        CAdoDatabase::SetServerAnswerTimeout(10000);
    }
    PgCluster* cluster = nullptr;
};

}  // namespace

// B's photo changes A's row (and its class count) within a second, as another
// station's, stamped with B's name.
TEST_P(SharedServiceTest, AnotherStationsPhotoReachesTheRoster) {
    Station b(address(), QStringLiteral("乙站"));
    ASSERT_TRUE(b.load());
    const qint64 id = idOf(QStringLiteral("2"));
    std::vector<Origin> heard;
    QObject::connect(&a->model, &roster::RosterModel::changed, &a->model,
                     [&](const roster::Change& c, const QStringList&) { heard.push_back(c.origin); });
    ASSERT_EQ(b.shoot(id, Qt::blue).kind, PhotoResult::Kind::Stored);
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(WaitUntil([&] { return a->model.Find(id)->hasPhoto(); }, 1000));
    std::printf("another station's photo reached the roster after %lld ms\n", static_cast<long long>(since.elapsed()));
    EXPECT_EQ(a->model.Find(id)->storedBy, QStringLiteral("乙站"));
    EXPECT_EQ(a->model.CountOf(QStringLiteral("1")).photographed, 1);
    EXPECT_EQ(heard, (std::vector<Origin>{Origin::OtherStation}));
}

// The server freezes while a photo is on its way: the GUI thread goes on (its timer
// keeps ticking), the photo waits in the outbox once the answer timeout has passed, and
// it is stored, and the roster told, when the server answers again.
TEST_P(SharedServiceTest, AFrozenServerQueuesThePhotoAndItIsSentLater) {
    CAdoDatabase::SetServerAnswerTimeout(1500);
    const qint64 id = idOf(QStringLiteral("3"));
    ASSERT_TRUE(cluster->pause());
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    tick.start(10);
    a->startShot(*a->model.Find(id), Qt::red);
    const PhotoResult r = a->waitResult();
    tick.stop();
    EXPECT_EQ(r.kind, PhotoResult::Kind::Queued) << r.message.toStdString();
    EXPECT_EQ(a->service->waitingPhotos(), 1);
    std::printf("longest gap on the GUI thread while the server was frozen: %lld ms\n",
                static_cast<long long>(longest));
    // A GUI thread that waited for the server would have stood still for the answer
    // timeout (1.5 s) at least.
    EXPECT_LT(longest, 1000);

    ASSERT_TRUE(cluster->resume());
    ASSERT_TRUE(WaitUntil([&] { return a->model.Find(id)->hasPhoto(); }, 15000));
    EXPECT_EQ(ColourOf(StoredState(address(), id).photo.toByteArray()), QColor(Qt::red));
    EXPECT_TRUE(WaitUntil([&] { return a->service->waitingPhotos() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Server, SharedServiceTest, ::testing::Values(TestEngine::Postgres), EngineName);
