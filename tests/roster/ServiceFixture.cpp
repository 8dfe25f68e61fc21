/*
 * Runs a photo station without a window or an operator: a Station opens its own connection, builds
 * a PhotoService on it and drives it through Reload() and Store(). Results arrive as signals, so
 * callers wait in WaitUntil(), which keeps the event loop turning. StoredState() reads over a
 * separate connection, so a check sees the database and not the station's model.
 */
#include "roster/ServiceFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QThread>

#include "db/RosterTable.h"

// The answer is given before this call returns. Each scripted answer is used once: with {false,
// true} the first retake keeps the stored photo, the second replaces it, and a third falls back to
// true.
void ScriptedQuestions::AskRetake(const Retake& question, std::function<void(bool)> answer) {
    retakes.push_back(question);
    bool keepNew = true;
    if (!retakeAnswers.empty()) {
        keepNew = retakeAnswers.front();
        retakeAnswers.pop_front();
    }
    answer(keepNew);
}

// The fallback is the opposite of AskRetake's: with no script left, the other station's photo
// stays.
void ScriptedQuestions::AskConflict(const Conflict& question, std::function<void(bool)> answer) {
    conflicts.push_back(question);
    bool replace = false;
    if (!conflictAnswers.empty()) {
        replace = conflictAnswers.front();
        conflictAnswers.pop_front();
    }
    answer(replace);
}

bool WaitUntil(const std::function<bool()>& condition, int ms) {
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents() returns at once when nothing is pending; the short sleep keeps the loop
        // from spinning.
        QThread::msleep(1);
    }
    return true;
}

QImage Canvas(QColor colour) {
    QImage image(60, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

QColor ColourOf(const QByteArray& jpeg) {
    const QImage image = QImage::fromData(jpeg, "JPG");
    if (image.isNull()) {
        return {};
    }
    const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
    for (const QColor near : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}) {
        // The three channel differences are added up: (250, 4, 3) is 12 away from red and counts
        // as red, while (255, 128, 0) is 128 away and ends as black.
        if (std::abs(c.red() - near.red()) + std::abs(c.green() - near.green()) + std::abs(c.blue() - near.blue()) <
            30) {
            return near;
        }
    }
    return QColor(Qt::black);
}

student::PhotoState StoredState(const QString& address, qint64 recordId) {
    CAdoDatabase side;
    QString error;
    if (!side.Open(address, &error)) {
        ADD_FAILURE() << error.toStdString();
        return {};
    }
    // A row that is not found gives a default state without failing the test.
    return student::ReadPhotoState(side, recordId).value_or(student::PhotoState{});
}

Station::Station(const QString& address, const QString& name) {
    db.SetStationName(name);
    QString error;
    // EXPECT, since gtest's ASSERT macros cannot be used in a constructor.
    EXPECT_TRUE(db.Open(address, &error)) << error.toStdString();
    service = std::make_unique<roster::PhotoService>(db, model, questions);
}

Station::~Station() {
    service.reset();
}

bool Station::load() {
    service->Reload();
    return WaitUntil([this] { return model.loaded(); });
}

// The row is taken as given, so a test can pass a copy read before another station's write, with
// its older revision.
void Station::startShot(const roster::Student& row, QColor colour, quint64 jobId, bool askRetake) {
    roster::PhotoJob job;
    job.id = jobId;
    job.student = row;
    job.canvas = Canvas(colour);
    job.dpi = 300;
    job.askRetake = askRetake;
    service->Store(job);
}

roster::PhotoResult Station::shoot(qint64 recordId, QColor colour, bool askRetake) {
    startShot(*model.Find(recordId), colour, 1, askRetake);
    return waitResult();
}

roster::PhotoResult Station::waitResult() {
    // The spy sees only results sent from here on, so this has to follow startShot() directly.
    QSignalSpy finished(service.get(), &roster::PhotoService::photoFinished);
    if (!WaitUntil([&] { return finished.count() > 0; }, 15000)) {
        ADD_FAILURE() << "no result for the photo";
        return {};
    }
    return finished.first().first().value<roster::PhotoResult>();
}

void ServiceTest::SetUp() {
    EngineTest::SetUp();
    addStudent(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("甲"), QStringLiteral("p1"));
    addStudent(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("乙"), QStringLiteral("p2"));
    addStudent(QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("丙"), QStringLiteral("p3"));
    addStudent(QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("丁"), QStringLiteral("p4"));
    a = std::make_unique<Station>(address(), QStringLiteral("甲站"));
    ASSERT_TRUE(a->load());
}

// Only class "1" is searched, because serial "1" exists in class "2" too. Gives 0 when nothing
// matches.
qint64 ServiceTest::idOf(const QString& serial) const {
    for (int row = 0; row < a->model.rowCount(); ++row) {
        const roster::Student& s = a->model.At(row);
        if (s.className == QLatin1String("1") && s.serialNo == serial) {
            return s.recordId;
        }
    }
    return 0;
}
