#!/bin/sh
# Makes the .xlsx and CSV fixtures of the sheet tests with programs that share no code
# with ours: openpyxl (python3-openpyxl), libxlsxwriter (libxlsxwriter-dev, a small C
# program built here), gnumeric's ssconvert and LibreOffice (soffice), and python's own
# codecs for the CSV encodings. Every template workbook holds the same student rows on
# sheet "学生信息模板" (not the first sheet), so each imports to the same rows. Run from
# anywhere; the files land next to this script. The tests read the committed files.
set -eu
cd "$(dirname "$0")"
here=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The rows: 3班 and 07 as text, 4 and 2 as numbers, an empty row, a cell after the fifth.
/usr/bin/python3 - <<'EOF'
import datetime, openpyxl
from openpyxl.styles import Font
wb = openpyxl.Workbook()
notes = wb.active
notes.title = "说明"
notes["A1"] = "请填写第二张表"
t = wb.create_sheet("学生信息模板")
t.append(["班级", "序号", "姓名", "图片命名", "采集状态"])
t.append(["3班", "07", "王五", "wangwu"])
t.append([4, 2, "赵六", "zhaoliu", "已照"])
t.append([])
t.append([5.0, 3, "钱七", "qianqi", "x", "ignored"])
wb.create_sheet("Sheet3")["B2"] = 1
wb.save("xlsx_openpyxl.xlsx")

# Cell kinds: dates by built-in and custom formats, a time, booleans, numbers.
wb = openpyxl.Workbook()
s = wb.active
s.title = "kinds"
s["A1"] = datetime.date(2013, 9, 1); s["A1"].number_format = "yyyy-mm-dd"
s["A2"] = 41275; s["A2"].number_format = "m/d/yyyy" # becomes built-in 14
s["A3"] = 41518; s["A3"].number_format = 'yyyy"年"m"月"d"日"'
s["A4"] = True
s["A5"] = False
s["A6"] = 123.0
s["A7"] = 0.1
s["A8"] = 20130101
s["A9"] = 2.5; s["A9"].number_format = "0.00"
s["A10"] = "=1+2"
wb.save("xlsx_kinds_openpyxl.xlsx")

# The 1904 date system.
wb = openpyxl.Workbook()
from openpyxl.utils.datetime import CALENDAR_MAC_1904
wb.epoch = CALENDAR_MAC_1904
s = wb.active
s.title = "d1904"
s["A1"] = datetime.date(2013, 9, 1); s["A1"].number_format = "yyyy-mm-dd"
wb.save("xlsx_1904_openpyxl.xlsx")

# The school's workbook: a roster sheet and a formatted second sheet with dates,
# formulas, merged cells and column widths. LibreOffice rewrites it below.
wb = openpyxl.Workbook()
r = wb.active
r.title = "学生信息"
r.append(["班级", "序号", "姓名", "图片命名", "采集状态"])
r.append(["1", "1", "甲", "p1", ""])
o = wb.create_sheet("校历")
o["A1"] = "开学"; o["B1"] = datetime.date(2013, 9, 1); o["B1"].number_format = "yyyy-mm-dd"
o["A2"] = "人数"; o["B2"] = 1200; o["B2"].number_format = "#,##0"
o["A3"] = "合计"; o["B3"] = "=B2*2"
o["A4"] = "比例"; o["B4"] = 0.25; o["B4"].number_format = "0.00%"
o.merge_cells("A6:C6"); o["A6"] = "合并的标题"; o["A6"].font = Font(bold=True)
o.column_dimensions["A"].width = 30
wb.save("/tmp/school_src.xlsx")
EOF
mv /tmp/school_src.xlsx "$work/school_src.xlsx"

# libxlsxwriter: shared strings, rich text runs, formulas with cached values.
cat > "$work/lxw.c" <<'EOF'
#include <xlsxwriter.h>
int main(void) {
    lxw_workbook* wb = workbook_new("xlsx_libxlsxwriter.xlsx");
    lxw_worksheet* first = workbook_add_worksheet(wb, "封面");
    worksheet_write_string(first, 0, 0, "x", NULL);
    lxw_worksheet* t = workbook_add_worksheet(wb, "学生信息模板");
    const char* head[] = {"班级", "序号", "姓名", "图片命名", "采集状态"};
    for (int c = 0; c < 5; ++c) worksheet_write_string(t, 0, c, head[c], NULL);
    worksheet_write_string(t, 1, 0, "3班", NULL);
    worksheet_write_string(t, 1, 1, "07", NULL);
    lxw_format* bold = workbook_add_format(wb);
    format_set_bold(bold);
    lxw_rich_string_tuple a = {NULL, "王"}, b = {bold, "五"};
    lxw_rich_string_tuple* runs[] = {&a, &b, NULL};
    worksheet_write_rich_string(t, 1, 2, runs, NULL);
    worksheet_write_string(t, 1, 3, "wangwu", NULL);
    worksheet_write_formula_num(t, 2, 0, "=2+2", NULL, 4);
    worksheet_write_number(t, 2, 1, 2, NULL);
    worksheet_write_string(t, 2, 2, "赵六", NULL);
    worksheet_write_string(t, 2, 3, "zhaoliu", NULL);
    worksheet_write_formula_str(t, 2, 4, "=\"已\"&\"照\"", NULL, "已照");
    worksheet_write_number(t, 4, 0, 5, NULL);
    worksheet_write_number(t, 4, 1, 3, NULL);
    worksheet_write_string(t, 4, 2, "钱七", NULL);
    worksheet_write_string(t, 4, 3, "qianqi", NULL);
    worksheet_write_string(t, 4, 4, "x", NULL);
    worksheet_write_string(t, 4, 5, "ignored", NULL);
    return workbook_close(wb) == LXW_NO_ERROR ? 0 : 1;
}
EOF
cc "$work/lxw.c" -o "$work/lxw" $(pkg-config --cflags --libs xlsxwriter)
"$work/lxw"

# Gnumeric and LibreOffice rewrite the openpyxl template each in its own way.
ssconvert --export-type=Gnumeric_Excel:xlsx2 xlsx_openpyxl.xlsx xlsx_ssconvert.xlsx 2>/dev/null
soffice --headless -env:UserInstallation=file://$work/lo --convert-to xlsx --outdir "$work" xlsx_openpyxl.xlsx >/dev/null
mv "$work/xlsx_openpyxl.xlsx" xlsx_libreoffice.xlsx
cp "$work/school_src.xlsx" "$work/school.xlsx"
soffice --headless -env:UserInstallation=file://$work/lo --convert-to xlsx:"Calc MS Excel 2007 XML" \
    --outdir "$work/out" "$work/school.xlsx" >/dev/null
mv "$work/out/school.xlsx" school_libreoffice.xlsx
# The same school workbook as LibreOffice writes it in the .xls format.
soffice --headless -env:UserInstallation=file://$work/lo --convert-to xls:"MS Excel 97" \
    --outdir "$work/out" "$work/school.xlsx" >/dev/null
mv "$work/out/school.xls" school_libreoffice.xls

# CSV in the three encodings, with quoting, and with other separators.
/usr/bin/python3 - <<'EOF'
# The same rows as the workbooks, some fields quoted as Excel and registry systems quote them.
rows = ('班级,序号,姓名,图片命名,采集状态\r\n3班,07,王五,wangwu,\r\n"4","2","赵六",zhaoliu,已照\r\n\r\n'
        '5,3,"钱七",qianqi,"x",ignored\r\n')
open("csv_utf8_bom.csv", "wb").write(b"\xef\xbb\xbf" + rows.encode("utf-8"))
open("csv_utf8.csv", "wb").write(rows.replace("\r\n", "\n").encode("utf-8"))
open("csv_gb18030.csv", "wb").write(rows.encode("gb18030"))
open("csv_semicolon.csv", "wb").write(rows.replace(",", ";").encode("gb18030"))
open("csv_tab.csv", "wb").write(rows.replace(",", "\t").encode("utf-8"))
EOF
