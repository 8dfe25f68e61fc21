#pragma once

#include <QByteArray>
#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "db/Outbox.h"
#include "roster/RosterChange.h"

class CAdoDatabase;

namespace roster {

class DbWorker;
class RosterModel;

// A photo the shutter took, with everything fixed at the shutter: the student (their
// row as the roster showed it, whose revision the store checks) and the picture.
struct PhotoJob {
    quint64 id = 0;         // the capture request it answers
    Student student;        // the row at the shutter
    QImage canvas;          // the photo, at its pixel size
    int dpi = 0;            // written into the JPEG
    bool askRetake = true;  // a student who has a photo already: ask before replacing it
    // Made by the service: the JPEG, and the time the photo is stamped with (also when it
    // is sent from the outbox later).
    QByteArray jpeg;
    QString takenAt;
};

// How a photo job ended.
struct PhotoResult {
    enum class Kind {
        Stored,      // stored; the roster has the new row
        KeptStored,  // the operator kept the photo the student had
        KeptTheirs,  // another station's photo came first and stays
        Queued,      // the server was away: the photo waits in the outbox
        NoRecord,    // the student's row is gone
        Failed,      // not stored; message says why
    };
    quint64 jobId = 0;
    qint64 recordId = 0;
    Kind kind = Kind::Failed;
    QString message;  // for the operator (Queued, NoRecord, Failed, KeptTheirs)
    QByteArray jpeg;  // Stored, Queued: the bytes
    int waiting = 0;  // photos in the outbox after this one
};

// The questions the service has to ask on the way; the window answers them (a box, the
// retake dialog). Called on the GUI thread; the answer may come later, on the GUI thread.
class PhotoQuestions {
  public:
    virtual ~PhotoQuestions() = default;

    // The student has a stored photo: replace it with the new one?
    struct Retake {
        qint64 recordId = 0;
        QString studentName;
        QByteArray storedJpeg;
        QImage newPhoto;
    };
    virtual void AskRetake(const Retake& question, std::function<void(bool keepNew)> answer) = 0;

    // Another station stored a photo of the student since this one read the row (or
    // while this photo waited in the outbox): replace theirs with this one?
    struct Conflict {
        qint64 recordId = 0;
        QString studentName;
        QString station;
        QString storedAt;  // UTC, ISO 8601
        bool fromOutbox = false;
    };
    virtual void AskConflict(const Conflict& question, std::function<void(bool replace)> answer) = 0;
};

// Stores, retakes, undoes and sends photos on a database worker with a connection of its
// own, and hears the photos other stations store: the GUI thread never waits for the
// database or the network. Every write of a photo, an undo included, names the revision
// the roster read and writes only while the row still has it; on a server it is stamped
// and the other stations are told. Every result reaches the roster model as a Change.
//
// Questions go through PhotoQuestions; the service itself shows nothing.
class PhotoService : public QObject {
    Q_OBJECT
  public:
    PhotoService(CAdoDatabase& db, RosterModel& roster, PhotoQuestions& questions, QObject* parent = nullptr);
    ~PhotoService() override;

    // Reads the whole roster on the reader's connection; the model gets it as a Roster
    // change of that origin (and readFailed on failure).
    void Reload(Origin origin = Origin::Load);
    // On a server: listens for the other stations' photos and sends what the outbox holds
    // from an earlier run.
    void Start();

    void Store(PhotoJob job);
    // Ctrl+Z: puts back the photo and status the last stored photo replaced, exactly,
    // unless another station stored a newer photo since (theirs stays; undoFinished says so).
    bool CanUndo() const { return undo_.has_value(); }
    void Undo();
    void ForgetUndo() { undo_.reset(); }
    // Keeps what the checks said of a stored photo; the row shows it at once.
    // recorded, when given, is called on the GUI thread once the writer has written them
    // (or given up on them).
    void RecordChecks(qint64 recordId, int faces, const QString& failedKeys, std::function<void()> recorded = {});

    // Reads the stored photos of the rows named on the reader's connection, makes each a
    // picture there with `make` (for example a thumbnail decoded at its cell's size) and
    // hands them to `deliver` on the GUI thread, in the order named, a few at a time; rows
    // without a photo are left out. Nothing is delivered once `context` is gone or
    // `cancelled` is set (a newer request of the same view sets it).
    struct Picture {
        qint64 recordId = 0;
        qint64 revision = 0;
        QImage image;
    };
    void LoadPictures(std::vector<qint64> recordIds, std::function<QImage(const QByteArray& jpeg)> make,
                      QObject* context, std::function<void(std::vector<Picture>)> deliver,
                      const std::shared_ptr<std::atomic<bool>>& cancelled = {});

    // Photos waiting in the outbox.
    int waitingPhotos() const { return waiting_; }
    // The name photos are stamped with.
    QString stationName() const;

    // The writer's connection (tests: pause the writer behind a task of their own).
    DbWorker& writer() { return *writer_; }

  Q_SIGNALS:
    void photoFinished(const roster::PhotoResult& result);
    // An undo ended: message for the operator; undone false when nothing was put back.
    void undoFinished(qint64 recordId, bool undone, const QString& message);
    // The roster could not be read (message for the operator).
    void readFailed(const QString& message);
    // Something the operator may want to know without a box: another station's photo,
    // the outbox sent, the server gone or back.
    void notice(const QString& text, bool warning);

  private:
    struct Writer;
    struct UndoStep {
        Student row;     // the row after the photo that may be undone
        QVariant photo;  // what it held before
        QVariant status;
    };
    using WriterPtr = std::shared_ptr<Writer>;
    // The job's work on the writer: what the row holds now decides whether to ask
    // first. Runs again after each answer, with the revision the answer was about.
    static void attempt(DbWorker& w, const QPointer<PhotoService>& self, const WriterPtr& state, bool shared,
                        PhotoJob job, qint64 expected, bool askRetake);
    static void queueInOutbox(DbWorker& w, const QPointer<PhotoService>& self, const WriterPtr& state,
                              const PhotoJob& job, qint64 revision);
    static void sendOutbox(DbWorker& w, const QPointer<PhotoService>& self, const WriterPtr& state);
    static void listen(DbWorker& w, const QPointer<PhotoService>& self, const WriterPtr& state);
    // Runs attempt() again on the writer.
    void retry(PhotoJob job, qint64 expected);
    void askConflict(PhotoJob job, const QString& station, const QString& storedAt, qint64 revision);
    void finish(const PhotoResult& result, const std::optional<Student>& row, const std::optional<UndoStep>& undo);
    void askOutboxConflict(const COutbox::Conflict& conflict);
    void apply(Change change);

    CAdoDatabase& db_;
    RosterModel& roster_;
    PhotoQuestions& questions_;
    QString station_;
    bool shared_ = false;
    std::optional<UndoStep> undo_;
    int waiting_ = 0;
    std::shared_ptr<Writer> writerState_;
    // Last: their threads stop (waiting for the task running) before the state above goes.
    std::unique_ptr<DbWorker> reader_;
    std::unique_ptr<DbWorker> writer_;
};

}  // namespace roster

Q_DECLARE_METATYPE(roster::PhotoResult)
