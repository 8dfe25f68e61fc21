#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace roster {
class RosterModel;
struct Change;
}  // namespace roster

namespace web {

// One class as /api/class/<name> answers it.
struct ClassPage {
    QByteArray json;
    // The students of the class with a photo: identity and revision (for thumbnails).
    QHash<qint64, qint64> photos;
};

// What the page shows at one moment, as JSON made ready on the model's thread: the
// server's thread only hands it out. Never changed once published.
struct Snapshot {
    quint64 version = 0;
    QByteArray progress;  // /api/progress
    QByteArray event;     // the same as one message of the event stream
    QHash<QString, std::shared_ptr<const ClassPage>> classes;
};

// Follows the roster model's one change event and keeps the page's snapshot: each class's
// page is made again only when the event names the class, the school's progress (totals,
// classes with their counts, the stations that stored photos in the last minutes) on
// every publish. Changes that come close together are published once.
//
// Lives on the model's thread; current() may be called from any thread.
class ProgressFeed : public QObject {
    Q_OBJECT
  public:
    struct Settings {
        bool thumbnails = false;  // class pages name their photos' thumbnails
        int recentMinutes = 10;   // stations that stored a photo this recently are listed
        int coalesceMs = 50;      // changes within this time go out as one publish
        int refreshMs = 30000;    // how often the list of stations is brought up to date
    };
    ProgressFeed(const roster::RosterModel& model, Settings settings, QObject* parent = nullptr);
    ~ProgressFeed() override;

    std::shared_ptr<const Snapshot> current() const;
    // Called on the model's thread after each publish (the server wakes its thread).
    void SetPublishedCallback(std::function<void()> callback) { published_ = std::move(callback); }

  private:
    struct ClassData {
        std::shared_ptr<const ClassPage> page;
        int students = 0;
        int photographed = 0;
        quint64 rev = 0;
        // Per station: the times (ms since the epoch) of its photos in the class, sorted.
        QHash<QString, std::vector<qint64>> stamps;
    };
    void onChanged(const QStringList& classes);
    void rebuildClass(const QString& name);
    void publish();
    QByteArray progressJson(quint64 version) const;

    const roster::RosterModel& model_;
    const Settings settings_;
    QHash<QString, ClassData> data_;
    QSet<QString> dirty_;
    quint64 version_ = 0;
    quint64 nextRev_ = 1;
    bool listsStations_ = false;
    bool publishedLoaded_ = false;
    QTimer coalesce_;
    QTimer refresh_;
    std::function<void()> published_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Snapshot> current_;  // guarded by mutex_
};

}  // namespace web
