#!/bin/sh
# Makes the .xls fixtures of the sheet tests with programs that share no code with ours:
# Perl Spreadsheet::WriteExcel (BIFF8) and gnumeric's ssconvert (BIFF8 and BIFF7).
# Needs libspreadsheet-writeexcel-perl and gnumeric. Run from anywhere; the files land
# next to this script. The tests read the committed files and do not run this script.
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

perl -CSDA -Mutf8 -MSpreadsheet::WriteExcel -e '
    my $book = Spreadsheet::WriteExcel->new("writeexcel.xls") or die;
    my $iso  = $book->add_format(num_format => "yyyy-mm-dd");
    my $d14  = $book->add_format(num_format => 14);
    my $fix  = $book->add_format(num_format => "0.00");
    my $word = $book->add_format(num_format => "\"day\" 0");
    my $hm   = $book->add_format(num_format => "h:mm");
    my $cn   = $book->add_format(num_format => "yyyy\"年\"m\"月\"d\"日\"");

    my $s = $book->add_worksheet("名单");
    $s->write_row(0, 0, ["班级", "序号", "姓名", "图片命名", "采集状态"]);
    $s->write_number(1, 0, 3);
    $s->write_string(1, 1, "07");
    $s->write_string(1, 2, "张三");
    $s->write_string(1, 3, "O'"'"'Neil");
    $s->write_string(1, 4, "\"x\"");
    $s->write_number(2, 0, 20130101);
    $s->write_number(2, 1, 1.5);
    $s->write_string(2, 3, "李四");          # column C left empty
    # row 4 (index 3) left empty
    $s->write_formula(4, 0, "=1+2", undef, 3);
    $s->write_formula(4, 1, "=\"a\"&\"b\"", undef, "ab");
    $s->write_formula(4, 2, "=1/0", undef, "#DIV/0!");
    $s->write_formula(4, 3, "=1>0", undef, "TRUE");
    $s->write_date_time(4, 4, "2013-09-01T", $iso);
    $s->write_number(5, 0, -0.25);
    $s->write_number(5, 1, 41275, $d14);
    $s->write_number(5, 2, 2.5, $fix);
    $s->write_number(5, 3, 5, $word);
    $s->write_number(5, 4, 0.5, $hm);
    $s->write_number(6, 0, 41518, $cn);
    $s->write_number(6, 1, 123456.789);
    $s->write_formula(6, 2, "=A6*2", undef, -0.5);

    # Enough distinct strings that the SST needs CONTINUE records, and two strings
    # longer than one record, which WriteExcel splits in the middle.
    my $l = $book->add_worksheet("长文本");
    for my $i (0 .. 399) {
        $l->write_string($i, 0, sprintf("第%d行 学生姓名很长的文本 row %d ", $i + 1, $i + 1) x 2);
    }
    $l->write_string(400, 0, "汉" x 9000);
    $l->write_string(401, 0, "abcdefghij" x 830);

    my $t = $book->add_worksheet("学生信息模板");
    $t->write_row(0, 0, ["班级", "序号", "姓名", "图片命名", "采集状态"]);
    $t->write_string(1, 0, "3班");
    $t->write_string(1, 1, "07");            # write_row would store it as the number 7
    $t->write_string(1, 2, "王五");
    $t->write_string(1, 3, "wangwu");
    $t->write_number(2, 0, 4);
    $t->write_number(2, 1, 12);
    $t->write_string(2, 2, "赵六");
    $t->write_string(2, 3, "zhaoliu");
    $t->write_string(2, 4, "已照");
    $book->close() or die;

    my $b4 = Spreadsheet::WriteExcel->new("writeexcel_1904.xls") or die;
    $b4->set_1904();
    my $s4 = $b4->add_worksheet("Sheet1");
    my $iso4 = $b4->add_format(num_format => "yyyy-mm-dd");
    $s4->write_date_time(0, 0, "2013-09-01T", $iso4);
    $s4->write_number(0, 1, 42);
    $b4->close() or die;
'

# The same workbook as gnumeric XML for both of gnumeric's Excel writers.
cat > "$work/book.gnumeric" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<gnm:Workbook xmlns:gnm="http://www.gnumeric.org/v10.dtd">
  <gnm:SheetNameIndex>
    <gnm:SheetName>Sheet1</gnm:SheetName>
    <gnm:SheetName>学生信息模板</gnm:SheetName>
  </gnm:SheetNameIndex>
  <gnm:Sheets>
    <gnm:Sheet>
      <gnm:Name>Sheet1</gnm:Name>
      <gnm:MaxCol>4</gnm:MaxCol><gnm:MaxRow>4</gnm:MaxRow>
      <gnm:Cells>
        <gnm:Cell Row="0" Col="0" ValueType="60">07</gnm:Cell>
        <gnm:Cell Row="0" Col="1" ValueType="40">3</gnm:Cell>
        <gnm:Cell Row="0" Col="2" ValueType="60">张三</gnm:Cell>
        <gnm:Cell Row="0" Col="3" ValueType="60">O'Neil</gnm:Cell>
        <gnm:Cell Row="0" Col="4" ValueType="60">"x"</gnm:Cell>
        <gnm:Cell Row="1" Col="0">=1+2</gnm:Cell>
        <gnm:Cell Row="1" Col="1">="a"&amp;"b"</gnm:Cell>
        <gnm:Cell Row="1" Col="2" ValueType="20">TRUE</gnm:Cell>
        <gnm:Cell Row="1" Col="3" ValueType="50">#DIV/0!</gnm:Cell>
        <gnm:Cell Row="1" Col="4" ValueType="40">0.1</gnm:Cell>
        <gnm:Cell Row="2" Col="0" ValueType="40" ValueFormat="yyyy-mm-dd">41275</gnm:Cell>
        <gnm:Cell Row="2" Col="1" ValueType="40">20130101</gnm:Cell>
        <gnm:Cell Row="2" Col="2" ValueType="40">-1234.5</gnm:Cell>
        <gnm:Cell Row="4" Col="4" ValueType="60">末</gnm:Cell>
      </gnm:Cells>
    </gnm:Sheet>
    <gnm:Sheet>
      <gnm:Name>学生信息模板</gnm:Name>
      <gnm:MaxCol>4</gnm:MaxCol><gnm:MaxRow>2</gnm:MaxRow>
      <gnm:Cells>
        <gnm:Cell Row="0" Col="0" ValueType="60">班级</gnm:Cell>
        <gnm:Cell Row="0" Col="1" ValueType="60">序号</gnm:Cell>
        <gnm:Cell Row="0" Col="2" ValueType="60">姓名</gnm:Cell>
        <gnm:Cell Row="0" Col="3" ValueType="60">图片命名</gnm:Cell>
        <gnm:Cell Row="0" Col="4" ValueType="60">采集状态</gnm:Cell>
        <gnm:Cell Row="1" Col="0" ValueType="60">3班</gnm:Cell>
        <gnm:Cell Row="1" Col="1" ValueType="60">07</gnm:Cell>
        <gnm:Cell Row="1" Col="2" ValueType="60">王五</gnm:Cell>
        <gnm:Cell Row="1" Col="3" ValueType="60">wangwu</gnm:Cell>
        <gnm:Cell Row="2" Col="0" ValueType="40">4</gnm:Cell>
        <gnm:Cell Row="2" Col="1" ValueType="40">12</gnm:Cell>
        <gnm:Cell Row="2" Col="2" ValueType="60">赵六</gnm:Cell>
        <gnm:Cell Row="2" Col="3" ValueType="60">zhaoliu</gnm:Cell>
        <gnm:Cell Row="2" Col="4" ValueType="60">已照</gnm:Cell>
      </gnm:Cells>
    </gnm:Sheet>
  </gnm:Sheets>
</gnm:Workbook>
EOF
ssconvert -T Gnumeric_Excel:excel_biff8 "$work/book.gnumeric" gnumeric_biff8.xls
# BIFF7 stores 8-bit text in the writer's code page; gnumeric picks it from
# WINDOWS_LANGUAGE, so zh_CN gives code page 936 (GBK).
WINDOWS_LANGUAGE=zh_CN ssconvert -T Gnumeric_Excel:excel_biff7 "$work/book.gnumeric" gnumeric_biff7.xls

# A roster from CSV with enough distinct names for gnumeric to continue its SST.
{
    printf '班级,序号,姓名,图片命名,采集状态\n'
    i=1
    while [ $i -le 600 ]; do
        printf '%d,%d,学生姓名第%d号,photo_%05d_长名字,未照\n' $((i % 12 + 1)) $i $i $i
        i=$((i + 1))
    done
} > "$work/roster.csv"
ssconvert -T Gnumeric_Excel:excel_biff8 "$work/roster.csv" gnumeric_roster.xls

# Workbooks for the import dialog, as a school would bring them back: the template
# sheet behind another sheet, numbers and texts, Chinese, quotes, empty cells, a blank
# row, values the class and serial columns rewrite and values they keep.
perl -CSDA -Mutf8 -MSpreadsheet::WriteExcel -e '
    my @header = ("班级", "序号", "姓名", "图片命名", "采集状态");
    my $book = Spreadsheet::WriteExcel->new("import_template.xls") or die;
    my $note = $book->add_worksheet("说明");
    $note->write_string(0, 0, "请在“学生信息模板”中填写学生信息");
    my $t = $book->add_worksheet("学生信息模板");
    $t->write_row(0, 0, \@header);
    # write_string throughout where a text must stay a text ("07" would become 7).
    $t->write_number(1, 0, 3);        $t->write_string(1, 1, "07");
    $t->write_string(1, 2, "张三");    $t->write_string(1, 3, "zhangsan");  $t->write_string(1, 4, "已照");
    $t->write_string(2, 0, "3班");     $t->write_number(2, 1, 12);
    $t->write_string(2, 2, "O'"'"'Neil"); $t->write_string(2, 3, "o'"'"'neil_12");
    $t->write_string(3, 0, "abc");     $t->write_string(3, 1, "0");
    $t->write_string(3, 2, "07");      $t->write_string(3, 3, "3班");     $t->write_string(3, 4, "未照");
    $t->write_string(4, 0, "-2");      $t->write_string(4, 1, "-2");      $t->write_string(4, 2, "3班");
    $t->write_string(5, 0, "3.0");     $t->write_string(5, 1, "  007");
    $t->write_string(5, 2, "  007");   $t->write_number(5, 3, 3.5);
    $t->write_string(6, 0, "初一(3)班"); $t->write_string(6, 1, "20130101001"); $t->write_string(6, 2, "李四");
    # row 8 (index 7) left blank
    $t->write_string(8, 1, "+6");      $t->write_string(8, 2, "王五");
    $t->write_string(8, 3, "wangwu");  $t->write_string(8, 4, "已照");
    $t->write_row(9, 0, ["5", "1", "赵六", "zhaoliu", "未照", "备注"]);
    my $r = $book->add_worksheet("学生信息");
    $r->write_row(0, 0, \@header);
    $r->write_row(1, 0, ["9", "9", "不导入", "no", ""]);
    $book->close() or die;

    my $h = Spreadsheet::WriteExcel->new("template_header_only.xls") or die;
    $h->add_worksheet("学生信息模板")->write_row(0, 0, \@header);
    $h->close() or die;

    # A roster export: its sheet is "学生信息", which the import does not read.
    my $e = Spreadsheet::WriteExcel->new("roster_export.xls") or die;
    my $es = $e->add_worksheet("学生信息");
    $es->write_row(0, 0, \@header);
    $es->write_row(1, 0, ["1", "1", "钱七", "qianqi", "已照"]);
    $e->close() or die;

    my $big = Spreadsheet::WriteExcel->new("template_800.xls") or die;
    my $bs = $big->add_worksheet("学生信息模板");
    $bs->write_row(0, 0, \@header);
    for my $i (1 .. 800) {
        $bs->write_number($i, 0, $i % 12 + 1);
        $bs->write_number($i, 1, $i);
        $bs->write_string($i, 2, "学生$i");
        $bs->write_string($i, 3, sprintf("photo_%04d", $i));
    }
    $big->close() or die;
'
