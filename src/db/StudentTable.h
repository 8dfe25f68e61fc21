#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "db/Statement.h"

class CAdoDatabase;
class CRecordset;

// Table info: the roster. The first five columns are read and written by ordinal;
// the photo column is reached by name.
namespace student {

inline constexpr int kClassColumn = 0;   // 班级
inline constexpr int kSerialColumn = 1;  // 序号
inline constexpr int kNameColumn = 2;    // 姓名
inline constexpr int kImageColumn = 3;   // 图片命名
inline constexpr int kStatusColumn = 4;  // 采集状态
inline constexpr int kTextColumns = 5;

inline const QString kClass = QStringLiteral("班级");
inline const QString kSerial = QStringLiteral("序号");
inline const QString kName = QStringLiteral("姓名");
inline const QString kImage = QStringLiteral("图片命名");
inline const QString kStatus = QStringLiteral("采集状态");
inline const QString kPhoto = QStringLiteral("图片数据");

// 采集状态 of a student whose photo is stored.
inline const QString kPhotographed = QStringLiteral("已照");

inline const QString kTable = QStringLiteral("info");
inline const QString kTemplateTable = QStringLiteral("infomb");

// The catalogue's statements are the database's structured statements.
using Statement = db::Statement;

// The catalogue of every statement the program runs against the database.
Statement SelectAll();                              // 1: the whole table
Statement SelectAllForWriting();                    // 2: the same rows, the set new rows are added to
Statement SelectClass(const QString& className);    // 3: the rows of one class
Statement SelectOrderedByClass();                   // 4: all rows, by class
Statement Search(const QString& text);              // 5: serial number equals, or name contains the text
Statement SelectByName(const QString& name);        // 6: the rows of one name
Statement DeleteBySerial(const QString& serialNo);  // 7: every row with that serial number
Statement DeleteAll();                              // 8: empty the roster
Statement SelectTemplate();                         // 9: the template table
Statement DeleteRecord(qint64 recordId);            // one row, by its identity
Statement SelectRecord(qint64 recordId);            // one row, by its identity

// One row of table info as the program handles it.
struct StudentRecord {
    QString className;
    QString serialNo;
    QString studentName;
    QString imageName;
    QString captureStatus;
    qint64 recordId = 0;
    qint64 photoSize = 0;
};

// Reads the current record's texts and photo size (not the photo itself).
StudentRecord ReadStudent(const CRecordset& rs);

// Walks rs from its first record in class order (the result of SelectOrderedByClass)
// and calls onClass once for every run of rows whose class texts are the same byte for
// byte, and onNullClass for every row whose class is null (nulls sort first and
// together read as one empty class). Throws CDbError; the calls made until then stand.
void ForEachClass(CRecordset& rs, const std::function<void(const QString&)>& onClass,
                  const std::function<void()>& onNullClass = {});

// The current record's five text columns (班级 to 采集状态) as the lists show them.
QStringList TextColumns(const CRecordset& rs);

// One row of a list of students: its texts and the identity of its database row.
struct ListRow {
    QStringList texts;
    qint64 recordId = 0;
};
// The rows of a Select statement, at most limit of them (all when limit < 0), for a
// list made on another thread. Throws CDbError (with the reason, a lost connection's
// included) when the rows cannot be read.
std::vector<ListRow> ReadListRows(CAdoDatabase& db, const Statement& statement, int limit = -1);

}  // namespace student
