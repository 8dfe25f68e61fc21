#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class CAdoDatabase;
class QObject;
class QThread;

namespace roster {

// A thread of its own with a database connection of its own, for the roster's reads and
// writes: tasks run one at a time in the order posted, each with the connection, and
// hand their results to the GUI thread with platform::PostCall. The thread runs an event
// loop, so a task may leave timers and socket notifiers behind on context().
//
// The connection is a second one to the database of `main` (CAdoDatabase::OpenAnother),
// opened by the first task that asks for it and again after it was lost; opening never
// happens on the caller's thread. Nothing a task throws ends the program: it is caught
// and dropped (tasks catch what they want to report themselves).
class DbWorker {
  public:
    DbWorker(const CAdoDatabase& main, const QString& name);
    // Waits for the task running, drops the tasks that have not started.
    ~DbWorker();
    DbWorker(const DbWorker&) = delete;
    DbWorker& operator=(const DbWorker&) = delete;

    using Task = std::function<void(DbWorker& worker)>;
    // From any thread.
    void Post(Task task);

    // On the worker's thread, from a task: the connection, opened now when there is none.
    // Throws CDbError (dberr::kConnectionLost when the server cannot be reached).
    CAdoDatabase& Connection();
    // Gives the connection up (after it was lost): the next Connection() opens a new one.
    void DropConnection();
    // On the worker's thread: an object living there, for timers and notifiers.
    QObject* context() const;

  private:
    class Thread;
    void runNext();

    const CAdoDatabase& main_;
    std::unique_ptr<CAdoDatabase> connection_;
    std::mutex mutex_;
    std::deque<Task> tasks_;  // guarded by mutex_
    bool stopping_ = false;   // guarded by mutex_
    std::unique_ptr<Thread> thread_;
};

}  // namespace roster
