#pragma once

#include <QImage>
#include <deque>
#include <memory>
#include <vector>

#include "db/AdoDatabase.h"
#include "roster/PhotoService.h"
#include "roster/RosterModel.h"
#include "support/EngineFixture.h"

// Answers the service's questions from a script and keeps every question asked.
class ScriptedQuestions : public roster::PhotoQuestions {
  public:
    void AskRetake(const Retake& question, std::function<void(bool)> answer) override;
    void AskConflict(const Conflict& question, std::function<void(bool)> answer) override;

    std::deque<bool> retakeAnswers;    // empty: keep the new photo
    std::deque<bool> conflictAnswers;  // empty: keep the photo found
    std::vector<Retake> retakes;
    std::vector<Conflict> conflicts;
};

// One station: its connection, roster model, questions and photo service.
struct Station {
    Station(const QString& address, const QString& name);
    ~Station();

    // The roster read and in the model.
    bool load();
    // Stores a photo of one colour for the student as the roster shows them now, and
    // waits for the result.
    roster::PhotoResult shoot(qint64 recordId, QColor colour, bool askRetake = true);
    // Starts the same without waiting, for the row as given (a copy the roster had).
    void startShot(const roster::Student& row, QColor colour, quint64 jobId = 1, bool askRetake = true);
    // Waits for the next result.
    roster::PhotoResult waitResult();

    CAdoDatabase db;
    roster::RosterModel model;
    ScriptedQuestions questions;
    std::unique_ptr<roster::PhotoService> service;
};

// The test's photo: a JPEG of one colour.
QImage Canvas(QColor colour);
// The photo and status stored for the row, read outside the stations.
student::PhotoState StoredState(const QString& address, qint64 recordId);
// Runs the event loop until condition holds, at most ms.
bool WaitUntil(const std::function<bool()>& condition, int ms = 5000);
// The colour in the middle of a stored JPEG, to the nearest of red, green and blue
// (black for anything else: JPEG moves the values a little).
QColor ColourOf(const QByteArray& jpeg);

// A station folder with three students of class 1 (and one of class 2) on the engine
// of the test's parameter, and station "甲" on it.
class ServiceTest : public EngineTest {
  protected:
    void SetUp() override;
    qint64 idOf(const QString& serial) const;

    std::unique_ptr<Station> a;
};
