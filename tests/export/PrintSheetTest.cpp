#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>

#include "ExportFixture.h"
#include "db/AdoDatabase.h"
#include "export/PrintSheet.h"
#include "export/PrintSheetJob.h"
#include "vision/MattingComposites.h"

using photoexport::LayOutSheet;
using photoexport::SheetLayout;

namespace {

// Every photo inside the margins, any two photos (with their captions) at least a gap
// apart, and each cut mark in the margin on a line where photos end.
void ExpectSound(const SheetLayout& l, const photoexport::SheetRules& rules) {
    const QRectF inside =
        QRectF(QPointF(0, 0), l.paperMm).adjusted(rules.marginMm, rules.marginMm, -rules.marginMm, -rules.marginMm);
    QList<QRectF> cells;
    for (qsizetype i = 0; i < l.photos.size(); ++i) {
        QRectF cell = l.photos[i];
        if (!l.captions.isEmpty()) {
            cell = cell.united(l.captions[i]);
        }
        EXPECT_TRUE(inside.adjusted(-1e-9, -1e-9, 1e-9, 1e-9).contains(cell)) << i;
        cells.append(cell);
    }
    for (qsizetype i = 0; i < cells.size(); ++i) {
        for (qsizetype j = i + 1; j < cells.size(); ++j) {
            const double dx = std::max(cells[j].left() - cells[i].right(), cells[i].left() - cells[j].right());
            const double dy = std::max(cells[j].top() - cells[i].bottom(), cells[i].top() - cells[j].bottom());
            EXPECT_GE(std::max(dx, dy), rules.gapMm - 1e-9) << i << " " << j;
        }
    }
    for (const QLineF& m : l.marks) {
        bool onEdge = false;
        for (const QRectF& p : l.photos) {
            onEdge =
                onEdge ||
                (m.x1() == m.x2() && (std::abs(m.x1() - p.left()) < 1e-9 || std::abs(m.x1() - p.right()) < 1e-9)) ||
                (m.y1() == m.y2() && (std::abs(m.y1() - p.top()) < 1e-9 || std::abs(m.y1() - p.bottom()) < 1e-9));
            EXPECT_FALSE(p.intersects(QRectF(m.p1(), m.p2()).normalized().adjusted(-1e-3, -1e-3, 1e-3, 1e-3)));
        }
        EXPECT_TRUE(onEdge);
        EXPECT_TRUE(QRectF(QPointF(0, 0), l.paperMm).contains(m.p1()));
        EXPECT_TRUE(QRectF(QPointF(0, 0), l.paperMm).contains(m.p2()));
    }
}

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
        const SheetLayout l = LayOutSheet(k.paper, k.photo, rules);
        EXPECT_EQ(l.columns, k.columns);
        EXPECT_EQ(l.rows, k.rows);
        EXPECT_EQ(l.landscape, k.landscape);
        ASSERT_EQ(l.photos.size(), k.columns * k.rows);
        EXPECT_EQ(l.captions.size(), k.names ? l.photos.size() : 0);
        EXPECT_EQ(l.marks.size(), k.columns * k.rows == 0 ? 0 : 4 * (k.columns + k.rows));
        for (const QRectF& p : l.photos) {
            EXPECT_DOUBLE_EQ(p.width(), k.photo.width());
            EXPECT_DOUBLE_EQ(p.height(), k.photo.height());
        }
        ExpectSound(l, rules);
    }
}

TEST(PrintSheet, TheRenderedPdfHasThePhotosAtTheirSizeWithGapsAndCutMarks) {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()) {
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    }
    TempStation station;
    CAdoDatabase db;
    ASSERT_TRUE(db.Connect());
    // Fourteen photos of distinct colours: two pages of 5 x 2 (the paper turned) with names.
    for (int i = 0; i < 14; ++i) {
        station.addStudent(QStringLiteral("一班"), QString::number(i + 1), QStringLiteral("学生%1").arg(i + 1),
                           QStringLiteral("p%1").arg(i), {}, FlatJpeg(QColor::fromHsv(i * 25, 255, 200)));
    }
    station.addStudent(QStringLiteral("一班"), QStringLiteral("99"), QStringLiteral("没照"), QStringLiteral("x"));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("sheet.pdf"));
    photoexport::PrintOptions options;
    options.profile = photoexport::BuiltInProfiles()[0];  // 26 x 32 mm
    options.profile.background = QColor();
    options.paper = *photoexport::FindPaper(QStringLiteral("6inch"));
    options.names = true;
    const photoexport::PrintResult r = photoexport::WritePrintSheets(db, {QStringLiteral("一班")}, pdf, options);
    ASSERT_EQ(r.status, photoexport::PrintResult::Status::Done) << r.error.toStdString();
    EXPECT_EQ(r.photos, 14);
    EXPECT_EQ(r.withoutPhoto.size(), 1);
    const SheetLayout& l = r.layout;
    ASSERT_EQ(l.perPage(), 10);
    EXPECT_TRUE(l.landscape);
    EXPECT_EQ(r.pages, 2);

    QProcess render;
    render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"), pdf,
                                              dir.filePath(QStringLiteral("page"))});
    ASSERT_TRUE(render.waitForFinished(60000));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    const QImage page(dir.filePath(QStringLiteral("page-1.png")));
    ASSERT_FALSE(page.isNull());
    EXPECT_FALSE(QImage(dir.filePath(QStringLiteral("page-2.png"))).isNull());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("page-3.png"))));
    const double pxPerMm = 300 / 25.4;
    EXPECT_NEAR(page.width() / pxPerMm, l.paperMm.width(), 0.2);
    EXPECT_NEAR(page.height() / pxPerMm, l.paperMm.height(), 0.2);

    const auto isPaper = [&](int x, int y) {
        const QRgb c = page.pixel(std::clamp(x, 0, page.width() - 1), std::clamp(y, 0, page.height() - 1));
        return qRed(c) > 235 && qGreen(c) > 235 && qBlue(c) > 235;
    };
    const auto isInk = [&](int x, int y) { return qGray(page.pixel(x, y)) < 100; };
    // Each photo's extent along the lines through its centre, where the paper begins.
    QList<QRectF> found;
    for (const QRectF& expected : l.photos) {
        const int cx = static_cast<int>(expected.center().x() * pxPerMm);
        const int cy = static_cast<int>(expected.center().y() * pxPerMm);
        ASSERT_FALSE(isPaper(cx, cy));
        int left = cx;
        int right = cx;
        int top = cy;
        int bottom = cy;
        while (!isPaper(left - 1, cy))
            --left;
        while (!isPaper(right + 1, cy))
            ++right;
        while (!isPaper(cx, top - 1))
            --top;
        while (!isPaper(cx, bottom + 1))
            ++bottom;
        const QRectF mm(left / pxPerMm, top / pxPerMm, (right - left + 1) / pxPerMm, (bottom - top + 1) / pxPerMm);
        EXPECT_NEAR(mm.width(), 26.0, 0.2);
        EXPECT_NEAR(mm.height(), 32.0, 0.2);
        EXPECT_NEAR(mm.left(), expected.left(), 0.2);
        EXPECT_NEAR(mm.top(), expected.top(), 0.2);
        found.append(mm);
        // The name under the photo.
        const QRect caption(static_cast<int>(l.captions[found.size() - 1].left() * pxPerMm),
                            static_cast<int>(l.captions[found.size() - 1].top() * pxPerMm),
                            static_cast<int>(l.captions[0].width() * pxPerMm),
                            static_cast<int>(l.captions[0].height() * pxPerMm));
        int ink = 0;
        for (int y = caption.top(); y <= caption.bottom(); ++y) {
            for (int x = caption.left(); x <= caption.right(); ++x) {
                ink += isInk(x, y) ? 1 : 0;
            }
        }
        EXPECT_GT(ink, 20);
    }
    for (qsizetype i = 0; i + 1 < found.size(); ++i) {
        if ((i + 1) % l.columns != 0) {
            EXPECT_GE(found[i + 1].left() - found[i].right(), 2.0);
        }
    }
    // Cut marks above the top row and left of the first column, on the photos' edges.
    const double markY = (found[0].top() - 2.5) * pxPerMm;
    for (int c = 0; c < l.columns; ++c) {
        for (const double edge : {found[c].left(), found[c].right()}) {
            const int x = static_cast<int>(std::lround(edge * pxPerMm));
            bool inked = false;
            for (int dx = -2; dx <= 2; ++dx) {
                inked = inked || isInk(x + dx, static_cast<int>(markY));
            }
            EXPECT_TRUE(inked) << "column " << c << " edge " << edge;
            EXPECT_FALSE(isInk(x + 12, static_cast<int>(markY)));
        }
    }
    const double markX = (found[0].left() - 2.5) * pxPerMm;
    for (const double edge : {found[0].top(), found[0].bottom()}) {
        const int y = static_cast<int>(std::lround(edge * pxPerMm));
        bool inked = false;
        for (int dy = -2; dy <= 2; ++dy) {
            inked = inked || isInk(static_cast<int>(markX), y + dy);
        }
        EXPECT_TRUE(inked) << "row edge " << edge;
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
    station.addStudent(QStringLiteral("一班"), QStringLiteral("2"), QStringLiteral("乙"), QStringLiteral("b"), {},
                       FlatJpeg(Qt::red));
    const std::atomic<bool> stop{true};
    photoexport::ExportObserver observer;
    observer.stop = &stop;
    EXPECT_EQ(photoexport::WritePrintSheets(db, {QStringLiteral("一班")}, pdf, options, observer).status,
              photoexport::PrintResult::Status::Stopped);
    options.profile.pixels = QSize(5000, 5000);  // 363 mm at 350 dpi
    EXPECT_EQ(photoexport::WritePrintSheets(db, {QStringLiteral("一班")}, pdf, options).status,
              photoexport::PrintResult::Status::DoesNotFit);
    EXPECT_EQ(FilesUnder(dir.path()), QStringList());
}

// With QUORVEL_SCREENSHOT_DIR set: a 6 inch sheet of 学籍照 portraits with names, as
// pdftoppm renders it.
TEST(PrintSheet, Screenshot) {
    if (!qEnvironmentVariableIsSet("QUORVEL_SCREENSHOT_DIR") ||
        QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()) {
        GTEST_SKIP() << "QUORVEL_SCREENSHOT_DIR not set, or no pdftoppm";
    }
    TempStation station;
    CAdoDatabase db;
    ASSERT_TRUE(db.Connect());
    const QStringList names{QStringLiteral("张三"), QStringLiteral("李四"), QStringLiteral("王五"),
                            QStringLiteral("赵六"), QStringLiteral("钱七"), QStringLiteral("孙八"),
                            QStringLiteral("周九"), QStringLiteral("吴十"), QStringLiteral("郑一"),
                            QStringLiteral("冯二")};
    for (int i = 0; i < names.size(); ++i) {
        composites::CompositeSpec spec;
        spec.width = 420;
        spec.height = 520;
        spec.seed = static_cast<unsigned>(i + 1);
        spec.backdrop = QColor(235, 235, 235);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        composites::MakeComposite(spec).photo.save(&buffer, "JPG", 92);
        station.addStudent(QStringLiteral("一班"), QString::number(i + 1), names[i], QStringLiteral("p%1").arg(i), {},
                           bytes);
    }
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("sheet.pdf"));
    photoexport::PrintOptions options;
    options.profile = photoexport::BuiltInProfiles()[0];
    options.paper = *photoexport::FindPaper(QStringLiteral("6inch"));
    options.names = true;
    ASSERT_EQ(photoexport::WritePrintSheets(db, {QStringLiteral("一班")}, pdf, options).status,
              photoexport::PrintResult::Status::Done);
    QProcess render;
    render.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                  pdf, dir.filePath(QStringLiteral("page"))});
    ASSERT_TRUE(render.waitForFinished(60000));
    const QString out = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
    QDir().mkpath(out);
    QFile::remove(out + QStringLiteral("/print-sheet-6inch.png"));
    EXPECT_TRUE(QFile::copy(dir.filePath(QStringLiteral("page.png")), out + QStringLiteral("/print-sheet-6inch.png")));
}
