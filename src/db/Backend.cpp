/*
 * Holds the engine-independent half of the database layer: turning result cells into values,
 * reading back the identity of an inserted row, and building quoted names, conditions and
 * parameters for SQL. Row's conversions rest on the accessors each engine supplies, and insertRow
 * goes through the engine's own run.
 */
#include "db/Backend.h"

namespace db_detail {

QVariant Row::value(int column) const {
    switch (kind(column)) {
        case CellKind::Null:
            return {};
        case CellKind::Integer:
            return QVariant::fromValue<qint64>(integer(column));
        case CellKind::Float:
            return real(column);
        case CellKind::Blob:
            // Copies the bytes, so the QVariant outlives the row callback, unlike the view that
            // cell hands out.
            return bytes(column).toByteArray();
        case CellKind::Text: {
            const QByteArrayView b = bytes(column);
            return QString::fromUtf8(b.data(), b.size());
        }
    }
    return {};
}

CellValue Row::cell(int column) const {
    CellValue c;
    c.kind = kind(column);
    switch (c.kind) {
        case CellKind::Null:
            break;
        case CellKind::Integer:
            c.integer = integer(column);
            break;
        case CellKind::Float:
            c.real = real(column);
            break;
        case CellKind::Text:
        case CellKind::Blob:
            // Still a view of the engine's buffer: a reader that keeps the text or blob must copy
            // it before the callback returns.
            c.bytes = bytes(column);
            break;
    }
    return c;
}

qint64 Backend::insertRow(const QString& sql, const QVariantList& params) {
    qint64 id = 0;
    // The identity comes from the INSERT itself, so no second query is needed that another
    // thread's insert could disturb. If no row is stored, the callback never runs and 0 remains.
    run(sql + QLatin1String(" RETURNING rowid"), params, [&id](const Row& row) {
        if (id == 0) {
            id = row.integer(0);
        }
    });
    return id;
}

// Ignores case, so "RowID" is hidden as well.
bool IsHiddenColumn(const QString& name) {
    return name.compare(QLatin1String("rowid"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("quorvel_rev"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("quorvel_by"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("quorvel_at"), Qt::CaseInsensitive) == 0;
}

QString QuoteIdentifier(const QString& name) {
    QString quoted = name;
    // Doubling inner quotes keeps the name one identifier: a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString WhereClause(const QString& condition) {
    // In parentheses: the condition stays one expression and cannot bring clauses of
    // its own (an ORDER BY or LIMIT in it is a syntax error).
    return condition.trimmed().isEmpty() ? QString() : QStringLiteral(" WHERE (%1)").arg(condition);
}

QVariantList TextParams(const QStringList& params) {
    QVariantList values;
    values.reserve(params.size());
    for (const QString& p : params) {
        values.append(QVariant(p));
    }
    return values;
}

}  // namespace db_detail
