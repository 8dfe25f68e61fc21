/*
 * Drives the initialisation dialog with simulated clicks and keys, and checks both what it asks
 * and what it deletes. The fixture fills a station file and connects db before the dialog starts.
 * MessageHook supplies queued answers to the message boxes and records their texts, and row counts
 * afterwards tell whether the roster was emptied. The last test runs the dialog on a PostgreSQL
 * database, with a second connection acting as another station.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTest>

#include "controls/ImageButton.h"
#include "db/AdoDatabase.h"
#include "db/InitDlg.h"
#include "db/StudentTable.h"
#include "platform/Message.h"
#include "support/PgCluster.h"
#include "support/TempStation.h"

namespace {

// Control 1095 is the OK button, 1059 the exit button and 1089 the tick box, without which OK only
// shows a message and asks nothing.
class InitDlgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("zs"),
                           QStringLiteral("已照"), QByteArray("\xff\xd8\xff\xd9", 4));
        station.addStudent(QStringLiteral("二班"), QStringLiteral("1"), QStringLiteral("李四"), QStringLiteral("ls"));
        // This row lies outside the roster: OK must empty info but leave infomb at one row.
        station.exec(QStringLiteral("INSERT INTO infomb VALUES ('班级','序号','姓名','图片命名','采集状态')"));
        ASSERT_TRUE(db.Connect());
        dlg.OnInitDialog();
        dlg.show();
    }

    int count(const char* table) {
        return db.OpenQuery(db::Statement{.table = QString::fromLatin1(table)})->RecordCount();
    }
    void clickOk() { QTest::mouseClick(dlg.controlAs<CImageButton>(1095), Qt::LeftButton); }

    TempStation station;
    platform::MessageHook messages;
    CAdoDatabase db;
    // Built from db, so it has to be declared after it: members are constructed in declaration
    // order and destroyed in reverse, which also ends the dialog before its database.
    CInitDlg dlg{db};
};

}  // namespace

TEST_F(InitDlgTest, AsksForTheTickThenWarnsAndStaysOpenOnCancel) {
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("系统初始化"));
    EXPECT_EQ(dlg.controlAs<CImageButton>(1095)->IconImageId(), 162);
    EXPECT_EQ(dlg.controlAs<CImageButton>(1059)->IconImageId(), 170);
    ASSERT_FALSE(dlg.controlAs<QCheckBox>(1089)->isChecked());

    clickOk();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("选择数据库!")});
    EXPECT_EQ(messages.records()[0].caption, platform::applicationTitle());

    messages.clear();
    dlg.controlAs<QCheckBox>(1089)->setChecked(true);
    // Queued before the click, because the dialog's handler asks its question before mouseClick
    // returns.
    messages.queueAnswer(platform::Answer::Cancel);
    clickOk();
    ASSERT_EQ(messages.records().size(), 1);
    const platform::MessageRecord& warning = messages.records()[0];
    EXPECT_EQ(warning.text, QStringLiteral("初始化将数据彻底清除，确定吗？"));
    EXPECT_EQ(warning.caption, QStringLiteral("警告！"));
    EXPECT_EQ(warning.buttons, platform::Buttons::OkCancel);
    EXPECT_EQ(warning.icon, platform::Icon::Exclamation);

    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(count("info"), 2);
}

TEST_F(InitDlgTest, OkEmptiesTheRosterOnlyAndCloses) {
    dlg.controlAs<QCheckBox>(1089)->setChecked(true);
    messages.queueAnswer(platform::Answer::Ok);
    clickOk();
    EXPECT_EQ(count("info"), 0);
    EXPECT_EQ(count("infomb"), 1);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(InitDlgTest, ExitAndEscapeCloseWithoutAQuestion) {
    // With the tick set, only the choice of button or key keeps the two rows in info.
    dlg.controlAs<QCheckBox>(1089)->setChecked(true);
    QTest::mouseClick(dlg.controlAs<CImageButton>(1059), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(dlg.isVisible());
    dlg.show();
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_TRUE(messages.texts().isEmpty());
    EXPECT_EQ(count("info"), 2);
}

// On a shared roster the initialisation asks once more, naming the server, and only
// then empties the roster for every station.
TEST(InitDlgShared, AsksOnceMoreBecauseEveryStationLosesItsRoster) {
    QString error;
    PgCluster* pg = PgCluster::Shared(&error);
    ASSERT_NE(pg, nullptr) << error.toStdString();
    const QString url = pg->createDatabase(QStringLiteral("init_shared"), &error);
    ASSERT_FALSE(url.isEmpty()) << error.toStdString();
    ASSERT_TRUE(CreateServerTables(url, &error)) << error.toStdString();
    ASSERT_TRUE(
        pg->psql(QStringLiteral("init_shared"), QStringLiteral("INSERT INTO info (姓名) VALUES ('甲'), ('乙')")));
    CAdoDatabase db;
    CAdoDatabase otherStation;
    ASSERT_TRUE(db.Open(url, &error)) << error.toStdString();
    ASSERT_TRUE(otherStation.Open(url, &error)) << error.toStdString();
    platform::MessageHook messages;
    CInitDlg dlg(db);
    dlg.OnInitDialog();
    dlg.show();
    dlg.controlAs<QCheckBox>(1089)->setChecked(true);
    // Both rounds use the same dialog: Cancel at the second question leaves the two rows, then the
    // Ok round clicks again and brings the count to 0.
    for (const platform::Answer second : {platform::Answer::Cancel, platform::Answer::Ok}) {
        messages.clear();
        messages.queueAnswer(platform::Answer::Ok);
        // Answers are used in the order queued: Ok for the usual warning, then this round's answer
        // for the question that names the server.
        messages.queueAnswer(second);
        QTest::mouseClick(dlg.controlAs<CImageButton>(1095), Qt::LeftButton);
        ASSERT_EQ(messages.records().size(), 2);
        EXPECT_TRUE(messages.texts()[1].contains(QStringLiteral("所有工作站"))) << messages.texts()[1].toStdString();
        EXPECT_TRUE(messages.texts()[1].contains(QStringLiteral("/init_shared"))) << messages.texts()[1].toStdString();
        // Counted through the other connection, which sees the rows as the server holds them.
        EXPECT_EQ(otherStation.OpenQuery(student::SelectAll())->RecordCount(), second == platform::Answer::Ok ? 0 : 2);
    }
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}
