/*
 * Keeps a RosterModel in step with the database from a worker thread. Start() picks one of two
 * ways: on a shared database a listener reports single stored photos while a timer rereads the
 * whole roster; otherwise a timer polls a change counter and skips the read while the counter
 * stands still. The worker's tasks do not touch the model themselves: rows and errors go back
 * through PostCall() and arrive as a Change or as readFailed().
 */
#include "roster/RosterWatch.h"

#include <QPointer>
#include <QTimer>

#include "db/AdoDatabase.h"
#include "db/ChangeListener.h"
#include "db/FileVersion.h"
#include "db/RosterTable.h"
#include "platform/PostCall.h"
#include "roster/DbWorker.h"
#include "roster/RosterModel.h"

namespace roster {
namespace {

// How often a lost listener tries the server again.
constexpr int kRelistenMs = 3000;

const QString kReadFailed = QStringLiteral("读取学生名单失败：%1");

// Only this error costs readAll() and the photo handler their connection; after others they keep
// it.
bool lost(const CDbError& e) {
    return e.code() == dberr::kConnectionLost;
}

}  // namespace

// What lives on the worker's thread: the counter seen last, the listener and the timers.
struct RosterWatch::State {
    long long counter = -1;               // -1: not read on this connection yet
    CChangeListener* listener = nullptr;  // children of the worker's context
    QTimer* timer = nullptr;
    QTimer* relisten = nullptr;
};

RosterWatch::RosterWatch(const CAdoDatabase& db, RosterModel& model, QObject* parent)
    : QObject(parent)
    , model_(model)
    , shared_(db.IsShared())
    , state_(std::make_shared<State>())
    , worker_(std::make_unique<DbWorker>(db, QStringLiteral("roster-watch"))) {
    qRegisterMetaType<roster::Change>();
}

RosterWatch::~RosterWatch() {
    // The worker goes first, while the members its tasks work with still exist.
    worker_.reset();
}

void RosterWatch::SetIntervals(int pollMs, int fullReloadMs) {
    pollMs_ = pollMs;
    fullReloadMs_ = fullReloadMs;
}

void RosterWatch::Start() {
    QPointer<RosterWatch> self(this);
    // Read once here: intervals set after Start() do not reach the running timer.
    const int interval = shared_ ? fullReloadMs_ : pollMs_;
    const bool shared = shared_;
    worker_->Post([self, state = state_, interval, shared](DbWorker& w) {
        // Made inside the task so that the timer belongs to the worker's thread and its timeouts
        // run there, where the connection is used.
        state->timer = new QTimer(w.context());
        state->timer->setInterval(interval);
        if (shared) {
            QObject::connect(state->timer, &QTimer::timeout, state->timer, [&w, self] { readAll(w, self); });
            // Listening comes before the first read: a photo stored between the two is then
            // reported and need not wait for the next full reload.
            listen(w, self, state);
            readAll(w, self);
        } else {
            QObject::connect(state->timer, &QTimer::timeout, state->timer, [&w, self, state] { poll(w, self, state); });
            // The timer fires only after a whole interval, so the first read is started by hand.
            poll(w, self, state);
        }
        state->timer->start();
    });
}

void RosterWatch::readAll(DbWorker& w, const QPointer<RosterWatch>& self) {
    try {
        std::vector<Student> rows = student::ReadRoster(w.Connection());
        platform::PostCall(self, [self, rows = std::move(rows)]() mutable {
            // The temporary Change selects the Apply() that takes the rows over. The lambda is
            // mutable for the same reason: a const capture could not be moved from.
            self->model_.Apply(Change{Change::Kind::Roster, Origin::Load, std::move(rows), {}});
        });
    } catch (const CDbError& e) {
        if (lost(e)) {
            w.DropConnection();
        }
        platform::PostCall(self,
                           [self, message = e.description()] { Q_EMIT self->readFailed(kReadFailed.arg(message)); });
    }
}

void RosterWatch::poll(DbWorker& w, const QPointer<RosterWatch>& self, const StatePtr& state) {
    std::optional<long long> counter;
    try {
        counter = student::FileChangeCounter(w.Connection());
    } catch (const CDbError& e) {
        w.DropConnection();
        // Forgetting the value makes the next counter read count as moved, so the roster is read
        // again on the new connection.
        state->counter = -1;
        platform::PostCall(self,
                           [self, message = e.description()] { Q_EMIT self->readFailed(kReadFailed.arg(message)); });
        return;
    }
    // The counter is read before the roster: a commit between the two moves it again,
    // and the next poll reads once more.
    if (counter && *counter == state->counter) {
        return;
    }
    state->counter = counter.value_or(-1);
    readAll(w, self);
}

void RosterWatch::listen(DbWorker& w, const QPointer<RosterWatch>& self, const StatePtr& state) {
    QString error;
    std::unique_ptr<CChangeListener> listener;
    try {
        listener = w.Connection().Listen(&error);
    } catch (const CDbError& e) {
        w.DropConnection();
        error = e.description();
    }
    // Made once, because listen() runs again from this very timer until a listener exists.
    if (state->relisten == nullptr) {
        state->relisten = new QTimer(w.context());
        state->relisten->setInterval(kRelistenMs);
        QObject::connect(state->relisten, &QTimer::timeout, state->relisten, [&w, self, state] {
            // Without a listener the whole set-up is tried again; one that lost its connection is
            // kept and only reconnected, so its signal connections stay.
            if (state->listener == nullptr) {
                listen(w, self, state);
            } else if (state->listener->Reconnect()) {
                state->relisten->stop();
                // What was stored meanwhile comes with the whole roster.
                readAll(w, self);
            }
        });
    }
    if (!listener) {
        qWarning("%s", qUtf8Printable(error));
        state->relisten->start();
        return;
    }
    state->relisten->stop();
    state->listener = listener.release();
    // After release() the worker's context owns the listener and deletes it as its child.
    state->listener->setParent(w.context());
    // The signal brings only the identity, so the row is read here on the worker. A row that is
    // gone by then becomes a removal.
    QObject::connect(state->listener, &CChangeListener::photoStored, state->listener, [&w, self](qint64 id) {
        try {
            std::optional<Student> row = student::ReadRosterRow(w.Connection(), id);
            platform::PostCall(self, [self, id, row] {
                if (row) {
                    self->model_.Apply(Change{Change::Kind::Rows, Origin::OtherStation, {*row}, {}});
                } else {
                    self->model_.Apply(Change{Change::Kind::Removed, Origin::OtherStation, {}, {id}});
                }
            });
        } catch (const CDbError& e) {
            if (lost(e)) {
                w.DropConnection();
            }
        }
    });
    // state->listener stays set after a loss, so the timeout takes the Reconnect() branch, for the
    // first time 3000 ms later.
    QObject::connect(state->listener, &CChangeListener::connectionLost, state->relisten, qOverload<>(&QTimer::start));
}

}  // namespace roster
