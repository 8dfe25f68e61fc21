#pragma once

#include <QString>

struct sqlite3;

namespace schema {

// Current version of the station database layout, kept in PRAGMA user_version. A
// database made before versions were kept reads as version 0.
inline constexpr int kVersion = 4;

// The statements that create a new station database: table info (the roster, the
// photo in its last column), table infomb (the template, the same five text columns,
// no rows), an index on the five text columns, class first, which serves the per-class
// queries and walks of the roster's texts, table info_photo_size (the byte size of
// every stored photo by row identity, kept by triggers on info) and table photo_check
// (the checks of every photo stored, one row per photo, apart from the roster so that
// info keeps its columns), and table info_photo_stamp (the revision of each row's photo
// and who wrote it when, which every photo write checks).
QString CreateStatements();

// The table and column whose values' sizes info_photo_size keeps, and an expression for
// the size of that column's value in the row of `quotedTable` being read, which reads
// the kept size instead of the row's photo.
inline const QString kPhotoTable = QStringLiteral("info");
inline const QString kPhotoColumn = QStringLiteral("图片数据");
QString KeptPhotoSize(const QString& quotedTable);
// Makes the text index, table info_photo_size and its triggers again where they are
// missing from a database of the current layout (a tool that made table info anew
// dropped them with it), the sizes taken from the photos, in one transaction. Throws
// CDbError; the database is then as it was.
void RestoreKeptSizes(sqlite3* db);

// A query of every kept photo size: (row identity, size) in identity order.
QString KeptPhotoSizes();

// The layout version stored in the database. Throws CDbError (for example for a file
// that is not a database).
int StoredVersion(sqlite3* db);

// Brings a database of an older layout to kVersion, one step per version, all in one
// transaction. Throws CDbError when a step fails; the database is then as it was.
void Upgrade(sqlite3* db);

}  // namespace schema
