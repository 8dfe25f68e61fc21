#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "ExportFixture.h"
#include "controls/ImageButton.h"
#include "controls/RosterListCtrl.h"
#include "db/AdoDatabase.h"
#include "export/ExportPhotoDlg.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "platform/Shell.h"

namespace {

class ExportPhotoDlgTest : public ::testing::Test {
  protected:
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
        if (!folder.isNull()) {
            ASSERT_TRUE(platform::WriteProfileString(platform::configPath(), QStringLiteral("pho"),
                                                     QStringLiteral("path"), folder));
        }
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.show();
    }
    CRosterListCtrl* list() const { return dlg.classList(); }
    QStringList classes() const {
        QStringList out;
        for (int r = 0; r < list()->RowCount(); ++r) {
            out.append(list()->CellText(r, 0));
        }
        return out;
    }
    void click(int id) { QTest::mouseClick(dlg.controlAs<CImageButton>(id), Qt::LeftButton); }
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
    // Ascending byte order of the texts: 一 (U+4E00) < 三 (U+4E09) < 二 (U+4E8C).
    EXPECT_EQ(classes(), (QStringList{QStringLiteral("一班"), QStringLiteral("三班"), QStringLiteral("二班")}));

    click(1054);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("没有选择班级!")});

    click(1052);
    for (int r = 0; r < 3; ++r) {
        EXPECT_TRUE(list()->IsRowChecked(r));
    }
    click(1006);
    for (int r = 0; r < 3; ++r) {
        EXPECT_FALSE(list()->IsRowChecked(r));
    }
    list()->SetRowChecked(0, true);
    list()->SetRowChecked(2, true);
    messages.clear();
    click(1054);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("导出图片完毕!")});
    EXPECT_EQ(FilesUnder(outside.path()), (QStringList{QStringLiteral("一班/zs.jpg"), QStringLiteral("二班/ls.jpg")}));
    EXPECT_EQ(ReadAll(outside.filePath(QStringLiteral("二班/ls.jpg"))), MakeJpeg(1));
}

TEST_F(ExportPhotoDlgTest, AHighlightedRowCountsAsChosen) {
    open(outside.path());
    list()->SelectRow(1);
    ASSERT_FALSE(list()->IsRowChecked(1));
    click(1054);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("导出图片完毕!")});
    EXPECT_EQ(FilesUnder(outside.path()), QStringList{QStringLiteral("三班/ww.jpg")});
}

TEST_F(ExportPhotoDlgTest, AMissingFolderIsReportedBeforeAnythingElse) {
    for (const QString& folder : {QString(), outside.filePath(QStringLiteral("gone")), QStringLiteral("")}) {
        messages.clear();
        open(folder);
        if (folder.isNull()) {
            EXPECT_EQ(dlg.exportFolder(), QStringLiteral("default")) << "no stored folder";
        }
        click(1052);
        click(1054);
        EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("文件夹不存在!")});
    }
    EXPECT_TRUE(FilesUnder(station.path()).filter(QStringLiteral(".jpg")).isEmpty());
}

TEST_F(ExportPhotoDlgTest, TheChosenFolderIsStoredAndKeptWhenTheBrowserIsCancelled) {
    open(QStringLiteral("/earlier/folder"));
    shell.queueFileName(outside.path());
    click(1053);
    EXPECT_EQ(shell.dialogsShown(), QStringList{QStringLiteral("folder")});
    EXPECT_EQ(dlg.exportFolder(), outside.path());
    EXPECT_EQ(dlg.controlAs<QLineEdit>(1114)->text(), outside.path());
    EXPECT_EQ(storedPath(), outside.path());

    click(1053);  // nothing queued: the operator cancels
    EXPECT_EQ(dlg.controlAs<QLineEdit>(1114)->text(), outside.path());
    EXPECT_EQ(storedPath(), outside.path());

    // The next opening starts from the stored folder and exports into it.
    CExportPhotoDlg again(db);
    again.OnInitDialog();
    EXPECT_EQ(again.exportFolder(), outside.path());
    again.classList()->SelectRow(0);
    again.OnExportPhotos();
    EXPECT_EQ(FilesUnder(outside.path()), QStringList{QStringLiteral("一班/zs.jpg")});
}

TEST_F(ExportPhotoDlgTest, FailuresStopOneClassAndTheExportStillFinishes) {
    station.addStudent(QStringLiteral("../evil"), QStringLiteral("1"), QStringLiteral("坏"), QStringLiteral("x"),
                       QStringLiteral("已照"), MakeJpeg(9));
    station.addStudent(QStringLiteral("一班"), QStringLiteral("3"), QStringLiteral("坏名"), QStringLiteral("../../x"),
                       QStringLiteral("已照"), MakeJpeg(10));
    station.addStudent(QStringLiteral("三班"), QStringLiteral("2"), QStringLiteral("绝对"), QStringLiteral("/abs"),
                       QStringLiteral("已照"), MakeJpeg(11));
    const QString folder = outside.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkdir(folder));
    open(folder);
    ASSERT_EQ(classes().first(), QStringLiteral("../evil"));
    click(1052);
    click(1054);
    EXPECT_EQ(messages.texts(), (QStringList{QStringLiteral("无法打开jpg文件!"), QStringLiteral("无法打开jpg文件!"),
                                             QStringLiteral("无法打开jpg文件!"), QStringLiteral("导出图片完毕!")}));
    EXPECT_EQ(FilesUnder(outside.path()),
              (QStringList{QStringLiteral("out/一班/zs.jpg"), QStringLiteral("out/三班/ww.jpg"),
                           QStringLiteral("out/二班/ls.jpg")}));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/abs.jpg")));

    // The roster cannot be read any more: each class reports it, the export ends.
    station.exec(QStringLiteral("ALTER TABLE info RENAME TO gone"));
    messages.clear();
    list()->SetRowChecked(0, false);
    list()->SetRowChecked(1, false);
    list()->clearSelection();
    click(1054);
    EXPECT_EQ(messages.texts(),
              (QStringList{QStringLiteral("操作失败!"), QStringLiteral("操作失败!"), QStringLiteral("导出图片完毕!")}));
}
