/*
 * Places equal photos in a centred grid on a sheet of paper and works out the cut marks around it,
 * all in millimetres. LayOutSheet asks Fit how many columns and rows go on the paper upright and
 * then turned, keeps the fuller of the two, and derives the photo, caption and mark positions from
 * that one grid. FindPaper looks a paper up by key in the fixed list that Papers holds.
 */
#include "export/PrintSheet.h"

#include <cmath>

namespace photoexport {
namespace {

// Rounding in the millimetres must not lose a photo that fits exactly.
constexpr double kSlack = 1e-6;

// n photos take n * size + (n - 1) * gap, so one gap is added to the room and each photo is
// counted with a gap of its own. Room of 91.6 mm for 26 mm photos with 2.5 mm gaps gives 94.1 /
// 28.5 = 3.3, so 3.
int Fit(double room, double size, double gap) {
    if (size <= 0 || room + kSlack < size) {
        return 0;
    }
    return static_cast<int>(std::floor((room + gap + kSlack) / (size + gap)));
}

}  // namespace

const QList<Paper>& Papers() {
    static const QList<Paper> papers{
        {QStringLiteral("6inch"), QStringLiteral("6 寸"), QSizeF(101.6, 152.4)},
        {QStringLiteral("5inch"), QStringLiteral("5 寸"), QSizeF(88.9, 127.0)},
        {QStringLiteral("a4"), QStringLiteral("A4"), QSizeF(210.0, 297.0)},
    };
    return papers;
}

std::optional<Paper> FindPaper(const QString& key) {
    for (const Paper& p : Papers()) {
        if (p.key.compare(key.trimmed(), Qt::CaseInsensitive) == 0) {
            return p;
        }
    }
    return std::nullopt;
}

SheetLayout LayOutSheet(const QSizeF& paperMm, const QSizeF& photoMm, const SheetRules& rules) {
    SheetLayout best;
    best.paperMm = paperMm;
    const double w = photoMm.width();
    const double h = photoMm.height();
    const double cell = h + rules.captionMm;
    for (const bool turned : {false, true}) {
        const QSizeF paper = turned ? paperMm.transposed() : paperMm;
        const int columns = Fit(paper.width() - 2 * rules.marginMm, w, rules.gapMm);
        const int rows = Fit(paper.height() - 2 * rules.marginMm, cell, rules.gapMm);
        // A tie keeps the paper upright. With the default rules, 26 x 32 mm photos on 6inch paper
        // give 3 x 4 = 12 upright and 5 x 2 = 10 turned.
        if (columns * rows > best.columns * best.rows) {
            best.paperMm = paper;
            best.landscape = turned;
            best.columns = columns;
            best.rows = rows;
        }
    }
    if (best.perPage() == 0) {
        best.columns = best.rows = 0;
        return best;
    }
    // The grid centred on the paper, photos one gap apart, so every column shares its
    // cut lines and the marks at the edges serve all of them.
    const double blockW = best.columns * w + (best.columns - 1) * rules.gapMm;
    const double blockH = best.rows * cell + (best.rows - 1) * rules.gapMm;
    const double left = (best.paperMm.width() - blockW) / 2;
    const double top = (best.paperMm.height() - blockH) / 2;
    for (int r = 0; r < best.rows; ++r) {
        for (int c = 0; c < best.columns; ++c) {
            const QRectF photo(left + c * (w + rules.gapMm), top + r * (cell + rules.gapMm), w, h);
            best.photos.append(photo);
            if (rules.captionMm > 0) {
                best.captions.append(QRectF(photo.left(), photo.bottom(), w, rules.captionMm));
            }
        }
    }
    const double bottom = top + blockH;
    const double right = left + blockW;
    const double near = rules.markOffsetMm;
    // By default the marks end 1 + 3 = 4 mm from the grid, inside the 5 mm margin.
    const double far = rules.markOffsetMm + rules.markMm;
    for (int c = 0; c < best.columns; ++c) {
        for (const double x : {left + c * (w + rules.gapMm), left + c * (w + rules.gapMm) + w}) {
            best.marks.append(QLineF(x, top - far, x, top - near));
            best.marks.append(QLineF(x, bottom + near, x, bottom + far));
        }
    }
    for (int r = 0; r < best.rows; ++r) {
        // The lower mark stands at the photo's own edge, above its caption, not at the end of the
        // cell.
        for (const double y : {top + r * (cell + rules.gapMm), top + r * (cell + rules.gapMm) + h}) {
            best.marks.append(QLineF(left - far, y, left - near, y));
            best.marks.append(QLineF(right + near, y, right + far, y));
        }
    }
    return best;
}

}  // namespace photoexport
