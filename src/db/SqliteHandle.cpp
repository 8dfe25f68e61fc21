/*
 * Turns SQL text and Qt values into SQLite calls, and SQLite's result codes into CDbError. The
 * constructor compiles a single statement, the bind calls give it its values, step() runs it row
 * by row, column() copies values out of the current row and reset() readies it for another run.
 * Bound texts are shared with SQLite by pointer, so texts_ and the bindings have to change
 * together.
 */
#include "db/SqliteHandle.h"

namespace db_detail {

// SQLite keeps only the message of the connection's latest failure, so this has to run before
// another call on db replaces it.
void Throw(sqlite3* db, int code) {
    const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    throw CDbError(code, QString::fromUtf8(message));
}

void BindParameters(Prepared& st, const QVariantList& params) {
    const int count = sqlite3_bind_parameter_count(st.get());
    // SQLite reads an unbound parameter as NULL, so a missing value would otherwise pass
    // unnoticed: two placeholders with one value throw here, before anything is bound.
    if (count != params.size()) {
        throw CDbError(
            SQLITE_RANGE,
            QStringLiteral("the statement takes %1 parameters, %2 were given").arg(count).arg(params.size()));
    }
    for (int i = 0; i < params.size(); ++i) {
        st.bind(i + 1, params[i]);
    }
}

void Exec(sqlite3* db, const QString& sql) {
    Prepared st(db, sql);
    while (st.step()) {
    }
}

Prepared::Prepared(sqlite3* db, const QString& sql, bool persistent) : db_(db) {
    const QByteArray utf8 = sql.toUtf8();
    const char* tail = nullptr;
    const ConnectionLock lock(db);
    const int rc = sqlite3_prepare_v3(db, utf8.constData(), static_cast<int>(utf8.size()),
                                      persistent ? SQLITE_PREPARE_PERSISTENT : 0, &stmt_, &tail);
    if (rc != SQLITE_OK) {
        Throw(db, rc);
    }
    if (stmt_ == nullptr) {
        throw CDbError(SQLITE_MISUSE, QStringLiteral("empty statement"));
    }
    // One statement per call: anything after it would silently not run.
    while (tail != nullptr && *tail != '\0' &&
           (*tail == ' ' || *tail == '\t' || *tail == '\n' || *tail == '\r' || *tail == ';')) {
        ++tail;
    }
    // Blanks and semicolons are skipped by now, so "SELECT 1; ;" passes, while a comment after the
    // semicolon counts as more text and is refused.
    if (tail != nullptr && *tail != '\0') {
        // A constructor that throws gets no destructor call, so the compiled statement is
        // finalized here.
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw CDbError(SQLITE_MISUSE, QStringLiteral("more than one statement in a command"));
    }
}

void Prepared::bindText(int index, const QString& text) {
    QByteArray utf8 = text.toUtf8();
    const int rc = sqlite3_bind_text(stmt_, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_STATIC);
    if (rc != SQLITE_OK) {
        Throw(db_, rc);
    }
    // Only now: the text bound before stays valid until the new one has replaced it.
    const auto slot = static_cast<size_t>(index);
    if (texts_.size() <= slot) {
        // Slots follow SQLite's numbering from 1, so index 2 needs three slots. Growing moves the
        // arrays but not their heap data, so pointers bound earlier stay valid.
        texts_.resize(slot + 1);
    }
    texts_[slot] = std::move(utf8);
}

void Prepared::bindInt64(int index, qint64 value) {
    const int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) {
        Throw(db_, rc);
    }
}

void Prepared::bind(int index, const QVariant& value) {
    int rc = SQLITE_OK;
    if (value.isNull() || !value.isValid()) {
        rc = sqlite3_bind_null(stmt_, index);
    } else if (value.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = value.toByteArray();
        // The local array ends with this branch, so SQLite has to take its own copy.
        rc = sqlite3_bind_blob64(stmt_, index, bytes.constData(), static_cast<sqlite3_uint64>(bytes.size()),
                                 SQLITE_TRANSIENT);
    } else if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong) {
        rc = sqlite3_bind_int64(stmt_, index, value.toLongLong());
    } else if (value.typeId() == QMetaType::Double) {
        rc = sqlite3_bind_double(stmt_, index, value.toDouble());
    } else {
        bindText(index, value.toString());
        return;
    }
    if (rc != SQLITE_OK) {
        Throw(db_, rc);
    }
}

void Prepared::reset() {
    // The result of the last step was reported by step() already.
    sqlite3_reset(stmt_);
    // A reset alone keeps the bindings, which would still point into the texts cleared below.
    sqlite3_clear_bindings(stmt_);
    for (QByteArray& text : texts_) {
        text.clear();
    }
}

bool Prepared::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    Throw(db_, rc);
}

QVariant Prepared::column(int index) const {
    switch (sqlite3_column_type(stmt_, index)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_INTEGER:
            return QVariant::fromValue<qint64>(sqlite3_column_int64(stmt_, index));
        case SQLITE_FLOAT:
            return sqlite3_column_double(stmt_, index);
        case SQLITE_BLOB: {
            const void* data = sqlite3_column_blob(stmt_, index);
            const int size = sqlite3_column_bytes(stmt_, index);
            return QByteArray(static_cast<const char*>(data), size);
        }
        default: {
            // The text call comes before the size: it may convert the value to UTF-8, and the size
            // is then that of the converted bytes.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
            const int size = sqlite3_column_bytes(stmt_, index);
            return QString::fromUtf8(text, size);
        }
    }
}

}  // namespace db_detail
