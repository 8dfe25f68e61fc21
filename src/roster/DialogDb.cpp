#include "roster/DialogDb.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <set>

namespace roster {
namespace {

// The workers of dialogs that went while a statement of theirs was still under way.
// A child of the application object: what is still left when it goes is waited for
// there, so no worker thread outlives the application.
class LeftWorkers : public QObject {
  public:
    static LeftWorkers& instance() {
        static QPointer<LeftWorkers> left;
        if (!left) {
            left = new LeftWorkers;
            left->setParent(QCoreApplication::instance());
        }
        return *left;
    }
    ~LeftWorkers() override {
        for (DbWorker* w : workers_) {
            delete w;
        }
    }

    // kept (the connection among it) goes on the worker's thread.
    void leave(std::unique_ptr<DbWorker> worker, std::shared_ptr<void> kept) {
        DbWorker* w = worker.release();
        workers_.insert(w);
        QPointer<QObject> self(this);
        // Runs after the task under way (and any request posted before): the thread is
        // idle then, and deleting the worker waits for nothing.
        w->Post([self, w, kept = std::move(kept)](DbWorker&) mutable {
            kept.reset();
            platform::PostCall(self, [self, w] {
                auto* left = static_cast<LeftWorkers*>(self.data());
                if (left->workers_.erase(w) > 0) {
                    delete w;
                }
            });
        });
    }
    bool empty() const { return workers_.empty(); }

  private:
    std::set<DbWorker*> workers_;
};

}  // namespace

DialogDb::DialogDb(const CAdoDatabase& main, const QString& name)
    : main_(main)
    , guard_(std::make_unique<Guard>(this))
    , link_(std::make_shared<Link>())
    , worker_(std::make_unique<DbWorker>(main, name)) {}

DialogDb::~DialogDb() {
    guard_.reset();
    if (QCoreApplication::instance() != nullptr) {
        LeftWorkers::instance().leave(std::move(worker_), std::move(link_));
    }
}

void DialogDb::Dispose(std::shared_ptr<void> kept) {
    worker_->Post([kept = std::move(kept)](DbWorker& /*w*/) mutable { kept.reset(); });
}

bool DialogDb::WaitForLeftWorkers(int ms) {
    const QDeadlineTimer deadline(ms);
    while (!LeftWorkers::instance().empty()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

}  // namespace roster
