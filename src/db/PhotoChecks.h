#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>

class CAdoDatabase;

// Table photo_check: what the checks said about each stored photo.
namespace photo_check {

struct Entry {
    qint64 recordId = 0;
    QString checkedAt;  // ISO 8601 date and time
    int faces = 0;      // faces in the camera picture at the shutter
    QString failed;     // keys of the failed checks, comma-separated; empty: all passed
};

// Adds one row. Shows nothing; false (and db.LastError()) on failure.
bool Record(CAdoDatabase& db, const Entry& entry);

// The failed checks of each record's latest photo, for the records that have one; an
// empty map when the table cannot be read.
QHash<qint64, QString> LatestFailures(CAdoDatabase& db);

// How many students of each class have a latest photo that failed a check; classes
// without such photos are left out. An empty map when the tables cannot be read.
QHash<QString, int> FailedPhotosByClass(CAdoDatabase& db);

}  // namespace photo_check
