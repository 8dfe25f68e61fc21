/*
 * Turns the roster into finished JSON that other threads can pick up without touching the model.
 * Changes gather class names in dirty_ until publish() rebuilds those classes, assembles the
 * school's progress from data_ and swaps in a new snapshot. Only that last pointer is shared
 * between threads, so current_ is the one member under the mutex. The published callback runs
 * after the swap.
 */
#include "web/ProgressFeed.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "roster/RosterModel.h"

namespace web {
namespace {

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A negative result means no usable time: rebuildClass() then leaves the photo out of the station
// times.
qint64 msecsOf(const QString& iso) {
    const QDateTime at = QDateTime::fromString(iso, Qt::ISODateWithMs);
    return at.isValid() ? at.toMSecsSinceEpoch() : -1;
}

QString isoOf(qint64 msecs) {
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).toString(Qt::ISODateWithMs);
}

}  // namespace

ProgressFeed::ProgressFeed(const roster::RosterModel& model, Settings settings, QObject* parent)
    : QObject(parent), model_(model), settings_(settings) {
    coalesce_.setSingleShot(true);
    coalesce_.setInterval(settings_.coalesceMs);
    connect(&coalesce_, &QTimer::timeout, this, &ProgressFeed::publish);
    // Stations leave the list as time passes without any change of the roster.
    refresh_.setInterval(settings_.refreshMs);
    connect(&refresh_, &QTimer::timeout, this, [this] {
        // With no station listed there is nothing to age out, so the tick does nothing. A new
        // photo comes in through onChanged() instead.
        if (listsStations_) {
            publish();
        }
    });
    refresh_.start();
    connect(&model_, &roster::RosterModel::changed, this,
            [this](const roster::Change&, const QStringList& classes) { onChanged(classes); });
    // Marking every class makes the first publish build all pages, so current() holds a snapshot
    // as soon as the constructor returns.
    dirty_ = QSet<QString>(model_.Classes().cbegin(), model_.Classes().cend());
    publish();
}

ProgressFeed::~ProgressFeed() = default;

std::shared_ptr<const Snapshot> ProgressFeed::current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

void ProgressFeed::onChanged(const QStringList& classes) {
    for (const QString& c : classes) {
        dirty_.insert(c);
    }
    // The first read of the roster goes out at once: until then the page has nothing.
    if (!publishedLoaded_ && model_.loaded()) {
        publish();
    } else if (!coalesce_.isActive()) {
        // A running timer is not restarted, so steady changes cannot keep putting the publish off.
        // At 50 ms, changes at 0, 30 and 45 ms go out together at about 50.
        coalesce_.start();
    }
}

void ProgressFeed::rebuildClass(const QString& name) {
    const roster::RosterModel::Range range = model_.RangeOf(name);
    if (range.count == 0) {
        data_.remove(name);
        return;
    }
    ClassData d;
    auto page = std::make_shared<ClassPage>();
    QJsonArray missing;
    QJsonArray photos;
    for (int row = range.first; row < range.first + range.count; ++row) {
        const roster::Student& s = model_.At(row);
        ++d.students;
        if (!s.hasPhoto()) {
            missing.append(QJsonObject{{QStringLiteral("serial"), s.serialNo}, {QStringLiteral("name"), s.name}});
            continue;
        }
        ++d.photographed;
        // Kept even without thumbnails; the setting only decides whether the JSON names the
        // photos.
        page->photos.insert(s.recordId, s.revision);
        if (settings_.thumbnails) {
            photos.append(QJsonObject{
                {QStringLiteral("serial"), s.serialNo},
                {QStringLiteral("name"), s.name},
                {QStringLiteral("src"), QStringLiteral("/api/photo/%1?rev=%2").arg(s.recordId).arg(s.revision)}});
        }
        const qint64 at = msecsOf(s.storedAt);
        // A photo lacking a station or a readable time still counts as photographed, but credits
        // no station.
        if (!s.storedBy.isEmpty() && at >= 0) {
            d.stamps[s.storedBy].push_back(at);
        }
    }
    // progressJson() relies on ascending order: it takes back() as the latest time and searches by
    // halves.
    for (std::vector<qint64>& times : d.stamps) {
        std::sort(times.begin(), times.end());
    }
    QJsonObject json{{QStringLiteral("name"), name},
                     {QStringLiteral("students"), d.students},
                     {QStringLiteral("photographed"), d.photographed},
                     {QStringLiteral("missing"), missing}};
    if (settings_.thumbnails) {
        json.insert(QStringLiteral("photos"), photos);
    }
    page->json = compact(json);
    const auto old = data_.constFind(name);
    // The revision moves only when the JSON differs. With rev 7 and nextRev_ at 12, an identical
    // page keeps 7; a changed one gets 12. All classes draw from one counter, so a class that goes
    // and returns never repeats an old number.
    d.rev = old != data_.constEnd() && old->page->json == page->json ? old->rev : nextRev_++;
    // The new page replaces the old even under the same rev, because its photo revisions may have
    // changed without showing in the JSON.
    d.page = std::move(page);
    data_[name] = std::move(d);
}

QByteArray ProgressFeed::progressJson(quint64 version) const {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 cutoff = now - qint64{settings_.recentMinutes} * 60 * 1000;
    struct StationSeen {
        qint64 last = 0;
        int photos = 0;
    };
    QHash<QString, StationSeen> stations;
    QJsonArray classes;
    int students = 0;
    int photographed = 0;
    for (const QString& name : model_.Classes()) {
        const auto it = data_.constFind(name);
        if (it == data_.constEnd()) {
            continue;
        }
        students += it->students;
        photographed += it->photographed;
        classes.append(QJsonObject{{QStringLiteral("name"), name},
                                   {QStringLiteral("students"), it->students},
                                   {QStringLiteral("photographed"), it->photographed},
                                   {QStringLiteral("rev"), static_cast<qint64>(it->rev)}});
        for (auto s = it->stamps.constBegin(); s != it->stamps.constEnd(); ++s) {
            const std::vector<qint64>& times = s.value();
            // The times are sorted, so a last one before the cutoff rules out the whole list. A
            // time exactly at the cutoff still counts.
            if (times.empty() || times.back() < cutoff) {
                continue;
            }
            // One station may have stored photos in several classes: the counts add up and the
            // latest time wins.
            StationSeen& seen = stations[s.key()];
            seen.last = std::max(seen.last, times.back());
            // Counts from the first time not before the cutoff: for 100, 500, 900 and cutoff 500
            // that is 2.
            seen.photos += static_cast<int>(times.end() - std::lower_bound(times.begin(), times.end(), cutoff));
        }
    }
    std::vector<std::pair<QString, StationSeen>> recent(stations.keyValueBegin(), stations.keyValueEnd());
    std::sort(recent.begin(), recent.end(), [](const auto& a, const auto& b) { return a.second.last > b.second.last; });
    QJsonArray stationList;
    for (const auto& [station, seen] : recent) {
        stationList.append(QJsonObject{{QStringLiteral("name"), station},
                                       {QStringLiteral("last"), isoOf(seen.last)},
                                       {QStringLiteral("photos"), seen.photos}});
    }
    return compact({{QStringLiteral("version"), static_cast<qint64>(version)},
                    {QStringLiteral("loaded"), model_.loaded()},
                    {QStringLiteral("now"), isoOf(now)},
                    {QStringLiteral("recentMinutes"), settings_.recentMinutes},
                    {QStringLiteral("thumbnails"), settings_.thumbnails},
                    {QStringLiteral("school"), QJsonObject{{QStringLiteral("students"), students},
                                                           {QStringLiteral("photographed"), photographed},
                                                           {QStringLiteral("missing"), students - photographed}}},
                    {QStringLiteral("classes"), classes},
                    {QStringLiteral("stations"), stationList}});
}

void ProgressFeed::publish() {
    // Pending changes are all in dirty_ and go out now; a timer left running would publish them a
    // second time.
    coalesce_.stop();
    for (const QString& name : std::as_const(dirty_)) {
        rebuildClass(name);
    }
    dirty_.clear();
    // Classes that are gone (a reload without them) leave the pages too.
    for (auto it = data_.begin(); it != data_.end();) {
        it = model_.RangeOf(it.key()).count == 0 ? data_.erase(it) : std::next(it);
    }
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->version = ++version_;
    snapshot->progress = progressJson(snapshot->version);
    // Compact JSON holds no raw line break, so one data line carries it whole; the blank line ends
    // the event.
    snapshot->event =
        "id: " + QByteArray::number(snapshot->version) + "\nevent: progress\ndata: " + snapshot->progress + "\n\n";
    for (auto it = data_.constBegin(); it != data_.constEnd(); ++it) {
        // Only pointers are copied: untouched classes share their page with earlier snapshots.
        snapshot->classes.insert(it.key(), it->page);
    }
    // Matches the compact form of an empty list. Quotes inside names are escaped, so a name cannot
    // imitate it.
    listsStations_ = !snapshot->progress.contains("\"stations\":[]");
    publishedLoaded_ = model_.loaded();
    {
        std::lock_guard lock(mutex_);
        current_ = std::move(snapshot);
    }
    // Called outside the lock, so the callback may call current() without deadlock and gets the
    // new snapshot.
    if (published_) {
        published_();
    }
}

}  // namespace web
