#pragma once

#include <QString>

#include "db/Recordset.h"

class CAdoDatabase;

namespace edit {

// The four fields of the edit dialog, by the column ordinal they are written to.
struct StudentFields {
    QString className;
    QString serialNo;
    QString studentName;
    QString imageName;

    QString value(int ordinal) const;
};

// The message for the first required field that is empty (class, serial number, name,
// in that order), or an empty text when all three are there.
QString MissingFieldMessage(const StudentFields& fields);

// Saving the fields: the first student with the typed name is overwritten, or a new
// student is added when there is none. Empty fields are never written, so a new row
// keeps nothing in them and an overwritten row keeps its stored values; the capture
// status and the photo are never touched.
class CStudentSave {
  public:
    enum class Lookup { NotFound, Found, Failed };

    CStudentSave(CAdoDatabase& db, StudentFields fields);

    // Looks the name up; Overwrite changes the first row found.
    Lookup FindByName();
    // Both return false when the database refused the write; nothing is then stored.
    bool Add();
    bool Overwrite();
    // Why the last of the three failed, for the operator.
    const QString& Error() const { return error_; }

  private:
    CAdoDatabase& db_;
    StudentFields fields_;
    RecordsetPtr nameRs_;
    QString error_;
};

}  // namespace edit
