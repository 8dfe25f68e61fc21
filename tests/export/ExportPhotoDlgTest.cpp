/*
 * Drives the export dialog as an operator would, by ticking classes, pressing buttons and filling
 * in fields, and then checks the messages shown and the files on disk. The fixture fills a station
 * with students, and hooks record message boxes and answer the folder browser, so no test waits
 * for a person. An export runs on a worker thread and reports back through the event loop, so
 * tests either wait for exportEnded or hold the worker at a known point with a progress hook.
 * Controls are addressed by their numeric ids, and the export folder is kept under [pho] path in
 * config.ini.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>

#include "ExportFixture.h"
#include "controls/ImageButton.h"
#include "controls/RosterListCtrl.h"
#include "db/AdoDatabase.h"
#include "export/ExportPhotoDlg.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "platform/Shell.h"

namespace {

// Members are built in the order they are declared and destroyed in reverse. The dialog therefore
// comes last: it is constructed from db and goes away while the hooks, the database and the
// folders still exist.
class ExportPhotoDlgTest : public ::testing::Test {
  protected:
    // The classes are added out of order so that the list's sorting shows. 赵六 gets no photo, which
    // is why an export of 一班 is expected to write one file and not two. The different seeds make a
    // mixed-up photo visible in a byte comparison.
    void SetUp() override {
        ASSERT_TRUE(outside.isValid());
        const QByteArray photos[] = {MakeJpeg(1), MakeJpeg(2), MakeJpeg(3)};
        station.addStudent(QStringLiteral("二班"), QStringLiteral("1"), QStringLiteral("李四"), QStringLiteral("ls"),
                           QStringLiteral("已照"), photos[0]);
        station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("zs"),
                           QStringLiteral("已照"), photos[1]);
        station.addStudent(QStringLiteral("三班"), QStringLiteral("1"), QStringLiteral("王五"), QStringLiteral("ww"),
                           QStringLiteral("已照"), photos[2]);
        station.addStudent(QStringLiteral("一班"), QStringLiteral("2"), QStringLiteral("赵六"), QStringLiteral("zl"));
        ASSERT_TRUE(db.Connect());
    }

    // Opens the dialog with the export folder stored in config.ini.
    void open(const QString& folder) {
        // A null folder leaves config.ini without the key, while an empty but non-null one is
        // written as an empty value. The dialog must cope with both.
        if (!folder.isNull()) {
            ASSERT_TRUE(platform::WriteProfileString(platform::configPath(), QStringLiteral("pho"),
                                                     QStringLiteral("path"), folder));
        }
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.show();
    }
    CRosterListCtrl* list() const { return dlg.classList(); }
    // Reads the class names in row order, so a comparison also checks the sorting.
    QStringList classes() const {
        QStringList out;
        for (int r = 0; r < list()->RowCount(); ++r) {
            out.append(list()->CellText(r, 0));
        }
        return out;
    }
    void click(int id) { QTest::mouseClick(dlg.controlAs<CImageButton>(id), Qt::LeftButton); }
    // Presses "导出图片" and waits until the export it started, if any, has ended.
    static void exportAndWait(CExportPhotoDlg& d) {
        // The spy exists before the click so that it cannot miss the signal. An export that is
        // refused never starts, and waiting for its end would run into the timeout of a minute,
        // hence the check of IsExporting.
        QSignalSpy ended(&d, &CExportPhotoDlg::exportEnded);
        d.controlAs<CImageButton>(1054)->click();
        if (d.IsExporting()) {
            ASSERT_TRUE(ended.wait(60000));
        }
        EXPECT_FALSE(d.IsExporting());
    }
    void exportAndWait() { exportAndWait(dlg); }
    // Reads config.ini itself and not the dialog, so it proves that the folder was really stored.
    QString storedPath() const {
        return platform::ReadProfileString(platform::configPath(), QStringLiteral("pho"), QStringLiteral("path"));
    }

    TempStation station;
    platform::MessageHook messages;
    platform::ShellHook shell;
    CAdoDatabase db;
    QTemporaryDir outside;
    CExportPhotoDlg dlg{db};
};

}  // namespace

TEST_F(ExportPhotoDlgTest, ListsTheClassesAndExportsTheTickedOnes) {
    open(outside.path());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("导出学生图片"));
    EXPECT_EQ(list()->GetExtendedStyle(), 0x65);
    EXPECT_EQ(list()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("班级"));
    EXPECT_EQ(dlg.controlAs<QLineEdit>(1114)->text(), outside.path());
    EXPECT_EQ(dlg.controlAs<CImageButton>(1006)->IconImageId(), 170);
    EXPECT_EQ(dlg.controlAs<CImageButton>(1052)->IconImageId(), 162);
    EXPECT_EQ(dlg.controlAs<CImageButton>(1054)->IconImageId(), 162);
    EXPECT_EQ(dlg.controlAs<CImageButton>(1053)->text(), QStringLiteral("选择…"));
    EXPECT_FALSE(dlg.controlAs<CImageButton>(1053)->toolTip().isEmpty());
    EXPECT_EQ(dlg.controlAs<QProgressBar>(1121)->text(), QStringLiteral("未开始导出"));
    // Ascending byte order of the texts: 一 (U+4E00) < 三 (U+4E09) < 二 (U+4E8C).
    EXPECT_EQ(classes(), (QStringList{QStringLiteral("一班"), QStringLiteral("三班"), QStringLiteral("二班")}));

    // Nothing is ticked or highlighted yet, so the export is refused and the wait returns at once.
    exportAndWait();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("没有选择班级!")});

    // 1052 ticks every class and 1006 clears the ticks again.
    click(1052);
    for (int r = 0; r < 3; ++r) {
        EXPECT_TRUE(list()->IsRowChecked(r));
    }
    click(1006);
    for (int r = 0; r < 3; ++r) {
        EXPECT_FALSE(list()->IsRowChecked(r));
    }
    // Rows count in display order, so 0 and 2 are 一班 and 二班. 三班 between them must not appear among
    // the files.
    list()->SetRowChecked(0, true);
    list()->SetRowChecked(2, true);
    messages.clear();
    exportAndWait();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("导出图片完毕!")});
    EXPECT_EQ(FilesUnder(outside.path()), (QStringList{QStringLiteral("一班/zs.jpg"), QStringLiteral("二班/ls.jpg")}));
    // With the default settings the stored bytes are written unchanged. MakeJpeg gives the same
    // bytes for the same seed, so the photo can be made again for the comparison.
    EXPECT_EQ(ReadAll(outside.filePath(QStringLiteral("二班/ls.jpg"))), MakeJpeg(1));
}

TEST_F(ExportPhotoDlgTest, AHighlightedRowCountsAsChosen) {
    open(outside.path());
    // Highlighting a row is enough to choose it. The assertion after it makes sure that no tick
    // came along and did the work instead.
    list()->SelectRow(1);
    ASSERT_FALSE(list()->IsRowChecked(1));
    exportAndWait();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("导出图片完毕!")});
    EXPECT_EQ(FilesUnder(outside.path()), QStringList{QStringLiteral("三班/ww.jpg")});
}

// A folder used before that is gone (a stick pulled out) is named, and never made anew.
TEST_F(ExportPhotoDlgTest, AMissingFolderIsReportedBeforeAnythingElse) {
    const QString gone = outside.filePath(QStringLiteral("gone"));
    open(gone);
    // All classes are ticked, so the missing folder is the one thing left to complain about, and a
    // single message is expected.
    click(1052);
    exportAndWait();
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].startsWith(QStringLiteral("文件夹不存在!"))) << messages.texts()[0].toStdString();
    EXPECT_TRUE(messages.texts()[0].contains(gone));
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_TRUE(FilesUnder(station.path()).filter(QStringLiteral(".jpg")).isEmpty());
}

// Before any folder was chosen the export proposes one in the operator's home, makes
// it when the export starts, and proposes it again next time.
TEST_F(ExportPhotoDlgTest, WithoutAFolderUsedBeforeTheExportGoesToAFolderInTheHome) {
    // HOME is pointed at a temporary folder so that the proposed folder does not land in the real
    // home. The loop uses EXPECT and not ASSERT, so a failed check still reaches the line that
    // restores the variable.
    QTemporaryDir home;
    const QByteArray realHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString proposed = home.filePath(QStringLiteral("证件照导出"));
    // Three ways of having no folder: no key at all, the word default, and an empty value.
    for (const QString& stored : {QString(), QStringLiteral("default"), QString(QStringLiteral(""))}) {
        SCOPED_TRACE(stored.isNull() ? std::string("no path=") : stored.toStdString());
        // Each round leaves a stored path and a filled folder behind. Both are removed so that the
        // next round has to propose and create the folder by itself.
        QFile::remove(platform::configPath());
        QDir(proposed).removeRecursively();
        open(stored);
        EXPECT_EQ(dlg.exportFolder(), proposed);
        EXPECT_EQ(dlg.controlAs<QLineEdit>(1114)->text(), proposed);
        list()->SetRowChecked(0, true);
        messages.clear();
        exportAndWait();
        EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("导出图片完毕!")});
        EXPECT_EQ(FilesUnder(proposed), QStringList{QStringLiteral("一班/zs.jpg")});
        EXPECT_EQ(storedPath(), proposed) << "the folder used is the next one proposed";
    }
    qputenv("HOME", realHome);
}

TEST_F(ExportPhotoDlgTest, TheChosenFolderIsStoredAndKeptWhenTheBrowserIsCancelled) {
    open(QStringLiteral("/earlier/folder"));
    // The queued path is the hook's answer to the next folder browser. An empty queue acts like a
    // cancelled one.
    shell.queueFileName(outside.path());
    click(1053);
    EXPECT_EQ(shell.dialogsShown(), QStringList{QStringLiteral("folder")});
    EXPECT_EQ(dlg.exportFolder(), outside.path());
    EXPECT_EQ(dlg.controlAs<QLineEdit>(1114)->text(), outside.path());
    // The choice is stored as soon as it is made, before any export has run.
    EXPECT_EQ(storedPath(), outside.path());

    click(1053);  // nothing queued: the operator cancels
    EXPECT_EQ(dlg.controlAs<QLineEdit>(1114)->text(), outside.path());
    EXPECT_EQ(storedPath(), outside.path());

    // The next opening starts from the stored folder and exports into it.
    CExportPhotoDlg again(db);
    // The second dialog is given no folder by the test, so the one it shows can only come from the
    // settings.
    again.OnInitDialog();
    EXPECT_EQ(again.exportFolder(), outside.path());
    again.classList()->SelectRow(0);
    exportAndWait(again);
    EXPECT_EQ(FilesUnder(outside.path()), QStringList{QStringLiteral("一班/zs.jpg")});
}

TEST_F(ExportPhotoDlgTest, FailuresStopOneClassAndTheExportStillFinishes) {
    // The three bad records try to leave the export folder in different ways: through the class
    // name, through a relative file name, and through an absolute one.
    station.addStudent(QStringLiteral("../evil"), QStringLiteral("1"), QStringLiteral("坏"), QStringLiteral("x"),
                       QStringLiteral("已照"), MakeJpeg(9));
    station.addStudent(QStringLiteral("一班"), QStringLiteral("3"), QStringLiteral("坏名"), QStringLiteral("../../x"),
                       QStringLiteral("已照"), MakeJpeg(10));
    station.addStudent(QStringLiteral("三班"), QStringLiteral("2"), QStringLiteral("绝对"), QStringLiteral("/abs"),
                       QStringLiteral("已照"), MakeJpeg(11));
    // The export folder lies one level inside the temporary folder, so an escape would still be
    // seen: out/一班/../../x.jpg would end up as x.jpg beside out. That is why the listing below
    // starts at the outer folder.
    const QString folder = outside.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkdir(folder));
    open(folder);
    // A full stop sorts before the Chinese characters, so ../evil is row 0 and the regular classes
    // move down by one.
    ASSERT_EQ(classes().first(), QStringLiteral("../evil"));
    click(1052);
    exportAndWait();
    // One message for each of the three classes with a bad record, then the closing one. 二班 has
    // none, and the good photos of 一班 and 三班 are still written.
    EXPECT_EQ(messages.texts(), (QStringList{QStringLiteral("无法打开jpg文件!"), QStringLiteral("无法打开jpg文件!"),
                                             QStringLiteral("无法打开jpg文件!"), QStringLiteral("导出图片完毕!")}));
    EXPECT_EQ(FilesUnder(outside.path()),
              (QStringList{QStringLiteral("out/一班/zs.jpg"), QStringLiteral("out/三班/ww.jpg"),
                           QStringLiteral("out/二班/ls.jpg")}));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/abs.jpg")));

    // The roster cannot be read any more: each class reports it, the export ends.
    station.exec(QStringLiteral("ALTER TABLE info RENAME TO gone"));
    messages.clear();
    // Without the ticks on ../evil and 一班, two classes remain, which accounts for the two failure
    // messages. The selection is cleared too because a highlighted row would count as chosen.
    list()->SetRowChecked(0, false);
    list()->SetRowChecked(1, false);
    list()->clearSelection();
    exportAndWait();
    EXPECT_EQ(messages.texts(),
              (QStringList{QStringLiteral("操作失败!"), QStringLiteral("操作失败!"), QStringLiteral("导出图片完毕!")}));
}

TEST_F(ExportPhotoDlgTest, StudentsWhoseFilesCollideAreNamedAndTheFirstIsKept) {
    // 张珊 has the same picture name as 张三 in the same class, so both photos lead to 一班/zs.jpg.
    station.addStudent(QStringLiteral("一班"), QStringLiteral("3"), QStringLiteral("张珊"), QStringLiteral("zs"),
                       QStringLiteral("已照"), MakeJpeg(8));
    open(outside.path());
    list()->SelectRow(0);
    exportAndWait();
    ASSERT_EQ(messages.texts().size(), 2);
    const QString& report = messages.texts()[0];
    EXPECT_EQ(messages.records()[0].icon, platform::Icon::Exclamation);
    EXPECT_TRUE(report.startsWith(QStringLiteral("下列学生的照片要写到同一个文件"))) << report.toStdString();
    EXPECT_TRUE(
        report.contains(QStringLiteral("一班/zs.jpg：已导出 班级 一班，序号 1，姓名 张三；"
                                       "未导出 班级 一班，序号 3，姓名 张珊")))
        << report.toStdString();
    EXPECT_EQ(messages.texts()[1], QStringLiteral("导出图片完毕!"));
    // Seed 2 is the photo of 张三. Seed 8 here would mean that the later student had overwritten the
    // first.
    EXPECT_EQ(ReadAll(outside.filePath(QStringLiteral("一班/zs.jpg"))), MakeJpeg(2));
}

// While the worker writes, the dialog shows how far it is and can stop it; what it
// wrote until then is whole and no temporary file is left. The dialog is grabbed while
// the worker stands still at a chosen photo (set QUORVEL_SCREENSHOT_DIR to keep the
// picture).
TEST_F(ExportPhotoDlgTest, TheExportShowsItsProgressAndStopsWhenAsked) {
    QList<QByteArray> photos;
    for (int i = 0; i < 120; ++i) {
        // The photos are kept in roster order for the comparison at the end. The picture names are
        // padded to three digits, s000 to s119, so that sorting the files as text gives the same
        // order.
        photos.append(MakeJpeg(100 + i));
        station.addStudent(QStringLiteral("四班"), QString::number(i + 1), QStringLiteral("学生%1").arg(i),
                           QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("已照"),
                           photos.last());
    }
    open(outside.path());
    // The two semaphores pass control back and forth: the worker reports on paused that 40 photos
    // are done and then sleeps on resume until the test lets it go on. The hook holds references
    // to both, so they must live until the export has ended.
    QSemaphore paused;
    QSemaphore resume;
    dlg.exportTask().SetWorkerProgressHook([&](int done) {
        if (done == 40) {
            paused.release();
            resume.acquire();
        }
    });
    for (int row = 0; row < list()->RowCount(); ++row) {
        // The class is found by its name because its row depends on the sorting. Every other row
        // is unticked in the same pass.
        list()->SetRowChecked(row, list()->CellText(row, 0) == QStringLiteral("四班"));
    }
    QSignalSpy ended(&dlg, &CExportPhotoDlg::exportEnded);
    dlg.controlAs<CImageButton>(1054)->click();
    ASSERT_TRUE(dlg.IsExporting());
    auto* bar = dlg.controlAs<QProgressBar>(1121);
    auto* stop = dlg.controlAs<CImageButton>(1055);
    // Once this succeeds the worker is blocked in the hook, so the checks below look at a state
    // that cannot move on.
    ASSERT_TRUE(paused.tryAcquire(1, 30000));
    // The progress reaches the bar through the event loop and may lag behind the worker. The macro
    // keeps processing events until the value arrives.
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), 40, 10000);
    EXPECT_EQ(bar->maximum(), 120);
    EXPECT_EQ(bar->text(), QStringLiteral("已导出 40/120"));
    EXPECT_TRUE(stop->isEnabled());
    // Everything that could change the choice or start a second export is locked while one runs.
    // The stop button 1055 is the exception.
    for (int id : {1054, 1052, 1006, 1053}) {
        EXPECT_FALSE(dlg.controlAs<CImageButton>(id)->isEnabled()) << id;
    }
    EXPECT_FALSE(list()->isEnabled());
    const QImage shot = dlg.grab().toImage();
    EXPECT_FALSE(shot.isNull());
    const QByteArray keep = qgetenv("QUORVEL_SCREENSHOT_DIR");
    if (!keep.isEmpty()) {
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(keep) + QStringLiteral("/export-progress.png")));
    }

    // Stop is pressed while the worker still sleeps, so the request is in place before it wakes.
    // Releasing it first would let it write further photos and break the limit of 40 files checked
    // below.
    stop->click();
    EXPECT_FALSE(stop->isEnabled());
    resume.release();
    ASSERT_TRUE(ended.wait(30000));
    EXPECT_FALSE(dlg.IsExporting());
    EXPECT_TRUE(dlg.controlAs<CImageButton>(1054)->isEnabled());
    const QStringList files = FilesUnder(outside.filePath(QStringLiteral("四班")));
    ASSERT_FALSE(files.isEmpty());
    EXPECT_LE(files.size(), 40);
    for (int i = 0; i < files.size(); ++i) {
        // The files must be the first ones of the roster without a gap. This also needs the
        // sequence numbers taken as numbers: as text, 10 would come before 2.
        EXPECT_EQ(files[i], QStringLiteral("s%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
        EXPECT_EQ(ReadAll(outside.filePath(QStringLiteral("四班/") + files[i])), photos[i]) << i;
    }
    // The number in the message has to match the files really found on disk.
    EXPECT_EQ(messages.texts(),
              QStringList{QStringLiteral("已停止导出：写出了%1张照片，每张都是完整的。").arg(files.size())});
}

// Closing the dialog stops the worker and waits for it: nothing reaches the closed
// dialog afterwards, and the files written are whole.
TEST_F(ExportPhotoDlgTest, ClosingTheDialogStopsTheExportAndWaitsForIt) {
    for (int i = 0; i < 200; ++i) {
        station.addStudent(QStringLiteral("五班"), QString::number(i + 1), QStringLiteral("学生%1").arg(i),
                           QStringLiteral("w%1").arg(i), QStringLiteral("已照"), MakeJpeg(i));
    }
    open(outside.path());
    // Written by the test thread and read by the worker, hence atomic.
    std::atomic<bool> closing{false};
    dlg.exportTask().SetWorkerProgressHook([&](int) {
        // Holds the worker until the dialog is being closed, then slows it down.
        while (!closing.load()) {
            QThread::usleep(200);
        }
        // With 203 photos to write, half a millisecond each adds about 100 ms, enough for the
        // close to arrive before the worker is through.
        QThread::usleep(500);
    });
    click(1052);
    QSignalSpy ended(&dlg, &CExportPhotoDlg::exportEnded);
    dlg.controlAs<CImageButton>(1054)->click();
    ASSERT_TRUE(dlg.IsExporting());
    // This must come before reject(), which waits for the worker. In the other order the worker
    // would spin in the hook and the close would never return.
    closing = true;
    dlg.reject();
    EXPECT_FALSE(dlg.IsExporting());
    EXPECT_FALSE(dlg.isVisible());
    // Runs the event loop for a moment so that a late signal or message from the worker would be
    // delivered and counted here.
    QTest::qWait(50);
    EXPECT_EQ(ended.count(), 0);
    EXPECT_TRUE(messages.texts().isEmpty());
    const QStringList files = FilesUnder(outside.path());
    // Fewer than 200 files show that the export was cut short and did not simply finish during the
    // close.
    EXPECT_LT(files.filter(QStringLiteral("五班/")).size(), 200);
    for (const QString& file : files) {
        // FilesUnder also lists hidden files, so a leftover temporary file would not escape this
        // check.
        EXPECT_FALSE(file.contains(QStringLiteral("quorvel-tmp"))) << file.toStdString();
    }
}

// The file group: a template, the id-photo preset and a KB limit; a template that
// gives two students one file is refused before anything is written, naming them.
TEST_F(ExportPhotoDlgTest, TheFileGroupNamesResamplesAndLimitsThePhotos) {
    // By the fixture's estimate this noise takes about 296 * 414 / 2 = 61000 bytes, well over the
    // 40 KB set below, so the limit really has to act.
    station.addStudent(QStringLiteral("一班"), QStringLiteral("3"), QStringLiteral("孙八"), QStringLiteral("sb"),
                       QStringLiteral("已照"), MakeNoisyJpeg(5, 296, 414));
    open(outside.path());
    auto* templ = dlg.controlAs<QLineEdit>(1060);
    auto* preset = dlg.controlAs<QComboBox>(1061);
    ASSERT_NE(templ, nullptr);
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(templ->text(), QStringLiteral("{班级}/{图片命名}.jpg"));
    EXPECT_EQ(templ->accessibleName(), QStringLiteral("命名模板"));
    if (qEnvironmentVariableIsSet("QUORVEL_SCREENSHOT_DIR")) {
        QDir().mkpath(qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR"));
        dlg.grab().save(qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR") + QStringLiteral("/export_photo_dlg.png"));
    }

    ASSERT_EQ(classes().indexOf(QStringLiteral("一班")), 0);
    list()->SelectRow(0);
    // {班级}.jpg gives both photographed students of 一班 (张三, 孙八) one file.
    templ->setText(QStringLiteral("{班级}.jpg"));
    exportAndWait();
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("一班.jpg"))) << messages.texts()[0].toStdString();
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("姓名 张三"))) << messages.texts()[0].toStdString();
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("姓名 孙八"))) << messages.texts()[0].toStdString();
    // The clash is found while the names are planned, so not even the first student's file exists.
    EXPECT_TRUE(FilesUnder(outside.path()).filter(QStringLiteral(".jpg")).isEmpty());

    templ->setText(QStringLiteral("{班级}/{序号}_{姓名}.jpg"));
    preset->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt sends for a choice made by the user. The
    // test emits it by hand so that the dialog fills in the size and dpi of the preset.
    Q_EMIT preset->activated(1);
    EXPECT_EQ(dlg.controlAs<QLineEdit>(1062)->text(), QStringLiteral("358x441"));
    EXPECT_EQ(dlg.controlAs<QLineEdit>(1063)->text(), QStringLiteral("350"));
    dlg.controlAs<QLineEdit>(1064)->setText(QStringLiteral("40"));
    for (int r = 0; r < list()->RowCount(); ++r) {
        if (list()->CellText(r, 0) == QStringLiteral("一班")) {
            list()->SelectRow(r);
        }
    }
    exportAndWait();
    // The list still holds the refusal from the first attempt, so the last message is the one that
    // tells how this export ended.
    ASSERT_FALSE(messages.texts().isEmpty());
    EXPECT_EQ(messages.texts().last(), QStringLiteral("导出图片完毕!"));
    // Number 2 is missing because 赵六 has no photo.
    const QStringList files{QStringLiteral("一班/1_张三.jpg"), QStringLiteral("一班/3_孙八.jpg")};
    for (const QString& f : files) {
        const QString path = outside.filePath(f);
        const QImage image(path);
        EXPECT_EQ(image.size(), QSize(358, 441)) << f.toStdString();
        // Qt keeps the resolution in whole dots per metre. 350 dpi is 13779.5 of them, so
        // converting back gives a value just beside 350 that has to be rounded.
        EXPECT_EQ(qRound(image.dotsPerMeterX() * 0.0254), 350) << f.toStdString();
        EXPECT_LE(QFileInfo(path).size(), 40 * 1024) << f.toStdString();
    }

    // A value that cannot be used is said before anything starts.
    dlg.controlAs<QLineEdit>(1062)->setText(QStringLiteral("358*441"));
    messages.clear();
    // Clicked directly and not through exportAndWait, so that the next line sees whether the click
    // itself started an export. The size needs an x between its numbers, and the message shows
    // that form.
    dlg.controlAs<CImageButton>(1054)->click();
    EXPECT_FALSE(dlg.IsExporting());
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("358x441")));
}
