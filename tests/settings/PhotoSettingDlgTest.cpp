/*
 * Drives the photo settings dialog as an operator would and checks what it shows and what lands in
 * config.ini. A test writes a config.ini into a temporary station folder, calls OnInitDialog to
 * load it, changes controls by id or object name, then presses OK or Cancel and reads the file
 * back. The fixture's folder, message recorder and dialog are shared by all steps of a test, so
 * repeated cases rely on OnInitDialog to discard what the case before left in the controls.
 * Refusals are seen through the recorded messages, an unchanged file and a dialog that is still
 * open.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "platform/Message.h"
#include "platform/Profile.h"
#include "settings/OperatorSettingsPage.h"
#include "settings/PhotoSettingDlg.h"
#include "support/TempStation.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Control ids as the dialog registers them. The values are a contract with the dialog: controlAs
// finds a widget by this number, so renumbering a control there means changing it here too.
enum Id {
    PresetSize = 1028,
    CustomSize = 1029,
    SizeCombo = 1000,
    WidthEdit = 1056,
    HeightEdit = 1057,
    PresetDpi = 1030,
    CustomDpi = 1032,
    DpiCombo = 1031,
    DpiEdit = 1055,
    Ok = 1,
    Cancel = 2,
};

// The members are built in the order declared: the station folder first, so that the dialog is
// created with that folder in place, and the dialog last, so that it is destroyed while the folder
// and the message hook still exist.
class PhotoSettingDlgTest : public ::testing::Test {
  protected:
    // Opening with WriteOnly truncates, so each call replaces the whole file and no key of an
    // earlier case survives. The ASSERT leaves only this helper when it fails; the calling test
    // carries on.
    static void writeConfig(const char* text) {
        QFile f(QStringLiteral("config.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // The marker for a file that cannot be opened keeps "no file" apart from "empty file" in
    // before and after comparisons.
    static QByteArray configBytes() {
        QFile f(QStringLiteral("config.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    }
    // Reads the file again on each call and asks for configPath each time, so it sees what OK has
    // just written, in the station folder current at that moment.
    static QString stored(const char* key) {
        return platform::ReadProfileString(platform::configPath(), QStringLiteral("pho"), QString::fromLatin1(key));
    }

    // These three lookups are dereferenced by the tests without a check, so the id has to name a
    // control of exactly the kind asked for.
    QRadioButton* radio(int id) const { return dlg.controlAs<QRadioButton>(id); }
    QComboBox* combo(int id) const { return dlg.controlAs<QComboBox>(id); }
    QLineEdit* edit(int id) const { return dlg.controlAs<QLineEdit>(id); }

    TempStation station{false};
    platform::MessageHook messages;
    CPhotoSettingDlg dlg;
};

// One config.ini and the state the dialog must open in. The index -1 serves twice: it marks a
// custom value, and it is also what currentIndex returns for a combo without a selection, so it
// can be compared directly.
struct OpenCase {
    const char* file;  // nullptr: no config.ini
    int sizeIndex;     // -1: custom size
    const char* width;
    const char* height;
    int dpiIndex;  // -1: custom resolution
    const char* dpi;
    const char* why;
};

}  // namespace

// A stored value selects the first list item that begins with it, ignoring case. For example
// width=2 picks "22×32" at index 0, and dpi=2 passes over "  72dpi" and "150dpi" to reach "200dpi"
// at index 2. Without a match the value goes to the custom edit as it was read.
TEST_F(PhotoSettingDlgTest, OpensWithThePresetThatTheStoredValuesBeginWith) {
    const OpenCase cases[] = {
        {nullptr, -1, "default", "default", -1, "default", "no file: custom everywhere"},
        {"[pho]\nwidth=22\nheight=32\ndpi=300\n", 0, "", "", 4, "", "presets"},
        {"[pho]\nwidth=33\nheight=48\ndpi=150\n", 4, "", "", 1, "", "presets"},
        {"[pho]\nwidth=40\nheight=55\ndpi=72\n", 5, "", "", -1, "72", "'  72dpi' has two leading blanks"},
        {"[pho]\nwidth=25\nheight=99\ndpi=250\n", 1, "", "", 3, "", "only the width chooses a preset"},
        {"[pho]\nwidth=2\nheight=3\ndpi=2\n", 0, "", "", 2, "", "the first item beginning with the text"},
        {"[pho]\nwidth=31\nheight=45\ndpi=300DPI\n", -1, "31", "45", 4, "", "no preset 31; case ignored"},
        {"[pho]\nwidth=\nheight=\ndpi=\n", -1, "", "", -1, "", "empty values match nothing"},
    };
    for (const OpenCase& c : cases) {
        // The file of the row before has to go, or the row with nullptr would open with old values
        // instead of with no file.
        QFile::remove(QStringLiteral("config.ini"));
        if (c.file != nullptr) {
            writeConfig(c.file);
        }
        ASSERT_TRUE(dlg.OnInitDialog());
        SCOPED_TRACE(c.why);
        // The size and the resolution are decided independently: the row with dpi=72 has a preset
        // size and a custom resolution, and the one with width=31 has it the other way round.
        const bool presetSize = c.sizeIndex >= 0;
        EXPECT_EQ(radio(PresetSize)->isChecked(), presetSize);
        EXPECT_EQ(radio(CustomSize)->isChecked(), !presetSize);
        EXPECT_EQ(combo(SizeCombo)->isEnabled(), presetSize);
        EXPECT_EQ(combo(SizeCombo)->currentIndex(), c.sizeIndex);
        EXPECT_EQ(edit(WidthEdit)->isEnabled(), !presetSize);
        EXPECT_EQ(edit(HeightEdit)->isEnabled(), !presetSize);
        // Rows with a preset expect empty edits, so this also proves that the "default" shown by
        // the first row was cleared when the same dialog loaded the next file.
        EXPECT_EQ(edit(WidthEdit)->text(), QString::fromUtf8(c.width));
        EXPECT_EQ(edit(HeightEdit)->text(), QString::fromUtf8(c.height));
        const bool presetDpi = c.dpiIndex >= 0;
        EXPECT_EQ(radio(PresetDpi)->isChecked(), presetDpi);
        EXPECT_EQ(radio(CustomDpi)->isChecked(), !presetDpi);
        EXPECT_EQ(combo(DpiCombo)->isEnabled(), presetDpi);
        EXPECT_EQ(combo(DpiCombo)->currentIndex(), c.dpiIndex);
        EXPECT_EQ(edit(DpiEdit)->isEnabled(), !presetDpi);
        EXPECT_EQ(edit(DpiEdit)->text(), QString::fromUtf8(c.dpi));
    }
}

// The other tests choose presets by index, and the stored values are paired with those indexes, so
// reordering or inserting an item changes what they mean. The two blanks before 72 matter as well:
// they stop a stored "72" from matching that item.
TEST_F(PhotoSettingDlgTest, PresetListsKeepTheirOrder) {
    QStringList sizes;
    for (int i = 0; i < combo(SizeCombo)->count(); ++i) {
        sizes.append(combo(SizeCombo)->itemText(i));
    }
    EXPECT_EQ(sizes, (QStringList{QStringLiteral("22×32(身份证)"), QStringLiteral("25×35(一寸照)"),
                                  QStringLiteral("26×32(学籍照)"), QStringLiteral("27×38(小一寸)"),
                                  QStringLiteral("33×48(普证照)"), QStringLiteral("40×55(大一寸)")}));
    QStringList dpis;
    for (int i = 0; i < combo(DpiCombo)->count(); ++i) {
        dpis.append(combo(DpiCombo)->itemText(i));
    }
    EXPECT_EQ(dpis, (QStringList{QStringLiteral("  72dpi"), QStringLiteral("150dpi"), QStringLiteral("200dpi"),
                                 QStringLiteral("250dpi"), QStringLiteral("300dpi"), QStringLiteral("350dpi")}));
}

// What is stored is the bare number from the item: "22×32(身份证)" gives width 22 and height 32, and
// "  72dpi" gives 72 without blanks or unit.
TEST_F(PhotoSettingDlgTest, OkStoresTheTextsOfTheChosenPresets) {
    const char* const sizes[][2] = {{"22", "32"}, {"25", "35"}, {"26", "32"}, {"27", "38"}, {"33", "48"}, {"40", "55"}};
    const char* const dpis[] = {"72", "150", "200", "250", "300", "350"};
    dlg.show();
    // Both lists have six items, so one index walks through them together: round 0 stores 22, 32
    // and 72, round 5 stores 40, 55 and 350.
    for (int i = 0; i < 6; ++i) {
        dlg.OnInitDialog();
        // The presets are clicked each time because a round may open on custom values: round 0 has
        // no file yet, and round 1 reads back the 72 that no item begins with.
        QTest::mouseClick(radio(PresetSize), Qt::LeftButton);
        QTest::mouseClick(radio(PresetDpi), Qt::LeftButton);
        combo(SizeCombo)->setCurrentIndex(i);
        combo(DpiCombo)->setCurrentIndex(i);
        dlg.OnOK();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(stored("width"), QString::fromLatin1(sizes[i][0])) << i;
        EXPECT_EQ(stored("height"), QString::fromLatin1(sizes[i][1])) << i;
        EXPECT_EQ(stored("dpi"), QString::fromLatin1(dpis[i])) << i;
        // An accepted OK closes the dialog, so it is shown again for the next round and for the
        // steps after the loop.
        dlg.show();
    }
    EXPECT_TRUE(messages.texts().isEmpty());
    // A 72 saved from the preset reopens as the custom value 72 and is saved again as 72.
    dlg.OnInitDialog();
    QTest::mouseClick(radio(PresetDpi), Qt::LeftButton);
    combo(DpiCombo)->setCurrentIndex(0);
    dlg.OnOK();
    ASSERT_EQ(stored("dpi"), QStringLiteral("72"));
    dlg.show();
    dlg.OnInitDialog();
    // This holds only because of the leading blanks in "  72dpi". The custom edit must then carry
    // the 72, or the next OK would lose it.
    ASSERT_TRUE(radio(CustomDpi)->isChecked());
    dlg.OnOK();
    EXPECT_EQ(stored("dpi"), QStringLiteral("72"));
}

// Choosing a preset button does not select an item in its list. OK then falls back to fixed values
// and ignores the edits, whose "default" would be refused as a custom value.
TEST_F(PhotoSettingDlgTest, PresetsWithoutASelectionStoreFortyByFiftyFiveAtThreeHundred) {
    dlg.show();
    dlg.OnInitDialog();  // no file: custom size and resolution, combos without a selection
    QTest::mouseClick(radio(PresetSize), Qt::LeftButton);
    QTest::mouseClick(radio(PresetDpi), Qt::LeftButton);
    EXPECT_TRUE(combo(SizeCombo)->isEnabled());
    EXPECT_FALSE(edit(WidthEdit)->isEnabled());
    EXPECT_EQ(edit(WidthEdit)->text(), QStringLiteral("default")) << "the edits keep their text";
    QTest::mouseClick(dlg.controlAs<QPushButton>(Ok), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(stored("width"), QStringLiteral("40"));
    EXPECT_EQ(stored("height"), QStringLiteral("55"));
    EXPECT_EQ(stored("dpi"), QStringLiteral("300"));
}

TEST_F(PhotoSettingDlgTest, CustomValuesAreStoredAsTyped) {
    // The path key belongs to the same section but is not changed here; it is there to show that
    // OK updates single keys and does not rewrite the section.
    writeConfig("[pho]\r\nwidth=22\r\nheight=32\r\ndpi=300\r\npath=/home/photos\r\n");
    dlg.show();
    dlg.OnInitDialog();
    QTest::mouseClick(radio(CustomSize), Qt::LeftButton);
    QTest::mouseClick(radio(CustomDpi), Qt::LeftButton);
    EXPECT_FALSE(combo(SizeCombo)->isEnabled());
    edit(WidthEdit)->setText(QStringLiteral("35"));
    edit(HeightEdit)->setText(QStringLiteral("45"));
    edit(DpiEdit)->setText(QStringLiteral("350"));
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(stored("width"), QStringLiteral("35"));
    EXPECT_EQ(stored("height"), QStringLiteral("45"));
    EXPECT_EQ(stored("dpi"), QStringLiteral("350"));
    EXPECT_EQ(stored("path"), QStringLiteral("/home/photos")) << "other keys stay";
}

// Each row breaks one rule, apart from the first, where all three fields are bad and still only
// one message about the width appears: checking stops at the first fault. The checks are stricter
// than reading the file, where "72dpi" counts as 72; here "300dpi" is refused.
TEST_F(PhotoSettingDlgTest, UnusableCustomValuesAreRefusedAndTheDialogStaysOpen) {
    struct Refusal {
        const char* width;
        const char* height;
        const char* dpi;
        const char* messagePart;
    };
    // The limits are 1000 mm a side, 2400 dpi and 10000 pixels a side. 1000 mm at 300 dpi is about
    // 11811 pixels, too many although each number alone is in range. 1000 x 1 mm at 200 dpi passes
    // the pixel limit but is hundreds of times wider than high, beyond the ratio of ten to one.
    const Refusal cases[] = {
        {"default", "default", "default", "宽度"},  // what an absent file shows
        {"0", "32", "300", "宽度"},
        {"22", "1001", "300", "高度"},
        {"22.5", "32", "300", "宽度"},
        {"-22", "32", "300", "宽度"},
        {"22", "", "300", "高度"},
        {"22", "32", "0", "分辨率"},
        {"22", "32", "2401", "分辨率"},
        {"22", "32", "300dpi", "分辨率"},
        {"1000", "1000", "300", "10000"},
        {"1000", "1", "200", "之比"},
    };
    // No list item begins with "default", so the dialog opens with both custom buttons chosen and
    // the texts typed below are the ones OK checks.
    writeConfig("[pho]\nwidth=default\nheight=default\ndpi=default\n");
    const QByteArray before = configBytes();
    dlg.show();
    for (const Refusal& c : cases) {
        dlg.OnInitDialog();
        edit(WidthEdit)->setText(QString::fromUtf8(c.width));
        edit(HeightEdit)->setText(QString::fromUtf8(c.height));
        edit(DpiEdit)->setText(QString::fromUtf8(c.dpi));
        // Messages add up in the hook; clearing them makes the count of one belong to this row
        // alone.
        messages.clear();
        dlg.OnOK();
        ASSERT_EQ(messages.texts().size(), 1) << c.width << " " << c.height << " " << c.dpi;
        EXPECT_TRUE(messages.texts()[0].contains(QString::fromUtf8(c.messagePart)))
            << messages.texts()[0].toStdString();
        // The message has to be owned by the dialog itself, not by some other window or by none.
        EXPECT_EQ(messages.records()[0].owner, &dlg);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(configBytes(), before);
    }
    // A custom size that is too large together with a preset resolution.
    dlg.OnInitDialog();
    // Index 4 is 300 dpi, and 900 mm at 300 dpi is about 10630 pixels. Both sides pass the limit
    // of 1000 mm, so the refusal shows that the pixel check uses the preset's resolution together
    // with the typed size.
    QTest::mouseClick(radio(PresetDpi), Qt::LeftButton);
    combo(DpiCombo)->setCurrentIndex(4);
    edit(WidthEdit)->setText(QStringLiteral("900"));
    edit(HeightEdit)->setText(QStringLiteral("900"));
    messages.clear();
    dlg.OnOK();
    EXPECT_EQ(messages.texts().size(), 1);
    EXPECT_EQ(configBytes(), before);
}

TEST_F(PhotoSettingDlgTest, CancelWritesNothingAndTheNextShowingStartsFromTheFile) {
    writeConfig("[pho]\nwidth=26\nheight=32\ndpi=150\n");
    const QByteArray before = configBytes();
    // DoModal blocks in its own event loop, so the operator's actions are queued beforehand and
    // run once that loop starts. Each of these callbacks has to end by closing the dialog, or
    // DoModal would not return.
    QTimer::singleShot(0, &dlg, [this] {
        QTest::mouseClick(radio(CustomSize), Qt::LeftButton);
        edit(WidthEdit)->setText(QStringLiteral("99"));
        QTest::mouseClick(radio(CustomDpi), Qt::LeftButton);
        QTest::mouseClick(dlg.controlAs<QPushButton>(Cancel), Qt::LeftButton);
    });
    EXPECT_EQ(dlg.DoModal(), QDialog::Rejected);
    EXPECT_EQ(configBytes(), before);

    // The second showing must come from the file again: 26 selects index 2 and 150 selects index
    // 1, with no trace of the 99 typed before Cancel.
    QTimer::singleShot(0, &dlg, [this] {
        EXPECT_TRUE(radio(PresetSize)->isChecked());
        EXPECT_EQ(combo(SizeCombo)->currentIndex(), 2);
        EXPECT_EQ(edit(WidthEdit)->text(), QString()) << "nothing typed before survives";
        EXPECT_EQ(combo(DpiCombo)->currentIndex(), 1);
        QTest::keyClick(&dlg, Qt::Key_Escape);
    });
    EXPECT_EQ(dlg.DoModal(), QDialog::Rejected);
    EXPECT_EQ(configBytes(), before);

    // OK on an untouched dialog writes the loaded values back, so the width is still 26 and not
    // the abandoned 99.
    QTimer::singleShot(0, &dlg, [this] { QTest::mouseClick(dlg.controlAs<QPushButton>(Ok), Qt::LeftButton); });
    EXPECT_EQ(dlg.DoModal(), QDialog::Accepted);
    EXPECT_EQ(stored("width"), QStringLiteral("26"));
}

TEST_F(PhotoSettingDlgTest, OkWritesToTheFileChosenAtInitialisation) {
    // Kept now because configPath follows the station folder and would name another file once a
    // second station is created below.
    const QString first = platform::configPath();
    writeConfig("[pho]\nwidth=22\nheight=32\ndpi=300\n");
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.ConfigPath(), first);
    combo(SizeCombo)->setCurrentIndex(5);
    {
        // The second station moves the working folder while the dialog is open. OK must still
        // write to the path remembered by OnInitDialog; a path looked up at OK time would create
        // config.ini in the new folder, which the check below rules out.
        TempStation elsewhere(false);
        dlg.OnOK();
        EXPECT_TRUE(messages.texts().isEmpty());
        EXPECT_FALSE(QFile::exists(QStringLiteral("config.ini")));
        // Only a new initialisation moves the dialog to the file of the current folder.
        dlg.OnInitDialog();
        EXPECT_EQ(dlg.ConfigPath(), platform::configPath());
    }
    // Index 5 is 40×55, so a width of 40 in the first file, which held 22, proves where the write
    // went.
    EXPECT_EQ(platform::ReadProfileString(first, QStringLiteral("pho"), QStringLiteral("width")), QStringLiteral("40"));
}

TEST_F(PhotoSettingDlgTest, AFileThatCannotBeWrittenIsReportedAndTheDialogStaysOpen) {
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("config.ini")));  // a folder where the file should be
    dlg.show();
    dlg.OnInitDialog();
    // With the preset buttons chosen the texts in the edits are not checked, so the single message
    // expected can only come from the failed write.
    QTest::mouseClick(radio(PresetSize), Qt::LeftButton);
    QTest::mouseClick(radio(PresetDpi), Qt::LeftButton);
    dlg.OnOK();
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("设置没有保存")));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_NE(dlg.result(), QDialog::Accepted);
}

TEST_F(PhotoSettingDlgTest, LayoutNamesEveryControlAndFitsItsTexts) {
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("图片设置"));
    // The numbers are the same ids as in the enum above; a control added there needs adding here
    // to be covered.
    for (const int id : {1028, 1029, 1000, 1056, 1057, 1030, 1032, 1031, 1055, 1, 2}) {
        QWidget* w = dlg.control(id);
        ASSERT_NE(w, nullptr) << id;
        EXPECT_FALSE(w->accessibleName().isEmpty()) << id;
        EXPECT_TRUE(dlg.rect().contains(w->geometry())) << id;
    }
    EXPECT_EQ(combo(SizeCombo)->accessibleName(), QStringLiteral("宽和高"));
    EXPECT_EQ(edit(DpiEdit)->accessibleName(), QStringLiteral("分辨率"));
    EXPECT_TRUE(dlg.controlAs<QPushButton>(Ok)->isDefault());
    // Chinese captions are not cut off.
    for (QWidget* w : dlg.findChildren<QWidget*>()) {
        // Only widgets with a fixed caption are measured. The loop takes all descendants of the
        // dialog, so labels and buttons on its other pages are included.
        if (qobject_cast<QRadioButton*>(w) || qobject_cast<QLabel*>(w) || qobject_cast<QPushButton*>(w)) {
            EXPECT_LE(w->sizeHint().width(), w->width())
                << w->objectName().toStdString() << " " << w->property("text").toString().toStdString();
        }
    }
    const QFontMetrics fm(combo(SizeCombo)->font());
    // The text must leave 20 pixels of the combo's width free, since the text does not get the
    // full width of the widget.
    EXPECT_LE(fm.horizontalAdvance(QStringLiteral("22×32(身份证)")), combo(SizeCombo)->width() - 20);
}

// "摄像头分辨率" lists the camera's sizes after the automatic choice; OK stores the one
// chosen in [camera] resolution=, and a stored size the camera does not list is kept.
TEST_F(PhotoSettingDlgTest, TheCameraResolutionIsChosenAndStored) {
    writeConfig("[pho]\nwidth=25\nheight=35\ndpi=300\n");
    const auto resolution = [] {
        return platform::ReadProfileString(platform::configPath(), QStringLiteral("camera"),
                                           QStringLiteral("resolution"));
    };
    // Each pair holds the value stored in the file and the text shown to the operator. The list is
    // set before OnInitDialog, which then selects the entry matching the stored value.
    dlg.SetCameraResolutions({{QStringLiteral("1920x1080"), QStringLiteral("1920×1080 MJPEG 30 帧/秒")},
                              {QStringLiteral("640x480"), QStringLiteral("640×480 YUY2 30 帧/秒")}});
    dlg.show();
    dlg.OnInitDialog();
    // The pointer is used across several initialisations, so the dialog has to refill this combo
    // and not replace it.
    QComboBox* choice = dlg.resolutionCombo();
    EXPECT_EQ(choice->accessibleName(), QStringLiteral("摄像头分辨率"));
    // The automatic choice at index 0 and the two sizes of the camera, so index 2 is 640x480.
    ASSERT_EQ(choice->count(), 3);
    EXPECT_EQ(choice->currentIndex(), 0);  // nothing stored: automatic
    choice->setCurrentIndex(2);
    dlg.OnOK();
    EXPECT_EQ(resolution(), QStringLiteral("640x480"));
    EXPECT_EQ(stored("width"), QStringLiteral("25"));

    dlg.OnInitDialog();
    EXPECT_EQ(choice->currentIndex(), 2);
    choice->setCurrentIndex(0);
    dlg.OnOK();
    // An empty and a null QString compare equal, so this accepts an empty resolution key as well
    // as one that is gone.
    EXPECT_EQ(resolution(), QString());

    writeConfig("[pho]\nwidth=25\nheight=35\ndpi=300\n[camera]\nresolution=800x600\n");
    dlg.OnInitDialog();
    // The stored 800x600 is not among the camera's sizes and is added as a fourth entry; without
    // it OK would silently replace the operator's setting.
    ASSERT_EQ(choice->count(), 4);
    EXPECT_EQ(choice->currentData().toString(), QStringLiteral("800x600"));
    dlg.OnOK();
    EXPECT_EQ(resolution(), QStringLiteral("800x600"));
    EXPECT_TRUE(messages.texts().isEmpty());
}

namespace {

// The page "拍照操作" and its controls, found by their names.
struct OperatorPage {
    // Keeps only a reference and looks the controls up at each call, so it can be made before
    // OnInitDialog but must not outlive the dialog.
    explicit OperatorPage(CPhotoSettingDlg& d) : dlg(d) {}
    template <class T>
    T* get(const char* name) const {
        T* w = dlg.operatorPage()->findChild<T*>(QString::fromLatin1(name));
        // ASSERT_NE cannot be used in a function that returns a value, so a wrong name is reported
        // here and the null pointer still goes back to the caller.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QComboBox* combo(const char* name) const { return get<QComboBox>(name); }
    QSpinBox* spin(const char* name) const { return get<QSpinBox>(name); }
    QCheckBox* box(const char* name) const { return get<QCheckBox>(name); }
    CPhotoSettingDlg& dlg;
};

// A click on the box itself, where the operator clicks (the check box is wider than its text).
void click(QCheckBox* box) {
    // By default mouseClick aims at the centre of the widget, which may lie right of the text
    // where a check box does not react. For a box 20 pixels high this clicks at (10, 10), on the
    // square at its left end.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
}

// The default "<missing>" tells an absent key from one stored empty. The case "no retake key"
// needs this: it expects retakeKey to be written with an empty value.
QString value(const char* section, const char* key) {
    return platform::ReadProfileString(platform::configPath(), QString::fromLatin1(section), QString::fromLatin1(key),
                                       QStringLiteral("<missing>"));
}

}  // namespace

// Each operator setting, changed on its page the way the operator changes it, is what
// OK writes to config.ini; everything else in the file stays as it was.
TEST_F(PhotoSettingDlgTest, OkWritesEachOperatorSetting) {
    const OperatorPage page(dlg);
    // The actions run later, once per row after the dialog has loaded a fresh file. One click
    // toggles from the default, so a stored 1 means the setting starts off, as for sound, and a
    // stored 0 means it starts on, as for autoframe. Typed keys are stored in their standard
    // spelling: "f9" becomes "F9" and "Delete" becomes "Del".
    const struct {
        const char* what;
        std::function<void()> change;
        const char* section;
        const char* key;
        const char* stored;
    } cases[] = {
        {"shutter key chosen", [&] { page.combo("shutterKey")->setCurrentIndex(1); }, "shutter", "key", "PgDown"},
        {"shutter key typed", [&] { page.combo("shutterKey")->setEditText(QStringLiteral("f9")); }, "shutter", "key",
         "F9"},
        {"countdown", [&] { page.spin("countdown")->setValue(3); }, "shutter", "countdown", "3"},
        {"sound", [&] { click(page.box("sound")); }, "shutter", "sound", "1"},
        {"retake", [&] { page.combo("retake")->setCurrentIndex(1); }, "shutter", "retake", "replace"},
        {"no retake key", [&] { page.combo("retakeKey")->setCurrentIndex(1); }, "shutter", "retakeKey", ""},
        {"retake key typed", [&] { page.combo("retakeKey")->setEditText(QStringLiteral("Delete")); }, "shutter",
         "retakeKey", "Del"},
        {"auto shutter", [&] { click(page.box("autoShutter")); }, "shutter", "auto", "1"},
        {"hold time",
         [&] {
             click(page.box("autoShutter"));
             page.spin("autoHoldMs")->setValue(1500);
         },
         "shutter", "autoHoldMs", "1500"},
        {"auto framing", [&] { click(page.box("autoFrame")); }, "vision", "autoframe", "0"},
        {"checks", [&] { click(page.box("checks")); }, "vision", "checks", "0"},
        {"on fail: hold", [&] { page.combo("onFail")->setCurrentIndex(1); }, "vision", "onFail", "hold"},
        {"on fail: ask", [&] { page.combo("onFail")->setCurrentIndex(2); }, "vision", "confirm", "1"},
        {"camera codes", [&] { click(page.box("cameraCodes")); }, "scanner", "camera", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each row so that no change carries over. The size and resolution match
        // presets, so nothing on the photo page can make OK refuse, and path and headMin are there
        // to be found unchanged afterwards.
        writeConfig("[pho]\nwidth=26\nheight=32\ndpi=350\npath=/srv/out\n[vision]\nheadMin=0.62\n");
        dlg.show();
        dlg.OnInitDialog();
        // Initialisation goes back to the photo page, so the operator page has to be brought
        // forward before its check boxes are clicked.
        dlg.pages()->setCurrentWidget(dlg.operatorPage());
        c.change();
        QTest::mouseClick(dlg.controlAs<QPushButton>(Ok), Qt::LeftButton);
        ASSERT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(value(c.section, c.key), QString::fromUtf8(c.stored));
        EXPECT_EQ(value("pho", "path"), QStringLiteral("/srv/out"));
        EXPECT_EQ(value("vision", "headMin"), QStringLiteral("0.62"));
        EXPECT_EQ(stored("width"), QStringLiteral("26"));
    }
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('\n')).toStdString();
}

TEST_F(PhotoSettingDlgTest, TheOperatorPageStartsFromTheFileAndNamesWhatItCouldNotUse) {
    // The values differ from what the page shows without a file, so a setting that was not read
    // would be noticed. The empty retakeKey is a choice of its own, "no key", and not a missing
    // value.
    writeConfig(
        "[shutter]\nkey=F12\ncountdown=2\nsound=1\nretake=replace\nretakeKey=\nauto=1\nautoHoldMs=1200\n"
        "[vision]\nautoframe=0\nchecks=0\nconfirm=1\n[scanner]\ncamera=1\n");
    dlg.OnInitDialog();
    const OperatorPage page(dlg);
    EXPECT_EQ(page.combo("shutterKey")->currentText(), QStringLiteral("F12"));
    EXPECT_EQ(page.spin("countdown")->value(), 2);
    EXPECT_TRUE(page.box("sound")->isChecked());
    EXPECT_EQ(page.combo("retake")->currentIndex(), 1);
    EXPECT_EQ(page.combo("retakeKey")->currentText(), QStringLiteral("（不用重拍键）"));
    EXPECT_TRUE(page.box("autoShutter")->isChecked());
    EXPECT_EQ(page.spin("autoHoldMs")->value(), 1200);
    EXPECT_FALSE(page.box("autoFrame")->isChecked());
    EXPECT_FALSE(page.box("checks")->isChecked());
    EXPECT_EQ(page.combo("onFail")->currentText(), QStringLiteral("保存前询问")) << "confirm=1 means ask";
    // The choice of what to do on failure keeps the value it loaded even while it is disabled by
    // checks=0.
    EXPECT_FALSE(page.combo("onFail")->isEnabled()) << "no checks, nothing to fail";
    EXPECT_TRUE(page.box("cameraCodes")->isChecked());
    EXPECT_EQ(dlg.pages()->currentIndex(), 0) << "every showing starts on the photo page";
    for (const char* name : {"shutterKey", "countdown", "retake", "retakeKey", "autoHoldMs", "onFail"}) {
        EXPECT_FALSE(page.get<QWidget>(name)->accessibleName().isEmpty()) << name;
        EXPECT_FALSE(page.get<QWidget>(name)->toolTip().isEmpty()) << name;
    }

    // Both values are unusable: 9 is out of range for the countdown, and "later" is no known
    // choice for onFail.
    writeConfig("[shutter]\ncountdown=9\n[vision]\nonFail=later\n");
    // isVisible is false for a label in a hidden dialog or on a page that is not in front, so the
    // search below needs the dialog shown and the operator page current.
    dlg.show();
    dlg.OnInitDialog();
    dlg.pages()->setCurrentWidget(dlg.operatorPage());
    const auto notes = dlg.operatorPage()->findChildren<QLabel*>();
    // One label has to name both values; two labels with one value each would not be found.
    const auto problem = std::find_if(notes.begin(), notes.end(), [](const QLabel* l) {
        return l->isVisible() && l->text().contains(QStringLiteral("“9”")) &&
               l->text().contains(QStringLiteral("later"));
    });
    EXPECT_NE(problem, notes.end()) << "both unusable values are named on the page";
    // An unusable countdown falls back to 0, no countdown, and is not pulled to the nearest
    // allowed value.
    EXPECT_EQ(page.spin("countdown")->value(), 0);
}

// A key that cannot be used keeps the dialog open on the operator page, at the field,
// and writes nothing.
TEST_F(PhotoSettingDlgTest, UnusableKeysAreRefusedOnTheOperatorPage) {
    writeConfig("[pho]\nwidth=26\nheight=32\ndpi=350\n");
    const QByteArray before = configBytes();
    const OperatorPage page(dlg);
    // The shutter key is checked before the retake key, and field names the one to correct. Two
    // equal keys are blamed on the retake key, so for F12 and F12 the focus goes there.
    const struct {
        const char* shutterKey;
        const char* retakeKey;
        const char* field;
        const char* messagePart;
    } cases[] = {
        {"Ctrl+B", "Backspace", "shutterKey", "拍照键“Ctrl+B”"},
        {"Return", "Backspace", "shutterKey", "Enter"},
        {"Space", "Pedal", "retakeKey", "重拍键“Pedal”"},
        {"F12", "F12", "retakeKey", "同一个键"},
    };
    dlg.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        dlg.OnInitDialog();
        page.combo("shutterKey")->setEditText(QString::fromLatin1(c.shutterKey));
        page.combo("retakeKey")->setEditText(QString::fromLatin1(c.retakeKey));
        // Clears the message of the row before, so that the count below is this row's own.
        messages.clear();
        dlg.OnOK();
        ASSERT_EQ(messages.texts().size(), 1);
        EXPECT_TRUE(messages.texts()[0].contains(QString::fromUtf8(c.messagePart)))
            << messages.texts()[0].toStdString();
        EXPECT_TRUE(dlg.isVisible());
        // OnInitDialog had put the photo page in front, so finding the operator page here shows
        // that the refusal switched to it.
        EXPECT_EQ(dlg.pages()->currentWidget(), dlg.operatorPage());
        // focusWidget of the dialog gives the child that was last given focus even when the window
        // is not active, so this does not depend on the desktop activating the test window.
        EXPECT_EQ(dlg.focusWidget(), page.get<QWidget>(c.field));
        EXPECT_EQ(configBytes(), before);
    }
}
