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
// The stamp of the last stored photo, behind the roster's columns (callers never see
// them): a revision counted up by every store, which a store compares to the one the
// station read, and which station stored it when (UTC, ISO 8601).
const QString kAddStamp[] = {
    QStringLiteral("ALTER TABLE info ADD COLUMN quorvel_rev INTEGER NOT NULL DEFAULT 0"),
    QStringLiteral("ALTER TABLE info ADD COLUMN quorvel_by TEXT"),
    QStringLiteral("ALTER TABLE info ADD COLUMN quorvel_at TEXT"),
};

// Version 0 is a database made by an older tool: it has table info, but the template
// table may be missing, and the class index is.
void ToVersion1(sqlite3* db) {
    Exec(db, kCreateTemplate);
    Exec(db, kCreateClassIndex);
}

// Version 1 has the roster's six columns only.
void ToVersion2(sqlite3* db) {
    for (const QString& statement : kAddStamp) {
        Exec(db, statement);
    }
}

// kSteps[v] brings a database of version v to version v + 1.
using Step = void (*)(sqlite3*);
constexpr Step kSteps[] = {ToVersion1, ToVersion2};
static_assert(std::size(kSteps) == kVersion, "one upgrade step for every version");

}  // namespace

QString CreateStatements() {
    return QStringLiteral("PRAGMA journal_mode=WAL;BEGIN;%1;%2;%3;%4;%5;%6;PRAGMA user_version=%7;COMMIT;")
        .arg(kCreateInfo, kCreateTemplate, kCreateClassIndex, kAddStamp[0], kAddStamp[1], kAddStamp[2],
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
