#include "db/Schema.h"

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
constexpr Step kSteps[] = {ToVersion1, ToVersion2};
static_assert(std::size(kSteps) == kVersion, "one upgrade step for every version");

}  // namespace

QString CreateStatements() {
    return QStringLiteral("PRAGMA journal_mode=WAL;BEGIN;%1;%2;%3;%4;%5;PRAGMA user_version=%6;COMMIT;")
        .arg(kCreateInfo, kCreateTemplate, kCreateClassIndex, kCreatePhotoCheck, kCreatePhotoCheckIndex,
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
