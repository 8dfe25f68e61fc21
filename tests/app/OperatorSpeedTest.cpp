// The operator's fast path through the real main window: the shutter key, the
// countdown, scanned codes, progress per class, retakes and undo. Keys go through the
// application as a keyboard's would (QTest), the camera is a videotestsrc pipeline and
// the roster a real station database.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>
#include <thread>
#include <vector>

#include "app/CameraView.h"
#include "app/CaptureDlg.h"
#include "app/RosterView.h"
#include "app/ShutterKeys.h"
#include "app/StripView.h"
#include "capture/CaptureVideo.h"
#include "capture/Imaging.h"
#include "capture/PhotoRequests.h"
#include "capture/VideoPreview.h"
#include "controls/RosterListCtrl.h"
#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "driver/WindowDriver.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "support/TempStation.h"

using namespace window;

namespace {

const QString kLiveCamera =
    QStringLiteral("测试图像|videotestsrc is-live=true pattern=ball ! video/x-raw,width=640,height=480,framerate=30/1");
// Sends its first frame when it opens and the next only after half a minute: the test
// hands frames over itself.
const QString kSlowCamera = QStringLiteral(
    "测试图像|videotestsrc is-live=false pattern=ball ! video/x-raw,width=640,height=480,framerate=1/30");

struct Stored {
    QVariant photo;
    QVariant status;
};

Stored storedOf(CAdoDatabase& db, const QString& className, const QString& serial) {
    RecordsetPtr rs = db.OpenQuery(
        {.table = student::kTable, .where = QStringLiteral("班级 = ? AND 序号 = ?"), .params = {className, serial}});
    if (rs->IsEOF()) {
        return {};
    }
    return {rs->Collect(student::kPhoto), rs->Collect(student::kStatusColumn)};
}

QByteArray samplePhoto(QRgb colour) {
    QImage canvas = imaging::NewCanvas(296, 414);
    imaging::Clear(canvas, colour);
    imaging::SetResolution(canvas, 300, 300);
    return imaging::EncodeImage(canvas, imaging::FindEncoder(QStringLiteral("image/jpeg")));
}

// Runs action on the next modal dialog as soon as it is shown.
void onNextModal(std::function<void(QWidget*)> action) {
    QTimer::singleShot(0, [action] {
        QWidget* w = QApplication::activeModalWidget();
        if (w == nullptr || w->windowTitle() == QStringLiteral("QuorvelV2.0")) {
            QTimer::singleShot(20, [action] { onNextModal(action); });
            return;
        }
        action(w);
    });
}

void saveShot(QWidget* w, const QString& name) {
    const QString dir = qEnvironmentVariable("QUORVEL_SHOTS_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
}

// A scanner: the whole code and Enter at once.
void scan(QWidget* w, const QString& code) {
    QTest::keyClicks(w, code);
    QTest::keyClick(w, Qt::Key_Return);
}

// A person typing the same: a key every 120 ms.
void typeSlowly(QWidget* w, const QString& text) {
    QTest::keyClicks(w, text, Qt::NoModifier, 120);
    QTest::qWait(120);
    QTest::keyClick(w, Qt::Key_Return);
}

class OperatorSpeedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setConfig("camera", "source1", kLiveCamera);
        setConfig("pho", "width", QStringLiteral("25"));
        setConfig("pho", "height", QStringLiteral("35"));
        setConfig("pho", "dpi", QStringLiteral("300"));
        // The test picture has no face: the photo checks and the framing stay out of it.
        setConfig("vision", "checks", QStringLiteral("0"));
        setConfig("vision", "autoframe", QStringLiteral("0"));
        station.addStudent(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("甲"), QStringLiteral("p1_1"));
        for (int s = 1; s <= 5; ++s) {
            station.addStudent(QStringLiteral("2"), QString::number(s), QStringLiteral("学生%1").arg(s),
                               QStringLiteral("p2_%1").arg(s));
        }
        ASSERT_TRUE(db.Connect());
    }

    void setConfig(const char* section, const char* key, const QString& value) {
        platform::WriteProfileString(station.file(QStringLiteral("config.ini")), QString::fromLatin1(section),
                                     QString::fromLatin1(key), value);
    }

    std::unique_ptr<CCaptureDlg> openWindow() {
        auto dlg = std::make_unique<CCaptureDlg>(db);
        dlg->show();
        QApplication::setActiveWindow(dlg.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
        EXPECT_TRUE(WaitRoster(*dlg));
        return dlg;
    }

    static void selectClass(CCaptureDlg& dlg, const QString& cls) { EXPECT_TRUE(ChooseClass(dlg, cls)); }

    static bool openCamera(CCaptureDlg& dlg) { return OpenCamera(dlg); }

    static QWidget* control(CCaptureDlg& dlg, int id) { return dlg.findChild<QWidget*>(QString::number(id)); }
    static CShutterKeys* keys(CCaptureDlg& dlg) { return dlg.findChild<CShutterKeys*>(); }
    static QWidget* flash(CCaptureDlg& dlg) { return Strip(dlg)->findChild<QWidget*>(QStringLiteral("flash")); }
    static bool photoPending(CCaptureDlg& dlg) { return dlg.camera().photoRequests().pending(); }
    static QString status(CCaptureDlg& dlg) { return Status(dlg)->text(); }
    // Ctrl+Z on w; the photo service puts the photo back on its worker.
    static void undo(CCaptureDlg& dlg, QWidget* w) {
        const QString before = status(dlg);
        QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return status(dlg) != before; }, 5000));
    }

    // Presses the key on w and waits for the photo's end; true when it was stored.
    static bool pressAndWait(CCaptureDlg& dlg, QWidget* w, Qt::Key key = Qt::Key_Space) {
        QSignalSpy finished(&dlg, &CCaptureDlg::photoFinished);
        QTest::keyClick(w, key);
        if (!finished.wait(8000)) {
            return false;
        }
        return finished.first().first().toBool();
    }

    QString selectedPictureName(CCaptureDlg& dlg) const {
        const int row = List(dlg)->SelectedRow();
        return row >= 0 ? List(dlg)->CellText(row, 2) : QString();
    }

    TempStation station;
    platform::MessageHook messages;
    CAdoDatabase db;
};

}  // namespace

TEST_F(OperatorSpeedTest, TheShutterKeyWorksWhereverTheFocusIsExceptInTextFields) {
    // The beep on: a machine without a sound device plays nothing and says nothing.
    setConfig("shutter", "sound", QStringLiteral("1"));
    auto dlg = openWindow();
    selectClass(*dlg, QStringLiteral("2"));
    SelectRow(*dlg, 0);
    ASSERT_TRUE(openCamera(*dlg));
    // The list, the open button (Space would close the camera), the camera selector
    // (Space would open its list) and the shutter button itself.
    for (int id : {1041, 1, 1000, 1001}) {
        QWidget* w = control(*dlg, id);
        w->setFocus();
        ASSERT_TRUE(pressAndWait(*dlg, w)) << id << messages.texts().join(QLatin1Char('|')).toStdString();
    }
    EXPECT_TRUE(CameraOpen(*dlg));
    for (int s = 1; s <= 4; ++s) {
        EXPECT_EQ(storedOf(db, QStringLiteral("2"), QString::number(s)).status.toString(), student::kPhotographed);
    }
    EXPECT_EQ(selectedPictureName(*dlg), QStringLiteral("p2_5"));

    // In a text field Space types.
    auto* search = dlg->findChild<QLineEdit*>(QStringLiteral("1030"));
    search->setFocus();
    QSignalSpy finished(dlg.get(), &CCaptureDlg::photoFinished);
    QTest::keyClick(search, Qt::Key_Space);
    EXPECT_FALSE(finished.wait(500));
    EXPECT_EQ(search->text(), QStringLiteral(" "));
    EXPECT_TRUE(storedOf(db, QStringLiteral("2"), QStringLiteral("5")).photo.isNull());

    // The confirmation: the student's name in the status line and the strip cell lit
    // for a moment.
    EXPECT_EQ(status(*dlg), QStringLiteral("已保存：学生4"));
    QTRY_VERIFY_WITH_TIMEOUT(!flash(*dlg)->isVisible(), 2000);
    EXPECT_TRUE(messages.records().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    SelectRow(*dlg, 4);
    messages.queueAnswer(platform::Answer::No);  // the last of the class: no next class now
    ASSERT_TRUE(pressAndWait(*dlg, List(*dlg)));
    EXPECT_TRUE(flash(*dlg)->isVisible());
    const StripCell& cell = Strip(*dlg)->cell();
    EXPECT_EQ(flash(*dlg)->geometry(), QRect(5 + 4 * cell.pitch - Strip(*dlg)->offset(), 1, cell.width, cell.height));
    QTRY_VERIFY_WITH_TIMEOUT(!flash(*dlg)->isVisible(), 2000);
    EXPECT_EQ(messages.texts().size(), 1);
}

TEST_F(OperatorSpeedTest, AConfiguredKeyShootsAndASecondPressIsIgnored) {
    setConfig("camera", "source1", kSlowCamera);
    setConfig("shutter", "key", QStringLiteral("F12"));
    auto dlg = openWindow();
    selectClass(*dlg, QStringLiteral("2"));
    SelectRow(*dlg, 0);
    ASSERT_TRUE(openCamera(*dlg));
    QWidget* list = List(*dlg);
    list->setFocus();

    QTest::keyClick(list, Qt::Key_Space);  // not the shutter any more
    EXPECT_FALSE(photoPending(*dlg));

    // A foot pedal's key works in a text field too: it types nothing there.
    auto* picture = dlg->findChild<QLineEdit*>(QStringLiteral("1049"));
    picture->setFocus();
    QSignalSpy finished(dlg.get(), &CCaptureDlg::photoFinished);
    QTest::keyClick(picture, Qt::Key_F12);
    EXPECT_TRUE(photoPending(*dlg));
    QTest::keyClick(picture, Qt::Key_F12);
    QTest::keyClick(list, Qt::Key_F12);
    DeliverFrame(*dlg);
    DeliverFrame(*dlg);
    ASSERT_TRUE(finished.wait(8000));
    QTest::qWait(200);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished.first().first().toBool());
    EXPECT_FALSE(storedOf(db, QStringLiteral("2"), QStringLiteral("1")).photo.isNull());
    EXPECT_TRUE(storedOf(db, QStringLiteral("2"), QStringLiteral("2")).photo.isNull());
    EXPECT_EQ(selectedPictureName(*dlg), QStringLiteral("p2_2"));
    EXPECT_TRUE(messages.records().isEmpty());
}

TEST_F(OperatorSpeedTest, AKeyNameQtCannotReadIsReportedAndSpaceIsUsed) {
    setConfig("camera", "source1", kSlowCamera);
    setConfig("shutter", "key", QStringLiteral("Pedal"));
    auto dlg = openWindow();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("拍照键设置“Pedal”无法识别，改用空格键拍照。")});
    selectClass(*dlg, QStringLiteral("2"));
    SelectRow(*dlg, 0);
    ASSERT_TRUE(openCamera(*dlg));
    List(*dlg)->setFocus();
    QTest::keyClick(List(*dlg), Qt::Key_Space);
    EXPECT_TRUE(photoPending(*dlg));
    dlg->OnOpenClose();
}

TEST_F(OperatorSpeedTest, TheCountdownIsDrawnOverTheVideoAndEscapeCancelsIt) {
    setConfig("shutter", "countdown", QStringLiteral("2"));
    auto dlg = openWindow();
    selectClass(*dlg, QStringLiteral("2"));
    SelectRow(*dlg, 0);
    ASSERT_TRUE(openCamera(*dlg));
    QWidget* list = List(*dlg);
    list->setFocus();
    QSignalSpy finished(dlg.get(), &CCaptureDlg::photoFinished);

    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_TRUE(keys(*dlg)->countingDown());
    EXPECT_EQ(keys(*dlg)->secondsLeft(), 2);
    auto* overlay = Preview(*dlg)->findChild<QWidget*>(QStringLiteral("countdown"));
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), Preview(*dlg)->rect());
    QTest::qWait(200);
    saveShot(dlg.get(), QStringLiteral("countdown"));
    QTest::keyClick(list, Qt::Key_Space);  // a second press does not start again
    EXPECT_EQ(keys(*dlg)->secondsLeft(), 2);

    // Escape cancels the countdown and leaves the window open.
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(keys(*dlg)->countingDown());
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(finished.wait(2500));
    EXPECT_TRUE(storedOf(db, QStringLiteral("2"), QStringLiteral("1")).photo.isNull());

    // Another student chosen during the countdown cancels it.
    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_TRUE(keys(*dlg)->countingDown());
    SelectRow(*dlg, 1);
    EXPECT_FALSE(keys(*dlg)->countingDown());
    EXPECT_EQ(status(*dlg), QStringLiteral("换了学生，倒计时已取消。"));
    SelectRow(*dlg, 0);

    // Run to its end, the countdown takes the photo; the shutter button counts down too.
    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("1001")), Qt::LeftButton);
    EXPECT_TRUE(keys(*dlg)->countingDown());
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_TRUE(finished.first().first().toBool());
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_FALSE(storedOf(db, QStringLiteral("2"), QStringLiteral("1")).photo.isNull());
    // Escape without a countdown closes the window as before.
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(OperatorSpeedTest, AScannerBurstSelectsTheStudentAndSlowTypingDoesNot) {
    station.addStudent(QStringLiteral("2"), QStringLiteral("42"), QStringLiteral("无图名"), QString());
    station.addStudent(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("乙"), QStringLiteral("kf_2f"));
    auto dlg = openWindow();
    ASSERT_EQ(SelectedClass(*dlg), QStringLiteral("1"));
    QWidget* list = List(*dlg);
    list->setFocus();

    // Anywhere in the window: the class changes to the student's.
    scan(list, QStringLiteral("p2_4"));
    EXPECT_EQ(SelectedClass(*dlg), QStringLiteral("2"));
    EXPECT_EQ(selectedPictureName(*dlg), QStringLiteral("p2_4"));
    EXPECT_EQ(dlg->findChild<QLineEdit*>(QStringLiteral("1049"))->text(), QStringLiteral("p2_4"));
    EXPECT_EQ(Strip(*dlg)->selectedCell(), 3);
    EXPECT_EQ(status(*dlg), QStringLiteral("扫描“p2_4”：学生4"));

    // The same text typed by a person is no scan.
    typeSlowly(list, QStringLiteral("p1_1"));
    EXPECT_EQ(SelectedClass(*dlg), QStringLiteral("2"));
    EXPECT_EQ(selectedPictureName(*dlg), QStringLiteral("p2_4"));

    // A scan into a text field selects the student and leaves the field as it was.
    auto* search = dlg->findChild<QLineEdit*>(QStringLiteral("1030"));
    search->setText(QStringLiteral("ab"));
    search->setFocus();
    scan(search, QStringLiteral("p1_1"));
    EXPECT_EQ(SelectedClass(*dlg), QStringLiteral("1"));
    EXPECT_EQ(selectedPictureName(*dlg), QStringLiteral("p1_1"));
    EXPECT_EQ(search->text(), QStringLiteral("ab"));
    typeSlowly(search, QStringLiteral("cd"));
    EXPECT_EQ(search->text(), QStringLiteral("abcd"));

    // Letters that are shortcuts elsewhere (F: automatic framing) are part of a code.
    list->setFocus();
    const bool framing = Camera(*dlg)->autoFrameBox()->isChecked();
    scan(list, QStringLiteral("kf_2f"));
    EXPECT_EQ(selectedPictureName(*dlg), QStringLiteral("kf_2f"));
    EXPECT_EQ(Camera(*dlg)->autoFrameBox()->isChecked(), framing);

    // No picture name matches: the serial number does.
    list->setFocus();
    scan(list, QStringLiteral("42"));
    EXPECT_EQ(SelectedClass(*dlg), QStringLiteral("2"));
    EXPECT_EQ(List(*dlg)->CellText(List(*dlg)->SelectedRow(), 1), QStringLiteral("无图名"));
    EXPECT_TRUE(messages.records().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();

    // Nothing matches: the operator is told what was scanned, the selection stays.
    scan(list, QStringLiteral("nosuch-7"));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("没有找到扫描到的学生：“nosuch-7”")});
    EXPECT_EQ(SelectedClass(*dlg), QStringLiteral("2"));
    EXPECT_EQ(List(*dlg)->CellText(List(*dlg)->SelectedRow(), 1), QStringLiteral("无图名"));
}

TEST_F(OperatorSpeedTest, APictureNameInTwoClassesSelectsTheFirstClassWithANotice) {
    station.addStudent(QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("重名"), QStringLiteral("p2_2"));
    station.addStudent(QStringLiteral("0"), QStringLiteral("9"), QStringLiteral("同图"), QStringLiteral("p2_2"));
    auto dlg = openWindow();
    List(*dlg)->setFocus();
    scan(List(*dlg), QStringLiteral("p2_2"));
    EXPECT_EQ(SelectedClass(*dlg), QStringLiteral("0"));
    EXPECT_EQ(List(*dlg)->CellText(List(*dlg)->SelectedRow(), 1), QStringLiteral("同图"));
    EXPECT_EQ(status(*dlg), QStringLiteral("扫描“p2_2”：3 个班级都有，选了班级“0”的 同图（另有：2、3）"));
    EXPECT_TRUE(messages.records().isEmpty());
}

TEST_F(OperatorSpeedTest, AScanWhileADialogIsOpenGoesToTheDialog) {
    auto dlg = openWindow();
    QDialog other(dlg.get());
    auto* field = new QLineEdit(&other);
    QString typed;
    onNextModal([&](QWidget* w) {
        field->setFocus();
        scan(field, QStringLiteral("p2_4"));
        typed = field->text();
        w->close();
    });
    other.exec();
    EXPECT_EQ(typed, QStringLiteral("p2_4"));
    EXPECT_EQ(SelectedClass(*dlg), QStringLiteral("1"));
    EXPECT_TRUE(messages.records().isEmpty());
}

TEST_F(OperatorSpeedTest, UndoPutsBackThePreviousBytesAndStatusExactly) {
    const QByteArray earlier = samplePhoto(0xFF336699);
    station.exec(QStringLiteral("DELETE FROM info WHERE 班级 = '2' AND 序号 = '1'"));
    station.addStudent(QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("学生1"), QStringLiteral("p2_1"),
                       QStringLiteral("补拍"), earlier);
    // Not the last student of the class (after the last the next class is offered).
    station.addStudent(QStringLiteral("2"), QStringLiteral("6"), QStringLiteral("学生6"), QStringLiteral("p2_6"));
    setConfig("shutter", "retake", QStringLiteral("replace"));
    auto dlg = openWindow();
    selectClass(*dlg, QStringLiteral("2"));
    const int row = [&] {
        for (int r = 0; r < List(*dlg)->RowCount(); ++r) {
            if (List(*dlg)->CellText(r, 0) == QStringLiteral("1")) {
                return r;
            }
        }
        return -1;
    }();
    ASSERT_GE(row, 0);
    SelectRow(*dlg, row);
    ASSERT_TRUE(openCamera(*dlg));
    QWidget* list = List(*dlg);
    list->setFocus();

    // A retake replaces the photo; Ctrl+Z brings back the earlier one and its status.
    ASSERT_TRUE(pressAndWait(*dlg, list));
    const Stored replaced = storedOf(db, QStringLiteral("2"), QStringLiteral("1"));
    EXPECT_NE(replaced.photo.toByteArray(), earlier);
    EXPECT_EQ(replaced.status.toString(), student::kPhotographed);
    undo(*dlg, list);
    const Stored back = storedOf(db, QStringLiteral("2"), QStringLiteral("1"));
    EXPECT_EQ(back.photo.toByteArray(), earlier);
    EXPECT_EQ(back.status.toString(), QStringLiteral("补拍"));
    EXPECT_EQ(List(*dlg)->CellText(row, 3), QStringLiteral("补拍"));
    EXPECT_EQ(List(*dlg)->SelectedRow(), row);
    EXPECT_EQ(ClassCombo(*dlg)->itemText(ClassCombo(*dlg)->currentIndex()), QStringLiteral("2  1/6"));

    // A student who had nothing gets nothing back: no photo, no status at all.
    const int second = List(*dlg)->SelectedRow() == 0 ? 1 : 0;
    SelectRow(*dlg, second);
    const QString serial = List(*dlg)->CellText(second, 0);
    ASSERT_TRUE(pressAndWait(*dlg, list));
    EXPECT_EQ(storedOf(db, QStringLiteral("2"), serial).status.toString(), student::kPhotographed);
    // The photo of another student ends what was kept for the one before: Ctrl+Z is
    // for the last photo only.
    ASSERT_TRUE(pressAndWait(*dlg, list));
    undo(*dlg, list);
    undo(*dlg, list);
    EXPECT_EQ(status(*dlg), QStringLiteral("没有可以撤销的照片。"));
    EXPECT_EQ(storedOf(db, QStringLiteral("2"), serial).status.toString(), student::kPhotographed);
    const QString third = List(*dlg)->CellText(List(*dlg)->SelectedRow(), 0);
    const Stored undone = storedOf(db, QStringLiteral("2"), third);
    EXPECT_TRUE(undone.photo.isNull());
    EXPECT_TRUE(undone.status.isNull());
    EXPECT_TRUE(List(*dlg)->CellText(List(*dlg)->SelectedRow(), 3).isEmpty());

    // In a text field Ctrl+Z is the field's own.
    auto* search = dlg->findChild<QLineEdit*>(QStringLiteral("1030"));
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("x"), Qt::NoModifier, 60);
    QTest::keyClick(search, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_TRUE(messages.records().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(OperatorSpeedTest, ARetakeShowsBothPhotosAndKeepsTheChosenOne) {
    const QByteArray earlier = samplePhoto(0xFF993366);
    station.exec(QStringLiteral("DELETE FROM info WHERE 班级 = '1'"));
    station.addStudent(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("甲"), QStringLiteral("p1_1"),
                       student::kPhotographed, earlier);
    auto dlg = openWindow();
    SelectRow(*dlg, 0);
    ASSERT_TRUE(openCamera(*dlg));
    QWidget* list = List(*dlg);
    list->setFocus();

    // Keep the stored photo: nothing changes, the student stays selected.
    QString caption;
    int pictures = 0;
    onNextModal([&](QWidget* w) {
        caption = w->windowTitle();
        for (auto* frame : w->findChildren<QFrame*>()) {
            pictures += frame->accessibleName() == QStringLiteral("原照片") ||
                        frame->accessibleName() == QStringLiteral("新照片");
        }
        saveShot(w, QStringLiteral("retake-comparison"));
        w->findChild<QPushButton*>(QStringLiteral("keepOld"))->click();
    });
    EXPECT_FALSE(pressAndWait(*dlg, list));
    EXPECT_EQ(caption, QStringLiteral("重拍"));
    EXPECT_EQ(pictures, 2);
    EXPECT_EQ(storedOf(db, QStringLiteral("1"), QStringLiteral("1")).photo.toByteArray(), earlier);
    EXPECT_EQ(status(*dlg), QStringLiteral("保留了原照片：甲"));
    EXPECT_EQ(List(*dlg)->SelectedRow(), 0);

    // Take the new one: it replaces the stored photo, and undo still has the old one.
    // (The class has one student: the next class is offered, and declined.)
    EXPECT_TRUE(messages.records().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    messages.queueAnswer(platform::Answer::No);
    onNextModal([](QWidget* w) { w->findChild<QPushButton*>(QStringLiteral("useNew"))->click(); });
    ASSERT_TRUE(pressAndWait(*dlg, list));
    EXPECT_NE(storedOf(db, QStringLiteral("1"), QStringLiteral("1")).photo.toByteArray(), earlier);
    EXPECT_EQ(messages.texts(),
              QStringList{QStringLiteral("本班已全部拍完。转到还有学生未照的班级“2”（5 位未照）吗？")});
    EXPECT_EQ(SelectedClass(*dlg), QStringLiteral("1"));
    undo(*dlg, list);
    EXPECT_EQ(storedOf(db, QStringLiteral("1"), QStringLiteral("1")).photo.toByteArray(), earlier);
    EXPECT_EQ(storedOf(db, QStringLiteral("1"), QStringLiteral("1")).status.toString(), student::kPhotographed);
}

TEST_F(OperatorSpeedTest, CountsFilterAndTheNextClassAfterTheLast) {
    station.addStudent(QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("丙"), QStringLiteral("p3_1"),
                       student::kPhotographed, samplePhoto(0xFF808080));
    auto dlg = openWindow();
    QComboBox* classes = ClassCombo(*dlg);
    ASSERT_EQ(classes->count(), 3);
    EXPECT_EQ(classes->itemText(0), QStringLiteral("1  0/1"));
    EXPECT_EQ(classes->itemText(1), QStringLiteral("2  0/5"));
    EXPECT_EQ(classes->itemText(2), QStringLiteral("3  1/1"));
    selectClass(*dlg, QStringLiteral("2"));
    EXPECT_EQ(SelectedClass(*dlg), QStringLiteral("2"));
    EXPECT_EQ(Totals(*dlg)->text(), QStringLiteral("本班 0/5　全校 1/7"));
    SelectRow(*dlg, 0);
    ASSERT_TRUE(openCamera(*dlg));
    QWidget* list = List(*dlg);
    list->setFocus();
    ASSERT_TRUE(pressAndWait(*dlg, list));
    EXPECT_EQ(classes->itemText(1), QStringLiteral("2  1/5"));
    EXPECT_EQ(Totals(*dlg)->text(), QStringLiteral("本班 1/5　全校 2/7"));
    EXPECT_EQ(SelectedClass(*dlg), QStringLiteral("2"));  // the label is no class

    // Only the students without a photo: the photographed one goes, the rest stay.
    auto* filter = dlg->findChild<QCheckBox*>(QStringLiteral("missingOnly"));
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->text(), QStringLiteral("只显示未照"));
    filter->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(!flash(*dlg)->isVisible(), 2000);
    CRosterListCtrl* rows = List(*dlg);
    // The photographed student leaves the list; the one selected (the next) stays.
    ASSERT_EQ(rows->RowCount(), 4);
    for (int r = 0; r < rows->RowCount(); ++r) {
        EXPECT_NE(rows->CellText(r, 3), student::kPhotographed) << r;
    }
    saveShot(dlg.get(), QStringLiteral("filter-on"));
    classes->showPopup();
    QTest::qWait(100);
    QWidget* popup = classes->view()->window();
    EXPECT_TRUE(popup->isVisible());
    if (const QString dir = qEnvironmentVariable("QUORVEL_SHOTS_DIR"); !dir.isEmpty()) {
        // The open list is a window of its own: drawn where it shows over the main window.
        QPixmap shot = dlg->grab();
        QPainter painter(&shot);
        painter.drawPixmap(dlg->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab());
        painter.end();
        QDir().mkpath(dir);
        shot.save(dir + QStringLiteral("/class-selector-counts.png"));
    }
    classes->hidePopup();

    // Photographed in the filtered list, a student leaves it and the next one shown
    // is selected; re-sorting keeps the filter.
    EXPECT_EQ(selectedPictureName(*dlg), QStringLiteral("p2_2"));
    ASSERT_TRUE(pressAndWait(*dlg, list));
    EXPECT_EQ(rows->RowCount(), 3);
    EXPECT_EQ(selectedPictureName(*dlg), QStringLiteral("p2_3"));
    rows->SortByColumn(0, false);
    EXPECT_EQ(rows->RowCount(), 3);
    for (int r = 0; r < rows->RowCount(); ++r) {
        EXPECT_NE(rows->CellText(r, 3), student::kPhotographed) << r;
    }
    rows->SortByColumn(0, true);

    // A photographed student chosen by a scan is shown, filter or not.
    scan(list, QStringLiteral("p2_1"));
    EXPECT_EQ(selectedPictureName(*dlg), QStringLiteral("p2_1"));
    EXPECT_EQ(rows->RowCount(), 4);

    // After the last student the next class with students missing is offered.
    filter->setChecked(false);
    SelectRow(*dlg, 4);
    messages.queueAnswer(platform::Answer::Yes);
    ASSERT_TRUE(pressAndWait(*dlg, list));
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_EQ(messages.texts().first(),
              QStringLiteral("本班还有 2 位学生没有照片。转到还有学生未照的班级“1”（1 位未照）吗？"));
    EXPECT_EQ(messages.records().first().buttons, platform::Buttons::YesNo);
    EXPECT_EQ(SelectedClass(*dlg), QStringLiteral("1"));
    EXPECT_EQ(selectedPictureName(*dlg), QStringLiteral("p1_1"));
    EXPECT_EQ(Totals(*dlg)->text(), QStringLiteral("本班 0/1　全校 4/7"));

    // Declined, the offer leaves the roster where it is.
    messages.clear();
    messages.queueAnswer(platform::Answer::No);
    ASSERT_TRUE(pressAndWait(*dlg, list));
    EXPECT_EQ(messages.texts(),
              QStringList{QStringLiteral("本班已全部拍完。转到还有学生未照的班级“2”（2 位未照）吗？")});
    EXPECT_EQ(SelectedClass(*dlg), QStringLiteral("1"));
    EXPECT_EQ(classes->itemText(0), QStringLiteral("1  1/1"));
}
