#include "db/Schema.h"

#include <QStringList>
#include <iterator>

#include "db/SqliteHandle.h"

using db_detail::Exec;

namespace schema {

namespace {

const QString kCreateInfo =
    QStringLiteral("CREATE TABLE info (班级 TEXT, 序号 TEXT, 姓名 TEXT, 图片命名 TEXT, 采集状态 TEXT, 图片数据 BLOB)");
// "IF NOT EXISTS": the upgrade of an old database runs them too.
const QString kCreateTemplate =
    QStringLiteral("CREATE TABLE IF NOT EXISTS infomb (班级 TEXT, 序号 TEXT, 姓名 TEXT, 图片命名 TEXT, 采集状态 TEXT)");
const QString kCreateClassIndex = QStringLiteral("CREATE INDEX IF NOT EXISTS info_class ON info (班级)");
// The five text columns, class first: it serves the per-class queries, and a walk of
// the whole roster reads them from the index alone instead of from the table's pages,
// which hold the photos inline.
const QString kCreateTextIndex =
    QStringLiteral("CREATE INDEX IF NOT EXISTS info_texts ON info (班级, 序号, 姓名, 图片命名, 采集状态)");

// The byte size of the photo of every row of info that has one, by the row's identity,
// kept by the triggers below whatever writes the row: a walk learns which students have
// a photo without reading the rows' photo pages.
const QString kCreatePhotoSize = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS info_photo_size (record_id INTEGER PRIMARY KEY, bytes INTEGER NOT NULL)");

// The size of a photo value as the record set reports it: a blob's length, a text's (or
// number's) length in UTF-8.
QString sizeOf(const QString& value) {
    return QStringLiteral(
               "(CASE typeof(%1) WHEN 'null' THEN 0 WHEN 'blob' THEN length(%1) ELSE length(CAST(%1 AS BLOB)) END)")
        .arg(value);
}

QStringList photoSizeTriggers() {
    const QString fresh = sizeOf(QStringLiteral("new.图片数据"));
    // Insert: an INSERT OR REPLACE may have replaced a row of the same identity without
    // a delete trigger, so that row's size goes first.
    return {
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS info_photo_size_insert AFTER INSERT ON info BEGIN "
                       "DELETE FROM info_photo_size WHERE record_id = new.rowid; "
                       "INSERT INTO info_photo_size SELECT new.rowid, %1 WHERE %1 > 0; END")
            .arg(fresh),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS info_photo_size_update AFTER UPDATE ON info "
                       "WHEN old.rowid IS NOT new.rowid OR %1 IS NOT %2 BEGIN "
                       "DELETE FROM info_photo_size WHERE record_id IN (old.rowid, new.rowid); "
                       "INSERT INTO info_photo_size SELECT new.rowid, %2 WHERE %2 > 0; END")
            .arg(sizeOf(QStringLiteral("old.图片数据")), fresh),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS info_photo_size_delete AFTER DELETE ON info BEGIN "
                       "DELETE FROM info_photo_size WHERE record_id = old.rowid; END"),
    };
}

// The revision of every row of info whose photo was ever written, with the station
// and the time of that write: a photo write (a store, an undo, an outbox send) names
// the revision it read and writes only while the row still has it, as on a server.
// A row without an entry is at revision 0.
const QString kCreatePhotoStamp = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS info_photo_stamp (record_id INTEGER PRIMARY KEY, revision INTEGER NOT NULL, "
    "station TEXT NOT NULL, stored_at TEXT NOT NULL)");
// A deleted student's stamp goes with the row, so a later row that takes its identity
// starts again at revision 0.
const QString kCreatePhotoStampDelete = QStringLiteral(
    "CREATE TRIGGER IF NOT EXISTS info_photo_stamp_delete AFTER DELETE ON info BEGIN "
    "DELETE FROM info_photo_stamp WHERE record_id = old.rowid; END");

// record_id is the identity of the row of info the photo went to; failed the keys of
// the checks it failed, comma-separated, empty when it passed them all.
const QString kCreatePhotoCheck = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS photo_check (id INTEGER PRIMARY KEY, record_id INTEGER NOT NULL, "
    "checked_at TEXT NOT NULL, faces INTEGER NOT NULL, failed TEXT NOT NULL)");
const QString kCreatePhotoCheckIndex =
    QStringLiteral("CREATE INDEX IF NOT EXISTS photo_check_record ON photo_check (record_id)");

// Version 0 is a database made by an older tool: it has table info, but the template
// table may be missing, and the class index is.
void ToVersion1(sqlite3* db) {
    Exec(db, kCreateTemplate);
    Exec(db, kCreateClassIndex);
}

// Version 2 keeps the checks of the stored photos; tables info and infomb are unchanged.
void ToVersion2(sqlite3* db) {
    Exec(db, kCreatePhotoCheck);
    Exec(db, kCreatePhotoCheckIndex);
}

// kSteps[v] brings a database of version v to version v + 1.
using Step = void (*)(sqlite3*);
// What versions 3 and 4 add to table info, by name: a tool that makes the table anew
// drops them with it.
const char* const kKeptSizeObjects[] = {"info_texts",
                                        "info_photo_size",
                                        "info_photo_size_insert",
                                        "info_photo_size_update",
                                        "info_photo_size_delete",
                                        "info_photo_stamp",
                                        "info_photo_stamp_delete"};

// Version 3 reads the roster's texts and which rows have a photo without the photo
// pages: the text index replaces the class index, and table info_photo_size, filled
// from the photos stored, is kept by triggers. Tables info and infomb are unchanged.
void ToVersion3(sqlite3* db) {
    Exec(db, QStringLiteral("DROP INDEX IF EXISTS info_class"));
    Exec(db, kCreateTextIndex);
    Exec(db, kCreatePhotoSize);
    Exec(db, QStringLiteral("DELETE FROM info_photo_size"));
    const QString size = sizeOf(QStringLiteral("图片数据"));
    Exec(db, QStringLiteral("INSERT INTO info_photo_size SELECT rowid, %1 FROM info WHERE %1 > 0").arg(size));
    for (const QString& trigger : photoSizeTriggers()) {
        Exec(db, trigger);
    }
}

// Version 4 keeps the revision of each row's photo (table info_photo_stamp). Tables
// info and infomb are unchanged; every row starts at revision 0.
void ToVersion4(sqlite3* db) {
    Exec(db, kCreatePhotoStamp);
    Exec(db, kCreatePhotoStampDelete);
}

constexpr Step kSteps[] = {ToVersion1, ToVersion2, ToVersion3, ToVersion4};
static_assert(std::size(kSteps) == kVersion, "one upgrade step for every version");

}  // namespace

void RestoreKeptSizes(sqlite3* db) {
    QStringList names;
    for (const char* name : kKeptSizeObjects) {
        names.append(QLatin1Char('\'') + QLatin1String(name) + QLatin1Char('\''));
    }
    const QString count =
        QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN (%1)").arg(names.join(QLatin1Char(',')));
    const auto complete = [&] {
        db_detail::Prepared st(db, count);
        return st.step() && st.column(0).toLongLong() == static_cast<qint64>(std::size(kKeptSizeObjects));
    };
    if (complete()) {
        return;
    }
    Exec(db, QStringLiteral("BEGIN IMMEDIATE"));
    try {
        // Looked at again inside the transaction: another program may have done it.
        if (!complete()) {
            ToVersion3(db);
            ToVersion4(db);
        }
        Exec(db, QStringLiteral("COMMIT"));
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

QString KeptPhotoSize(const QString& quotedTable) {
    return QStringLiteral("coalesce((SELECT bytes FROM info_photo_size WHERE record_id = %1.rowid), 0)")
        .arg(quotedTable);
}

QString KeptPhotoSizes() {
    return QStringLiteral("SELECT record_id, bytes FROM info_photo_size ORDER BY record_id");
}

QString CreateStatements() {
    return QStringLiteral("PRAGMA journal_mode=WAL;BEGIN;%1;%2;%3;%4;%5;%6;%7;%8;%9;PRAGMA user_version=%10;COMMIT;")
        .arg(kCreateInfo, kCreateTemplate, kCreateTextIndex, kCreatePhotoCheck, kCreatePhotoCheckIndex,
             kCreatePhotoSize, photoSizeTriggers().join(QLatin1Char(';')), kCreatePhotoStamp, kCreatePhotoStampDelete,
             QString::number(kVersion));
}

int StoredVersion(sqlite3* db) {
    db_detail::Prepared st(db, QStringLiteral("PRAGMA user_version"));
    return st.step() ? st.column(0).toInt() : 0;
}

void Upgrade(sqlite3* db) {
    // IMMEDIATE: a second program opening the same old file waits here, then finds it
    // upgraded already.
    Exec(db, QStringLiteral("BEGIN IMMEDIATE"));
    try {
        const int from = StoredVersion(db);
        // Checked again inside the transaction: another program may have changed the
        // file since it was first read.
        if (from < 0 || from > kVersion) {
            throw CDbError(SQLITE_CORRUPT, QStringLiteral("unexpected layout version %1").arg(from));
        }
        for (int v = from; v < kVersion; ++v) {
            kSteps[v](db);
        }
        if (from < kVersion) {
            Exec(db, QStringLiteral("PRAGMA user_version=%1").arg(kVersion));
        }
        Exec(db, QStringLiteral("COMMIT"));
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace schema
