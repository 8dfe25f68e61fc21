#include "db/StudentTable.h"

#include "db/AdoDatabase.h"
#include "db/Recordset.h"

namespace student {

using Kind = Statement::Kind;

Statement SelectAll() {
    return {.table = kTable};
}

Statement SelectAllForWriting() {
    return {.table = kTable};
}

Statement SelectClass(const QString& className) {
    return {.table = kTable, .where = kClass + QLatin1String(" = ?"), .params = {className}};
}

Statement SelectOrderedByClass() {
    return {.table = kTable, .orderBy = {kClass}};
}

// One text fills both placeholders, in the order they stand in the condition: "12" is bound as 12
// for the serial number and as %12% for the name.
Statement Search(const QString& text) {
    // The operator's own "%" and "_" keep their meaning as wildcards of the pattern.
    return {.table = kTable,
            .where = kSerial + QLatin1String(" = ? OR ") + kName + QLatin1String(" LIKE ?"),
            .params = {text, QLatin1Char('%') + text + QLatin1Char('%')}};
}

Statement SelectByName(const QString& name) {
    return {.table = kTable, .where = kName + QLatin1String(" = ?"), .params = {name}};
}

Statement DeleteBySerial(const QString& serialNo) {
    return {.kind = Kind::Delete, .table = kTable, .where = kSerial + QLatin1String(" = ?"), .params = {serialNo}};
}

Statement DeleteAll() {
    return {.kind = Kind::Delete, .table = kTable};
}

Statement SelectTemplate() {
    return {.table = kTemplateTable};
}

// The identity is bound as text, so the statement casts it back to a number before comparing it
// with rowid.
Statement DeleteRecord(qint64 recordId) {
    return {.kind = Kind::Delete,
            .table = kTable,
            .where = QStringLiteral("rowid = CAST(? AS BIGINT)"),
            .params = {QString::number(recordId)}};
}

Statement SelectRecord(qint64 recordId) {
    return {
        .table = kTable, .where = QStringLiteral("rowid = CAST(? AS BIGINT)"), .params = {QString::number(recordId)}};
}

StudentRecord ReadStudent(const CRecordset& rs) {
    StudentRecord r;
    r.className = rs.CollectText(kClassColumn);
    r.serialNo = rs.CollectText(kSerialColumn);
    r.studentName = rs.CollectText(kNameColumn);
    r.imageName = rs.CollectText(kImageColumn);
    r.captureStatus = rs.CollectText(kStatusColumn);
    r.recordId = rs.RecordId();
    r.photoSize = rs.Fields().Item(kPhoto).ActualSize();
    return r;
}

void ForEachClass(CRecordset& rs, const std::function<void(const QString&)>& onClass,
                  const std::function<void()>& onNullClass) {
    // previous starts out empty, so without first a leading run of empty or null classes would
    // look like a repeat and never reach onClass.
    bool first = true;
    QString previous;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        const QVariant value = rs.Collect(kClassColumn);
        if (value.isNull() && onNullClass) {
            onNullClass();
        }
        const QString current = ValueText(value);
        if (first || current != previous) {
            onClass(current);
            previous = current;
            first = false;
        }
    }
}

QStringList TextColumns(const CRecordset& rs) {
    QStringList texts;
    texts.reserve(kTextColumns);
    for (int i = 0; i < kTextColumns; ++i) {
        texts.append(rs.CollectText(i));
    }
    return texts;
}

std::vector<ListRow> ReadListRows(CAdoDatabase& db, const Statement& statement, int limit) {
    const RecordsetPtr rs = db.OpenQuery(statement);
    if (!rs->IsOpen()) {
        throw CDbError(dberr::kClosed, rs->OpenError());
    }
    std::vector<ListRow> rows;
    for (int n = 0; (limit < 0 || n < limit) && !rs->IsEOF(); ++n) {
        rows.push_back({TextColumns(*rs), rs->RecordId()});
        rs->MoveNext();
    }
    return rows;
}

}  // namespace student
