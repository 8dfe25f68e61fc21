#pragma once

#include <QString>
#include <atomic>

// The import an import dialog runs: the workbook it reads. The program runs one import
// at a time (TryClaim / Release), so two dialogs never add the same rows twice at once.
struct ImportJob {
    QString path;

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
