#pragma once

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

class CAdoDatabase;

namespace roster {
class DbWorker;
}

namespace web {

class Mailbox;

// Small thumbnails of the stored photos, for a page started with thumbnails: read on a
// database worker of their own (the server's thread never waits for the database), made
// small there, and kept in a cache of bounded size. Lives on the server's thread.
class Thumbnails : public QObject {
  public:
    // What a request got: the JPEG, or nothing (busy: too many reads wait already).
    using Answer = std::function<void(const QByteArray& jpeg, bool busy)>;

    Thumbnails(const CAdoDatabase& db, int maxWaiting, QObject* parent);
    ~Thumbnails() override;

    // The thumbnail of the photo of that revision: at once from the cache, or once read.
    void Request(qint64 recordId, qint64 revision, Answer answer);

    // The longest side of a thumbnail, in pixels.
    static constexpr int kHeight = 160;
    // A JPEG thumbnail of a stored photo; empty for bytes that are no picture or one too
    // large to decode.
    static QByteArray Make(const QByteArray& jpeg);

  private:
    struct Entry {
        qint64 revision = 0;
        QByteArray jpeg;
    };
    void finish(qint64 recordId, qint64 revision, const QByteArray& jpeg);

    const int maxWaiting_;
    QCache<qint64, Entry> cache_;
    QHash<qint64, std::vector<Answer>> waiting_;
    Mailbox* mailbox_;
    // Last: its thread stops before the rest goes.
    std::unique_ptr<roster::DbWorker> worker_;
};

}  // namespace web
