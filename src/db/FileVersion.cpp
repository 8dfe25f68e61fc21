#include "db/FileVersion.h"

#include <QString>

#include "db/AdoDatabase.h"
#include "db/Backend.h"

namespace student {

std::optional<long long> FileChangeCounter(CAdoDatabase& db) {
    const db_detail::ConnectionPtr conn = db_detail::ConnectionOf(db);
    if (conn->engine() != db_detail::Engine::Sqlite) {
        return std::nullopt;
    }
    std::optional<long long> version;
    conn->run(QStringLiteral("PRAGMA data_version"), {}, [&](const db_detail::Row& row) { version = row.integer(0); });
    return version;
}

}  // namespace student
