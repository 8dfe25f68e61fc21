#include "db/RosterTable.h"

#include <QDateTime>
#include <QHash>
#include <algorithm>
#include <functional>
#include <mutex>

#include "db/Backend.h"
#include "db/StudentTable.h"

using db_detail::Backend;
using db_detail::CellKind;
using db_detail::ConnectionPtr;
using db_detail::QuoteIdentifier;
using db_detail::Row;

namespace student {
namespace {

QVariant idParam(qint64 id) {
    return QVariant::fromValue<qint64>(id);
}

// A cell as the lists show it: nothing is the empty text, a text is itself, anything
// else its text form.
QString textOf(const Row& row, int column) {
    if (row.kind(column) == CellKind::Text) {
        const QByteArrayView b = row.bytes(column);
        return QString::fromUtf8(b.data(), b.size());
    }
    return ValueText(row.value(column));
}

// The five text columns, quoted, after the row identity.
QString textColumns() {
    return QStringLiteral("info.rowid, %1, %2, %3, %4, %5")
        .arg(QuoteIdentifier(kClass), QuoteIdentifier(kSerial), QuoteIdentifier(kName), QuoteIdentifier(kImage),
             QuoteIdentifier(kStatus));
}

// Texts that repeat down a roster (the class of the rows before, serial numbers, the
// status) are made once and shared: a roster of 100,000 students then makes two new
// strings a row instead of five.
class TextCache {
  public:
    QString Take(const Row& row, int column) {
        if (row.kind(column) != CellKind::Text) {
            return textOf(row, column);
        }
        const QByteArrayView b = row.bytes(column);
        if (b.size() > kShortest) {
            return QString::fromUtf8(b.data(), b.size());
        }
        // Looked up through the cell's own bytes; only a text kept is copied.
        if (const auto it = known_.constFind(QByteArray::fromRawData(b.data(), b.size())); it != known_.constEnd()) {
            return it.value();
        }
        QString text = QString::fromUtf8(b.data(), b.size());
        if (known_.size() < kMostKept) {
            known_.insert(b.toByteArray(), text);
        }
        return text;
    }
    // The class: most rows have the class of the row before.
    QString TakeClass(const Row& row, int column) {
        if (row.kind(column) == CellKind::Text) {
            const QByteArrayView b = row.bytes(column);
            if (haveClass_ && QByteArrayView(lastClassBytes_) == b) {
                return lastClass_;
            }
            lastClassBytes_ = b.toByteArray();
            lastClass_ = QString::fromUtf8(b.data(), b.size());
            haveClass_ = true;
            return lastClass_;
        }
        haveClass_ = false;
        return textOf(row, column);
    }

  private:
    static constexpr qsizetype kShortest = 16;  // serial numbers and statuses are short
    static constexpr qsizetype kMostKept = 4096;
    QHash<QByteArray, QString> known_;
    QByteArray lastClassBytes_;
    QString lastClass_;
    bool haveClass_ = false;
};

void readTexts(const Row& row, RosterRow* r, TextCache* cache = nullptr) {
    r->recordId = row.integer(0);
    r->classNull = row.kind(1) == CellKind::Null;
    if (cache != nullptr) {
        r->className = cache->TakeClass(row, 1);
        r->serialNo = cache->Take(row, 2);
        r->status = cache->Take(row, 5);
    } else {
        r->className = textOf(row, 1);
        r->serialNo = textOf(row, 2);
        r->status = textOf(row, 5);
    }
    r->name = textOf(row, 3);
    r->imageName = textOf(row, 4);
}

bool onServer(const Backend& conn) {
    return conn.engine() == db_detail::Engine::Postgres;
}

// The photo's size, its revision and its stamp, after the text columns: read with the
// row on a server; from the side tables on a station file, which keep them apart from
// the pages that hold the photos.
QString stampColumns(const Backend& conn) {
    if (onServer(conn)) {
        return QStringLiteral("COALESCE(octet_length(%1), 0), quorvel_rev, quorvel_by, quorvel_at")
            .arg(QuoteIdentifier(kPhoto));
    }
    return QStringLiteral(
        "coalesce((SELECT bytes FROM info_photo_size WHERE record_id = info.rowid), 0), "
        "coalesce(s.revision, 0), s.station, s.stored_at");
}

QString stampJoin(const Backend& conn) {
    return onServer(conn) ? QString() : QStringLiteral(" LEFT JOIN info_photo_stamp s ON s.record_id = info.rowid");
}

void readStamp(const Row& row, int first, RosterRow* r) {
    r->photoBytes = row.integer(first);
    r->revision = row.integer(first + 1);
    r->storedBy = textOf(row, first + 2);
    r->storedAt = textOf(row, first + 3);
}

// The failed checks of each row's latest photo; photo_check rows come by identity, so a
// later photo's result replaces an earlier one's.
QHash<qint64, QString> latestChecks(Backend& conn) {
    QHash<qint64, QString> out;
    conn.run(QStringLiteral("SELECT record_id, failed FROM photo_check ORDER BY id"), {},
             [&](const Row& row) { out.insert(row.integer(0), textOf(row, 1)); });
    return out;
}

// Puts row i of the range at `first` where row from[i] is, following the permutation's
// cycles: a move takes a few pointers, where a sorted copy would be a second roster's
// worth of memory to fault in (a quarter of the read at 100,000 students).
void permute(std::vector<RosterRow>::iterator first, std::vector<size_t>* from) {
    std::vector<size_t>& f = *from;
    for (size_t start = 0; start < f.size(); ++start) {
        if (f[start] == start) {
            continue;
        }
        // Row `at` takes the row f[at], all round the cycle through start.
        RosterRow held = std::move(first[static_cast<std::ptrdiff_t>(start)]);
        size_t at = start;
        while (f[at] != start) {
            const size_t next = f[at];
            first[static_cast<std::ptrdiff_t>(at)] = std::move(first[static_cast<std::ptrdiff_t>(next)]);
            f[at] = at;
            at = next;
        }
        first[static_cast<std::ptrdiff_t>(at)] = std::move(held);
        f[at] = at;
    }
}

// Whether the rows already come class by class in the roster's order (as a walk of the
// text index gives them when every class is a text): then each class's rows only need
// their own order, put in place where they are, a few kilobytes at a time. False, and
// nothing moved, when they do not.
bool sortWithinClasses(std::vector<RosterRow>* rows) {
    std::vector<std::pair<size_t, size_t>> runs;  // first row, end
    for (size_t i = 0; i < rows->size(); ++i) {
        const QString& cls = (*rows)[i].className;
        if (!runs.empty()) {
            const QString& last = (*rows)[runs.back().first].className;
            if (cls.isSharedWith(last) || cls == last) {
                runs.back().second = i + 1;
                continue;
            }
            // A later class must come after the one before; that also keeps a class from
            // coming back after another.
            if (!ClassBefore(last, cls)) {
                return false;
            }
        }
        runs.emplace_back(i, i + 1);
    }
    const auto byId = [](const RosterRow& a, const RosterRow& b) { return a.recordId < b.recordId; };
    std::vector<std::pair<qint64, size_t>> keys;
    std::vector<size_t> from;
    for (const auto& [first, end] : runs) {
        const auto begin = rows->begin() + static_cast<std::ptrdiff_t>(first);
        const auto stop = rows->begin() + static_cast<std::ptrdiff_t>(end);
        if (std::is_sorted(begin, stop, byId)) {
            continue;
        }
        // The keys are sorted, not the rows, which are each moved once.
        keys.clear();
        for (size_t i = first; i < end; ++i) {
            keys.emplace_back((*rows)[i].recordId, i - first);
        }
        std::sort(keys.begin(), keys.end());
        from.resize(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            from[i] = keys[i].second;
        }
        permute(begin, &from);
    }
    return true;
}

// Classes in code point order (a null class reads as the empty one and sorts first),
// each class's rows in stored order.
void sortRoster(std::vector<RosterRow>* rows) {
    if (sortWithinClasses(rows)) {
        return;
    }
    QHash<QString, int> classIds;
    std::vector<QString> classes;
    std::vector<std::pair<int, size_t>> keys;
    keys.reserve(rows->size());
    int id = -1;
    for (size_t i = 0; i < rows->size(); ++i) {
        const QString& cls = (*rows)[i].className;
        // Rows of one class mostly come together (and share their class's text).
        if (id < 0 ||
            !(cls.isSharedWith(classes[static_cast<size_t>(id)]) || cls == classes[static_cast<size_t>(id)])) {
            auto it = classIds.constFind(cls);
            if (it == classIds.constEnd()) {
                it = classIds.insert(cls, static_cast<int>(classes.size()));
                classes.push_back(cls);
            }
            id = it.value();
        }
        keys.emplace_back(id, i);
    }
    std::vector<int> rank(classes.size());
    {
        std::vector<int> order(classes.size());
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = static_cast<int>(i);
        }
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            return ClassBefore(classes[static_cast<size_t>(a)], classes[static_cast<size_t>(b)]);
        });
        for (size_t i = 0; i < order.size(); ++i) {
            rank[static_cast<size_t>(order[i])] = static_cast<int>(i);
        }
    }
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const int ra = rank[static_cast<size_t>(a.first)];
        const int rb = rank[static_cast<size_t>(b.first)];
        if (ra != rb) {
            return ra < rb;
        }
        return (*rows)[a.second].recordId < (*rows)[b.second].recordId;
    });
    std::vector<size_t> from(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        from[i] = keys[i].second;
    }
    permute(rows->begin(), &from);
}

// A station file keeps the photos' sizes and stamps in side tables: the texts come from
// the text index alone, and each side table is read once, in identity order, and
// merged, instead of looking up every row.
void readStationFile(Backend& conn, std::vector<RosterRow>* rows) {
    conn.run(QStringLiteral("SELECT count(*) FROM info"), {},
             [&](const Row& row) { rows->reserve(static_cast<size_t>(std::max<qint64>(0, row.integer(0)))); });
    TextCache cache;
    conn.run(QStringLiteral("SELECT %1 FROM info").arg(textColumns()), {},
             [&](const Row& row) { readTexts(row, &rows->emplace_back(), &cache); });
    std::vector<std::pair<qint64, size_t>> byId(rows->size());
    for (size_t i = 0; i < rows->size(); ++i) {
        byId[i] = {(*rows)[i].recordId, i};
    }
    std::sort(byId.begin(), byId.end());
    // Walks a side table (identity first, in identity order) along byId.
    const auto merge = [&](const QString& sql, const std::function<void(const Row&, RosterRow*)>& take) {
        size_t at = 0;
        conn.run(sql, {}, [&](const Row& row) {
            const qint64 id = row.integer(0);
            while (at < byId.size() && byId[at].first < id) {
                ++at;
            }
            if (at < byId.size() && byId[at].first == id) {
                take(row, &(*rows)[byId[at].second]);
            }
        });
    };
    merge(QStringLiteral("SELECT record_id, bytes FROM info_photo_size ORDER BY record_id"),
          [](const Row& row, RosterRow* r) { r->photoBytes = row.integer(1); });
    merge(QStringLiteral("SELECT record_id, revision, station, stored_at FROM info_photo_stamp ORDER BY record_id"),
          [](const Row& row, RosterRow* r) {
              r->revision = row.integer(1);
              r->storedBy = textOf(row, 2);
              r->storedAt = textOf(row, 3);
          });
}

}  // namespace

bool ClassBefore(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a.at(i).unicode();
        char16_t y = b.at(i).unicode();
        if (x == y) {
            continue;
        }
        // UTF-16 code units compare as their code points, but for surrogates (characters
        // beyond the first plane), which must come after every other unit.
        const auto codePointRank = [](char16_t c) -> quint32 { return c >= 0xD800 && c <= 0xDFFF ? c + 0x10000u : c; };
        return codePointRank(x) < codePointRank(y);
    }
    return a.size() < b.size();
}

std::vector<RosterRow> ReadRoster(CAdoDatabase& db) {
    const ConnectionPtr conn = db_detail::ConnectionOf(db);
    std::vector<RosterRow> rows;
    QHash<qint64, QString> checks;
    conn->readTogether([&] {
        if (onServer(*conn)) {
            TextCache cache;
            conn->run(QStringLiteral("SELECT %1, %2 FROM info").arg(textColumns(), stampColumns(*conn)), {},
                      [&](const Row& row) {
                          RosterRow r;
                          readTexts(row, &r, &cache);
                          readStamp(row, 6, &r);
                          rows.push_back(std::move(r));
                      });
        } else {
            readStationFile(*conn, &rows);
        }
        checks = latestChecks(*conn);
    });
    if (!checks.isEmpty()) {
        for (RosterRow& r : rows) {
            r.failedChecks = checks.value(r.recordId);
        }
    }
    sortRoster(&rows);
    return rows;
}

std::optional<RosterRow> ReadRosterRow(CAdoDatabase& db, qint64 recordId) {
    const ConnectionPtr conn = db_detail::ConnectionOf(db);
    std::optional<RosterRow> found;
    conn->readTogether([&] {
        conn->run(QStringLiteral("SELECT %1, %2 FROM info%3 WHERE info.rowid = CAST(? AS BIGINT)")
                      .arg(textColumns(), stampColumns(*conn), stampJoin(*conn)),
                  {idParam(recordId)}, [&](const Row& row) {
                      RosterRow r;
                      readTexts(row, &r);
                      readStamp(row, 6, &r);
                      found = std::move(r);
                  });
        if (found) {
            conn->run(QStringLiteral("SELECT failed FROM photo_check WHERE record_id = CAST(? AS BIGINT) "
                                     "ORDER BY id DESC LIMIT 1"),
                      {idParam(recordId)}, [&](const Row& row) { found->failedChecks = textOf(row, 0); });
        }
    });
    return found;
}

std::optional<PhotoState> ReadPhotoState(CAdoDatabase& db, qint64 recordId) {
    const ConnectionPtr conn = db_detail::ConnectionOf(db);
    std::optional<PhotoState> found;
    const QString stamp = onServer(*conn) ? QStringLiteral("quorvel_rev, quorvel_by, quorvel_at")
                                          : QStringLiteral("coalesce(s.revision, 0), s.station, s.stored_at");
    conn->run(QStringLiteral("SELECT %1, %2, %3 FROM info%4 WHERE info.rowid = CAST(? AS BIGINT)")
                  .arg(QuoteIdentifier(kPhoto), QuoteIdentifier(kStatus), stamp, stampJoin(*conn)),
              {idParam(recordId)}, [&](const Row& row) {
                  PhotoState state;
                  state.photo = row.value(0);
                  state.status = row.value(1);
                  state.revision = row.integer(2);
                  state.storedBy = textOf(row, 3);
                  state.storedAt = textOf(row, 4);
                  found = std::move(state);
              });
    return found;
}

std::vector<StoredBytes> ReadPhotos(CAdoDatabase& db, const std::vector<qint64>& recordIds) {
    const ConnectionPtr conn = db_detail::ConnectionOf(db);
    std::vector<StoredBytes> out;
    const QString revision =
        onServer(*conn) ? QStringLiteral("quorvel_rev") : QStringLiteral("coalesce(s.revision, 0)");
    const QString sql = QStringLiteral("SELECT %1, %2 FROM info%3 WHERE info.rowid = CAST(? AS BIGINT)")
                            .arg(QuoteIdentifier(kPhoto), revision, stampJoin(*conn));
    conn->readTogether([&] {
        for (const qint64 id : recordIds) {
            conn->run(sql, {idParam(id)}, [&](const Row& row) {
                if (row.kind(0) == CellKind::Null) {
                    return;
                }
                const QByteArrayView bytes = row.bytes(0);
                if (!bytes.isEmpty()) {
                    out.push_back({id, row.integer(1), bytes.toByteArray()});
                }
            });
        }
    });
    return out;
}

PhotoStoreResult WritePhoto(CAdoDatabase& db, const PhotoWrite& write) {
    const ConnectionPtr conn = db_detail::ConnectionOf(db);
    const QString storedAt =
        write.storedAt.isEmpty() ? QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) : write.storedAt;
    const QString station = db.StationName();
    const QByteArray bytes = write.photo.toByteArray();
    const QVariant photo = bytes.isEmpty() ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(bytes);
    PhotoStoreResult result;
    const std::lock_guard lock(*conn);
    if (onServer(*conn)) {
        // The check and the write are one statement, so two stations writing at once
        // cannot both find the revision they read: the second finds the first's. The
        // other stations listen: the notice goes out when the write commits.
        bool written = false;
        conn->run(
            QStringLiteral("WITH stored AS (UPDATE info SET %1 = ?, %2 = ?, quorvel_rev = quorvel_rev + 1, "
                           "quorvel_by = ?, quorvel_at = ? WHERE rowid = CAST(? AS BIGINT) AND quorvel_rev = "
                           "CAST(? AS BIGINT) RETURNING rowid, quorvel_rev, quorvel_by) SELECT rowid, quorvel_rev, "
                           "pg_notify('quorvel_photo', rowid::text || ' ' || quorvel_by) FROM stored")
                .arg(QuoteIdentifier(kPhoto), QuoteIdentifier(kStatus)),
            {photo, write.status, station, storedAt, idParam(write.recordId), idParam(write.expectedRevision)},
            [&](const Row& row) {
                written = true;
                result.revision = row.integer(1);
            });
        if (written) {
            return result;
        }
        bool found = false;
        conn->run(
            QStringLiteral("SELECT quorvel_rev, quorvel_by, quorvel_at FROM info WHERE rowid = CAST(? AS BIGINT)"),
            {idParam(write.recordId)}, [&](const Row& row) {
                found = true;
                result.revision = row.integer(0);
                result.station = textOf(row, 1);
                result.storedAt = textOf(row, 2);
            });
        result.kind = found ? PhotoStoreResult::Kind::Conflict : PhotoStoreResult::Kind::NoRecord;
        return result;
    }
    // A station file: the check, the write and the new stamp in one transaction, which
    // a program killed halfway leaves undone.
    conn->run(QStringLiteral("BEGIN IMMEDIATE"), {});
    try {
        bool found = false;
        conn->run(QStringLiteral("SELECT coalesce(s.revision, 0), s.station, s.stored_at FROM info "
                                 "LEFT JOIN info_photo_stamp s ON s.record_id = info.rowid WHERE info.rowid = ?"),
                  {idParam(write.recordId)}, [&](const Row& row) {
                      found = true;
                      result.revision = row.integer(0);
                      result.station = textOf(row, 1);
                      result.storedAt = textOf(row, 2);
                  });
        if (!found || result.revision != write.expectedRevision) {
            conn->run(QStringLiteral("ROLLBACK"), {});
            result.kind = found ? PhotoStoreResult::Kind::Conflict : PhotoStoreResult::Kind::NoRecord;
            return result;
        }
        conn->run(QStringLiteral("UPDATE info SET %1 = ?, %2 = ? WHERE rowid = ?")
                      .arg(QuoteIdentifier(kPhoto), QuoteIdentifier(kStatus)),
                  {photo, write.status, idParam(write.recordId)});
        conn->run(QStringLiteral("INSERT INTO info_photo_stamp (record_id, revision, station, stored_at) "
                                 "VALUES (?, ?, ?, ?) ON CONFLICT (record_id) DO UPDATE SET "
                                 "revision = excluded.revision, station = excluded.station, "
                                 "stored_at = excluded.stored_at"),
                  {idParam(write.recordId), idParam(write.expectedRevision + 1), station, storedAt});
        conn->run(QStringLiteral("COMMIT"), {});
    } catch (...) {
        try {
            conn->run(QStringLiteral("ROLLBACK"), {});
        } catch (const CDbError&) {
            // The transaction ended with the failure already.
        }
        throw;
    }
    result = PhotoStoreResult{};
    result.revision = write.expectedRevision + 1;
    return result;
}

}  // namespace student
