#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class CAdoDatabase;

namespace roster {

class DbWorker;
class RosterModel;

// Keeps a roster model up to date with what is stored, for a process or view that only
// reads (the progress page, `quorvel serve` beside the window): it reads the whole roster
// once, then follows every writer on a database worker of its own, so the model's
// thread never waits for the database.
//
// On a station file it asks the file's change counter every pollMs on the worker's own
// connection (a few microseconds, no table read) and reads the roster again only when
// another connection committed; the model diffs that read in place and emits per-row
// changes. On a server it listens for the photos every station stores (this station's
// own included: a reader has no other way to learn of them) and reads those rows; after a
// lost connection, and every fullReloadMs as well (imports and edits send no
// notification), it reads the whole roster again.
//
// It never writes: nothing here can change the roster.
class RosterWatch : public QObject {
    Q_OBJECT
  public:
    RosterWatch(const CAdoDatabase& db, RosterModel& model, QObject* parent = nullptr);
    // Stops the worker, waiting for a read under way.
    ~RosterWatch() override;

    // Intervals, before Start(): the station file's poll, and the whole roster's
    // re-read on a server.
    void SetIntervals(int pollMs, int fullReloadMs);
    void Start();

  Q_SIGNALS:
    // A read failed; the watch goes on trying (message for the operator).
    void readFailed(const QString& message);

  private:
    struct State;
    using StatePtr = std::shared_ptr<State>;
    static void poll(DbWorker& w, const QPointer<RosterWatch>& self, const StatePtr& state);
    static void listen(DbWorker& w, const QPointer<RosterWatch>& self, const StatePtr& state);
    static void readAll(DbWorker& w, const QPointer<RosterWatch>& self);

    RosterModel& model_;
    bool shared_ = false;
    int pollMs_ = 300;
    int fullReloadMs_ = 60000;
    StatePtr state_;
    // Last: its thread stops before the state above goes.
    std::unique_ptr<DbWorker> worker_;
};

}  // namespace roster
