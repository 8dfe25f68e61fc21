/*
 * Prepares photos on several threads and returns them in the order they were submitted, with
 * estimates of the memory each one takes. Submit() numbers a photo and queues it in inputs_, Run()
 * takes the oldest and puts its result in the slot for that number, and Next() waits for the slot
 * whose turn it is. With threads running, no more than window_ photos may be outstanding, or a
 * result would land on one not yet taken. Without threads, Next() does the preparing itself.
 */
#include "export/PreparePool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <system_error>

namespace photoexport {
namespace {

constexpr qint64 kMaxBudget = 1LL << 30;

// A figure of /proc/meminfo in bytes ("MemAvailable:  123456 kB"), or -1.
qint64 MemInfo(const char* key) {
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine()) {
        if (line.startsWith(key)) {
            // Cuts the key, the padding and the unit: "123456 kB" gives 123456 * 1024 =
            // 126,418,944 bytes.
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return -1;
}

qint64 AddressSpaceInUse() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    // The first field counts pages, hence the page size: 25,000 pages of 4096 bytes are
    // 102,400,000 bytes.
    return statm.readLine().split(' ').value(0).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

}  // namespace

qint64 PrepareMemoryBudget() {
    qint64 budget = kMaxBudget;
    if (const qint64 available = MemInfo("MemAvailable:"); available > 0) {
        budget = std::min(budget, available / 2);
    }
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        // Only half of what is left under the limit is claimed: 2 GiB with 1.5 GiB in use gives
        // 256 MiB. Use above the limit turns negative and ends as 0 below.
        budget = std::min(budget, (static_cast<qint64>(limit.rlim_cur) - AddressSpaceInUse()) / 2);
    }
    return std::max<qint64>(budget, 0);
}

qint64 PhotoCost(const QSize& sourceSize, const QSize& output) {
    const QSize source = sourceSize.isEmpty() ? QSize(1920, 1080) : sourceSize;
    const QSize made = output.isEmpty() ? source : output;
    const qint64 decoded = static_cast<qint64>(source.width()) * source.height() * 4;
    // The picture, the source lines scaled across (at most as many again) and the
    // encodings (a quarter of it, two at a time).
    const qint64 picture = static_cast<qint64>(made.width()) * made.height() * 4;
    // A 1920x1080 source made into 358x441 costs 8,294,400 + 631,512 * 5 / 2 + 4,194,304 =
    // 14,067,484 bytes.
    return decoded + picture * 5 / 2 + 4LL * 1024 * 1024;
}

qint64 PhotoCost(const QByteArray& stored, const QSize& output) {
    QBuffer buffer;
    buffer.setData(stored);
    buffer.open(QIODevice::ReadOnly);
    // An unreadable header yields an invalid size, which the other overload replaces with
    // 1920x1080.
    return PhotoCost(QImageReader(&buffer).size(), output);
}

int PhotosAtOnce(const QSize& output, qint64 budget, int threads) {
    // At least one photo is allowed even on a budget of 0, so work can always go on. At 14,067,484
    // bytes each, 100,000,000 bytes allow 7, cut to 4 when there are 4 threads.
    return static_cast<int>(std::clamp<qint64>(budget / PhotoCost(QSize(), output), 1, std::max(threads, 1)));
}

CPreparePool::CPreparePool(const OutputSpec& spec, qint64 budget) : spec_(spec), budget_(budget) {}

CPreparePool::~CPreparePool() {
    {
        // Photos not yet begun are dropped; one in preparation is finished before its thread can
        // be joined.
        const std::lock_guard lock(mutex_);
        closing_ = true;
        inputs_.clear();
    }
    work_.notify_all();
    for (std::thread& t : threads_) {
        t.join();
    }
}

bool CPreparePool::Start(int threads, QString* error) {
    window_ = static_cast<size_t>(std::max(threads, 1)) * 2;
    slots_.resize(window_);
    try {
        threads_.reserve(static_cast<size_t>(std::max(threads, 0)));
        for (int i = 0; i < threads; ++i) {
            threads_.emplace_back([this] { Run(); });
        }
    } catch (const std::system_error& e) {
        *error = QStringLiteral("无法启动准备照片的线程（已启动%1个，需要%2个）：%3")
                     .arg(threads_.size())
                     .arg(threads)
                     .arg(QString::fromLocal8Bit(e.what()));
        {
            const std::lock_guard lock(mutex_);
            // The threads already started must end before the vector is cleared, since destroying
            // a joinable std::thread terminates the program. closing_ stays set, and with threads_
            // empty Next() prepares photos itself.
            closing_ = true;
        }
        work_.notify_all();
        for (std::thread& t : threads_) {
            t.join();
        }
        threads_.clear();
        return false;
    }
    return true;
}

void CPreparePool::Submit(QByteArray stored, qint64 cost) {
    // Changed outside the lock because Run() does not touch the costs; Submit() and Next()
    // therefore belong on one thread.
    pendingCost_ += cost;
    costs_.push_back(cost);
    const std::lock_guard lock(mutex_);
    inputs_.emplace_back(submitted_++, std::move(stored));
    work_.notify_one();
}

bool CPreparePool::Next(PreparedPhoto* photo) {
    std::unique_lock lock(mutex_);
    if (taken_ == submitted_) {
        return false;
    }
    if (threads_.empty()) {
        // No threads of its own: the oldest photo is prepared here and now.
        QByteArray stored = std::move(inputs_.front().second);
        inputs_.pop_front();
        lock.unlock();
        *photo = PreparePhoto(stored, spec_);
        lock.lock();
    } else {
        std::optional<PreparedPhoto>& slot = slots_[taken_ % window_];
        ready_.wait(lock, [&slot] { return slot.has_value(); });
        *photo = std::move(*slot);
        slot.reset();
    }
    ++taken_;
    // Costs were queued in submission order, so the front one belongs to the photo just returned.
    pendingCost_ -= costs_.front();
    costs_.pop_front();
    return true;
}

void CPreparePool::Run() {
    for (;;) {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [this] { return closing_ || !inputs_.empty(); });
        if (closing_) {
            return;
        }
        auto [index, stored] = std::move(inputs_.front());
        inputs_.pop_front();
        lock.unlock();
        PreparedPhoto prepared = PreparePhoto(stored, spec_);
        // Lets go of the source bytes before waiting for the lock.
        stored = QByteArray();
        lock.lock();
        // With 2 threads window_ is 4: photos 0 to 3 fill slots 0 to 3, and photo 4 uses slot 0
        // again, which Next() must have emptied by then.
        slots_[index % window_] = std::move(prepared);
        ready_.notify_all();
    }
}

}  // namespace photoexport
