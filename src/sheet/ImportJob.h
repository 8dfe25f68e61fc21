#pragma once

#include <QString>
#include <atomic>

// The parameter block an import dialog hands to its worker thread. The worker reads the
// path, sets the counters and tests the stop flag; the dialog reads the counters only
// when the worker has queued a call for it. Each import has a block of its own, kept
// alive by the worker, so a block is never reused while a worker reads it; the program
// runs one import at a time (TryClaim / Release).
struct ImportJob {
    QString path;
    std::atomic<bool> stop{false};
    std::atomic<int> rowsDone{0};
    // Set while a progress call is queued and not yet handled, so a fast worker queues
    // at most one at a time instead of one per row.
    std::atomic<bool> progressQueued{false};

    // True when no other import runs; the caller then runs one and calls Release at its end.
    static bool TryClaim() {
        bool expected = false;
        return running().compare_exchange_strong(expected, true);
    }
    static void Release() { running().store(false); }
    static bool Running() { return running().load(); }

  private:
    static std::atomic<bool>& running() {
        static std::atomic<bool> flag{false};
        return flag;
    }
};
