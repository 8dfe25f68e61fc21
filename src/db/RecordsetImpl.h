#pragma once

// Private to the database folder: what a record set holds.

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "db/Recordset.h"
#include "db/SqliteHandle.h"

struct CRecordset::Impl {
    struct Column {
        QString name;
        // Fetched on demand: the snapshot holds only the value's byte length.
        bool lazy = false;
    };
    struct Row {
        qint64 id = 0;
        std::vector<QVariant> values;  // lazy columns: the byte length as qint64
    };
    struct Edit {
        bool isNew = false;
        int previousPosition = 0;
        std::map<int, QVariant> values;
        std::set<int> chunked;  // columns that had AppendChunk in this edit
    };

    db_detail::ConnectionPtr conn;
    bool open = false;
    QString openError;
    QString table;         // empty when the rows cannot be written back
    QString selectList;    // the column list of the snapshot, for re-reading one row
    std::vector<Column> columns;
    std::vector<Row> rows;
    int position = 0;  // index into rows; -1 is BOF, rows.size() is EOF
    std::optional<Edit> edit;

    // Runs sql with params and fills the snapshot. Throws CDbError.
    void load(const QString& sql, const QStringList& params);
    Row readRow(const db_detail::Statement& st, int firstColumn) const;
    void refreshRow(Row& row);
    void store();
};
