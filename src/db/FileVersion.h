#pragma once

#include <optional>

class CAdoDatabase;

namespace student {

// A number that changes whenever another connection (of this process or another one)
// commits a change to the station file this connection reads: SQLite's data_version of
// this very connection, so it must be asked on the same connection each time. None on a
// server, whose changes are heard instead. Cheap: no table is read. Throws CDbError.
std::optional<long long> FileChangeCounter(CAdoDatabase& db);

}  // namespace student
