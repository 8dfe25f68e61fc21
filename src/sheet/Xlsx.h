#pragma once

#include <QByteArray>
#include <QString>

#include "sheet/Workbook.h"

// Office Open XML workbooks (.xlsx): a zip package of XML parts. The reader gives the
// same text model as the .xls codec (xls::Workbook); the writer replaces or adds one
// worksheet and copies every other part of the package as it is, so the school's other
// sheets keep their cells, types, formats, formulas, merged cells and column widths.
namespace xlsx {

// What one read of a package may take. A hostile zip is refused before it fills
// memory: too many entries, or one part (or all parts read together) inflating past
// the bounds. The parts are inflated piece by piece and counted as they arrive, so the
// sizes the zip itself declares are never trusted.
struct PackageLimits {
    qint64 maxEntries = 20'000;
    // A roster of 65,536 rows is some 30 MB of sheet XML.
    qint64 maxPartBytes = 256LL * 1024 * 1024;
    qint64 maxTotalBytes = 512LL * 1024 * 1024;
};

// Files larger than this are refused before they are read into memory.
inline constexpr qint64 kMaxFileBytes = 256 * 1024 * 1024;

// Reads the worksheets options.sheets names (every worksheet when it is empty), found
// by name through the workbook part and its relationships. Cells read as text the way
// a spreadsheet user reads them: shared and inline strings (rich text runs joined),
// whole numbers without ".0", dates (by their number format) as YYYY-MM-DD in the 1900
// or 1904 system, TRUE and FALSE, formulas by their cached value, errors as #N/A etc.
xls::LoadResult ReadWorkbook(const QByteArray& file, const xls::ReadOptions& options, xls::Workbook* book,
                             QString* error, const PackageLimits& limits = {});
xls::LoadResult LoadWorkbookFile(const QString& path, xls::Workbook* book, QString* error,
                                 const xls::ReadOptions& options = {}, const PackageLimits& limits = {});

// A package holding `sheet` as a worksheet. existing empty: a new workbook with this one
// sheet. Otherwise the package existing with the sheet of that name replaced (its part
// rewritten, its own relationships dropped) or, when there is none, added as the last
// sheet; every other part is kept byte for byte, except the workbook part, its
// relationships and the content types where a sheet is added, and the formula
// calculation chain, which is dropped (Excel rebuilds it) when a sheet is replaced.
// Every cell is written as text.
bool WriteSheet(const QByteArray& existing, const xls::Worksheet& sheet, QByteArray* file, QString* error);
// The same on the file at path (a new workbook when there is none), written atomically.
bool SaveSheet(const QString& path, const xls::Worksheet& sheet, QString* error);

}  // namespace xlsx
