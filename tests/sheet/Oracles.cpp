/*
 * Reads workbooks through tools that share no code with the codec and brings their answers into
 * one form, OracleBook. The Python readers run a script through Run and get JSON back on standard
 * output; ssconvert and LibreOffice write CSV files to a temporary directory, which ParseCsv
 * splits into cells; FreeXL is called in-process. Each grid then goes through TrimGrid, so that
 * grids from different readers can be compared. A failed read leaves ok false and a reason in
 * error, so check ok before using the sheets.
 */
#include "Oracles.h"

#include <freexl.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

const char kXlrdScript[] = R"PY(
import sys, json, decimal, xlrd
def num(v):
    if v == 0:
        return "0"
    if abs(v) < 1e15 and v == int(v):
        return str(int(v))
    r = repr(v)
    if 1e-5 <= abs(v) < 1e15 and "e" in r:
        r = format(decimal.Decimal(r), "f")
    return r
book = xlrd.open_workbook(sys.argv[1])
out = []
for sheet in book.sheets():
    rows = []
    for r in range(sheet.nrows):
        cells = []
        for c in sheet.row(r):
            t, v = c.ctype, c.value
            if t == xlrd.XL_CELL_NUMBER or (t == xlrd.XL_CELL_DATE and v < 1):
                cells.append(num(v))
            elif t == xlrd.XL_CELL_DATE:
                y, m, d = xlrd.xldate_as_tuple(v, book.datemode)[:3]
                cells.append("%04d-%02d-%02d" % (y, m, d))
            elif t == xlrd.XL_CELL_BOOLEAN:
                cells.append("TRUE" if v else "FALSE")
            elif t == xlrd.XL_CELL_ERROR:
                cells.append(xlrd.error_text_from_code[v])
            else:
                cells.append(v)
        rows.append(cells)
    out.append({"name": sheet.name, "rows": rows})
sys.stdout.write(json.dumps(out))
)PY";

// Runs a program to its end without a shell, so paths need no quoting. error is written only on
// failure; out is also filled when the program ran but reported failure.
bool Run(const QString& program, const QStringList& args, QByteArray* out, QString* error) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000) || !p.waitForFinished(120000)) {
        *error = program + QStringLiteral(" did not run");
        // Waiting after the kill lets the child end before p is destroyed; QProcess complains when
        // it is destroyed with its process still running.
        p.kill();
        p.waitForFinished();
        return false;
    }
    *out = p.readAllStandardOutput();
    // The exit code means nothing after a crash, so the exit status is tested as well.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = program + QStringLiteral(" failed: ") + QString::fromUtf8(p.readAllStandardError());
        return false;
    }
    return true;
}

// RFC 4180 CSV as gnumeric writes it.
QList<QStringList> ParseCsv(const QString& text) {
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    // True once the current row has begun, even if its cells are empty. The end of the text needs
    // this to tell an unfinished row from a final line break.
    bool any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one, so "a""b" gives a"b. Commas and line
            // breaks in a quoted cell fall through to the last branch and stay in the text.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                cell += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == u'"') {
            quoted = true;
            any = true;
        } else if (c == u',') {
            row.append(cell);
            cell.clear();
            any = true;
        } else if (c == u'\n' || c == u'\r') {
            // CR LF ends one row, not two.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                ++i;
            }
            // A blank line becomes a row with one empty cell, so later rows keep their positions.
            row.append(cell);
            rows.append(row);
            row.clear();
            cell.clear();
            any = false;
        } else {
            cell += c;
            any = true;
        }
    }
    // Stores a last row that has no line break. The text "a," ends with an empty cell but any set,
    // and gives the two cells "a" and "".
    if (any || !cell.isEmpty()) {
        row.append(cell);
        rows.append(row);
    }
    return rows;
}

}  // namespace

// Works on its own copy and cuts only at the ends, so gaps inside keep their place: {a, "", b,
// ""}, {""}, {c}, {""} becomes {a, "", b}, {}, {c}.
QList<QStringList> TrimGrid(QList<QStringList> rows) {
    for (QStringList& row : rows) {
        while (!row.isEmpty() && row.last().isEmpty()) {
            row.removeLast();
        }
    }
    // Must follow the trimming of the rows, since a row of empty cells counts as empty only after
    // they are removed.
    while (!rows.isEmpty() && rows.last().isEmpty()) {
        rows.removeLast();
    }
    return rows;
}

OracleBook ReadWithXlrd(const QString& path) {
    OracleBook book;
    QByteArray out;
    if (!Run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kXlrdScript), path}, &out,
             &book.error)) {
        return book;
    }
    for (const QJsonValue& s : QJsonDocument::fromJson(out).array()) {
        OracleSheet sheet;
        sheet.name = s[QLatin1String("name")].toString();
        for (const QJsonValue& r : s[QLatin1String("rows")].toArray()) {
            QStringList cells;
            for (const QJsonValue& c : r.toArray()) {
                // The script sends each cell as a string, because toString() would turn a JSON
                // number into an empty text.
                cells.append(c.toString());
            }
            sheet.rows.append(cells);
        }
        sheet.rows = TrimGrid(sheet.rows);
        book.sheets.append(sheet);
    }
    book.ok = true;
    return book;
}

namespace {

// bool is tested before the other types because str() would spell it "True", not "TRUE".
const char* const kOpenpyxlScript = R"(
import sys, json, datetime, openpyxl
def text(v):
    if v is None: return ""
    if isinstance(v, bool): return "TRUE" if v else "FALSE"
    if isinstance(v, datetime.datetime): return v.strftime("%Y-%m-%d")
    if isinstance(v, datetime.date): return v.strftime("%Y-%m-%d")
    if isinstance(v, float):
        if v == int(v) and abs(v) < 1e15: return str(int(v))
        return repr(v)
    return str(v)
formats = sys.argv[2] == "1"
wb = openpyxl.load_workbook(sys.argv[1], data_only=True)
out = []
for ws in wb.worksheets:
    rows = []
    for row in ws.iter_rows():
        cells = []
        for c in row:
            t = text(c.value)
            if formats and t != "": t += "|" + c.number_format
            cells.append(t)
        rows.append(cells)
    out.append({"name": ws.title, "rows": rows})
print(json.dumps(out))
)";

// Sorting the names makes the result independent of the order of the parts in the package.
const char* const kZipScript = R"(
import sys, zipfile, hashlib
with zipfile.ZipFile(sys.argv[1]) as z:
    for n in sorted(z.namelist()):
        print(n, hashlib.sha256(z.read(n)).hexdigest())
)";

}  // namespace

OracleBook ReadWithOpenpyxl(const QString& path, bool withFormats) {
    OracleBook book;
    QByteArray out;
    if (!Run(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"), QString::fromUtf8(kOpenpyxlScript), path,
              withFormats ? QStringLiteral("1") : QStringLiteral("0")},
             &out, &book.error)) {
        return book;
    }
    for (const QJsonValue& s : QJsonDocument::fromJson(out).array()) {
        OracleSheet sheet;
        sheet.name = s[QLatin1String("name")].toString();
        for (const QJsonValue& r : s[QLatin1String("rows")].toArray()) {
            QStringList cells;
            for (const QJsonValue& c : r.toArray()) {
                cells.append(c.toString());
            }
            sheet.rows.append(cells);
        }
        sheet.rows = TrimGrid(sheet.rows);
        book.sheets.append(sheet);
    }
    book.ok = true;
    return book;
}

// A failure comes back as a single entry holding the error text, so it shows up in the caller's
// comparison.
QStringList ZipPartDigests(const QString& path) {
    QByteArray out;
    QString error;
    if (!Run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kZipScript), path}, &out,
             &error)) {
        return {error};
    }
    return QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
}

OracleBook ReadWithSsconvert(const QString& path) {
    OracleBook book;
    QTemporaryDir dir;
    QByteArray out;
    if (!Run(QStringLiteral("ssconvert"),
             {QStringLiteral("-S"), QStringLiteral("--export-type=Gnumeric_stf:stf_csv"), path,
              dir.filePath(QStringLiteral("sheet_%n.csv"))},
             &out, &book.error)) {
        return book;
    }
    // ssconvert replaces %n with the sheet number, counted from 0, so the first number without a
    // file marks the end.
    for (int i = 0;; ++i) {
        QFile f(dir.filePath(QStringLiteral("sheet_%1.csv").arg(i)));
        if (!f.open(QIODevice::ReadOnly)) {
            break;
        }
        book.sheets.append(OracleSheet{QString(), TrimGrid(ParseCsv(QString::fromUtf8(f.readAll())))});
    }
    // A normal exit that left no CSV file still counts as a failure.
    book.ok = !book.sheets.isEmpty();
    if (!book.ok) {
        book.error = QStringLiteral("ssconvert wrote no sheet");
    }
    return book;
}

bool HaveLibreOffice() {
    return !QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty();
}

// The converter's own output supplies the sheet names and file paths. The files must be read
// before returning, since dir deletes them together with the profile.
OracleBook ReadWithLibreOffice(const QString& path) {
    OracleBook book;
    QTemporaryDir dir;
    QByteArray out;
    // Comma, double quote, UTF-8, raw values, every sheet to its own file; a private
    // profile so that nothing is written to the user's home.
    const QString filter =
        QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1");
    if (!Run(QStringLiteral("soffice"),
             {QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
              QStringLiteral("--headless"), QStringLiteral("--convert-to"), filter, QStringLiteral("--outdir"),
              dir.filePath(QStringLiteral("out")), path},
             &out, &book.error)) {
        return book;
    }
    // It reports "Writing sheet <name> -> <file>" for each sheet, in order.
    for (const QString& line : QString::fromUtf8(out).split(u'\n')) {
        // In "Writing sheet Data -> /tmp/x.csv" the prefix takes 14 characters and the arrow is at
        // 18, so the name is the 4 characters from 14 and the path starts at 22.
        const qsizetype arrow = line.indexOf(QLatin1String(" -> "));
        if (!line.startsWith(QLatin1String("Writing sheet ")) || arrow < 0) {
            continue;
        }
        QFile f(line.mid(arrow + 4).trimmed());
        // One announced file that cannot be opened fails the whole read; ok stays false although
        // earlier sheets remain in the book.
        if (!f.open(QIODevice::ReadOnly)) {
            book.error = QStringLiteral("missing ") + f.fileName();
            return book;
        }
        book.sheets.append(OracleSheet{line.mid(14, arrow - 14), TrimGrid(ParseCsv(QString::fromUtf8(f.readAll())))});
    }
    book.ok = !book.sheets.isEmpty();
    if (!book.ok) {
        book.error = QStringLiteral("LibreOffice converted nothing: ") + QString::fromUtf8(out);
    }
    return book;
}

// rc holds the first error, and every later step and loop runs only while it is FREEXL_OK, so that
// code reaches the message at the end.
OracleBook ReadWithFreeXl(const QString& path) {
    OracleBook book;
    const void* handle = nullptr;
    const QByteArray native = QFile::encodeName(path);
    int rc = freexl_open(native.constData(), &handle);
    unsigned int count = 0;
    if (rc == FREEXL_OK) {
        rc = freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count);
    }
    for (unsigned short s = 0; rc == FREEXL_OK && s < count; ++s) {
        OracleSheet sheet;
        const char* name = nullptr;
        unsigned int rows = 0;
        unsigned short columns = 0;
        rc = freexl_get_worksheet_name(handle, s, &name);
        if (rc == FREEXL_OK) {
            sheet.name = QString::fromUtf8(name);
            rc = freexl_select_active_worksheet(handle, s);
        }
        if (rc == FREEXL_OK) {
            rc = freexl_worksheet_dimensions(handle, &rows, &columns);
        }
        for (unsigned int r = 0; rc == FREEXL_OK && r < rows; ++r) {
            QStringList cells;
            for (unsigned short c = 0; rc == FREEXL_OK && c < columns; ++c) {
                FreeXL_CellValue value;
                rc = freexl_get_cell_value(handle, r, c, &value);
                const bool text = value.type == FREEXL_CELL_TEXT || value.type == FREEXL_CELL_SST_TEXT;
                // Cells of other types add an empty text instead of being skipped, which keeps the
                // following columns in place.
                cells.append(rc == FREEXL_OK && text ? QString::fromUtf8(value.value.text_value) : QString());
            }
            sheet.rows.append(cells);
        }
        sheet.rows = TrimGrid(sheet.rows);
        book.sheets.append(sheet);
    }
    // Reached after errors too, so an opened handle is always released. The names and texts were
    // already copied into QStrings.
    if (handle != nullptr) {
        freexl_close(handle);
    }
    // After an error the sheet being read is still in the list, possibly incomplete.
    book.ok = rc == FREEXL_OK;
    if (!book.ok) {
        book.error = QStringLiteral("FreeXL error %1").arg(rc);
    }
    return book;
}
