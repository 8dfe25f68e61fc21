/*
 * Answers thumbnail requests from a cache or through a database worker. Request() answers at once,
 * joins a read already waiting, or posts a new one; the worker reads and shrinks the photo, and
 * the mailbox carries the result back to finish(), which fills the cache and calls the waiting
 * answers. The cache and the waiting list have no lock, so the worker's job must not touch them.
 */
#include "web/Thumbnails.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include "db/AdoDatabase.h"
#include "db/RosterTable.h"
#include "roster/DbWorker.h"
#include "web/Mailbox.h"

namespace web {
namespace {

// Thumbnails kept, in bytes (some 1,500 of them).
constexpr int kCacheBytes = 8 * 1024 * 1024;
// A stored photo larger than this on either side is not decoded.
constexpr int kLargestSide = 10000;

}  // namespace

Thumbnails::Thumbnails(const CAdoDatabase& db, int maxWaiting, QObject* parent)
    : QObject(parent)
    , maxWaiting_(maxWaiting)
    , cache_(kCacheBytes)
    , mailbox_(new Mailbox(this))
    , worker_(std::make_unique<roster::DbWorker>(db, QStringLiteral("web-photos"))) {}

Thumbnails::~Thumbnails() {
    worker_.reset();
}

QByteArray Thumbnails::Make(const QByteArray& jpeg) {
    QBuffer input;
    input.setData(jpeg);
    QImageReader reader(&input);
    // The size is checked before any pixels are decoded, so an oversized picture costs no image
    // memory.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kLargestSide || size.height() > kLargestSide) {
        return {};
    }
    // The decoder scales while it decodes, so a large photo costs little.
    reader.setScaledSize(size.scaled(kHeight, kHeight, Qt::KeepAspectRatio));
    // A photo of 3000 by 4000 comes out as 120 by 160.
    const QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    QBuffer output;
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, "jpeg");
    writer.setQuality(80);
    return writer.write(image) ? output.data() : QByteArray();
}

void Thumbnails::Request(qint64 recordId, qint64 revision, Answer answer) {
    // Entries are keyed by record alone, so a newer revision replaces the older one.
    if (const Entry* kept = cache_.object(recordId); kept != nullptr && kept->revision == revision) {
        answer(kept->jpeg, false);
        return;
    }
    if (const auto it = waiting_.find(recordId); it != waiting_.end()) {
        it->push_back(std::move(answer));
        return;
    }
    // Counts records being read, not requests: joining an existing read is never refused.
    if (waiting_.size() >= maxWaiting_) {
        answer({}, true);
        return;
    }
    waiting_[recordId].push_back(std::move(answer));
    Mailbox* box = mailbox_;
    worker_->Post([this, box, recordId](roster::DbWorker& w) {
        // If the read fails these stay empty and -1, and finish() is still posted, so the waiting
        // answers are called and the slot is freed.
        QByteArray thumbnail;
        qint64 stored = -1;
        try {
            const std::vector<student::StoredBytes> photos = student::ReadPhotos(w.Connection(), {recordId});
            if (!photos.empty()) {
                stored = photos.front().revision;
                thumbnail = Make(photos.front().jpeg);
            }
        } catch (const CDbError& e) {
            if (e.code() == dberr::kConnectionLost) {
                w.DropConnection();
            }
        }
        // The worker stops before the mailbox goes, so the mailbox is there.
        box->Post([this, recordId, stored, thumbnail] { finish(recordId, stored, thumbnail); });
    });
}

void Thumbnails::finish(qint64 recordId, qint64 revision, const QByteArray& jpeg) {
    // An empty result is not cached, so the next request reads again.
    if (!jpeg.isEmpty()) {
        cache_.insert(recordId, new Entry{revision, jpeg}, static_cast<int>(jpeg.size()));
    }
    // Taken out before the calls, so an answer that requests the same record starts a new wait
    // instead of changing the list being walked.
    const std::vector<Answer> answers = waiting_.take(recordId);
    for (const Answer& answer : answers) {
        answer(jpeg, false);
    }
}

}  // namespace web
