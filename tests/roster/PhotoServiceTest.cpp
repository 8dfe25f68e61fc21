#include <gtest/gtest.h>

#include <QSignalSpy>

#include "capture/PhotoPipeline.h"
#include "db/RosterTable.h"
#include "db/StudentTable.h"
#include "roster/ServiceFixture.h"

// The photo service on both engines: every photo write names the revision its writer
// read, so a photo another station stored in between is never overwritten unasked, and
// every result reaches the roster model as one change.

using roster::Origin;
using roster::PhotoResult;

namespace {

// What the model said about each change, in order.
struct Heard {
    explicit Heard(roster::RosterModel& model) {
        QObject::connect(&model, &roster::RosterModel::changed, &model,
                         [this](const roster::Change& c, const QStringList& classes) {
                             origins.push_back(c.origin);
                             touched.push_back(classes);
                         });
    }
    std::vector<Origin> origins;
    std::vector<QStringList> touched;
};

// A photo written outside the station under test, by another station's connection.
void writeElsewhere(const QString& address, const QString& station, qint64 id, QColor colour) {
    CAdoDatabase other;
    other.SetStationName(station);
    QString error;
    ASSERT_TRUE(other.Open(address, &error)) << error.toStdString();
    const qint64 revision = student::ReadPhotoState(other, id)->revision;
    const PhotoStoreResult r = other.StorePhoto(id, revision, photo::EncodePhoto(Canvas(colour), 300));
    ASSERT_EQ(r.kind, PhotoStoreResult::Kind::Stored);
}

}  // namespace

class PhotoServiceTest : public ServiceTest {};

// A photo stored and undone: the database, the row, the class's count and the change
// events all follow, and the undo puts back exactly what was there (no photo, no status).
TEST_P(PhotoServiceTest, StoresAndUndoesThroughTheRoster) {
    Heard heard(a->model);
    const qint64 id = idOf(QStringLiteral("1"));
    const PhotoResult stored = a->shoot(id, Qt::red);
    ASSERT_EQ(stored.kind, PhotoResult::Kind::Stored) << stored.message.toStdString();

    const student::PhotoState after = StoredState(address(), id);
    EXPECT_EQ(after.photo.toByteArray(), stored.jpeg);
    EXPECT_EQ(after.status.toString(), student::kPhotographed);
    EXPECT_EQ(after.revision, 1);
    EXPECT_EQ(ColourOf(stored.jpeg), QColor(Qt::red));
    const roster::Student* row = a->model.Find(id);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->hasPhoto());
    EXPECT_EQ(row->revision, 1);
    EXPECT_EQ(row->status, student::kPhotographed);
    EXPECT_EQ(a->model.CountOf(QStringLiteral("1")).photographed, 1);
    EXPECT_EQ(a->model.SchoolCount().photographed, 1);
    ASSERT_EQ(heard.origins, (std::vector<Origin>{Origin::ThisStation}));
    EXPECT_EQ(heard.touched.back(), QStringList{QStringLiteral("1")});

    QSignalSpy undone(a->service.get(), &roster::PhotoService::undoFinished);
    ASSERT_TRUE(a->service->CanUndo());
    a->service->Undo();
    ASSERT_TRUE(WaitUntil([&] { return undone.count() == 1; }));
    EXPECT_TRUE(undone.first().at(1).toBool()) << undone.first().at(2).toString().toStdString();
    const student::PhotoState back = StoredState(address(), id);
    EXPECT_TRUE(back.photo.isNull());
    EXPECT_TRUE(back.status.isNull());
    EXPECT_EQ(back.revision, 2);
    EXPECT_FALSE(a->model.Find(id)->hasPhoto());
    EXPECT_EQ(a->model.CountOf(QStringLiteral("1")).photographed, 0);
    EXPECT_EQ(heard.origins.back(), Origin::Undo);
    EXPECT_FALSE(a->service->CanUndo());
}

// A student with a photo: the operator sees the stored photo and chooses; keeping it
// writes nothing.
TEST_P(PhotoServiceTest, ARetakeIsAskedWithTheStoredPhoto) {
    const qint64 id = idOf(QStringLiteral("2"));
    const PhotoResult first = a->shoot(id, Qt::red);
    ASSERT_EQ(first.kind, PhotoResult::Kind::Stored);

    a->questions.retakeAnswers = {false, true};
    EXPECT_EQ(a->shoot(id, Qt::blue).kind, PhotoResult::Kind::KeptStored);
    ASSERT_EQ(a->questions.retakes.size(), 1u);
    EXPECT_EQ(a->questions.retakes[0].storedJpeg, first.jpeg);
    EXPECT_EQ(a->questions.retakes[0].studentName, QStringLiteral("乙"));
    EXPECT_EQ(ColourOf(StoredState(address(), id).photo.toByteArray()), QColor(Qt::red));

    EXPECT_EQ(a->shoot(id, Qt::blue).kind, PhotoResult::Kind::Stored);
    const student::PhotoState now = StoredState(address(), id);
    EXPECT_EQ(ColourOf(now.photo.toByteArray()), QColor(Qt::blue));
    EXPECT_EQ(now.revision, 2);
    // Without the question (retake=replace) the photo is replaced at once.
    EXPECT_EQ(a->shoot(id, Qt::green, false).kind, PhotoResult::Kind::Stored);
    EXPECT_EQ(a->questions.retakes.size(), 2u);
}

// Another station stored a photo after this one read the row: the operator is asked,
// naming that station and when; "no" keeps theirs (and the roster shows it), "yes"
// replaces it.
TEST_P(PhotoServiceTest, APhotoStoredElsewhereSinceTheShutterIsAskedAbout) {
    const qint64 id = idOf(QStringLiteral("2"));
    const roster::Student seen = *a->model.Find(id);
    writeElsewhere(address(), QStringLiteral("乙站"), id, Qt::green);

    a->startShot(seen, Qt::red);
    EXPECT_EQ(a->waitResult().kind, PhotoResult::Kind::KeptTheirs);
    ASSERT_EQ(a->questions.conflicts.size(), 1u);
    EXPECT_EQ(a->questions.conflicts[0].station, QStringLiteral("乙站"));
    EXPECT_FALSE(a->questions.conflicts[0].storedAt.isEmpty());
    EXPECT_EQ(ColourOf(StoredState(address(), id).photo.toByteArray()), QColor(Qt::green));
    ASSERT_TRUE(WaitUntil([&] { return a->model.Find(id)->revision == 1; }));
    EXPECT_EQ(a->model.Find(id)->storedBy, QStringLiteral("乙站"));

    a->questions.conflictAnswers = {true};
    a->startShot(seen, Qt::red);
    EXPECT_EQ(a->waitResult().kind, PhotoResult::Kind::Stored);
    const student::PhotoState now = StoredState(address(), id);
    EXPECT_EQ(ColourOf(now.photo.toByteArray()), QColor(Qt::red));
    EXPECT_EQ(now.revision, 2);
    // Undoing the replacement brings theirs back.
    QSignalSpy undone(a->service.get(), &roster::PhotoService::undoFinished);
    a->service->Undo();
    ASSERT_TRUE(WaitUntil([&] { return undone.count() == 1; }));
    EXPECT_EQ(ColourOf(StoredState(address(), id).photo.toByteArray()), QColor(Qt::green));
}

// Ctrl+Z after another station stored a newer photo: theirs stays, and the message
// names the station.
TEST_P(PhotoServiceTest, AnUndoKeepsANewerPhotoOfAnotherStation) {
    const qint64 id = idOf(QStringLiteral("3"));
    ASSERT_EQ(a->shoot(id, Qt::red).kind, PhotoResult::Kind::Stored);
    writeElsewhere(address(), QStringLiteral("乙站"), id, Qt::blue);

    QSignalSpy undone(a->service.get(), &roster::PhotoService::undoFinished);
    a->service->Undo();
    ASSERT_TRUE(WaitUntil([&] { return undone.count() == 1; }));
    EXPECT_FALSE(undone.first().at(1).toBool());
    EXPECT_TRUE(undone.first().at(2).toString().contains(QStringLiteral("乙站")))
        << undone.first().at(2).toString().toStdString();
    const student::PhotoState now = StoredState(address(), id);
    EXPECT_EQ(ColourOf(now.photo.toByteArray()), QColor(Qt::blue));
    EXPECT_EQ(now.revision, 2);
    EXPECT_EQ(a->model.Find(id)->storedBy, QStringLiteral("乙站"));
}

// Two stations shoot the same student at the same moment: one photo is stored whole,
// the other operator is asked (naming the first station) and, keeping it, stores nothing.
TEST_P(PhotoServiceTest, TheSameStudentShotTwiceAtOnceKeepsOnePhotoAndAsks) {
    Station b(address(), QStringLiteral("乙站"));
    ASSERT_TRUE(b.load());
    const qint64 id = idOf(QStringLiteral("1"));
    QSignalSpy doneA(a->service.get(), &roster::PhotoService::photoFinished);
    QSignalSpy doneB(b.service.get(), &roster::PhotoService::photoFinished);
    a->startShot(*a->model.Find(id), Qt::red);
    b.startShot(*b.model.Find(id), Qt::blue);
    ASSERT_TRUE(WaitUntil([&] { return doneA.count() == 1 && doneB.count() == 1; }, 15000));
    const PhotoResult ra = doneA.first().first().value<PhotoResult>();
    const PhotoResult rb = doneB.first().first().value<PhotoResult>();
    const bool aWon = ra.kind == PhotoResult::Kind::Stored;
    const PhotoResult& lost = aWon ? rb : ra;
    const Station& loser = aWon ? b : *a;
    EXPECT_EQ((aWon ? ra : rb).kind, PhotoResult::Kind::Stored);
    EXPECT_EQ(lost.kind, PhotoResult::Kind::KeptTheirs);
    ASSERT_EQ(loser.questions.conflicts.size(), 1u);
    EXPECT_EQ(loser.questions.conflicts[0].station, aWon ? QStringLiteral("甲站") : QStringLiteral("乙站"));
    const student::PhotoState now = StoredState(address(), id);
    EXPECT_EQ(now.revision, 1);
    EXPECT_EQ(now.photo.toByteArray(), (aWon ? ra : rb).jpeg);
}

// Rows added and changed outside (an import, the edit dialog) come with a reload as one
// change of that origin; the class list and the counts follow.
TEST_P(PhotoServiceTest, AReloadBringsImportsAndEdits) {
    Heard heard(a->model);
    addStudent(QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("戊"), QStringLiteral("p5"));
    a->service->Reload(Origin::Import);
    ASSERT_TRUE(WaitUntil([&] { return !heard.origins.empty(); }));
    EXPECT_EQ(heard.origins.back(), Origin::Import);
    EXPECT_EQ(a->model.Classes(), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    EXPECT_EQ(a->model.CountOf(QStringLiteral("3")).students, 1);

    exec(QStringLiteral("UPDATE info SET 姓名 = '甲甲' WHERE 图片命名 = 'p1'"));
    QSignalSpy rowChanged(&a->model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&a->model, &QAbstractItemModel::modelReset);
    a->service->Reload(Origin::Edit);
    ASSERT_TRUE(WaitUntil([&] { return heard.origins.size() == 2; }));
    EXPECT_EQ(heard.origins.back(), Origin::Edit);
    EXPECT_EQ(rowChanged.count(), 1);  // the one row, in place: the views keep their selection
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(a->model.Find(idOf(QStringLiteral("1")))->name, QStringLiteral("甲甲"));
}

QUORVEL_BOTH_ENGINES(PhotoServiceTest);
