// The export dialogs' worker against the dialog: the progress bar, the stop button,
// and closing the dialog while the workbook is being written. Checked byte for byte,
// without the oracle programs: ThreadSanitizer cannot follow a QProcess fork in a
// process that has run threads.
#include <QProgressBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>

#include "SheetDlgSupport.h"
#include "controls/ImageButton.h"
#include "sheet/ExportInfoDlg.h"

namespace {

const QString kDone = QStringLiteral("导出数据成功!");

class ExportThreadTest : public SheetDlgTest {
  protected:
    // Presses "导出到Excel" with path answered in the save dialog and waits for the end.
    void Export(CExportDlg& dlg, const QString& path) {
        shell.queueFileName(path);
        QSignalSpy ended(&dlg, &CExportDlg::exportEnded);
        dlg.controlAs<CImageButton>(1103)->click();
        ASSERT_TRUE(dlg.IsExporting());
        ASSERT_TRUE(ended.wait(60000));
        EXPECT_FALSE(dlg.IsExporting());
    }
};

}  // namespace

// A stop before the write-out leaves the workbook as it was and no temporary file; the
// stop button works only while an export runs.
TEST_F(ExportThreadTest, AStoppedExportLeavesTheWorkbookAsItWas) {
    station.addStudent("1", "01", "张三", "zhangsan", "已照");
    station.addStudent("1", "2", "O'Neil", "o'neil", QString());
    station.addStudent("初一(3)班", "3", "他说\"好\"", "", "未照");
    const QString path = files.filePath(QStringLiteral("roster.xls"));
    CExportInfoDlg dlg(db);
    dlg.OnInitDialog();
    ASSERT_TRUE(WaitForReading(dlg));
    auto* bar = dlg.controlAs<QProgressBar>(1121);
    auto* stop = dlg.controlAs<CImageButton>(1104);
    auto* button = dlg.controlAs<CImageButton>(1103);
    EXPECT_EQ(stop->text(), QStringLiteral("停止导出"));
    EXPECT_FALSE(stop->isEnabled());
    // Twice, so that the workbook holds its backup sheet and opening it writes nothing.
    Export(dlg, path);
    Export(dlg, path);
    EXPECT_EQ(messages.texts(), (QStringList{kDone, kDone}));
    EXPECT_EQ(bar->maximum(), 3 + 2) << "opening, three rows, writing out";
    EXPECT_EQ(bar->value(), bar->maximum());
    const QByteArray before = FileBytes(path);

    // The third export stands still after its first row and is stopped there.
    QSemaphore paused;
    QSemaphore resume;
    dlg.exportTask().SetWorkerProgressHook([&](int done) {
        if (done == 2) {
            paused.release();
            resume.acquire();
        }
    });
    messages.clear();
    shell.queueFileName(path);
    QSignalSpy ended(&dlg, &CExportDlg::exportEnded);
    button->click();
    ASSERT_TRUE(paused.tryAcquire(1, 30000));
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), 2, 10000);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(stop->isEnabled());
    stop->click();
    resume.release();
    ASSERT_TRUE(ended.wait(30000));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("已停止导出，工作簿中的学生信息没有改变。")});
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_EQ(FileBytes(path), before);
    EXPECT_EQ(FileNames(files.path()), QStringList{"roster.xls"}) << "no temporary file is left";

    // Closing the dialog while the worker stands still stops it and waits for it.
    std::atomic<bool> closing{false};
    dlg.exportTask().SetWorkerProgressHook([&](int) {
        while (!closing.load()) {
            QThread::usleep(200);
        }
    });
    messages.clear();
    shell.queueFileName(files.filePath(QStringLiteral("new.xls")));
    button->click();
    ASSERT_TRUE(dlg.IsExporting());
    closing = true;
    dlg.reject();
    EXPECT_FALSE(dlg.IsExporting());
    QTest::qWait(50);
    EXPECT_TRUE(messages.texts().isEmpty());
    EXPECT_EQ(FileNames(files.path()), QStringList{"roster.xls"});
}
