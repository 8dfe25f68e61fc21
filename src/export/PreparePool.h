#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "export/PhotoOutput.h"

// Preparing the photos of an export (PreparePhoto) on threads of the export's own, a
// bounded number at a time, the results handed back in the order the photos came. No
// widgets.
namespace photoexport {

// What the export may take in memory for photos being prepared: 1 GiB, less where the
// system has less free (half its available memory) or the process's address space
// limit leaves less room (half of what is left under it).
qint64 PrepareMemoryBudget();

// What preparing one photo holds in memory at most: its decoded source (sourceSize, or
// a camera picture of 1920 x 1080 where it is not known), the picture at the output
// size (the source's size where none is given) with the lines scaled across, and its
// encodings.
qint64 PhotoCost(const QSize& sourceSize, const QSize& output);
// The same for stored JPEG bytes, whose header gives the source's size.
qint64 PhotoCost(const QByteArray& stored, const QSize& output);

// How many threads may prepare photos for the output size within budget bytes: at
// least one, at most threads.
int PhotosAtOnce(const QSize& output, qint64 budget, int threads);

class CPreparePool {
  public:
    // Photos handed over and not yet taken back may cost budget bytes together (one
    // photo may cost more on its own).
    CPreparePool(const OutputSpec& spec, qint64 budget);
    // Stops the threads (each finishes the photo it holds) and joins them.
    ~CPreparePool();
    CPreparePool(const CPreparePool&) = delete;
    CPreparePool& operator=(const CPreparePool&) = delete;

    // Starts `threads` threads (none: photos are prepared on the calling thread, in
    // Next). False, with the reason in *error, when one cannot be started; those that
    // did are stopped again.
    bool Start(int threads, QString* error);

    // Whether another photo of that cost may be handed over: as many photos as there
    // are threads, and as many results again, may be pending, within the budget.
    bool HasRoom(qint64 cost) const {
        return submitted_ == taken_ || (submitted_ - taken_ < window_ && pendingCost_ + cost <= budget_);
    }
    // Hands one photo over; only when HasRoom(cost).
    void Submit(QByteArray stored, qint64 cost);
    // The result of the oldest photo handed over, once it is ready; false when none is
    // pending.
    bool Next(PreparedPhoto* photo);
    qsizetype Pending() const { return static_cast<qsizetype>(submitted_ - taken_); }

  private:
    void Run();

    const OutputSpec spec_;
    std::mutex mutex_;
    std::condition_variable work_;   // the threads wait on it for photos
    std::condition_variable ready_;  // the caller waits on it for results and room
    const qint64 budget_;
    qint64 pendingCost_ = 0;    // the caller's alone
    std::deque<qint64> costs_;  // the caller's alone: of the photos pending, oldest first
    std::deque<std::pair<quint64, QByteArray>> inputs_;
    // A slot for each photo that may be pending (photo n in slot n % window_), made
    // before the threads start: a thread stores its result without allocating.
    std::vector<std::optional<PreparedPhoto>> slots_;
    quint64 submitted_ = 0;
    quint64 taken_ = 0;
    size_t window_ = 1;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace photoexport
