// The import worker against the dialog's lifetime: progress, the disabled button, one
// import at a time, and closing or deleting the dialog while thousands of rows are
// still being stored.
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <memory>

#include "SheetDlgSupport.h"
#include "controls/ImageButton.h"
#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "sheet/ImportDlg.h"
#include "sheet/ImportJob.h"
#include "sheet/RosterImport.h"
#include "sheet/Workbook.h"

namespace {

QStringList SheetRow(int i) {
    return {QStringLiteral("c%1").arg(i % 30), QString::number(i), QStringLiteral("学生%1").arg(i),
            QStringLiteral("p%1").arg(i), QStringLiteral("未照")};
}

// A template workbook of n students (written with the program's own codec: these tests
// are about the worker, the readers are checked elsewhere).
QString WriteTemplate(const QTemporaryDir& dir, int n) {
    QList<QStringList> rows = {{"班级", "序号", "姓名", "图片命名", "采集状态"}};
    for (int i = 1; i <= n; ++i) {
        rows.append(SheetRow(i));
    }
    xls::Workbook book;
    book.sheets.append(xls::Worksheet{roster::kTemplateSheet, false, rows});
    QString path = dir.filePath(QStringLiteral("roster_%1.xls").arg(n));
    QString error;
    EXPECT_TRUE(xls::SaveWorkbookFile(path, book, &error)) << error.toStdString();
    return path;
}

class ImportThreadTest : public SheetDlgTest {
  protected:
    void Start(CImportDlg& dlg, const QString& path) {
        shell.queueFileName(path);
        dlg.OnBrowse();
        QTest::mouseClick(dlg.controlAs<CImageButton>(1), Qt::LeftButton);
    }
};

}  // namespace

TEST_F(ImportThreadTest, ProgressRunsToTheRowCountWhileTheButtonIsDisabled) {
    constexpr int kRows = 5000;
    const QString path = WriteTemplate(files, kRows);
    CImportDlg dlg(db);
    dlg.OnInitDialog();
    auto* button = dlg.controlAs<CImageButton>(1);
    auto* bar = dlg.controlAs<QProgressBar>(1121);
    QList<int> values;
    bool enabledWhileMoving = false;
    int readWhileImporting = -1;
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) {
        values.append(v);
        enabledWhileMoving = enabledWhileMoving || button->isEnabled();
        // The worker writes through a connection of its own: the window's connection
        // reads a consistent roster meanwhile.
        if (readWhileImporting < 0 && v > 0 && v < kRows) {
            const RecordsetPtr rs = db.OpenQuery(student::SelectAll());
            readWhileImporting = rs->IsOpen() ? rs->RecordCount() : -2;
        }
    });
    QSignalSpy ended(&dlg, &CImportDlg::importEnded);
    Start(dlg, path);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(dlg.IsImporting());
    // Enter reaches the default button only while it is enabled.
    QTest::keyClick(&dlg, Qt::Key_Return);
    ASSERT_TRUE(ended.wait(60000));

    EXPECT_FALSE(enabledWhileMoving);
    EXPECT_GE(readWhileImporting, 0);
    EXPECT_LE(readWhileImporting, kRows);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(bar->maximum(), kRows);
    EXPECT_EQ(bar->value(), kRows);
    ASSERT_GE(values.size(), 2);  // it moved while the rows were stored
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(values.last(), kRows);
    EXPECT_EQ(StoredCount(station), kRows);  // the Return key started nothing more
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("学生信息导入成功!")});
}

TEST_F(ImportThreadTest, ClosingDuringALongImportStopsAfterACompleteRow) {
    constexpr int kRows = 20000;
    const QString path = WriteTemplate(files, kRows);
    const char* ways[] = {"escape", "close box", "delete"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        const int before = StoredCount(station);
        auto dlg = std::make_unique<CImportDlg>(db);
        dlg->OnInitDialog();
        dlg->show();
        Start(*dlg, path);
        ASSERT_TRUE(dlg->IsImporting());
        auto* bar = dlg->controlAs<QProgressBar>(1121);
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() >= 300; }, 60000));

        if (way == ways[0]) {
            QTest::keyClick(dlg.get(), Qt::Key_Escape);
        } else if (way == ways[1]) {
            dlg->close();
        } else {
            dlg.reset();
        }
        if (dlg) {
            EXPECT_FALSE(dlg->isVisible());
            EXPECT_FALSE(dlg->IsImporting());
        }
        // The row in progress ends at once (a worker it takes longer is left to end it on
        // its own, and stays the one import until then).
        EXPECT_TRUE(QTest::qWaitFor([] { return !ImportJob::Running(); }, 10000));
        // Whatever the worker queued last must go nowhere, on a hidden or a deleted dialog.
        QTest::qWait(100);
        dlg.reset();
        EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();

        // Every stored row is a whole sheet row, in order; the rest was never started.
        const QList<QStringList> rows = StoredRows(station).mid(before);
        EXPECT_GE(rows.size(), 300);
        EXPECT_LT(rows.size(), kRows);
        for (int k = 0; k < rows.size(); ++k) {
            ASSERT_EQ(rows[k], SheetRow(k + 1)) << "row " << k;
        }
    }

    // The connection is in one piece and a new import runs to its end.
    CImportDlg again(db);
    again.OnInitDialog();
    QSignalSpy ended(&again, &CImportDlg::importEnded);
    const int before = StoredCount(station);
    Start(again, WriteTemplate(files, 50));
    ASSERT_TRUE(ended.wait(60000));
    EXPECT_EQ(StoredCount(station), before + 50);
    // Then the list of the rows whose picture names the stopped import stored already.
    EXPECT_EQ(messages.texts().value(0), QStringLiteral("学生信息导入成功!"));
}

TEST_F(ImportThreadTest, OneImportRunsAtATime) {
    const QString big = WriteTemplate(files, 20000);
    const QString small = WriteTemplate(files, 10);
    CImportDlg first(db);
    first.OnInitDialog();
    Start(first, big);
    ASSERT_TRUE(first.IsImporting());

    CImportDlg second(db);
    second.OnInitDialog();
    Start(second, small);
    EXPECT_FALSE(second.IsImporting());
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("另一个导入正在进行，请等它结束后再导入。")});

    first.reject();
    EXPECT_FALSE(first.IsImporting());
    ASSERT_TRUE(QTest::qWaitFor([] { return !ImportJob::Running(); }, 10000));
    messages.clear();
    QSignalSpy ended(&second, &CImportDlg::importEnded);
    QTest::mouseClick(second.controlAs<CImageButton>(1), Qt::LeftButton);
    ASSERT_TRUE(ended.wait(60000));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("学生信息导入成功!")});
    EXPECT_EQ(StoredRows(station).last(), SheetRow(10));
}
