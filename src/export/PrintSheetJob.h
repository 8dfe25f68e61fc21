#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "export/BatchExport.h"
#include "export/DeliveryProfile.h"
#include "export/PhotoExport.h"
#include "export/PrintSheet.h"

class CAdoDatabase;

// Print sheets: the photos of chosen classes in a PDF, each at the print size of a
// delivery profile (and on its background), as many to a page as the paper holds, with
// cut marks. No widgets; the export dialog runs it on a worker.
namespace photoexport {

struct PrintOptions {
    DeliveryProfile profile;
    Paper paper;
    bool names = false;  // the student's name under each photo
    // The photos are drawn with at least this many pixels per inch of paper.
    int dpi = 300;
};

struct PrintResult {
    enum class Status {
        Done,
        DoneWithProblems,  // written without the photos in skipped (and with those in
                           // backgroundKept on their own backdrop)
        NothingToPrint,    // the classes hold no photo; no file written
        DoesNotFit,        // not one photo of this size fits the paper; no file written
        FileFailed,        // the file could not be written; nothing is left at its name
        DatabaseFailed,
        Stopped,  // no file is left at its name
    };
    Status status = Status::Done;
    QString error;
    int photos = 0;  // photos placed on the sheets
    int pages = 0;
    SheetLayout layout;
    QList<SkippedPhoto> skipped;
    QList<SkippedPhoto> backgroundKept;
    QList<Student> withoutPhoto;
};

// Writes the sheets of the classes' photos to pdfPath, in roster order. The file is
// written whole or not at all. Never throws.
PrintResult WritePrintSheets(CAdoDatabase& db, const QStringList& classes, const QString& pdfPath,
                             const PrintOptions& options, const ExportObserver& observer = {});

}  // namespace photoexport
