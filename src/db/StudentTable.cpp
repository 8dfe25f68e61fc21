#include "db/StudentTable.h"

#include "db/Recordset.h"

namespace student {

Statement SelectAll() {
    return {QStringLiteral("select * from info"), {}};
}

Statement SelectAllForWriting() {
    return {QStringLiteral("select* from info"), {}};
}

Statement SelectClass(const QString& className) {
    return {QStringLiteral("select * from info where 班级 = ?"), {className}};
}

Statement SelectOrderedByClass() {
    return {QStringLiteral("select * from info order by 班级 asc"), {}};
}

Statement Search(const QString& text) {
    // The operator's own "%" and "_" keep their meaning as wildcards of the pattern.
    return {QStringLiteral("select * from info where 序号 = ? or 姓名 like ?"),
            {text, QLatin1Char('%') + text + QLatin1Char('%')}};
}

Statement SelectByName(const QString& name) {
    return {QStringLiteral("select * from info where 姓名 = ?"), {name}};
}

Statement DeleteBySerial(const QString& serialNo) {
    return {QStringLiteral("delete from info where 序号 = ?"), {serialNo}};
}

Statement DeleteAll() {
    return {QStringLiteral("delete from info"), {}};
}

Statement SelectTemplate() {
    return {QStringLiteral("select* from infomb"), {}};
}

Statement DeleteRecord(qint64 recordId) {
    return {QStringLiteral("delete from info where rowid = CAST(? AS INTEGER)"), {QString::number(recordId)}};
}

Statement SelectRecord(qint64 recordId) {
    return {QStringLiteral("select * from info where rowid = CAST(? AS INTEGER)"), {QString::number(recordId)}};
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

}  // namespace student
