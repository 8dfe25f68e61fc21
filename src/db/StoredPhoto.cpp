/*
 * Reads and writes one record's photo and status through a recordset positioned by row identity,
 * and reports a row that is not there as a plain result instead of an error.
 */
#include "db/StoredPhoto.h"

#include "db/AdoDatabase.h"
#include "db/StudentTable.h"

namespace student {

std::optional<StoredPhoto> ReadStoredPhoto(CAdoDatabase& db, qint64 recordId) {
    const Statement query = SelectRecord(recordId);
    RecordsetPtr rs = db.OpenQuery(query);
    if (!rs->MoveToRecordId(recordId)) {
        return std::nullopt;
    }
    StoredPhoto stored;
    stored.photo = rs->Collect(kPhoto);
    stored.status = rs->Collect(kStatusColumn);
    return stored;
}

bool WriteStoredPhoto(CAdoDatabase& db, qint64 recordId, const StoredPhoto& stored) {
    const Statement query = SelectRecord(recordId);
    RecordsetPtr rs = db.OpenQuery(query);
    if (!rs->MoveToRecordId(recordId)) {
        return false;
    }
    const QByteArray bytes = stored.photo.toByteArray();
    // An empty array becomes a null value, so a record without a photo holds no zero-length one.
    rs->Fields().Item(kPhoto).SetValue(bytes.isEmpty() ? QVariant() : QVariant(bytes));
    rs->SetCollect(kStatusColumn, stored.status);
    try {
        rs->Update();
    } catch (const CDbError& e) {
        // The row can disappear between the move and the update; other failures go on to the
        // caller.
        if (e.code() == dberr::kRowGone) {
            return false;
        }
        throw;
    }
    return true;
}

}  // namespace student
