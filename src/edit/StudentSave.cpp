/*
 * Writes the edit dialog's texts to the student table through open record sets. FindByName comes
 * first: it keeps the rows with the typed name in nameRs_, and its answer tells the caller whether
 * to use Add or Overwrite. Database errors caught on the way are turned into a false or Failed
 * result, with the text left for Error.
 */
#include "edit/StudentSave.h"

#include "db/AdoDatabase.h"
#include "db/StudentTable.h"

namespace edit {

QString StudentFields::value(int ordinal) const {
    switch (ordinal) {
        case student::kClassColumn:
            return className;
        case student::kSerialColumn:
            return serialNo;
        case student::kNameColumn:
            return studentName;
        case student::kImageColumn:
            return imageName;
        default:
            return {};
    }
}

QString MissingFieldMessage(const StudentFields& fields) {
    if (fields.className.isEmpty()) {
        return QStringLiteral("请输入班级!");
    }
    if (fields.serialNo.isEmpty()) {
        return QStringLiteral("请输入序号!");
    }
    if (fields.studentName.isEmpty()) {
        return QStringLiteral("请输入姓名!");
    }
    return {};
}

CStudentSave::CStudentSave(CAdoDatabase& db, StudentFields fields) : db_(db), fields_(std::move(fields)) {}

CStudentSave::Lookup CStudentSave::FindByName() {
    const student::Statement st = student::SelectByName(fields_.studentName);
    nameRs_ = db_.OpenQuery(st);
    try {
        // A set already at its end has no student of that name; otherwise it stands on its first
        // row, the one Overwrite changes.
        return nameRs_->IsEOF() ? Lookup::NotFound : Lookup::Found;
    } catch (const CDbError& e) {
        error_ = e.description();
        return Lookup::Failed;
    }
}

bool CStudentSave::Add() {
    const student::Statement st = student::SelectAllForWriting();
    RecordsetPtr allRs = db_.OpenQuery(st);
    try {
        allRs->AddNew();
        // Relies on the four column ordinals being consecutive, from class to image.
        for (int ordinal = student::kClassColumn; ordinal <= student::kImageColumn; ++ordinal) {
            if (const QString value = fields_.value(ordinal); !value.isEmpty()) {
                allRs->SetCollect(ordinal, value);
            }
        }
        allRs->Update();
    } catch (const CDbError& e) {
        error_ = e.description();
        return false;
    }
    return true;
}

bool CStudentSave::Overwrite() {
    // Without a preceding FindByName there is no row to change; error_ stays as it was.
    if (!nameRs_) {
        return false;
    }
    try {
        for (int ordinal = student::kClassColumn; ordinal <= student::kImageColumn; ++ordinal) {
            const QString value = fields_.value(ordinal);
            // A text equal to the stored one is not assigned again.
            if (!value.isEmpty() && nameRs_->CollectText(ordinal) != value) {
                nameRs_->SetCollect(ordinal, value);
            }
        }
        nameRs_->Update();
    } catch (const CDbError& e) {
        error_ = e.description();
        return false;
    }
    return true;
}

}  // namespace edit
