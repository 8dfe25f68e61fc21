// Exports 3,000 stored photos of about 40 KB in 60 classes to a folder, against
// copying the same bytes from 3,000 files with `cp -r`. Each round runs both sides back
// to back, into folders of their own; the medians and the median of the rounds' ratios
// are printed.
//
//   export_bench [WORK_DIR]     (default: a temporary folder, removed afterwards)
//   export_bench --only dialog|class [WORK_DIR]
//                               one side alone, no cp -r: for perf and strace -c

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "ExportBenchStation.h"
#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "export/PhotoExport.h"

using bench_export::className;
using bench_export::imageName;
using bench_export::kClasses;
using bench_export::kPerClass;

namespace {

constexpr int kPhotoBytes = 40 * 1024;
constexpr int kRounds = 7;

QByteArray photoBytes(int student) {
    QByteArray photo(kPhotoBytes, '\0');
    quint32 seed = static_cast<quint32>(student) * 2654435761u + 1u;
    for (char& c : photo) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return photo;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double timeExport(CAdoDatabase& db, const QString& target, int* files) {
    QDir().mkpath(target);
    QElapsedTimer timer;
    timer.start();
    *files = 0;
    for (const QString& cls : photoexport::DistinctClasses(db)) {
        const photoexport::ExportResult r = photoexport::ExportClass(db, cls, target);
        if (r.status != photoexport::ExportStatus::Done) {
            std::fprintf(stderr, "export of %s failed at %s\n", qPrintable(cls), qPrintable(r.failedPath));
        }
        *files += r.filesWritten;
    }
    return timer.nsecsElapsed() / 1e6;
}

// All classes in one call with a progress observer, as the export dialog's worker runs it:
// the dialog has read the class list when it opened, so the timing starts at the export.
double timeDialogExport(CAdoDatabase& db, const QString& target, int* files) {
    QDir().mkpath(target);
    const QStringList classes = photoexport::DistinctClasses(db);
    std::atomic<bool> stop{false};
    int reports = 0;
    photoexport::ExportObserver observer;
    observer.stop = &stop;
    observer.photoDone = [&](int) { ++reports; };
    QElapsedTimer timer;
    timer.start();
    const photoexport::PhotosResult r = photoexport::ExportPhotos(db, classes, target, observer);
    const double ms = timer.nsecsElapsed() / 1e6;
    *files = r.filesWritten;
    return reports > 0 ? ms : -1;
}

// The two halves of the export apart: reading every photo from the database, and
// writing the same bytes from memory.
double timeReading(CAdoDatabase& db, QList<QByteArray>* photos) {
    QElapsedTimer timer;
    timer.start();
    photos->clear();
    for (const QString& cls : photoexport::DistinctClasses(db)) {
        const student::Statement st = student::SelectClass(cls);
        RecordsetPtr rs = db.OpenQuery(st);
        for (; !rs->IsEOF(); rs->MoveNext()) {
            CField photo = rs->Fields().Item(student::kPhoto);
            photos->append(photo.GetChunk(photo.ActualSize()));
        }
    }
    return timer.nsecsElapsed() / 1e6;
}

double timeWriting(const QList<QByteArray>& photos, const QString& target) {
    QElapsedTimer timer;
    timer.start();
    for (int c = 0; c < kClasses; ++c) {
        const QString folder = QStringLiteral("%1/%2").arg(target, className(c));
        QDir().mkpath(folder);
        for (int s = 0; s < kPerClass; ++s) {
            const int student = c * kPerClass + s;
            photoexport::WritePhotoFile(QStringLiteral("%1/%2.jpg").arg(folder, imageName(student)),
                                        photos.value(student));
        }
    }
    return timer.nsecsElapsed() / 1e6;
}

double timeCopy(const QString& source, const QString& target) {
    QElapsedTimer timer;
    timer.start();
    const int rc = QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), source, target});
    const double ms = timer.nsecsElapsed() / 1e6;
    if (rc != 0) {
        std::fprintf(stderr, "cp failed (%d)\n", rc);
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString only;
    if (args.size() >= 2 && args.first() == QLatin1String("--only")) {
        only = args.at(1);
        args = args.mid(2);
        if (only != QLatin1String("dialog") && only != QLatin1String("class")) {
            std::fprintf(stderr, "--only takes dialog or class\n");
            return 2;
        }
    }
    QTemporaryDir temporary;
    const QString work = !args.isEmpty() ? args.first() : temporary.path();
    QDir().mkpath(work);
    const QString dbPath = work + QStringLiteral("/stuinfo.db");
    const QString source = work + QStringLiteral("/files");
    QFile::remove(dbPath);
    QDir(source).removeRecursively();
    if (!bench_export::PrepareStation(dbPath, source, photoBytes)) {
        return 1;
    }
    CAdoDatabase db;
    QString error;
    if (!db.Open(dbPath, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    if (!only.isEmpty()) {
        std::vector<double> times;
        int written = 0;
        for (int round = 0; round < kRounds; ++round) {
            const QString target = work + QStringLiteral("/export%1").arg(round);
            QDir(target).removeRecursively();
            times.push_back(only == QLatin1String("dialog") ? timeDialogExport(db, target, &written)
                                                            : timeExport(db, target, &written));
            QDir(target).removeRecursively();
        }
        std::printf("%s alone: %.1f ms (%d written), median of %d rounds\n", qPrintable(only), median(times), written,
                    kRounds);
        return 0;
    }

    // Each round times cp -r and the exports back to back, so a busy moment of the
    // machine falls on both sides of that round's ratio; the medians are reported.
    std::vector<double> copies;
    std::vector<double> exports;
    std::vector<double> dialogs;
    std::vector<double> reads;
    std::vector<double> writes;
    std::vector<double> exportRatios;
    std::vector<double> dialogRatios;
    int files = 0;
    int dialogFiles = 0;
    QList<QByteArray> photos;
    for (int round = 0; round < kRounds; ++round) {
        const QString exportTarget = work + QStringLiteral("/export%1").arg(round);
        const QString copyTarget = work + QStringLiteral("/copy%1").arg(round);
        QDir(exportTarget).removeRecursively();
        QDir(copyTarget).removeRecursively();
        copies.push_back(timeCopy(source, copyTarget));
        exports.push_back(timeExport(db, exportTarget, &files));
        QDir(exportTarget).removeRecursively();
        dialogs.push_back(timeDialogExport(db, exportTarget, &dialogFiles));
        QDir(exportTarget).removeRecursively();
        QDir(copyTarget).removeRecursively();
        exportRatios.push_back(exports.back() / copies.back());
        dialogRatios.push_back(dialogs.back() / copies.back());
        reads.push_back(timeReading(db, &photos));
        writes.push_back(timeWriting(photos, exportTarget));
        QDir(exportTarget).removeRecursively();
    }
    std::printf("photos: %d of %d bytes in %d classes (%d written); medians of %d rounds\n", kClasses * kPerClass,
                kPhotoBytes, kClasses, files, kRounds);
    std::printf("export class by class:     %8.1f ms\n", median(exports));
    std::printf("export of all classes in one call (the dialog's path): %.1f ms (%d written)\n", median(dialogs),
                dialogFiles);
    std::printf("  reading the photos:      %8.1f ms\n", median(reads));
    std::printf("  writing them from memory:%8.1f ms\n", median(writes));
    std::printf("anchor: cp -r of the same files: %.1f ms\n", median(copies));
    std::printf("ratio to cp -r, median of the paired rounds: class by class %.2f, one call %.2f (goal <= 1.2)\n",
                median(exportRatios), median(dialogRatios));
    return 0;
}
