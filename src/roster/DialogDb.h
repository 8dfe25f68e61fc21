#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "db/AdoDatabase.h"
#include "db/DbError.h"
#include "platform/PostCall.h"
#include "roster/DbWorker.h"

namespace roster {

// What a dialog's request came back with: the work's value, or why it failed.
template <class Result>
struct DbAnswer {
    std::optional<Result> value;
    // What the work threw (a lost connection, a connection that could not be opened),
    // as a text for the operator; empty when value is there.
    QString failure;
};

// The database worker of one dialog: its requests run on a DbWorker of its own, with a
// connection of its own opened there (never on the GUI thread), one at a time, and their answers come back on
// the GUI thread while the dialog still wants them.
//
// Going away never waits for the database. The worker may be inside a statement that
// a frozen server holds for the answer timeout: it is then left to finish that
// statement on its own, its answer dropped, and is put away on the GUI thread once it
// has (or when the application object goes, at the latest). Requests posted before the
// dialog went still run (a save the operator asked for is not thrown away); their
// answers are dropped as well.
class DialogDb {
  public:
    DialogDb(const CAdoDatabase& main, const QString& name);
    ~DialogDb();
    DialogDb(const DialogDb&) = delete;
    DialogDb& operator=(const DialogDb&) = delete;

    // Runs work with the worker's connection and hands what it returned, or what it
    // threw, to answer on the GUI thread. From the GUI thread.
    // A request that changes the roster (Request otherwise): when it ends after the
    // dialog went, the notice set with SetLateChangeNotice is called.
    template <class Result>
    void Change(std::function<Result(CAdoDatabase& db)> work, std::function<void(DbAnswer<Result>&&)> answer) {
        Request<Result>(std::move(work), std::move(answer), true);
    }
    // Called on the GUI thread, for context while it exists, when a change still on its
    // way when the dialog went has ended (stored or not): whoever shows the roster reads
    // it again then.
    void SetLateChangeNotice(QObject* context, std::function<void()> notice) {
        noticeContext_ = context;
        notice_ = std::move(notice);
    }

    template <class Result>
    void Request(std::function<Result(CAdoDatabase& db)> work, std::function<void(DbAnswer<Result>&&)> answer,
                 bool changes = false) {
        ++running_;
        QPointer<QObject> guard(guard_.get());
        QPointer<QObject> noticeContext = changes ? noticeContext_ : QPointer<QObject>();
        std::function<void()> notice = changes ? notice_ : std::function<void()>();
        // Taken here, while the dialog and the database it was given exist: the worker
        // never reaches back to them.
        worker_->Post([work = std::move(work), answer = std::move(answer), guard, link = link_,
                       open = main_.AnotherOpener(), noticeContext, notice](DbWorker& /*w*/) mutable {
            auto reply = std::make_shared<DbAnswer<Result>>();
            try {
                reply->value.emplace(work(link->connection(open)));
            } catch (const CDbError& e) {
                if (e.code() == dberr::kConnectionLost) {
                    link->db.reset();
                }
                reply->failure = e.description();
            } catch (const std::exception& e) {
                reply->failure = QString::fromLocal8Bit(e.what());
            } catch (...) {
                reply->failure = QStringLiteral("未知的错误");
            }
            platform::PostCall(guard, [guard, answer = std::move(answer), reply]() mutable {
                if (auto* g = static_cast<Guard*>(guard.data()); g != nullptr) {
                    --g->owner->running_;
                }
                if (answer) {
                    answer(std::move(*reply));
                }
            });
            if (notice) {
                // Told only when the dialog is gone: one that is still there has its answer.
                platform::PostCall(noticeContext, [guard, notice] {
                    if (!guard) {
                        notice();
                    }
                });
            }
        });
    }

    // Lets what a dialog kept for its requests go on the worker's thread, after the
    // requests posted before (a result set goes with the connection it belongs to).
    void Dispose(std::shared_ptr<void> kept);

    // Requests whose answer has not come yet.
    int Running() const { return running_; }

    // Tests: waits (the GUI thread's events running) until every worker left behind by a
    // dialog that went has finished; false when some still runs after ms.
    static bool WaitForLeftWorkers(int ms);

  private:
    // The worker's connection, opened by the first request and again after it was lost.
    // Touched on the worker's thread only.
    struct Link {
        std::unique_ptr<CAdoDatabase> db;
        CAdoDatabase& connection(const CAdoDatabase::Opener& open) {
            if (!db) {
                QString error = QStringLiteral("没有连接数据库");
                db = open ? open(&error) : nullptr;
                if (!db) {
                    throw CDbError(dberr::kConnectionLost, error);
                }
            }
            return *db;
        }
    };
    struct Guard : QObject {
        explicit Guard(DialogDb* o) : owner(o) {}
        DialogDb* owner;
    };
    // The object the answers are posted for: destroyed first, so none arrives late.
    const CAdoDatabase& main_;
    std::unique_ptr<Guard> guard_;
    std::shared_ptr<Link> link_;
    // Its own connection (DbWorker::Connection) is never asked for: the requests use the link.
    std::unique_ptr<DbWorker> worker_;
    int running_ = 0;
    QPointer<QObject> noticeContext_;
    std::function<void()> notice_;
};

}  // namespace roster
