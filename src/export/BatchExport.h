#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "export/NameTemplate.h"
#include "export/PhotoExport.h"
#include "export/PhotoOutput.h"

class CAdoDatabase;

// Exporting photos for a delivery: file names from a template, optionally resampled,
// stamped with a resolution and kept under a size limit. Every name is made and
// checked before the first file is written. No widgets.
namespace photoexport {

struct ExportOptions {
    QString nameTemplate = kDefaultNameTemplate;
    OutputSpec output;
};

// A name the template makes that cannot be written, with the students it is made for
// (two or more when several students would get one file).
struct NameProblem {
    QString path;  // relative to the export folder
    QString reason;
    QList<Student> students;
};

// A student whose photo was not written, and why.
struct SkippedPhoto {
    Student student;
    QString path;  // relative to the export folder
    QString reason;
};

struct BatchResult {
    enum class Status {
        Done,
        DoneWithProblems,  // written except the photos in skipped and collisions (and
                           // those in backgroundKept written on their own backdrop)
        Refused,           // the template, or a name it makes, is unusable: nothing written
        FileFailed,        // a file could not be written; the files before it stay
        DatabaseFailed,    // the roster could not be read; nothing written
        Stopped,
    };
    Status status = Status::Done;
    QString error;  // the template's fault, the database's description, the file that failed
    QList<NameProblem> refused;
    int photos = 0;  // photos of the chosen classes
    int filesWritten = 0;
    QList<SkippedPhoto> skipped;
    // Photos written with the backdrop they were taken against, although a background
    // colour was asked, and why (a backdrop that is not plain enough to replace).
    QList<SkippedPhoto> backgroundKept;
    QList<Collision> collisions;  // found by the file system while writing
    QList<Student> withoutPhoto;  // students of the chosen classes who have none
};

// Exports the photos of the classes into folder as options say. Photos are prepared on
// all cores while the next ones are read; the files are written as the plain export
// writes them (whole or not at all). Never throws.
BatchResult ExportBatch(CAdoDatabase& db, const QStringList& classes, const QString& folder,
                        const ExportOptions& options, const ExportObserver& observer = {});

}  // namespace photoexport
