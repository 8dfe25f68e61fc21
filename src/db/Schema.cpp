#include "db/Schema.h"

namespace schema {

QString CreateStatements() {
    return QStringLiteral(
               "PRAGMA journal_mode=WAL;"
               "BEGIN;"
               "CREATE TABLE info (班级 TEXT, 序号 TEXT, 姓名 TEXT, 图片命名 TEXT, 采集状态 TEXT, 图片数据 BLOB);"
               "CREATE TABLE infomb (班级 TEXT, 序号 TEXT, 姓名 TEXT, 图片命名 TEXT, 采集状态 TEXT);"
               "CREATE INDEX info_class ON info (班级);"
               "PRAGMA user_version=%1;"
               "COMMIT;")
        .arg(kVersion);
}

}  // namespace schema
