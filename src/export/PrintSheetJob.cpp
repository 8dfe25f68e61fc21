/*
 * Prints the photos of chosen classes into a PDF, one grid of photos per page. Run first settles
 * the layout, then walks the classes to plan which records have a photo, and only then opens the
 * file and draws the planned photos one by one. The plan holds record positions, not pictures, so
 * the recordsets from the walk stay open and are read again while drawing. The PDF goes through a
 * QSaveFile, so it appears under its name only when the commit at the end succeeds.
 * WritePrintSheets wraps Run to turn running out of memory into a result.
 */
#include "export/PrintSheetJob.h"

#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <new>

#include "db/AdoDatabase.h"
#include "db/StudentTable.h"

namespace photoexport {
namespace {

// Where to find one photo again after the walk: cls is the index into the recordsets, position the
// record in that set, size the bytes to read from its photo field.
struct Planned {
    Student student;
    int cls = 0;
    int position = 0;
    qint64 size = 0;
};

// Draws in millimetres on a device of dpi dots per inch.
class MmPainter {
  public:
    // An inch is 25.4 mm, so at 300 dpi one millimetre is 11.81 dots.
    MmPainter(QPainter& painter, int dpi) : p_(painter), scale_(dpi / 25.4) {}
    QRectF Rect(const QRectF& mm) const {
        return QRectF(mm.x() * scale_, mm.y() * scale_, mm.width() * scale_, mm.height() * scale_);
    }
    double Length(double mm) const { return mm * scale_; }
    QPainter& painter() { return p_; }

  private:
    QPainter& p_;
    double scale_;
};

// Each early return leaves the reason in result.status. Where memory runs out, the exception
// passes through here and the uncommitted QSaveFile is discarded as it is destroyed.
PrintResult Run(CAdoDatabase& db, const QStringList& classes, const QString& pdfPath, const PrintOptions& options,
                const ExportObserver& observer) {
    PrintResult result;
    const QString problem = ProfileProblem(options.profile);
    if (!problem.isEmpty()) {
        result.status = PrintResult::Status::DoesNotFit;
        result.error = problem;
        return result;
    }
    SheetRules rules;
    rules.captionMm = options.names ? 4.0 : 0.0;
    const QSizeF photoMm = options.profile.PrintSizeMm();
    result.layout = LayOutSheet(options.paper.mm, photoMm, rules);
    if (result.layout.perPage() == 0) {
        result.status = PrintResult::Status::DoesNotFit;
        result.error = QStringLiteral("%1×%2 mm 的照片放不进 %3")
                           .arg(photoMm.width(), 0, 'f', 1)
                           .arg(photoMm.height(), 0, 'f', 1)
                           .arg(options.paper.name);
        return result;
    }
    std::vector<RecordsetPtr> sets;
    QList<Planned> plan;
    try {
        WalkClasses(db, classes, &sets, [&](const WalkedStudent& w) {
            if (w.photoSize < 1) {
                result.withoutPhoto.append(w.student);
            } else {
                plan.append(Planned{w.student, w.cls, w.position, w.photoSize});
            }
        });
    } catch (const CDbError& e) {
        result.status = PrintResult::Status::DatabaseFailed;
        result.error = e.description();
        return result;
    }
    if (plan.isEmpty()) {
        result.status = PrintResult::Status::NothingToPrint;
        return result;
    }

    // The photos as the profile makes them, with enough pixels for the paper.
    const int dpi = std::max(options.dpi, options.profile.dpi);
    OutputSpec spec(QSize(static_cast<int>(std::lround(photoMm.width() * dpi / 25.4)),
                          static_cast<int>(std::lround(photoMm.height() * dpi / 25.4))),
                    dpi);
    spec.background = options.profile.background;

    QSaveFile file(pdfPath);
    if (!file.open(QIODevice::WriteOnly)) {
        result.status = PrintResult::Status::FileFailed;
        result.error = QStringLiteral("无法写入 %1：%2").arg(pdfPath, file.errorString());
        return result;
    }
    QPdfWriter writer(&file);
    writer.setResolution(dpi);
    writer.setCreator(QStringLiteral("Quorvel"));
    writer.setTitle(QStringLiteral("%1 打印排版").arg(options.profile.name));
    // The layout's paper size is already turned where that holds more, so no orientation is set.
    // With margins of 0 the painter's origin is the paper's corner, which the layout measures
    // from. Both are set before the painter begins, since that opens the first page.
    writer.setPageSize(QPageSize(result.layout.paperMm, QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    QPainter painter(&writer);
    MmPainter mm(painter, dpi);
    QFont font = painter.font();
    // Names are 0.6 of the caption's height: 2.4 mm, or 28 pixels at 300 dpi. Without names the
    // height is 0, and a pixel size must be at least 1.
    font.setPixelSize(std::max(1, static_cast<int>(mm.Length(rules.captionMm * 0.6))));
    painter.setFont(font);
    const auto drawMarks = [&] {
        painter.setPen(QPen(Qt::black, mm.Length(0.1)));
        for (const QLineF& l : result.layout.marks) {
            painter.drawLine(QLineF(l.p1() * mm.Length(1), l.p2() * mm.Length(1)));
        }
    };

    if (observer.started) {
        observer.started(static_cast<int>(plan.size()));
    }
    int place = 0;
    bool stopped = false;
    try {
        for (qsizetype i = 0; i < plan.size(); ++i) {
            // Checked between photos, so a photo already begun is finished first.
            if (observer.stop != nullptr && observer.stop->load()) {
                stopped = true;
                break;
            }
            const Planned& p = plan[i];
            CRecordset& rs = *sets[static_cast<size_t>(p.cls)];
            // Move counts from the current record, so there has to be one: a position below 1 is
            // no record. From record 3 to position 7 it moves by 4.
            if (rs.AbsolutePosition() < 1) {
                rs.MoveFirst();
            }
            rs.Move(p.position - rs.AbsolutePosition());
            const QByteArray stored = rs.Fields().Item(student::kPhoto).GetChunk(p.size);
            const PreparedPhoto prepared = PreparePhoto(stored, spec);
            // PreparePhoto hands back encoded bytes, which are decoded here for drawing. If either
            // step fails the image stays null, and the student is listed as skipped without using
            // up a place.
            const QImage photo =
                prepared.status == PreparedPhoto::Status::Ready ? QImage::fromData(prepared.bytes) : QImage();
            if (photo.isNull()) {
                result.skipped.append(SkippedPhoto{p.student, QString(), QStringLiteral("存储的照片无法解码")});
            } else {
                // These photos are printed all the same; the list only makes the final status
                // DoneWithProblems.
                if (!prepared.backgroundKept.isEmpty()) {
                    result.backgroundKept.append(SkippedPhoto{p.student, QString(), prepared.backgroundKept});
                }
                // A page is added only when another photo needs it, so none is left blank at the
                // end: 25 photos at 12 to a page make 3 pages.
                if (place == result.layout.perPage()) {
                    writer.newPage();
                    place = 0;
                }
                if (place == 0) {
                    drawMarks();
                    ++result.pages;
                }
                painter.drawImage(mm.Rect(result.layout.photos[place]), photo);
                if (options.names) {
                    painter.setPen(Qt::black);
                    painter.drawText(mm.Rect(result.layout.captions[place]), Qt::AlignCenter, p.student.name);
                }
                ++place;
                ++result.photos;
            }
            // Skipped photos are reported too, so the count reaches the total given to started.
            if (observer.photoDone) {
                observer.photoDone(static_cast<int>(i + 1));
            }
        }
    } catch (const CDbError& e) {
        painter.end();
        file.cancelWriting();
        result.status = PrintResult::Status::DatabaseFailed;
        result.error = e.description();
        return result;
    }
    // Ending the painter makes the writer finish the PDF, so it has to come before the commit.
    painter.end();
    if (stopped) {
        file.cancelWriting();
        result.status = PrintResult::Status::Stopped;
        return result;
    }
    // Reached when none of the planned photos could be decoded; result.skipped then names them.
    if (result.photos == 0) {
        file.cancelWriting();
        result.status = PrintResult::Status::NothingToPrint;
        return result;
    }
    if (!file.commit()) {
        result.status = PrintResult::Status::FileFailed;
        result.error = QStringLiteral("无法写入 %1：%2").arg(pdfPath, file.errorString());
        return result;
    }
    if (!result.skipped.isEmpty() || !result.backgroundKept.isEmpty()) {
        result.status = PrintResult::Status::DoneWithProblems;
    }
    return result;
}

}  // namespace

PrintResult WritePrintSheets(CAdoDatabase& db, const QStringList& classes, const QString& pdfPath,
                             const PrintOptions& options, const ExportObserver& observer) {
    try {
        return Run(db, classes, pdfPath, options, observer);
    } catch (const std::bad_alloc&) {
        // Run's partly filled result is lost with the exception, so a fresh one carries the error.
        PrintResult failed;
        failed.status = PrintResult::Status::FileFailed;
        failed.error = QStringLiteral("内存不足");
        return failed;
    }
}

}  // namespace photoexport
