/*
 * Stores one row per photo check and works out from those rows which records' newest photo failed.
 * LatestFailures folds the table into a map from record to its last failure text;
 * FailedPhotosByClass drops the passes from that map and counts the rest by the class column of
 * info.
 */
#include "db/PhotoChecks.h"

#include "db/AdoDatabase.h"
#include "db/DbError.h"
#include "db/Recordset.h"

namespace photo_check {

bool Record(CAdoDatabase& db, const Entry& entry) {
    return db.ExecuteSql(
        QStringLiteral("INSERT INTO photo_check (record_id, checked_at, faces, failed) VALUES (?, ?, ?, ?)"),
        {QString::number(entry.recordId), entry.checkedAt, QString::number(entry.faces), entry.failed});
}

QHash<qint64, QString> LatestFailures(CAdoDatabase& db) {
    QHash<qint64, QString> out;
    // Rows come by identity, so a later photo's row replaces an earlier one.
    RecordsetPtr rs = db.OpenQuery(
        {.table = QStringLiteral("photo_check"), .columns = {QStringLiteral("record_id"), QStringLiteral("failed")}});
    try {
        for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
            out.insert(rs->CollectText(0).toLongLong(), rs->CollectText(1));
        }
    } catch (const CDbError&) {
        // A record set that is not open throws at MoveFirst and ends here too.
        return {};
    }
    return out;
}

QHash<QString, int> FailedPhotosByClass(CAdoDatabase& db) {
    QHash<QString, int> out;
    QHash<qint64, QString> failures = LatestFailures(db);
    // An empty text means a pass. It goes only now because while reading it still has to replace
    // an older failure of the same record.
    failures.removeIf([](const QHash<qint64, QString>::iterator& it) { return it.value().isEmpty(); });
    if (failures.isEmpty()) {
        return out;
    }
    RecordsetPtr rs = db.OpenQuery({.table = QStringLiteral("info"), .columns = {QStringLiteral("班级")}});
    try {
        for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
            if (failures.contains(rs->RecordId())) {
                ++out[rs->CollectText(0)];
            }
        }
    } catch (const CDbError&) {
        return {};
    }
    return out;
}

}  // namespace photo_check
