#pragma once

#include <QString>
#include <QStringList>

namespace db {

// One statement against the database, in parts. The database builds the SQL from them
// itself — the row identity and the final order are its own additions — so nothing
// ever reads the meaning back out of a caller's SQL text. Values from outside never
// become part of the text: each is bound to a '?' of the condition, in order, as text.
//
// Built with designated initializers, for example
//   {.table = "info", .where = "班级 = ?", .params = {className}}
// (every member has a default, "{}" for the lists and texts, so the ones not named are
// empty and the compiler does not warn about them).
struct Statement {
    enum class Kind {
        Select,  // rows of one table; CAdoDatabase::OpenQuery
        Delete,  // removes rows of one table; CAdoDatabase::RunStatement
    };

    Kind kind = Kind::Select;
    QString table{};
    // Columns of the result, in this order; empty: every column, in table order.
    QStringList columns{};
    // Condition on the rows, with a '?' for each parameter; empty: every row.
    QString where{};
    // Columns the rows are sorted by, ascending. Rows that tie, and all rows when there
    // is no order, come in the order they were stored (by row identity), so the same
    // statement always gives the same order.
    QStringList orderBy{};
    QStringList params{};
};

}  // namespace db
