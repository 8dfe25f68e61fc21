/*
 * Drives the export dialog as a user would: picks a profile, edits fields, presses buttons, and
 * then reads the messages shown and the files written. The fixture fills the station and the saved
 * output path before it opens the dialog, and hooks stand in for message boxes and the file dialog
 * so that nothing waits for a person. Exports run in the background, so each button press goes
 * through a helper that waits for the signal that the work has ended.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "ExportFixture.h"
#include "controls/ImageButton.h"
#include "controls/RosterListCtrl.h"
#include "db/AdoDatabase.h"
#include "export/DeliveryProfile.h"
#include "export/ExportPhotoDlg.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "platform/Shell.h"
#include "vision/MattingComposites.h"

namespace {

// The seed sets the picture, so each student gets a portrait that is the same on every run.
QByteArray Portrait(unsigned seed) {
    composites::CompositeSpec spec;
    spec.width = 480;
    spec.height = 600;
    spec.seed = seed;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    composites::MakeComposite(spec).photo.save(&buffer, "JPG", 92);
    return bytes;
}

// dlg is built from a reference to db, so it has to be declared after it. It is also destroyed
// first, while the hooks and the connection still exist.
class DeliveryDlgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(outside.isValid());
        station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("zs"),
                           QStringLiteral("已照"), Portrait(1));
        station.addStudent(QStringLiteral("一班"), QStringLiteral("2"), QStringLiteral("李四"), QStringLiteral("ls"),
                           QStringLiteral("已照"), Portrait(2));
        ASSERT_TRUE(db.Connect());
        // The path has to be in the settings before OnInitDialog runs, and the students have to be
        // there before row 0 can be selected.
        ASSERT_TRUE(platform::WriteProfileString(platform::configPath(), QStringLiteral("pho"), QStringLiteral("path"),
                                                 outside.path()));
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.show();
        dlg.classList()->SelectRow(0);
    }
    QComboBox* preset() { return dlg.controlAs<QComboBox>(1061); }
    QComboBox* background() { return dlg.controlAs<QComboBox>(1065); }
    QString text(int id) { return dlg.controlAs<QLineEdit>(id)->text(); }
    void choose(const QString& profile) {
        const int index = preset()->findData(profile);
        ASSERT_GE(index, 0) << profile.toStdString();
        preset()->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt sends only for a choice made by the
        // user, so the signal is sent by hand.
        Q_EMIT preset()->activated(index);
    }
    // Presses a button and waits until the work it started, if any, has ended.
    void pressAndWait(int id) {
        // The spy is made before the click, so a signal sent early is not lost. If the click
        // starts no work, as when a field is refused, there is nothing to wait for; otherwise the
        // wait runs the event loop for up to two minutes.
        QSignalSpy ended(&dlg, &CExportPhotoDlg::exportEnded);
        dlg.controlAs<CImageButton>(id)->click();
        if (dlg.IsExporting()) {
            ASSERT_TRUE(ended.wait(120000));
        }
    }
    void screenshot(const QString& name) {
        if (qEnvironmentVariableIsSet("QUORVEL_SCREENSHOT_DIR")) {
            QDir().mkpath(qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR"));
            dlg.grab().save(qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR") + u'/' + name);
        }
    }

    TempStation station;
    platform::MessageHook messages;
    platform::ShellHook shell;
    CAdoDatabase db;
    QTemporaryDir outside;
    CExportPhotoDlg dlg{db};
};

}  // namespace

TEST_F(DeliveryDlgTest, AProfileFillsTheFieldsAndItsPhotosComeOutOnItsColour) {
    for (const photoexport::DeliveryProfile& p : photoexport::BuiltInProfiles()) {
        EXPECT_GE(preset()->findData(p.name), 0) << p.name.toStdString();
    }
    choose(QStringLiteral("毕业照"));
    EXPECT_EQ(text(1062), QStringLiteral("480x640"));
    EXPECT_EQ(text(1063), QStringLiteral("300"));
    EXPECT_EQ(text(1064), QStringLiteral("20-40"));
    EXPECT_EQ(text(1060), QStringLiteral("{班级}/{图片命名}.jpg"));
    EXPECT_EQ(background()->currentText(), QStringLiteral("浅蓝"));
    screenshot(QStringLiteral("export-dialog-profile.png"));

    // The colour is changed for this export only.
    background()->setCurrentIndex(background()->findText(QStringLiteral("红色")));
    pressAndWait(1054);
    EXPECT_EQ(messages.texts().last(), QStringLiteral("导出图片完毕!")) << messages.texts().join(u'\n').toStdString();
    const QImage photo(outside.filePath(QStringLiteral("一班/zs.jpg")));
    ASSERT_EQ(photo.size(), QSize(480, 640));
    // The pixel near the corner lies on the backdrop. The margins of 5 leave room for what JPEG
    // does to pure red.
    EXPECT_GE(photo.pixelColor(2, 2).red(), 250);
    EXPECT_LE(photo.pixelColor(2, 2).green(), 5);
    // The division drops the fraction, so a result of 20 means at least 20480 bytes.
    const qint64 kb = QFileInfo(outside.filePath(QStringLiteral("一班/zs.jpg"))).size() / 1024;
    EXPECT_GE(kb, 20);
    EXPECT_LE(kb, 40);

    // A colour typed by hand must be one.
    messages.clear();
    // The length and the # are right, but G is not a hex digit.
    background()->setEditText(QStringLiteral("#GG0000"));
    pressAndWait(1054);
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("#RRGGBB")));
}

TEST_F(DeliveryDlgTest, AnEditedProfileIsSavedToTheStationAndListed) {
    choose(QStringLiteral("身份证"));
    // No name typed over a plain preset: nothing to save under.
    preset()->setCurrentIndex(0);
    dlg.controlAs<CImageButton>(1066)->click();
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("名称")));
    // A refused save must not even create the file of profiles.
    EXPECT_FALSE(QFile::exists(photoexport::ProfilesPath()));

    choose(QStringLiteral("身份证"));
    preset()->setEditText(QStringLiteral("本校校卡"));
    // A single number is the upper limit, so 30 is saved as maxKb 30, whereas 20-40 gives both
    // ends.
    dlg.controlAs<QLineEdit>(1064)->setText(QStringLiteral("30"));
    background()->setCurrentIndex(background()->findText(QStringLiteral("蓝色")));
    messages.clear();
    dlg.controlAs<CImageButton>(1066)->click();
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("已保存"))) << messages.texts()[0].toStdString();
    // The profiles are loaded afresh, so this checks what was stored, not what the dialog still
    // shows. Size and dpi were not edited and come from 身份证; the limit and the colour are the
    // edited ones.
    const std::optional<photoexport::DeliveryProfile> saved =
        photoexport::FindProfile(photoexport::LoadProfiles().profiles, QStringLiteral("本校校卡"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->PixelSize(), QSize(358, 441));
    EXPECT_EQ(saved->dpi, 350);
    EXPECT_EQ(saved->maxKb, 30);
    EXPECT_EQ(saved->background.rgb(), QColor(0x43, 0x8E, 0xDB).rgb());
    // Listed and chosen at once.
    EXPECT_EQ(preset()->currentData().toString(), QStringLiteral("本校校卡"));
}

TEST_F(DeliveryDlgTest, ThePrintButtonWritesTheSheetOnAWorker) {
    choose(QStringLiteral("学籍照"));
    dlg.controlAs<QComboBox>(1068)->setCurrentIndex(2);  // A4
    dlg.controlAs<QCheckBox>(1069)->setChecked(true);
    // Cancelling the file dialog starts nothing.
    shell.queueFileName(QString());
    pressAndWait(1067);
    EXPECT_TRUE(messages.texts().isEmpty());
    const QString pdf = outside.filePath(QStringLiteral("sheet.pdf"));
    shell.queueFileName(pdf);
    pressAndWait(1067);
    // Exactly one message in all: the cancelled press before it added none.
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].startsWith(QStringLiteral("打印排版完毕：2 张照片排在 1 页上")))
        << messages.texts()[0].toStdString();
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(5), QByteArray("%PDF-"));
    // The button has to be usable again once the worker has ended.
    EXPECT_TRUE(dlg.controlAs<CImageButton>(1067)->isEnabled());
}
