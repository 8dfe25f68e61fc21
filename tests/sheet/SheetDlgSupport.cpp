/*
 * Gives the dialog tests their fixture and a view of the results that does not depend on the code
 * under test. SetUp opens the database and then points the platform's start folder at the station;
 * TearDown clears that folder again. StoredRows reads the table through its own read-only sqlite
 * connection, so it sees what was really stored, and StoredCount is built on it. The file helpers
 * supply writable copies of fixtures and raw bytes for comparison.
 */
#include "SheetDlgSupport.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

QList<QStringList> StoredRows(const TempStation& station, const QString& table) {
    QList<QStringList> rows;
    sqlite3* handle = nullptr;
    sqlite3_open_v2(QFile::encodeName(station.databasePath()).constData(), &handle, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    const QByteArray sql =
        QStringLiteral("SELECT 班级, 序号, 姓名, 图片命名, 采集状态 FROM %1 ORDER BY rowid").arg(table).toUtf8();
    if (sqlite3_prepare_v2(handle, sql.constData(), -1, &st, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(handle);
    }
    while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
        QStringList row;
        for (int i = 0; i < 5; ++i) {
            // The type is asked first because sqlite3_column_text returns a null pointer for NULL,
            // which would otherwise read like an empty string.
            row.append(sqlite3_column_type(st, i) == SQLITE_NULL
                           ? kNull
                           : QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i))));
        }
        rows.append(row);
    }
    sqlite3_finalize(st);
    sqlite3_close(handle);
    return rows;
}

int StoredCount(const TempStation& station, const QString& table) {
    return static_cast<int>(StoredRows(station, table).size());
}

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return f.readAll();
}

QStringList FileNames(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QString CopyFixture(const QTemporaryDir& dir, const char* fixture, const QString& name) {
    const QString path = dir.filePath(name);
    // QFile::copy refuses to overwrite, so an earlier copy under this name has to go first.
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(TestData(QStringLiteral("sheet/") + QLatin1String(fixture)), path)) << fixture;
    // The copy takes over the fixture's permissions, which may be read-only.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

void SheetDlgTest::SetUp() {
    QString error;
    ASSERT_TRUE(db.Open(CAdoDatabase::DefaultPath(), &error)) << error.toStdString();
    platform::SetStartDir(station.path());
}

void SheetDlgTest::TearDown() {
    platform::SetStartDir(QString());
}
