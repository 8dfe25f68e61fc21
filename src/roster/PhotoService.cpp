/*
 * Stores, undoes and loads student photos on two background workers, so that the thread the
 * service lives on does not wait for the database. The reader loads the roster and pictures; the
 * writer stores photos, listens for other stations' changes and sends photos kept in the outbox.
 * Store leads to attempt, which ends in finish or in a question to the operator whose answer can
 * start another round through retry. Results go back through PostCall, so roster_, undo_ and
 * waiting_ are touched on the service's thread, while the Writer state belongs to the writer's
 * thread. Start must be called once for a shared database, as it sets up the listener and sends
 * what an earlier run left.
 */
#include "roster/PhotoService.h"

#include <QDateTime>
#include <QFile>
#include <QTimer>
#include <algorithm>

#include "capture/PhotoPipeline.h"
#include "db/AdoDatabase.h"
#include "db/ChangeListener.h"
#include "db/PhotoChecks.h"
#include "db/StudentTable.h"
#include "platform/PostCall.h"
#include "roster/DbWorker.h"
#include "roster/RosterModel.h"

namespace roster {
namespace {

const QString kNotEncoded = QStringLiteral("照片无法编码为 JPEG，照片没有保存，请重新拍照！");
const QString kRecordGone = QStringLiteral("这位学生的记录已经不存在，照片没有保存！");
const QString kFailed = QStringLiteral("操作失败!");
const QString kReadFailed = QStringLiteral("读入数据失败！");
// How often the outbox is tried, and a lost listener connected again, while the server
// is away.
constexpr int kRetryMs = 3000;

// In UTC, so that stamps from different stations can be compared as they are. The text ends in Z,
// which lets localTime convert it back: 08:30:15.250Z reads 16:30:15 on a station eight hours
// ahead.
QString now() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// Tells a connection that is gone from a statement that failed on a working one. Callers drop the
// connection in the first case, so that later work does not go on with a dead one.
bool lost(const CDbError& e) {
    return e.code() == dberr::kConnectionLost;
}

// The row after a photo was written: what the roster showed, with the new photo.
Student withPhoto(Student row, qint64 bytes, qint64 revision, const QString& station, const QString& at) {
    row.photoBytes = bytes;
    row.status = student::kPhotographed;
    // Undo gives this revision as the one it expects to find, so it has to be the one the write
    // returned. With the older one, undoing would look like a conflict with another station.
    row.revision = revision;
    row.storedBy = station;
    row.storedAt = at;
    row.failedChecks.clear();  // the checks were of the photo replaced
    return row;
}

// A stamp's time as the operator reads it: local, to the second.
QString localTime(const QString& iso) {
    // A stamp that cannot be parsed is shown as it stands rather than as an empty text.
    const QDateTime at = QDateTime::fromString(iso, Qt::ISODate);
    return at.isValid() ? at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : iso;
}

}  // namespace

// What lives on the writer's thread: the outbox, the listener and their timers.
struct PhotoService::Writer {
    // Null until openOutbox has succeeded, so code that may run earlier has to test it first, as
    // sendOutbox does.
    std::unique_ptr<COutbox> outbox;
    // Null until listen has succeeded. It and the two timers are owned by the worker's context, so
    // Writer must not delete them.
    CChangeListener* listener = nullptr;  // children of the writer's context
    QTimer* relisten = nullptr;
    QTimer* resend = nullptr;
    bool sending = false;
    // While this is set, sendOutbox returns at once, so ticks of the resend timer do nothing until
    // the operator's answer has been carried out.
    bool asking = false;  // an outbox conflict is with the operator

    // Tries the outbox again every few seconds while it holds photos.
    void keepSending(DbWorker& w, const QPointer<PhotoService>& self, const std::shared_ptr<Writer>& state) {
        // Made on first need and on the writer's thread, because a QTimer has to be started from
        // the thread it lives on. Its connection holds a reference to state, which keeps the
        // Writer alive as long as the timer.
        if (resend == nullptr) {
            resend = new QTimer(w.context());
            resend->setInterval(kRetryMs);
            QObject::connect(resend, &QTimer::timeout, resend, [&w, self, state] { sendOutbox(w, self, state); });
        }
        // Starting a running timer begins its interval anew, so the next try comes 3000 ms after
        // the latest call, not after the first.
        resend->start();
    }

    bool openOutbox(QString* error) {
        if (outbox) {
            return true;
        }
        // The box is opened under a local pointer and kept only once that worked. A failed Open
        // leaves outbox null, and the next call tries again from the beginning.
        auto box = std::make_unique<COutbox>();
        if (!box->Open(COutbox::DefaultPath(), error)) {
            return false;
        }
        outbox = std::move(box);
        return true;
    }
};

PhotoService::PhotoService(CAdoDatabase& db, RosterModel& roster, PhotoQuestions& questions, QObject* parent)
    : QObject(parent)
    , db_(db)
    , roster_(roster)
    , questions_(questions)
    , station_(db.StationName())
    , shared_(db.IsShared())
    , writerState_(std::make_shared<Writer>())
    , reader_(std::make_unique<DbWorker>(db, QStringLiteral("roster-reader")))
    , writer_(std::make_unique<DbWorker>(db, QStringLiteral("roster-writer"))) {
    // Registered so that Qt can copy these types when a signal carrying them is delivered through
    // an event queue.
    qRegisterMetaType<roster::PhotoResult>();
    qRegisterMetaType<roster::Change>();
}

PhotoService::~PhotoService() {
    // The threads first: nothing of theirs may run once the rest of the service is gone.
    writer_.reset();
    reader_.reset();
}

QString PhotoService::stationName() const {
    return station_;
}

void PhotoService::apply(Change change) {
    roster_.Apply(std::move(change));
}

// Replaces the whole roster with what the reader finds. When the read fails the roster stays as it
// was and readFailed is emitted instead.
void PhotoService::Reload(Origin origin) {
    QPointer<PhotoService> self(this);
    reader_->Post([self, origin](DbWorker& w) {
        try {
            std::vector<Student> rows = student::ReadRoster(w.Connection());
            platform::PostCall(self, [self, origin, rows = std::move(rows)]() mutable {
                self->apply(Change{Change::Kind::Roster, origin, std::move(rows), {}});
            });
        } catch (const CDbError& e) {
            if (lost(e)) {
                w.DropConnection();
            }
            platform::PostCall(self, [self] { Q_EMIT self->readFailed(kReadFailed); });
        }
    });
}

// Reads the photos in batches and calls deliver once for each batch that brought any; with 20 ids
// the batches hold 8, 8 and 4. The function make runs on the reader's thread, which keeps image
// work off the GUI thread but means it must not touch widgets. An error ends the whole request
// without a word to the caller; batches already posted still arrive.
void PhotoService::LoadPictures(std::vector<qint64> recordIds, std::function<QImage(const QByteArray&)> make,
                                QObject* context, std::function<void(std::vector<Picture>)> deliver,
                                const std::shared_ptr<std::atomic<bool>>& cancelled) {
    // A few at a time: the first cells show while the rest are read, and each batch is
    // one repaint of the cells it brings.
    constexpr size_t kBatch = 8;
    QPointer<QObject> target(context);
    reader_->Post([ids = std::move(recordIds), make = std::move(make), target, deliver = std::move(deliver),
                   cancelled](DbWorker& w) {
        for (size_t first = 0; first < ids.size(); first += kBatch) {
            if ((cancelled && cancelled->load()) || !target) {
                return;
            }
            const std::vector<qint64> part(
                ids.begin() + static_cast<std::ptrdiff_t>(first),
                ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), first + kBatch)));
            std::vector<Picture> pictures;
            try {
                for (student::StoredBytes& photo : student::ReadPhotos(w.Connection(), part)) {
                    pictures.push_back({photo.recordId, photo.revision, make(photo.jpeg)});
                }
            } catch (const CDbError& e) {
                if (lost(e)) {
                    w.DropConnection();
                }
                return;  // the cells stay empty; the next build reads them again
            }
            if (!pictures.empty()) {
                // Cancelling is tested again here because it may happen after the batch was posted
                // and before it is delivered. deliver is copied, not moved, since later batches
                // need it too.
                platform::PostCall(target, [deliver, cancelled, pictures = std::move(pictures)]() mutable {
                    if (!(cancelled && cancelled->load())) {
                        deliver(std::move(pictures));
                    }
                });
            }
        }
    });
}

// Encodes the photo on the writer's thread and makes the first attempt to store it. The outcome
// comes through finish, at once or after the operator has answered a question.
void PhotoService::Store(PhotoJob job) {
    // A newer photo is what Ctrl+Z undoes from now on.
    undo_.reset();
    QPointer<PhotoService> self(this);
    writer_->Post([self, state = writerState_, shared = shared_, job = std::move(job)](DbWorker& w) mutable {
        job.jpeg = photo::EncodePhoto(job.canvas, job.dpi);
        if (job.jpeg.isEmpty()) {
            const PhotoResult r{job.id, job.student.recordId, PhotoResult::Kind::Failed, kNotEncoded, {}, 0};
            platform::PostCall(self, [self, r] { self->finish(r, std::nullopt, std::nullopt); });
            return;
        }
        // Set once, before the first attempt. A photo that is stored after a question, or waits in
        // the outbox, thus keeps this time and not that of the later write.
        job.takenAt = now();
        // Copied out before job is moved in the call below, as the arguments of a call may be
        // evaluated in any order.
        const qint64 expected = job.student.revision;
        const bool ask = job.askRetake;
        attempt(w, self, state, shared, std::move(job), expected, ask);
    });
}

// Another round after the operator chose the new photo. The picture is already encoded and the
// retake question is not put again. expected is the revision the operator was asked about, so if
// yet another photo is stored before this runs, attempt sees the difference and asks about that
// one.
void PhotoService::retry(PhotoJob job, qint64 expected) {
    QPointer<PhotoService> self(this);
    writer_->Post([self, state = writerState_, shared = shared_, job = std::move(job), expected](DbWorker& w) mutable {
        attempt(w, self, state, shared, std::move(job), expected, false);
    });
}

// Reads what is stored, decides whether the operator must be asked, and writes only if not. With
// expected 4, a stored revision 6 with a photo is a conflict, while revision 6 without one is
// written over, against 6. A question does not block the writer: the job moves into the posted
// call, this task ends, and the answer comes back as a new task through retry.
void PhotoService::attempt(DbWorker& w, const QPointer<PhotoService>& self, const WriterPtr& state, bool shared,
                           PhotoJob job, qint64 expected, bool askRetake) {
    const qint64 id = job.student.recordId;
    // Holds job by reference, so it may be used only before job has been moved into a posted call.
    // The result itself is copied and can outlive this function.
    const auto fail = [&](PhotoResult::Kind kind, const QString& message) {
        const PhotoResult r{job.id, id, kind, message, {}, 0};
        platform::PostCall(self, [self, r] { self->finish(r, std::nullopt, std::nullopt); });
    };
    try {
        CAdoDatabase& db = w.Connection();
        const std::optional<student::PhotoState> stored = student::ReadPhotoState(db, id);
        if (!stored) {
            fail(PhotoResult::Kind::NoRecord, kRecordGone);
            return;
        }
        // Another station wrote the row since it was read: the operator decides, unless
        // what it left is no photo at all (an undo), which this photo simply replaces.
        if (stored->revision != expected && stored->hasPhoto()) {
            platform::PostCall(self, [self, job = std::move(job), found = *stored]() mutable {
                self->askConflict(std::move(job), found.storedBy, found.storedAt, found.revision);
            });
            return;
        }
        if (askRetake && stored->hasPhoto()) {
            platform::PostCall(self, [self, job = std::move(job), found = *stored]() mutable {
                const PhotoQuestions::Retake question{job.student.recordId, job.student.name, found.photo.toByteArray(),
                                                      job.canvas};
                // The answer may come after the service has gone, so self is tested before
                // anything else is done with it.
                self->questions_.AskRetake(question, [self, job = std::move(job), found](bool keepNew) mutable {
                    if (!self) {
                        return;
                    }
                    if (!keepNew) {
                        self->finish({job.id, job.student.recordId, PhotoResult::Kind::KeptStored, {}, {}, 0},
                                     std::nullopt, std::nullopt);
                        return;
                    }
                    self->retry(std::move(job), found.revision);
                });
            });
            return;
        }
        // The write expects the revision just read, not the one the caller expected: the two may
        // differ when an undo left the row without a photo. A store that slips in after the read
        // still shows up as a conflict.
        const PhotoStoreResult result = student::WritePhoto(db, {.recordId = id,
                                                                 .expectedRevision = stored->revision,
                                                                 .photo = job.jpeg,
                                                                 .status = student::kPhotographed,
                                                                 .storedAt = job.takenAt});
        switch (result.kind) {
            case PhotoStoreResult::Kind::Stored: {
                const Student row =
                    withPhoto(job.student, job.jpeg.size(), result.revision, db.StationName(), job.takenAt);
                // Keeps the new row, whose revision tells Undo what it must find, together with
                // the photo and status that were there before. For a first photo this puts the row
                // back to having none.
                const UndoStep undo{row, stored->photo, stored->status};
                const PhotoResult r{job.id, id, PhotoResult::Kind::Stored, {}, job.jpeg, 0};
                platform::PostCall(self, [self, r, row, undo] { self->finish(r, row, undo); });
                return;
            }
            case PhotoStoreResult::Kind::Conflict:
                // Another store came between the read and the write.
                platform::PostCall(self, [self, job = std::move(job), result]() mutable {
                    self->askConflict(std::move(job), result.station, result.storedAt, result.revision);
                });
                return;
            case PhotoStoreResult::Kind::NoRecord:
                fail(PhotoResult::Kind::NoRecord, kRecordGone);
                return;
        }
    } catch (const CDbError& e) {
        // Only a shared database uses the outbox, and only when the connection is gone; other
        // errors are reported as a failure. job is still whole here, because the paths that move
        // it return straight afterwards. The outbox gets the revision the caller expected.
        if (lost(e) && shared) {
            queueInOutbox(w, self, state, job, expected);
            return;
        }
        fail(PhotoResult::Kind::Failed, kFailed);
    }
}

// Asks whether this photo should replace the one another station stored. Yes starts a new round
// against that station's revision; no ends the job first and then fetches the other station's row
// for the roster.
void PhotoService::askConflict(PhotoJob job, const QString& station, const QString& storedAt, qint64 revision) {
    const PhotoQuestions::Conflict question{job.student.recordId, job.student.name, station, storedAt, false};
    QPointer<PhotoService> self(this);
    questions_.AskConflict(question, [self, job = std::move(job), revision](bool replace) mutable {
        if (!self) {
            return;
        }
        if (replace) {
            self->retry(std::move(job), revision);
            return;
        }
        // Theirs stays: the roster shows it, as the listener would have.
        const qint64 id = job.student.recordId;
        self->finish({job.id, id, PhotoResult::Kind::KeptTheirs, {}, {}, 0}, std::nullopt, std::nullopt);
        // Goes to the reader, so that showing the row does not wait behind photos queued on the
        // writer.
        self->reader_->Post([self, id](DbWorker& w) {
            try {
                if (std::optional<Student> row = student::ReadRosterRow(w.Connection(), id)) {
                    platform::PostCall(self, [self, row = *row] {
                        self->apply(Change{Change::Kind::Rows, Origin::OtherStation, {row}, {}});
                    });
                }
            } catch (const CDbError&) {
                w.DropConnection();  // the listener brings it when the server answers
            }
        });
    });
}

void PhotoService::queueInOutbox(DbWorker& w, const QPointer<PhotoService>& self, const WriterPtr& state,
                                 const PhotoJob& job, qint64 revision) {
    w.DropConnection();
    PhotoResult r{job.id, job.student.recordId, PhotoResult::Kind::Queued, {}, job.jpeg, 0};
    QString error;
    // Add runs only if the outbox could be opened, and error holds the text of whichever step
    // failed. The revision and the time of the photo are stored with it, for when it is sent
    // later.
    if (!state->openOutbox(&error) ||
        !state->outbox->Add(job.student.recordId, revision, job.jpeg, &error, job.takenAt)) {
        r.kind = PhotoResult::Kind::Failed;
        r.message = QStringLiteral("与数据库服务器的连接断开了，这张照片也无法暂存在本工作站：%1\n请重新照这位学生。")
                        .arg(error);
    } else {
        r.waiting = state->outbox->Count();
        r.message = QStringLiteral(
                        "与数据库服务器的连接断开了。这张照片已经暂存在本工作站（%1，共 %2 张待发），"
                        "服务器恢复后会按拍照的顺序自动发送，不必重照。")
                        .arg(COutbox::DefaultPath())
                        .arg(r.waiting);
        state->keepSending(w, self, state);
    }
    platform::PostCall(self, [self, r] { self->finish(r, std::nullopt, std::nullopt); });
}

// Ends a photo job on the service's thread. The roster is changed before photoFinished is emitted,
// so whoever handles the signal finds the roster up to date. The waiting count is taken only from
// a queued result, since the others carry a plain 0.
void PhotoService::finish(const PhotoResult& result, const std::optional<Student>& row,
                          const std::optional<UndoStep>& undo) {
    if (result.kind == PhotoResult::Kind::Queued) {
        waiting_ = result.waiting;
    }
    if (row) {
        apply(Change{Change::Kind::Rows, Origin::ThisStation, {*row}, {}});
    }
    if (result.kind == PhotoResult::Kind::NoRecord) {
        apply(Change{Change::Kind::Removed, Origin::ThisStation, {}, {result.recordId}});
    }
    if (undo) {
        undo_ = undo;
    }
    Q_EMIT photoFinished(result);
}

// Writes the earlier photo and status back, provided the row still has the revision this station's
// store gave it. If that was 7 and another station has since made it 8, the write is a conflict
// and the other photo stays.
void PhotoService::Undo() {
    if (!undo_) {
        return;
    }
    const UndoStep step = *undo_;
    // Taken out before the work is posted, so a second Ctrl+Z while this one is under way finds
    // nothing to undo.
    undo_.reset();
    QPointer<PhotoService> self(this);
    writer_->Post([self, step](DbWorker& w) {
        const qint64 id = step.row.recordId;
        const auto tell = [&](bool undone, const QString& message, const std::optional<Student>& row, Origin origin) {
            platform::PostCall(self, [self, id, undone, message, row, origin] {
                if (row) {
                    self->apply(Change{Change::Kind::Rows, origin, {*row}, {}});
                }
                Q_EMIT self->undoFinished(id, undone, message);
            });
        };
        try {
            CAdoDatabase& db = w.Connection();
            const PhotoStoreResult result = student::WritePhoto(db, {.recordId = id,
                                                                     .expectedRevision = step.row.revision,
                                                                     .photo = step.photo,
                                                                     .status = step.status,
                                                                     .storedAt = now()});
            switch (result.kind) {
                case PhotoStoreResult::Kind::Stored:
                    // The row is read again because putting the photo back gave it a new revision,
                    // which the roster needs for the next store.
                    tell(true, {}, student::ReadRosterRow(db, id), Origin::Undo);
                    return;
                case PhotoStoreResult::Kind::Conflict:
                    tell(false,
                         QStringLiteral("没有撤销：工作站 %1 在 %2 又照了这位学生，保留了那张照片。")
                             .arg(result.station, localTime(result.storedAt)),
                         student::ReadRosterRow(db, id), Origin::OtherStation);
                    return;
                case PhotoStoreResult::Kind::NoRecord:
                    platform::PostCall(self, [self, id] {
                        self->apply(Change{Change::Kind::Removed, Origin::Undo, {}, {id}});
                        Q_EMIT self->undoFinished(id, false, QStringLiteral("这位学生的记录已经不存在，无法撤销！"));
                    });
                    return;
            }
        } catch (const CDbError& e) {
            if (lost(e)) {
                w.DropConnection();
                // Nothing was put back; the step is kept, so Ctrl+Z can try again.
                platform::PostCall(self, [self, step] {
                    // A photo stored in the meantime has its own undo step, and that newer one
                    // must not be overwritten.
                    if (!self->undo_) {
                        self->undo_ = step;
                    }
                    Q_EMIT self->undoFinished(
                        step.row.recordId, false,
                        QStringLiteral("与数据库服务器的连接断开了，没有撤销，请稍后再按 Ctrl+Z。"));
                });
                return;
            }
            tell(false, kFailed, std::nullopt, Origin::Undo);
        }
    });
}

// Shows the outcome in the roster at once and writes the record of it afterwards.
void PhotoService::RecordChecks(qint64 recordId, int faces, const QString& failedKeys, std::function<void()> recorded) {
    if (const Student* held = roster_.Find(recordId)) {
        // A copy, because held points into the roster that apply is about to change.
        Student row = *held;
        row.failedChecks = failedKeys;
        apply(Change{Change::Kind::Rows, Origin::Check, {row}, {}});
    }
    const photo_check::Entry entry{recordId, QDateTime::currentDateTime().toString(Qt::ISODate), faces, failedKeys};
    QPointer<PhotoService> self(this);
    writer_->Post([entry, self, recorded = std::move(recorded)](DbWorker& w) {
        try {
            // The photo is stored whatever becomes of the record of its checks.
            photo_check::Record(w.Connection(), entry);
        } catch (const CDbError& e) {
            if (lost(e)) {
                w.DropConnection();
            }
        }
        // Called whether or not the record could be written, so the caller is not left waiting
        // after an error.
        if (recorded) {
            platform::PostCall(self, recorded);
        }
    });
}

void PhotoService::Start() {
    if (!shared_) {
        return;
    }
    QPointer<PhotoService> self(this);
    writer_->Post([self, state = writerState_](DbWorker& w) {
        // Listening is set up before the outbox is looked at, so other stations' photos are
        // noticed even when nothing is waiting here.
        listen(w, self, state);
        // Photos an earlier run kept while its server was away are sent now.
        if (QFile::exists(COutbox::DefaultPath())) {
            QString error;
            if (state->openOutbox(&error) && state->outbox->Count() > 0) {
                sendOutbox(w, self, state);
            }
        }
    });
}

// Gets a listener for photos stored by other stations, or starts the timer that tries again. A
// null result and an exception are treated alike. Once there is a listener it is kept for good and
// only reconnected, so its signal connections are made just once.
void PhotoService::listen(DbWorker& w, const QPointer<PhotoService>& self, const WriterPtr& state) {
    QString error;
    std::unique_ptr<CChangeListener> listener;
    try {
        listener = w.Connection().Listen(&error);
    } catch (const CDbError& e) {
        error = e.description();
    }
    // Made before the outcome is looked at, because both outcomes need it: a failure starts it
    // now, and a working listener starts it when its connection is lost.
    if (!state->relisten) {
        state->relisten = new QTimer(w.context());
        state->relisten->setInterval(kRetryMs);
        QObject::connect(state->relisten, &QTimer::timeout, state->relisten, [&w, self, state] {
            // When listen succeeds from here the timer is still running. The next tick then takes
            // the other branch, which stops it and reads the whole roster, bringing in what was
            // stored while nobody listened.
            if (state->listener == nullptr) {
                listen(w, self, state);
            } else if (state->listener->Reconnect()) {
                state->relisten->stop();
                // What was stored meanwhile comes with the whole roster, and the outbox
                // can go now.
                try {
                    std::vector<Student> rows = student::ReadRoster(w.Connection());
                    platform::PostCall(self, [self, rows = std::move(rows)]() mutable {
                        self->apply(Change{Change::Kind::Roster, Origin::OtherStation, std::move(rows), {}});
                        Q_EMIT self->notice(QStringLiteral("已重新连接数据库服务器。"), false);
                    });
                } catch (const CDbError&) {
                    w.DropConnection();
                }
                sendOutbox(w, self, state);
            }
        });
    }
    if (!listener) {
        qWarning("%s", qUtf8Printable(error));
        state->relisten->start();
        return;
    }
    state->listener = listener.release();
    // The worker's context takes over ownership from the released pointer, so the listener goes
    // together with the timers.
    state->listener->setParent(w.context());
    const QString self_station = w.Connection().StationName();
    QObject::connect(state->listener, &CChangeListener::photoStored, state->listener,
                     [&w, self, self_station](qint64 id, const QString& station) {
                         // This station's own photos are in the roster already.
                         if (station == self_station) {
                             return;
                         }
                         try {
                             std::optional<Student> row = student::ReadRosterRow(w.Connection(), id);
                             // No row means the record was deleted after the message was sent, so
                             // the student leaves the roster.
                             platform::PostCall(self, [self, id, row, station] {
                                 if (row) {
                                     self->apply(Change{Change::Kind::Rows, Origin::OtherStation, {*row}, {}});
                                 } else {
                                     self->apply(Change{Change::Kind::Removed, Origin::OtherStation, {}, {id}});
                                 }
                             });
                         } catch (const CDbError& e) {
                             if (lost(e)) {
                                 w.DropConnection();
                             }
                         }
                     });
    // QTimer::start has several overloads; the empty qOverload picks the one without an interval,
    // which uses the one set above.
    QObject::connect(state->listener, &CChangeListener::connectionLost, state->relisten, qOverload<>(&QTimer::start));
}

// Makes one pass over the outbox: sends, reads back the rows now stored, sets the resend timer by
// what is left and puts at most one question. If 3 of 5 photos went, 3 rows reach the roster and
// the timer goes on for the other 2.
void PhotoService::sendOutbox(DbWorker& w, const QPointer<PhotoService>& self, const WriterPtr& state) {
    if (!state->outbox || state->sending || state->asking) {
        return;
    }
    // Keeps a second call from starting another pass while Send is still at work.
    state->sending = true;
    COutbox::SendResult sent;
    try {
        sent = state->outbox->Send(w.Connection());
    } catch (const CDbError& e) {
        sent.serverAway = lost(e);
    }
    if (sent.serverAway) {
        w.DropConnection();
    }
    std::vector<Student> rows;
    for (const qint64 id : sent.storedIds) {
        try {
            if (std::optional<Student> row = student::ReadRosterRow(w.Connection(), id)) {
                rows.push_back(std::move(*row));
            }
        } catch (const CDbError&) {
            break;  // read with the whole roster once the server answers
        }
    }
    const int waiting = state->outbox->Count();
    if (waiting == 0 && state->resend != nullptr) {
        state->resend->stop();
    } else if (waiting > 0) {
        state->keepSending(w, self, state);
    }
    // Only the first conflict is put to the operator. The flag is set here on the writer's thread,
    // before the question is posted, so no timer tick can start sending in between. Later
    // conflicts get their turn in the pass that follows the answer.
    const bool askNow = !sent.conflicts.isEmpty();
    state->asking = askNow;
    state->sending = false;
    platform::PostCall(self, [self, rows = std::move(rows), waiting,
                              conflict = askNow ? sent.conflicts.first() : COutbox::Conflict{}, askNow]() mutable {
        self->waiting_ = waiting;
        if (!rows.empty()) {
            const int count = static_cast<int>(rows.size());
            self->apply(Change{Change::Kind::Rows, Origin::Outbox, std::move(rows), {}});
            Q_EMIT self->notice(waiting > 0
                                    ? QStringLiteral("待发照片已发送 %1 张，还有 %2 张。").arg(count).arg(waiting)
                                    : QStringLiteral("待发照片已全部发送（%1 张）。").arg(count),
                                false);
        }
        if (askNow) {
            self->askOutboxConflict(conflict);
        }
    });
}

void PhotoService::askOutboxConflict(const COutbox::Conflict& conflict) {
    // The student may no longer be in the roster, in which case the question goes out with an
    // empty name.
    const Student* held = roster_.Find(conflict.entry.recordId);
    const PhotoQuestions::Conflict question{conflict.entry.recordId, held != nullptr ? held->name : QString(),
                                            conflict.station, conflict.storedAt, true};
    QPointer<PhotoService> self(this);
    questions_.AskConflict(question, [self, conflict](bool replace) {
        if (!self) {
            return;
        }
        self->writer_->Post([self, state = self->writerState_, conflict, replace](DbWorker& w) {
            QString error;
            try {
                if (!state->outbox->Resolve(w.Connection(), conflict, replace, &error)) {
                    platform::PostCall(self, [self, error] { Q_EMIT self->notice(error, true); });
                }
            } catch (const CDbError& e) {
                if (lost(e)) {
                    w.DropConnection();
                }
            }
            // Cleared even when resolving failed; otherwise sendOutbox would go on returning at
            // once and the remaining photos would stay where they are. It has to happen before the
            // call at the end of this task.
            state->asking = false;
            // The photo now stored (either one) comes to the roster, and the next entries go.
            try {
                if (std::optional<Student> row = student::ReadRosterRow(w.Connection(), conflict.entry.recordId)) {
                    platform::PostCall(self, [self, row = *row] {
                        self->apply(Change{Change::Kind::Rows, Origin::Outbox, {row}, {}});
                    });
                }
            } catch (const CDbError&) {
                w.DropConnection();
            }
            sendOutbox(w, self, state);
        });
    });
}

}  // namespace roster
