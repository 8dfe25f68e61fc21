/*
 * Checks the sheet layout as pure geometry first, then the job that writes sheets to a PDF. The
 * layout cases compare column, row and mark counts with a table and pass each result to a shared
 * checker, which tests positions without knowing how they were computed. The job test drives one
 * station and database through three refusals in turn, and looks at the output folder only after
 * the last, so a file left by any of them fails it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ExportFixture.h"
#include "db/AdoDatabase.h"
#include "export/PrintSheet.h"
#include "export/PrintSheetJob.h"

using photoexport::LayOutSheet;
using photoexport::SheetLayout;

namespace {

// Every photo inside the margins, any two photos (with their captions) at least a gap
// apart, and each cut mark in the margin on a line where photos end.
void ExpectSound(const SheetLayout& l, const photoexport::SheetRules& rules) {
    // All lengths are millimetres. The rectangle comes from the layout's own paper size, so a
    // turned sheet is checked against its turned margins.
    const QRectF inside =
        QRectF(QPointF(0, 0), l.paperMm).adjusted(rules.marginMm, rules.marginMm, -rules.marginMm, -rules.marginMm);
    QList<QRectF> cells;
    for (qsizetype i = 0; i < l.photos.size(); ++i) {
        QRectF cell = l.photos[i];
        // Captions run parallel to photos by index; uniting them makes the margin and gap checks
        // cover the name as well as the picture.
        if (!l.captions.isEmpty()) {
            cell = cell.united(l.captions[i]);
        }
        // A row that exactly fills the paper touches the margin, so rounding in the last digits
        // must not count as outside.
        EXPECT_TRUE(inside.adjusted(-1e-9, -1e-9, 1e-9, 1e-9).contains(cell)) << i;
        cells.append(cell);
    }
    for (qsizetype i = 0; i < cells.size(); ++i) {
        for (qsizetype j = i + 1; j < cells.size(); ++j) {
            // Each value is the clear space along one axis, negative where the two cells overlap
            // on it. Neighbours in a row overlap fully in height, so only the larger value has to
            // reach the gap: cells 26 wide and 32 high with left edges at 5 and 35 give dx 4 and
            // dy -32, which counts as 4.
            const double dx = std::max(cells[j].left() - cells[i].right(), cells[i].left() - cells[j].right());
            const double dy = std::max(cells[j].top() - cells[i].bottom(), cells[i].top() - cells[j].bottom());
            EXPECT_GE(std::max(dx, dy), rules.gapMm - 1e-9) << i << " " << j;
        }
    }
    for (const QLineF& m : l.marks) {
        bool onEdge = false;
        for (const QRectF& p : l.photos) {
            // One matching photo is enough: a vertical mark must share its x with a left or right
            // edge, a horizontal one its y with a top or bottom edge.
            onEdge =
                onEdge ||
                (m.x1() == m.x2() && (std::abs(m.x1() - p.left()) < 1e-9 || std::abs(m.x1() - p.right()) < 1e-9)) ||
                (m.y1() == m.y2() && (std::abs(m.y1() - p.top()) < 1e-9 || std::abs(m.y1() - p.bottom()) < 1e-9));
            // A mark has no width or no height, and QRectF::intersects is false for such a
            // rectangle, so it is widened by a thousandth of a millimetre first. This also fails a
            // mark that merely touches a photo.
            EXPECT_FALSE(p.intersects(QRectF(m.p1(), m.p2()).normalized().adjusted(-1e-3, -1e-3, 1e-3, 1e-3)));
        }
        EXPECT_TRUE(onEdge);
        EXPECT_TRUE(QRectF(QPointF(0, 0), l.paperMm).contains(m.p1()));
        EXPECT_TRUE(QRectF(QPointF(0, 0), l.paperMm).contains(m.p2()));
    }
}

// Encodes a single-colour picture in memory; the buffer writes into the returned array and must be
// open before the save.
QByteArray FlatJpeg(const QColor& colour) {
    QImage image(307, 378, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    return bytes;
}

}  // namespace

TEST(PrintSheet, AsManyPhotosAsFitTurningThePaperWhenThatHoldsMore) {
    struct Case {
        const char* what;
        QSizeF paper;
        QSizeF photo;
        bool names;
        int columns;
        int rows;
        bool landscape;
    };
    const QSizeF sixInch(101.6, 152.4);
    const Case cases[] = {
        {"26x32 on 6 inch", sixInch, {26, 32}, false, 3, 4, false},
        {"358x441 at 350 dpi on 6 inch", sixInch, {358 * 25.4 / 350, 441 * 25.4 / 350}, false, 3, 4, false},
        {"480x640 at 300 dpi on 6 inch", sixInch, {480 * 25.4 / 300, 640 * 25.4 / 300}, false, 2, 2, false},
        {"26x32 on 5 inch, turned", {88.9, 127.0}, {26, 32}, false, 4, 2, true},
        {"26x32 with names on A4, turned", {210, 297}, {26, 32}, true, 10, 5, true},
        {"exactly two across", {64.5, 42}, {26, 32}, false, 2, 1, false},
        {"too large for the paper", sixInch, {120, 160}, false, 0, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        photoexport::SheetRules rules;
        rules.captionMm = k.names ? 4 : 0;
        // The paper is passed upright, and the layout decides on turning. Five-inch paper becomes
        // 127 by 88.9 and is expected to hold 4 by 2. In the exact case 64.5 - 2 * 26 leaves 12.5
        // mm for two margins and one gap.
        const SheetLayout l = LayOutSheet(k.paper, k.photo, rules);
        EXPECT_EQ(l.columns, k.columns);
        EXPECT_EQ(l.rows, k.rows);
        EXPECT_EQ(l.landscape, k.landscape);
        ASSERT_EQ(l.photos.size(), k.columns * k.rows);
        EXPECT_EQ(l.captions.size(), k.names ? l.photos.size() : 0);
        // Each column has two vertical edges and each row two horizontal ones, marked at both
        // ends: 3 columns and 4 rows give 4 * 7 = 28. An empty sheet has none.
        EXPECT_EQ(l.marks.size(), k.columns * k.rows == 0 ? 0 : 4 * (k.columns + k.rows));
        for (const QRectF& p : l.photos) {
            // Photos are neither scaled to fill the paper nor swapped in width and height when the
            // sheet is turned.
            EXPECT_DOUBLE_EQ(p.width(), k.photo.width());
            EXPECT_DOUBLE_EQ(p.height(), k.photo.height());
        }
        ExpectSound(l, rules);
    }
}

TEST(PrintSheet, NothingIsLeftWhenThereIsNothingToPrintOrTheSheetIsStopped) {
    TempStation station;
    CAdoDatabase db;
    ASSERT_TRUE(db.Connect());
    station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("甲"), QStringLiteral("a"));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("sheet.pdf"));
    photoexport::PrintOptions options;
    options.profile = photoexport::BuiltInProfiles()[1];
    options.paper = *photoexport::FindPaper(QStringLiteral("a4"));
    EXPECT_EQ(photoexport::WritePrintSheets(db, {QStringLiteral("一班")}, pdf, options).status,
              photoexport::PrintResult::Status::NothingToPrint);
    // With a picture to print, the next calls get past the NothingToPrint result.
    station.addStudent(QStringLiteral("一班"), QStringLiteral("2"), QStringLiteral("乙"), QStringLiteral("b"), {},
                       FlatJpeg(Qt::red));
    // Set before the call, so the job finds the request already made; the observer keeps only a
    // pointer, so the flag must outlive the call.
    const std::atomic<bool> stop{true};
    photoexport::ExportObserver observer;
    observer.stop = &stop;
    EXPECT_EQ(photoexport::WritePrintSheets(db, {QStringLiteral("一班")}, pdf, options, observer).status,
              photoexport::PrintResult::Status::Stopped);
    // That is longer than both sides of A4, 210 and 297 mm, so turning the paper cannot help.
    options.profile.pixels = QSize(5000, 5000);  // 363 mm at 350 dpi
    EXPECT_EQ(photoexport::WritePrintSheets(db, {QStringLiteral("一班")}, pdf, options).status,
              photoexport::PrintResult::Status::DoesNotFit);
    EXPECT_EQ(FilesUnder(dir.path()), QStringList());
}
