#pragma once

// Private to the database folder: what a record set holds.

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "db/Backend.h"
#include "db/Recordset.h"
#include "db/Statement.h"

struct CRecordset::Impl {
    struct Column {
        QString name;
        // Fetched on demand: the snapshot holds only the value's byte length.
        bool lazy = false;
        bool keepsText = false;  // see db_detail::TableColumn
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
    QString table;         // the table the rows come from and are written back to
    QString selectList;    // the column list of the snapshot, for re-reading one row
    bool stamped = false;  // the rows carry the revision of their photo
    std::vector<Column> columns;
    // One cell of the snapshot. Texts and small blobs live in `arena`, so a snapshot of
    // thousands of rows costs a few allocations instead of one per cell.
    enum class CellType : quint8 { Null, Integer, Float, Text, Blob, LazySize };
    struct Cell {
        CellType type = CellType::Null;
        quint32 length = 0;  // bytes in the arena (Text, Blob)
        qint64 payload = 0;  // integer value, double bits, arena offset, or a lazy column's byte size
    };

    // The snapshot, row by row in one block: a row's cells are columns.size() entries
    // starting at row * columns.size().
    std::vector<qint64> ids;
    std::vector<qint64> revisions;  // of each row's photo stamp, as read
    // Row identity and revision, before the columns in every row read.
    static constexpr int kLeadingColumns = 2;
    std::vector<Cell> cells;
    std::vector<char> arena;
    int position = 0;     // index of the current row; -1 is BOF, rowCount() is EOF
    int lastLookup = -1;  // ordinal of the column found last by name
    std::optional<Edit> edit;
    enum class Write { Insert, InsertReturningRow, UpdateReturningRow };
    // The text of each kind of write of each set of columns written so far: an import
    // writes the same columns row after row.
    std::map<std::pair<Write, std::vector<int>>, QString> writeStatements;
    std::vector<int> writeOrdinals;  // of the edit being stored
    QVariantList writeValues;        // its values, then the row identity of an update

    // Builds the query of a Select statement, runs it and fills the snapshot. Throws
    // CDbError.
    void load(const db::Statement& statement);
    int rowCount() const { return static_cast<int>(ids.size()); }
    Cell& cell(int row, int column) {
        return cells[static_cast<size_t>(row) * columns.size() + static_cast<size_t>(column)];
    }
    QVariant cellValue(int row, int column);
    QString cellText(int row, int column);
    QByteArray cellBytes(int row, int column);
    qint64 cellSize(int row, int column);
    Cell readCell(const db_detail::Row& row, int index);
    bool atRow() const { return position >= 0 && position < rowCount(); }
    // Appends the statement's current row (row identity first, then the columns), or
    // replaces row `into` with it.
    void readRow(const db_detail::Row& row, int into = -1);
    void appendEmptyRow();
    void removeLastRow();
    void refreshRow(int row);
    const QString& writeStatement(Write kind, const std::vector<int>& ordinals);
    // True when a new row of these values is known without reading it back.
    bool knownWhenInserted(const std::map<int, QVariant>& values) const;
    void store();
};
