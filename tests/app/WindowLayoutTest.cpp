// Every window of the program, laid out as the operator sees it: no caption of a
// label, button, check box or radio button is wider than its control (Chinese text
// would be clipped), and no control leaves its window. With QUORVEL_SHOTS_DIR set, each
// window is also saved there as a PNG, for looking at and for the manual.

#include <gtest/gtest.h>

#include <QPainter>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include "app/AboutInfoDlg.h"
#include "app/CameraView.h"
#include "app/CaptureDlg.h"
#include "capture/Imaging.h"
#include "capture/VideoPreview.h"
#include "controls/RosterListCtrl.h"
#include "db/AdoDatabase.h"
#include "db/InitDlg.h"
#include "driver/WindowDriver.h"
#include "edit/EditStudentDlg.h"
#include "export/ExportPhotoDlg.h"
#include "platform/Message.h"
#include "platform/Profile.h"
#include "roster/RosterModel.h"
#include "settings/PhotoSettingDlg.h"
#include "sheet/ExportInfoDlg.h"
#include "sheet/ExportTemplateDlg.h"
#include "sheet/ImportDlg.h"
#include "support/TempStation.h"
#include "support/WindowCheck.h"

namespace {

QByteArray portrait(QRgb colour) {
    QImage canvas = imaging::NewCanvas(296, 414);
    imaging::Clear(canvas, 0xFFE8ECF0);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor::fromRgb(colour));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(148, 150), 70, 90);
    // The centre lies below the bottom edge at 414, so only the upper part shows, from y = 270
    // down, 30 px under the head, which ends at 240.
    p.drawEllipse(QPoint(148, 420), 140, 150);
    p.end();
    return imaging::EncodeImage(canvas, imaging::FindEncoder(QStringLiteral("image/jpeg")));
}

// Each test gets a new fixture with its own station and roster. Members are destroyed in reverse
// order, so the database object goes before the station it was declared after.
class WindowLayoutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const QString config = station.file(QStringLiteral("config.ini"));
        platform::WriteProfileString(config, QStringLiteral("pho"), QStringLiteral("width"), QStringLiteral("25"));
        platform::WriteProfileString(config, QStringLiteral("pho"), QStringLiteral("height"), QStringLiteral("35"));
        platform::WriteProfileString(config, QStringLiteral("pho"), QStringLiteral("dpi"), QStringLiteral("300"));
        // The pipeline generates its own test picture, so the camera can be opened on a machine
        // without one.
        platform::WriteProfileString(config, QStringLiteral("camera"), QStringLiteral("source1"),
                                     QStringLiteral("测试图像|videotestsrc is-live=true pattern=smpte ! "
                                                    "video/x-raw,width=640,height=480"));
        const char* names[] = {"王芳", "李伟", "张敏", "刘洋", "陈静", "杨磊",
                               "赵丽", "黄强", "周杰", "吴娟", "徐涛", "孙艳"};
        const QRgb colours[] = {0xFF8E9AAF, 0xFFB08968, 0xFF7F9C96, 0xFF9A8C98, 0xFFA5A58D, 0xFF6D8299};
        for (int i = 0; i < 12; ++i) {
            // The first five students are marked as photographed and have a picture, the other
            // seven have neither, so the roster shows both kinds of row.
            const bool taken = i < 5;
            // The number is padded to four digits: i = 0 gives 20240001 and i = 11 gives 20240012.
            station.addStudent(QStringLiteral("高一(3)班"), QString::number(i + 1), QString::fromUtf8(names[i]),
                               QStringLiteral("2024%1").arg(i + 1, 4, 10, QLatin1Char('0')),
                               taken ? QStringLiteral("已照") : QString(),
                               taken ? portrait(colours[i % 6]) : QByteArray());
        }
        // A second class with one student. 20240101 lies outside the numbers given above, so it
        // repeats none of them.
        station.addStudent(QStringLiteral("高一(4)班"), QStringLiteral("1"), QStringLiteral("钱程"),
                           QStringLiteral("20240101"));
        // A fatal failure in SetUp keeps the test body from running, so no window is built on a
        // database that did not open.
        ASSERT_TRUE(db.Connect());
    }
    TempStation station;
    platform::MessageHook messages;
    CAdoDatabase db;
};

}  // namespace

TEST_F(WindowLayoutTest, MainWindowClosedAndMidClass) {
    CCaptureDlg dlg(db);
    ASSERT_TRUE(window::WaitRoster(dlg));
    checkAndSave(&dlg, QStringLiteral("main-window"));
    window::ClickRow(dlg, 5);
    dlg.OnOpenClose();
    // The open button says the camera is opening until its first frame.
    checkAndSave(&dlg, QStringLiteral("main-window-opening"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window::CameraOpen(dlg); }, 20000));
    QTest::qWait(500);
    checkAndSave(&dlg, QStringLiteral("main-window-open"));
    dlg.OnOpenClose();
}

// Made larger, the window gives the room to the picture (keeping the camera's
// proportion), the list and the strip; nothing is cut or leaves the window, and the
// picture keeps coming.
TEST_F(WindowLayoutTest, MainWindowResizedAndMaximised) {
    CCaptureDlg dlg(db);
    ASSERT_TRUE(window::WaitRoster(dlg));
    dlg.show();
    QApplication::processEvents();
    CVideoPreview* preview = window::Preview(dlg);
    const QSize picture = preview->size();
    const int rows = window::List(dlg)->viewport()->height();
    const int strip = dlg.findChild<QWidget*>(QStringLiteral("1040"))->width();
    ASSERT_TRUE(window::OpenCamera(dlg));
    for (const QSize size : {QSize(1600, 1000), QSize(1920, 1080)}) {
        dlg.resize(size);
        QTest::qWait(300);
        const QSize grown = preview->size();
        EXPECT_GE(static_cast<double>(grown.width()) * grown.height(), 1.5 * picture.width() * picture.height())
            << grown.width() << "x" << grown.height();
        // The camera's 4:3, less the margins of the video inside the control.
        EXPECT_NEAR(static_cast<double>(grown.width() - 6) / (grown.height() - 6), 4.0 / 3.0, 0.02);
        EXPECT_GT(window::List(dlg)->viewport()->height(), rows);
        EXPECT_GT(dlg.findChild<QWidget*>(QStringLiteral("1040"))->width(), strip);
        // The crop frame keeps its place on the picture: still inside it.
        EXPECT_TRUE(QRect(QPoint(0, 0), grown).contains(window::Camera(dlg)->cropRect()));
        const quint64 painted = preview->paintedFrames();
        EXPECT_TRUE(QTest::qWaitFor([&] { return preview->paintedFrames() >= painted + 5; }, 5000));
        checkAndSave(&dlg, QStringLiteral("main-window-%1x%2").arg(size.width()).arg(size.height()));
    }
    dlg.OnOpenClose();
}

TEST_F(WindowLayoutTest, Dialogs) {
    CCaptureDlg main(db);
    {
        CAboutInfoDlg about;
        checkAndSave(&about, QStringLiteral("about"));
    }
    {
        CPhotoSettingDlg settings;
        settings.OnInitDialog();
        checkAndSave(&settings, QStringLiteral("settings"));
        settings.pages()->setCurrentIndex(1);
        checkAndSave(&settings, QStringLiteral("settings-operator"));
    }
    {
        CInitDlg init(db);
        init.OnInitDialog();
        checkAndSave(&init, QStringLiteral("init"));
    }
    {
        CEditStudentDlg edit(db);
        edit.OnInitDialog();
        edit.OnSearch();
        checkAndSave(&edit, QStringLiteral("edit"));
    }
    {
        CImportDlg import(db);
        import.OnInitDialog();
        import.RefreshList();
        checkAndSave(&import, QStringLiteral("import"));
    }
    {
        CExportInfoDlg info(db);
        info.OnInitDialog();
        checkAndSave(&info, QStringLiteral("export-students"));
        CExportTemplateDlg templ(db);
        templ.OnInitDialog();
        checkAndSave(&templ, QStringLiteral("export-template"));
    }
    {
        CExportPhotoDlg photos(db);
        photos.OnInitDialog();
        checkAndSave(&photos, QStringLiteral("export-photos"));
    }
}
