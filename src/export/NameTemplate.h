#pragma once

#include <QList>
#include <QString>
#include <optional>

// File names of exported photos built from a template: literal text and the fields
// {班级}, {序号}, {姓名}, {图片命名} and {年级} (the grade, read from the class), with "/"
// between folders. No widgets.
namespace photoexport {

// Today's layout: one folder per class, the picture name as the file name.
inline const QString kDefaultNameTemplate = QStringLiteral("{班级}/{图片命名}.jpg");

// The texts a name is built from.
struct NameFields {
    QString className;
    QString serialNo;
    QString name;
    QString imageName;
};

class NameTemplate {
  public:
    // Reads a template. nullopt (and the reason in *error) for an empty template, an
    // unknown field, or a brace that opens or closes no field.
    static std::optional<NameTemplate> Parse(const QString& text, QString* error);

    // The relative path for one student (not yet checked: see PathProblem).
    QString Expand(const NameFields& fields) const;
    const QString& text() const { return text_; }

  private:
    struct Piece {
        int field = -1;  // -1: literal text
        QString literal;
    };
    QString text_;
    QList<Piece> pieces_;
};

// The grade a class belongs to, read from its text the way schools write classes: up to
// "级" ("2023级3班" is in "2023级"), or else before the first digit or bracket ("高一1班"
// and "初二(3)班" are in "高一" and "初二"); a class text without either is its own grade.
QString GradeOf(const QString& className);

// Why a relative path made from a template cannot be written under the export folder,
// or an empty text when it can: it must stay inside the folder (no leading "/", no
// "." or ".." part, no "\" or NUL, which other systems read as separators or ends),
// and no part of it may be empty or blank (".jpg" counts as an empty name), or longer
// than a file system takes (255 bytes).
QString PathProblem(const QString& relative);

// The name as a Windows share or a FAT stick keeps it, which is how the export writes
// it: without the spaces and dots it ends in (Windows drops them, and a copy made there
// would not match the list of names); a file name (fileName true) also loses them
// before its extension, so "2024001001 .jpg" is written "2024001001.jpg".
QString WrittenName(const QString& name, bool fileName);
// WrittenName for every folder of a relative path and for its file name.
QString WrittenPath(const QString& relative);

// The key two paths share when a folder on a case-insensitive file system (a FAT or
// exFAT stick, a Windows share, where deliveries usually go) takes them for one file.
QString CollisionKey(const QString& relative);

}  // namespace photoexport
