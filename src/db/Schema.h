#pragma once

#include <QString>

namespace schema {

// Current version of the station database layout (PRAGMA user_version).
inline constexpr int kVersion = 1;

// The statements that create a new station database: table info (the roster, the
// photo in its last column), table infomb (the template, the same five text columns,
// no rows) and an index on the class, which serves the per-class queries without
// changing the order rows come in.
QString CreateStatements();

}  // namespace schema
