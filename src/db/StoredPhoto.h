#pragma once

#include <QVariant>
#include <optional>

class CAdoDatabase;

namespace student {

// A record's photo and capture status exactly as stored: the photo's bytes (null when
// it has none) and 采集状态 as its value (null, "已照" or whatever an import brought).
struct StoredPhoto {
    QVariant photo;
    QVariant status;
    bool hasPhoto() const { return !photo.toByteArray().isEmpty(); }
};

// The photo and status of the row with that identity; none when there is no such row.
// Throws CDbError when the database cannot be read.
std::optional<StoredPhoto> ReadStoredPhoto(CAdoDatabase& db, qint64 recordId);

// Writes both back into the row with that identity, in one update: a photo without
// bytes is stored as nothing. False when there is no such row any more. Throws
// CDbError when the database refuses; the row is then unchanged.
bool WriteStoredPhoto(CAdoDatabase& db, qint64 recordId, const StoredPhoto& stored);

}  // namespace student
