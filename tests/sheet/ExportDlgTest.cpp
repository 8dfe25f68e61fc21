// The export dialogs writing real workbooks that python3-xlrd and gnumeric's ssconvert
// read back, appending to a workbook that holds the sheet, a template filled in by
// Perl and imported again, and what a full disk or a bad workbook leaves behind.
#include <sys/resource.h>

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <csignal>

#include "Oracles.h"
#include "SheetDlgSupport.h"
#include "controls/ImageButton.h"
#include "controls/RosterListCtrl.h"
#include "sheet/ExportInfoDlg.h"
#include "sheet/ExportTemplateDlg.h"
#include "sheet/ImportDlg.h"
#include "sheet/Workbook.h"

namespace {

const QString kDone = QStringLiteral("导出数据成功!");
const QString kFailed = QStringLiteral("导出数据失败!");
const QStringList kHeader = {"班级", "序号", "姓名", "图片命名", "采集状态"};

class ExportDlgTest : public SheetDlgTest {
  protected:
    void AddRoster() {
        station.addStudent("1", "01", "张三", "zhangsan", "已照", QByteArray("\xFF\xD8 jpeg"));
        station.addStudent("1", "2", "O'Neil", "o'neil", QString());  // NULL status
        station.addStudent("初一(3)班", "3", "他说\"好\"", "", "未照");
    }
    // The rows of AddRoster as a sheet holds them, trimmed like the oracles' grids.
    static QList<QStringList> RosterRows() {
        return {{"1", "01", "张三", "zhangsan", "已照"},
                {"1", "2", "O'Neil", "o'neil"},
                {"初一(3)班", "3", "他说\"好\"", "", "未照"}};
    }
    // Presses "导出到Excel" with path answered in the save dialog and waits until the
    // export it started, if any, has ended.
    static void Export(CExportDlg& dlg, platform::ShellHook& shell, const QString& path) {
        shell.queueFileName(path);
        QSignalSpy ended(&dlg, &CExportDlg::exportEnded);
        dlg.controlAs<CImageButton>(1103)->click();
        if (dlg.IsExporting()) {
            ASSERT_TRUE(ended.wait(60000));
        }
        EXPECT_FALSE(dlg.IsExporting());
    }
    static OracleSheet Sheet(const OracleBook& book, const QString& name) {
        for (const OracleSheet& s : book.sheets) {
            if (s.name == name) {
                return s;
            }
        }
        ADD_FAILURE() << "no sheet " << name.toStdString();
        return {};
    }
};

}  // namespace

TEST_F(ExportDlgTest, BothDialogsFollowTheirTemplates) {
    CExportInfoDlg info(db);
    CExportTemplateDlg tmpl(db);
    const struct {
        CExportDlg* dlg;
        int id;
        const char* caption;
        const char* label;
        QList<int> widths;
    } cases[] = {
        {&info, 256, "导出学生信息", "学生信息显示", {50, 80, 60, 180, 90}},
        {&tmpl, 255, "导出信息模板", "学生信息模板", {40, 80, 60, 180, 90}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        ASSERT_TRUE(c.dlg->OnInitDialog());
        ASSERT_TRUE(WaitForReading(*c.dlg));
        EXPECT_EQ(c.dlg->templateId(), c.id);
        EXPECT_EQ(c.dlg->windowTitle(), QString::fromUtf8(c.caption));
        EXPECT_EQ(c.dlg->findChild<QLabel*>()->text(), QString::fromUtf8(c.label));
        auto* button = c.dlg->controlAs<CImageButton>(1103);
        EXPECT_EQ(button->text(), QStringLiteral("导出到Excel"));
        EXPECT_EQ(button->IconImageId(), 164);
        EXPECT_EQ(c.dlg->controlAs<QProgressBar>(1121)->geometry(), c.dlg->duRect(142, 14, 80, 13));
        auto* list = c.dlg->controlAs<CRosterListCtrl>(1010);
        EXPECT_EQ(list->geometry(), c.dlg->duRect(7, 37, 274, 125));
        EXPECT_EQ(list->GetExtendedStyle(), 0x61);
        QStringList headings;
        QList<int> widths;
        for (int col = 0; col < list->ColumnCount(); ++col) {
            headings.append(list->model()->headerData(col, Qt::Horizontal).toString());
            widths.append(list->columnWidth(col));
        }
        EXPECT_EQ(headings, kHeader);
        EXPECT_EQ(widths, c.widths);
    }
}

TEST_F(ExportDlgTest, TheRosterReadsBackCellForCellInOtherPrograms) {
    AddRoster();
    CExportInfoDlg dlg(db);
    dlg.OnInitDialog();
    ASSERT_TRUE(WaitForReading(dlg));
    auto* list = dlg.controlAs<CRosterListCtrl>(1010);
    ASSERT_EQ(list->RowCount(), 3);
    EXPECT_EQ(list->CellText(1, 4), QString());
    EXPECT_EQ(list->CellText(2, 2), QStringLiteral("他说\"好\""));

    QDir::setCurrent(QDir::tempPath());
    auto* bar = dlg.controlAs<QProgressBar>(1121);
    EXPECT_EQ(bar->text(), QStringLiteral("未开始导出"));
    Export(dlg, shell, files.filePath(QStringLiteral("名单.xls")));
    EXPECT_EQ(messages.texts(), QStringList{kDone});
    EXPECT_EQ(bar->text(), QStringLiteral("已导出 3/3")) << "the bar counts students";
    EXPECT_EQ(QDir::currentPath(), QDir(station.path()).canonicalPath());
    const QString path = files.filePath(QStringLiteral("名单.xls"));

    const QList<QStringList> expected = QList<QStringList>{kHeader} + RosterRows();
    const OracleBook xlrd = ReadWithXlrd(path);
    ASSERT_TRUE(xlrd.ok) << xlrd.error.toStdString();
    ASSERT_EQ(xlrd.sheets.size(), 1);
    EXPECT_EQ(xlrd.sheets[0].name, QStringLiteral("学生信息"));
    EXPECT_EQ(xlrd.sheets[0].rows, expected);
    const OracleBook gnumeric = ReadWithSsconvert(path);
    ASSERT_TRUE(gnumeric.ok) << gnumeric.error.toStdString();
    ASSERT_EQ(gnumeric.sheets.size(), 1);
    EXPECT_EQ(gnumeric.sheets[0].rows, expected);

    // A second export from the same dialog to a new file gives the same workbook.
    messages.clear();
    const QString second = files.filePath(QStringLiteral("again.xls"));
    Export(dlg, shell, second);
    EXPECT_EQ(messages.texts(), QStringList{kDone});
    EXPECT_EQ(FileBytes(second), FileBytes(path));

    // Cancelling the save dialog writes nothing and says nothing.
    messages.clear();
    Export(dlg, shell, QString());
    EXPECT_TRUE(messages.texts().isEmpty());
    EXPECT_EQ(FileNames(files.path()), (QStringList{"again.xls", "名单.xls"}));

    // The save dialog's default extension completes a name typed without one: a new
    // workbook is an .xlsx workbook, and CSV is written as itself.
    messages.clear();
    Export(dlg, shell, files.filePath(QStringLiteral("名单")));
    Export(dlg, shell, files.filePath(QStringLiteral("名单.csv")));
    EXPECT_EQ(messages.texts(), (QStringList{kDone, kDone}));
    const OracleBook openpyxl = ReadWithOpenpyxl(files.filePath(QStringLiteral("名单.xlsx")));
    ASSERT_TRUE(openpyxl.ok) << openpyxl.error.toStdString();
    EXPECT_EQ(openpyxl.sheets[0].name, QStringLiteral("学生信息"));
    EXPECT_EQ(openpyxl.sheets[0].rows, expected);
    QList<QStringList> guessed = expected;
    guessed[1][1] = QStringLiteral("1");  // gnumeric takes 01 in a CSV file for a number
    EXPECT_EQ(ReadWithSsconvert(files.filePath(QStringLiteral("名单.csv"))).sheets.value(0).rows, guessed);
    EXPECT_TRUE(FileBytes(files.filePath(QStringLiteral("名单.csv"))).startsWith("\xEF\xBB\xBF"));
}

TEST_F(ExportDlgTest, ExportingIntoAWorkbookThatHoldsTheSheetAppendsAndBacksUpOnce) {
    station.addStudent("1", "1", "甲", "jia");
    const QString path = files.filePath(QStringLiteral("roster.xls"));
    {
        CExportInfoDlg dlg(db);
        dlg.OnInitDialog();
        ASSERT_TRUE(WaitForReading(dlg));
        Export(dlg, shell, path);
    }
    station.addStudent("1", "2", "乙", "yi");
    for (int round = 0; round < 2; ++round) {
        CExportInfoDlg dlg(db);
        dlg.OnInitDialog();
        ASSERT_TRUE(WaitForReading(dlg));
        Export(dlg, shell, path);
    }
    EXPECT_EQ(messages.texts(), (QStringList{kDone, kDone, kDone}));
    const OracleBook book = ReadWithXlrd(path);
    ASSERT_TRUE(book.ok) << book.error.toStdString();
    ASSERT_EQ(book.sheets.size(), 2);
    const QStringList jia = {"1", "1", "甲", "jia"};
    const QStringList yi = {"1", "2", "乙", "yi"};
    EXPECT_EQ(Sheet(book, QStringLiteral("学生信息")).rows, (QList<QStringList>{kHeader, jia, jia, yi, jia, yi}));
    // The backup holds the sheet as the second export found it, and is not replaced by the third.
    EXPECT_EQ(Sheet(book, QStringLiteral("CSpreadSheetBackup")).rows, (QList<QStringList>{kHeader, jia}));
}

TEST_F(ExportDlgTest, AnEmptyTemplateTableGivesAHeaderToFillInThatImportsBack) {
    CExportTemplateDlg dlg(db);
    dlg.OnInitDialog();
    ASSERT_TRUE(WaitForReading(dlg));
    EXPECT_EQ(dlg.controlAs<CRosterListCtrl>(1010)->RowCount(), 0);
    const QString exported = files.filePath(QStringLiteral("学生信息模板.xls"));
    Export(dlg, shell, exported);
    EXPECT_EQ(messages.texts(), QStringList{kDone});
    const OracleBook book = ReadWithXlrd(exported);
    ASSERT_TRUE(book.ok) << book.error.toStdString();
    ASSERT_EQ(book.sheets.size(), 1);
    EXPECT_EQ(book.sheets[0].name, QStringLiteral("学生信息模板"));
    EXPECT_EQ(book.sheets[0].rows, QList<QStringList>{kHeader});

    // A school fills it in with another program: Perl's ParseExcel reads the header the
    // export wrote and WriteExcel writes it again with the students below it.
    const QString filled = files.filePath(QStringLiteral("filled.xls"));
    const char* script = R"PL(
        use Spreadsheet::ParseExcel; use Spreadsheet::WriteExcel;
        my $in = Spreadsheet::ParseExcel->new->parse($ARGV[0]) or die "cannot parse";
        my $sheet = $in->worksheet("学生信息模板") or die "no template sheet";
        my @header = map { $sheet->get_cell(0, $_)->value } 0 .. 4;
        my $out = Spreadsheet::WriteExcel->new($ARGV[1]) or die;
        my $s = $out->add_worksheet("学生信息模板");
        $s->write_row(0, 0, \@header);
        $s->write_row(1, 0, [1, 1, "周一", "zhouyi"]);
        $s->write_string(2, 0, "2班"); $s->write_string(2, 1, "002"); $s->write_string(2, 2, "吴二");
        $s->write_string(2, 4, "已照");
        $out->close or die;
    )PL";
    QString out;
    ASSERT_EQ(RunProgram(QStringLiteral("perl"),
                         {QStringLiteral("-CSDA"), QStringLiteral("-Mutf8"), QStringLiteral("-e"),
                          QString::fromUtf8(script), exported, filled},
                         &out),
              0)
        << out.toStdString();

    messages.clear();
    CImportDlg import(db);
    import.OnInitDialog();
    ASSERT_TRUE(WaitForReading(import));
    shell.queueFileName(filled);
    import.OnBrowse();
    QSignalSpy ended(&import, &CImportDlg::importEnded);
    import.OnOK();
    ASSERT_TRUE(ended.wait(60000));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("学生信息导入成功!")});
    EXPECT_EQ(StoredRows(station),
              (QList<QStringList>{{"1", "1", "周一", "zhouyi", kNull}, {"2", "2", "吴二", kNull, "已照"}}));
}

TEST_F(ExportDlgTest, AFullDiskIsReportedAndTheOldFileStays) {
    station.addStudent("1", "1", "甲", "jia");
    const QString path = files.filePath(QStringLiteral("roster.xls"));
    {
        CExportInfoDlg dlg(db);
        dlg.OnInitDialog();
        ASSERT_TRUE(WaitForReading(dlg));
        Export(dlg, shell, path);
    }
    station.exec(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1999) "
                       "INSERT INTO info (班级, 序号, 姓名, 图片命名) SELECT '2', i, '学生' || i, 'p' || i FROM n"));
    const QByteArray before = FileBytes(path);
    CExportInfoDlg dlg(db);
    dlg.OnInitDialog();
    ASSERT_TRUE(WaitForReading(dlg));
    messages.clear();

    // Tests run as root, which file modes do not stop; a file size limit does. Nothing
    // else in the process writes while it is set.
    const auto exportWithLimit = [&](rlim_t bytes) {
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        Export(dlg, shell, path);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    };
    // No room at all: not even the backup sheet fits.
    exportWithLimit(512);  // less than any compound file
    EXPECT_EQ(messages.texts(), QStringList{kFailed});
    EXPECT_EQ(FileBytes(path), before);
    EXPECT_EQ(FileNames(files.path()), QStringList{"roster.xls"});  // no temporary file left

    // Room for the backup of the old rows but not for the new ones: the sheet keeps its rows.
    messages.clear();
    exportWithLimit(16 * 1024);
    EXPECT_EQ(messages.texts(), QStringList{kFailed});
    const OracleBook partial = ReadWithXlrd(path);
    ASSERT_TRUE(partial.ok) << partial.error.toStdString();
    const QList<QStringList> old = {kHeader, {"1", "1", "甲", "jia"}};
    EXPECT_EQ(Sheet(partial, QStringLiteral("学生信息")).rows, old);
    EXPECT_EQ(Sheet(partial, QStringLiteral("CSpreadSheetBackup")).rows, old);
    EXPECT_EQ(FileNames(files.path()), QStringList{"roster.xls"});

    // With room again the same dialog writes it.
    messages.clear();
    Export(dlg, shell, path);
    EXPECT_EQ(messages.texts(), QStringList{kDone});
    const OracleBook book = ReadWithXlrd(path);
    ASSERT_TRUE(book.ok) << book.error.toStdString();
    EXPECT_EQ(Sheet(book, QStringLiteral("学生信息")).rows.size(), 1 + 1 + 2001);
}

TEST_F(ExportDlgTest, WorkbooksThatCannotTakeTheRowsAreLeftAlone) {
    AddRoster();
    const QByteArray good = FileBytes(TestData(QStringLiteral("sheet/import_template.xls")));
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(files.filePath(QString::fromUtf8(name)));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    QDir(files.path()).mkdir(QStringLiteral("folder.xls"));
    const struct {
        QString path;
        const char* detail;
    } cases[] = {
        {write("cut.xls", good.left(good.size() * 3 / 4)), "已损坏"},
        {write("text.xls", "班级,序号\r\n"), "不是 Excel 工作簿"},
        {files.filePath(QStringLiteral("folder.xls")), "是一个文件夹"},
        {files.filePath(QStringLiteral("no/such/dir/new.xls")), "不存在"},
    };
    CExportInfoDlg dlg(db);
    dlg.OnInitDialog();
    ASSERT_TRUE(WaitForReading(dlg));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        messages.clear();
        const QByteArray before = FileBytes(c.path);
        Export(dlg, shell, c.path);
        ASSERT_EQ(messages.texts().size(), 1);
        EXPECT_TRUE(messages.texts()[0].startsWith(QStringLiteral("无法打开这个工作簿，没有导出任何数据。")));
        EXPECT_TRUE(messages.texts()[0].contains(QString::fromUtf8(c.detail))) << messages.texts()[0].toStdString();
        EXPECT_EQ(FileBytes(c.path), before);
    }

    // A sheet of that name with a narrower header cannot take five cells a row: the
    // export fails instead of reporting rows as written that are not in the file.
    const QString narrow = files.filePath(QStringLiteral("narrow.xls"));
    {
        xls::Workbook book;
        book.sheets.append(
            xls::Worksheet{QStringLiteral("学生信息"), false, {{"班级", "序号", "姓名"}, {"9", "9", "旧"}}});
        QString error;
        ASSERT_TRUE(xls::SaveWorkbookFile(narrow, book, &error));
    }
    messages.clear();
    Export(dlg, shell, narrow);
    EXPECT_EQ(messages.texts(), QStringList{kFailed});
    const OracleBook book = ReadWithXlrd(narrow);
    ASSERT_TRUE(book.ok) << book.error.toStdString();
    EXPECT_EQ(Sheet(book, QStringLiteral("学生信息")).rows,
              (QList<QStringList>{{"班级", "序号", "姓名"}, {"9", "9", "旧"}}));
}

TEST_F(ExportDlgTest, ATableThatCannotBeReadFillsNoListAndWritesNoFile) {
    station.exec(QStringLiteral("DROP TABLE infomb"));
    CExportTemplateDlg dlg(db);
    dlg.OnInitDialog();
    ASSERT_TRUE(WaitForReading(dlg));
    ASSERT_EQ(messages.texts().size(), 1);
    // What failed, and why.
    EXPECT_TRUE(messages.texts()[0].startsWith(QStringLiteral("操作失败：学生信息没有读出。")));
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("infomb"))) << messages.texts()[0].toStdString();
    EXPECT_EQ(dlg.controlAs<CRosterListCtrl>(1010)->RowCount(), 0);
    messages.clear();
    Export(dlg, shell, files.filePath(QStringLiteral("t.xls")));
    EXPECT_EQ(messages.texts(), QStringList{kFailed});
    EXPECT_TRUE(FileNames(files.path()).isEmpty());
}
