/*
 * Queues photos in a local SQLite table and later replays them against a CAdoDatabase. Open has to
 * succeed first: until then the handle is null, and Add, Count and Send return early. Add appends
 * rows, and Send walks them by seq, deleting those that are settled. The conflicts Send returns
 * carry their entry, so Resolve can store or drop the photo and delete its row by sequence. One
 * mutex guards the handle throughout each of these calls.
 */
#include "db/Outbox.h"

#include <QDateTime>
#include <QFile>
#include <mutex>

#include "db/AdoDatabase.h"
#include "db/SqliteHandle.h"

using db_detail::Exec;
using db_detail::Prepared;

struct COutbox::Impl {
    mutable std::recursive_mutex mutex;
    sqlite3* handle = nullptr;
    ~Impl() {
        if (handle != nullptr) {
            sqlite3_close_v2(handle);
        }
    }
    // Called with the mutex held. A sequence that is already gone matches no row, which is not an
    // error.
    void remove(qint64 sequence) {
        Prepared st(handle, QStringLiteral("DELETE FROM outbox WHERE seq = ?"));
        st.bindInt64(1, sequence);
        st.step();
    }
};

COutbox::COutbox() : d(std::make_unique<Impl>()) {}
COutbox::~COutbox() = default;

QString COutbox::DefaultPath() {
    return QStringLiteral("data/outbox.db");
}

bool COutbox::Open(const QString& path, QString* error) {
    const std::lock_guard lock(d->mutex);
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        *error = QStringLiteral("无法打开待发照片文件 %1：%2").arg(path, QString::fromUtf8(sqlite3_errmsg(handle)));
        // SQLite usually hands back a handle even when opening fails; it supplies the message
        // above and still has to be closed.
        sqlite3_close_v2(handle);
        return false;
    }
    try {
        // Waits up to 5 seconds for a lock held by another connection before a statement fails as
        // busy.
        sqlite3_busy_timeout(handle, 5000);
        // Every photo on disk before Add returns: FULL sync, a rollback journal.
        Exec(handle, QStringLiteral("PRAGMA synchronous=FULL"));
        // AUTOINCREMENT never reuses a seq, so the sequence held in a Conflict cannot come to mean
        // a later photo.
        Exec(handle, QStringLiteral("CREATE TABLE IF NOT EXISTS outbox (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                                    "record_id INTEGER NOT NULL, revision INTEGER NOT NULL, taken_at TEXT NOT NULL, "
                                    "jpeg BLOB NOT NULL)"));
    } catch (const CDbError& e) {
        *error = QStringLiteral("无法打开待发照片文件 %1：%2").arg(path, e.description());
        sqlite3_close_v2(handle);
        return false;
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    // The previous handle is replaced only once the new file is ready, so a failed Open leaves the
    // earlier outbox in use.
    if (d->handle != nullptr) {
        sqlite3_close_v2(d->handle);
    }
    d->handle = handle;
    return true;
}

bool COutbox::Add(qint64 recordId, qint64 revision, const QByteArray& jpeg, QString* error, const QString& takenAt) {
    const std::lock_guard lock(d->mutex);
    if (d->handle == nullptr) {
        *error = QStringLiteral("待发照片文件没有打开");
        return false;
    }
    try {
        Prepared st(d->handle,
                    QStringLiteral("INSERT INTO outbox (record_id, revision, taken_at, jpeg) VALUES (?, ?, ?, ?)"));
        st.bindInt64(1, recordId);
        st.bindInt64(2, revision);
        // Kept as text because Send recognises this station's own photo by comparing the stamp
        // exactly.
        st.bindText(3, takenAt.isEmpty() ? QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) : takenAt);
        st.bind(4, jpeg);
        st.step();
        return true;
    } catch (const CDbError& e) {
        *error = QStringLiteral("照片无法保存到待发照片文件：%1").arg(e.description());
        return false;
    }
}

int COutbox::Count() const {
    const std::lock_guard lock(d->mutex);
    if (d->handle == nullptr) {
        return 0;
    }
    try {
        Prepared st(d->handle, QStringLiteral("SELECT count(*) FROM outbox"));
        return st.step() ? st.column(0).toInt() : 0;
    } catch (const CDbError&) {
        return 0;
    }
}

COutbox::SendResult COutbox::Send(CAdoDatabase& db) {
    // Held across the StorePhoto calls too, so an Add or Count on another thread waits until the
    // walk ends.
    const std::lock_guard lock(d->mutex);
    SendResult result;
    if (d->handle == nullptr) {
        return result;
    }
    const QString self = db.StationName();
    qint64 after = 0;  // conflicts stay where they are; the walk goes on after them
    for (;;) {
        Entry e;
        try {
            // One at a time, oldest first: an entry is read, stored and removed before
            // the next one is read, so nothing is held in memory but one photo.
            Prepared st(d->handle, QStringLiteral("SELECT seq, record_id, revision, taken_at, jpeg FROM outbox "
                                                  "WHERE seq > ? ORDER BY seq LIMIT 1"));
            st.bindInt64(1, after);
            if (!st.step()) {
                return result;
            }
            e.sequence = st.column(0).toLongLong();
            e.recordId = st.column(1).toLongLong();
            e.revision = st.column(2).toLongLong();
            e.takenAt = st.column(3).toString();
            e.jpeg = st.column(4).toByteArray();
        } catch (const CDbError& err) {
            result.error = err.description();
            return result;
        }
        // Moves on even when the entry stays. With entries 3, 4 and 7 and a conflict on 4, the
        // walk still reaches 7, and the next Send starts from 0 and meets 4 again.
        after = e.sequence;
        try {
            const PhotoStoreResult r = db.StorePhoto(e.recordId, e.revision, e.jpeg, e.takenAt);
            if (r.kind == PhotoStoreResult::Kind::Conflict) {
                if (r.station == self && r.storedAt == e.takenAt) {
                    // This very photo, stored before the program could remove it.
                    ++result.stored;
                    result.storedIds.append(e.recordId);
                } else {
                    // Keeps the revision found, which Resolve needs for its store, and skips the
                    // removal below.
                    result.conflicts.append(Conflict{e, r.station, r.storedAt, r.revision});
                    continue;
                }
            } else if (r.kind == PhotoStoreResult::Kind::NoRecord) {
                ++result.gone;
            } else {
                ++result.stored;
                result.storedIds.append(e.recordId);
            }
            // Reached only after StorePhoto has returned, so a store that throws leaves its entry
            // waiting.
            d->remove(e.sequence);
        } catch (const CDbError& err) {
            if (err.code() == dberr::kConnectionLost) {
                result.serverAway = true;
            } else {
                result.error = err.description();
            }
            return result;
        }
    }
}

bool COutbox::Resolve(CAdoDatabase& db, const Conflict& conflict, bool replace, QString* error) {
    const std::lock_guard lock(d->mutex);
    if (replace) {
        // Uses the revision found, not the entry's own. If the entry has 3 and the conflict found
        // 5, the store is checked against 5, so only a change after that conflicts again.
        const PhotoStoreResult r = db.StorePhoto(conflict.entry.recordId, conflict.revision, conflict.entry.jpeg);
        if (r.kind == PhotoStoreResult::Kind::Conflict) {
            // Yet another photo came first: the entry stays, the next Send asks again.
            *error = QStringLiteral("这位学生的照片又被工作站 %1 更新了，这张照片仍在待发照片中。").arg(r.station);
            return false;
        }
    }
    try {
        // Without replace this is the only step: the waiting photo is dropped and the database is
        // not touched.
        d->remove(conflict.entry.sequence);
    } catch (const CDbError& e) {
        *error = e.description();
        return false;
    }
    return true;
}
