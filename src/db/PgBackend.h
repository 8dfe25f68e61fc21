#pragma once

// Private to the database folder: opening the PostgreSQL engine.

#include <QString>

#include "db/Backend.h"
#include "db/DbError.h"

namespace db_detail {

// Major versions of the server the layout and statements are made for.
inline constexpr int kPgMinMajor = 13;
inline constexpr int kPgMaxMajor = 17;

// What a database address names, for messages.
struct PgAddress {
    bool valid = false;
    QString host;
    QString port;
    QString database;
    QString user;
};

// Reads a postgresql:// address; refuses (valid false, the reason in *error) one that
// cannot be read or that holds a password.
PgAddress ParseAddress(const QString& url, QString* error);
bool IsPostgresUrl(const QString& url);

// Connects and checks the server's version and the roster tables. The password (may be
// empty: libpq then uses ~/.pgpass, PGPASSFILE or PGPASSWORD) is never part of a
// message. Null, the fault and a message for the operator on failure.
ConnectionPtr OpenPostgres(const QString& url, const QString& password, ConnectFault* fault, QString* error);
// How long a statement waits for the server's next bytes before the connection is given
// up as lost (default 10 s); process-wide.
void SetServerAnswerTimeout(int ms);
// Creates the roster tables where they are missing; never drops or changes a table.
bool CreatePostgresTables(const QString& url, const QString& password, ConnectFault* fault, QString* error);

}  // namespace db_detail
