#pragma once

// Private to the database folder: what a record set holds.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <type_traits>
#include <vector>

#include "db/Backend.h"
#include "db/Recordset.h"
#include "db/Statement.h"

namespace db_detail {

// A growable array of trivially copyable values, grown with realloc: a snapshot of
// thousands of rows grows it many times, and realloc moves a large block by remapping
// its pages instead of copying them (and touching fresh pages) as std::vector does.
template <typename T>
class PodBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    PodBuffer() = default;
    ~PodBuffer() { std::free(data_); }
    PodBuffer(const PodBuffer&) = delete;
    PodBuffer& operator=(const PodBuffer&) = delete;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return capacity_; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }

    void reserve(size_t n) {
        if (n <= capacity_) {
            return;
        }
        void* grown = std::realloc(data_, n * sizeof(T));
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        data_ = static_cast<T*>(grown);
        capacity_ = n;
    }
    // New values are T{}.
    void resize(size_t n) {
        if (n > capacity_) {
            reserve(std::max(n, capacity_ * 2));
        }
        for (size_t i = size_; i < n; ++i) {
            data_[i] = T{};
        }
        size_ = n;
    }
    void push_back(const T& value) {
        if (size_ == capacity_) {
            reserve(std::max<size_t>(capacity_ * 2, 64));
        }
        data_[size_++] = value;
    }
    void pop_back() { --size_; }
    // Appends the values [first, last).
    void insert(T* at, const T* first, const T* last) {
        Q_ASSERT(at == end());
        (void)at;
        const auto count = static_cast<size_t>(last - first);
        if (size_ + count > capacity_) {
            reserve(std::max(size_ + count, capacity_ * 2));
        }
        if (count > 0) {
            std::memcpy(data_ + size_, first, count * sizeof(T));
        }
        size_ += count;
    }
    void clear() { size_ = 0; }

  private:
    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace db_detail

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
    db_detail::PodBuffer<qint64> ids;
    db_detail::PodBuffer<qint64> revisions;  // of each row's photo stamp, as read
    // Row identity and revision, before the columns in every row read.
    static constexpr int kLeadingColumns = 2;
    db_detail::PodBuffer<Cell> cells;
    db_detail::PodBuffer<char> arena;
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
    // The query of a Select statement; sets the columns, the table and the select list.
    // Throws CDbError.
    QString query(const db::Statement& statement);
    // Puts the rows in the order of their identity.
    void sortByIdentity();
    // Lazy columns whose sizes the engine keeps apart from the rows, with the query that
    // reads them all (identity, size); the snapshot's query reads 0 for them.
    std::vector<std::pair<int, QString>> keptSizes;
    // Sets the column's size in every row from the kept sizes (0 where none is kept).
    void fillKeptSizes(int column, const QString& sql);
    int rowCount() const { return static_cast<int>(ids.size()); }
    Cell& cell(int row, int column) {
        return cells[static_cast<size_t>(row) * columns.size() + static_cast<size_t>(column)];
    }
    QVariant cellValue(int row, int column);
    QString cellText(int row, int column);
    QByteArray cellBytes(int row, int column);
    qint64 cellSize(int row, int column);
    Cell readCell(const db_detail::Row& row, int index);
    void appendToArena(QByteArrayView data);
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
