// The roster dialogs on a roster shared through a throwaway PostgreSQL server that
// freezes (SIGSTOP) while a request of theirs is on its way: the dialog keeps answering,
// says what it waits for, and once the server goes on the request completes, or fails
// with a message naming the server when the freeze outlasted the answer timeout. Not
// under ThreadSanitizer: it cannot follow the forks that start and stop the server.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "controls/RosterListCtrl.h"
#include "db/AdoDatabase.h"
#include "edit/EditStudentDlg.h"
#include "platform/Message.h"
#include "platform/Shell.h"
#include "roster/DialogDb.h"
#include "sheet/ExportInfoDlg.h"
#include "sheet/ImportDlg.h"
#include "sheet/ImportJob.h"
#include "sheet/RosterImport.h"
#include "sheet/Workbook.h"
#include "support/EngineFixture.h"
#include "support/PgCluster.h"

namespace {

// The longest the GUI thread leaves a 10 ms timer waiting while it runs.
class GuiGaps {
  public:
    GuiGaps() {
        clock_.start();
        QObject::connect(&tick_, &QTimer::timeout, &tick_, [this] {
            longest_ = std::max(longest_, clock_.elapsed() - last_);
            last_ = clock_.elapsed();
        });
        tick_.start(10);
    }
    qint64 longest() const { return longest_; }

  private:
    QElapsedTimer clock_;
    QTimer tick_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

class FrozenServerDlg : public ::testing::Test {
  protected:
    void SetUp() override {
        QString error;
        pg = PgCluster::Shared(&error);
        ASSERT_NE(pg, nullptr) << error.toStdString();
        static int counter = 0;
        const QString url = pg->createDatabase(QStringLiteral("dialogs_%1").arg(++counter), &error);
        ASSERT_FALSE(url.isEmpty()) << error.toStdString();
        ASSERT_TRUE(CreateServerTables(url, &error)) << error.toStdString();
        ASSERT_TRUE(db.Open(url, &error)) << error.toStdString();
        ASSERT_TRUE(AddNumberedStudents(db, QStringLiteral("2"), 40));
    }
    void TearDown() override {
        pg->resume();
        EXPECT_TRUE(roster::DialogDb::WaitForLeftWorkers(30000));
        CAdoDatabase::SetServerAnswerTimeout(10000);
    }
    int count(const QString& where) {
        const RecordsetPtr rs = db.OpenQuery({.table = QStringLiteral("info"), .where = where});
        return rs->IsOpen() ? rs->RecordCount() : -1;
    }

    PgCluster* pg = nullptr;
    CAdoDatabase db;  // the window's connection; the dialogs never use it themselves
    platform::MessageHook messages;
};

// One request of a dialog: how to start it, the text shown while it waits, whether it is
// still on its way, and what it left once it ended well.
struct Request {
    const char* name;
    std::function<void()> start;
    std::function<QString()> shown;
    std::function<bool()> busy;
    std::function<bool()> done;
};

}  // namespace

TEST_F(FrozenServerDlg, EveryRequestWaitsWithoutFreezingTheDialogAndEndsOnceTheServerAnswers) {
    CEditStudentDlg edit(db);
    edit.OnInitDialog();
    CImportDlg import(db);
    import.OnInitDialog();
    std::unique_ptr<CExportInfoDlg> exporter;
    auto* searchEdit = edit.controlAs<QLineEdit>(1162);
    auto* totals = edit.controlAs<QLabel>(1129);
    const auto field = [&](int id, const QString& text) { edit.controlAs<QLineEdit>(id)->setText(text); };
    // Each dialog's worker has its connection before the server freezes.
    searchEdit->setText(QStringLiteral("(全部)"));
    edit.OnSearch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !edit.IsBusy(); }, 15000));
    import.RefreshList();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !import.IsReading(); }, 15000));
    ASSERT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();

    const Request requests[] = {
        {"edit: search",
         [&] {
             searchEdit->setText(QStringLiteral("学生3"));
             edit.OnSearch();
         },
         [&] { return totals->text(); }, [&] { return edit.IsBusy(); },
         [&] { return edit.list()->RowCount() == 11 && edit.pageCount() == 1; }},
        {"edit: add",
         [&] {
             field(1000, QStringLiteral("3"));
             field(1037, QStringLiteral("1"));
             field(1038, QStringLiteral("新生"));
             field(1001, QStringLiteral("n1"));
             edit.OnSave();
         },
         [&] { return totals->text(); }, [&] { return edit.IsBusy(); },
         [&] { return count(QStringLiteral("\"姓名\" = '新生'")) == 1; }},
        {"edit: overwrite",
         [&] {
             messages.queueAnswer(platform::Answer::Yes);
             field(1000, QStringLiteral("4"));
             field(1037, QStringLiteral("2"));
             field(1038, QStringLiteral("学生7"));
             field(1001, QString());
             edit.OnSave();
         },
         [&] { return totals->text(); }, [&] { return edit.IsBusy(); },
         [&] { return count(QStringLiteral("\"姓名\" = '学生7' AND \"班级\" = '4'")) == 1; }},
        {"import: list", [&] { import.RefreshList(); }, [&] { return import.controlAs<QLabel>(1130)->text(); },
         [&] { return import.IsReading(); }, [&] { return import.controlAs<CRosterListCtrl>(1010)->RowCount() >= 40; }},
        {"export: the table at set-up",
         [&] {
             exporter = std::make_unique<CExportInfoDlg>(db);
             exporter->OnInitDialog();
         },
         [&] { return exporter->controlAs<QProgressBar>(1121)->format(); }, [&] { return exporter->IsReading(); },
         [&] { return exporter->controlAs<CRosterListCtrl>(1010)->RowCount() >= 40; }},
    };
    for (const Request& r : requests) {
        SCOPED_TRACE(r.name);
        messages.clear();
        ASSERT_TRUE(pg->pause());
        GuiGaps gaps;
        r.start();
        ASSERT_TRUE(r.busy());
        EXPECT_TRUE(r.shown().startsWith(QStringLiteral("正在"))) << r.shown().toStdString();
        QTest::qWait(1500);
        EXPECT_TRUE(r.busy()) << "the server is frozen: nothing can have come";
        std::printf("%s: longest wait of the GUI thread while the server was frozen: %lld ms\n", r.name,
                    static_cast<long long>(gaps.longest()));
        EXPECT_LT(gaps.longest(), 100);
        ASSERT_TRUE(pg->resume());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !r.busy(); }, 15000));
        EXPECT_FALSE(r.shown().startsWith(QStringLiteral("正在"))) << r.shown().toStdString();
        EXPECT_TRUE(r.done());
        const int questions = QString::fromUtf8(r.name) == QStringLiteral("edit: overwrite") ? 1 : 0;
        EXPECT_EQ(messages.texts().size(), questions) << messages.texts().join(u'|').toStdString();
    }
}

// A freeze longer than the answer timeout: the request fails with a message that says
// what failed and why, the dialog keeps what it showed, and a dialog closed while its
// request waits goes at once; a change it had sent is still stored and announced.
TEST_F(FrozenServerDlg, AFreezeLongerThanTheAnswerTimeoutFailsClearlyAndAClosingDialogDoesNotWait) {
    CAdoDatabase::SetServerAnswerTimeout(1000);
    auto edit = std::make_unique<CEditStudentDlg>(db);
    edit->OnInitDialog();
    auto* searchEdit = edit->controlAs<QLineEdit>(1162);
    searchEdit->setText(QStringLiteral("(全部)"));
    edit->OnSearch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !edit->IsBusy(); }, 15000));
    ASSERT_EQ(edit->list()->RowCount(), 30);
    const QString totals = edit->controlAs<QLabel>(1129)->text();

    ASSERT_TRUE(pg->pause());
    GuiGaps gaps;
    edit->controlAs<QLineEdit>(1000)->setText(QStringLiteral("3"));
    edit->controlAs<QLineEdit>(1037)->setText(QStringLiteral("1"));
    edit->controlAs<QLineEdit>(1038)->setText(QStringLiteral("新生"));
    edit->OnSave();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !edit->IsBusy(); }, 15000));
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].startsWith(QStringLiteral("操作失败!"))) << messages.texts()[0].toStdString();
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("没有回答"))) << messages.texts()[0].toStdString();
    EXPECT_EQ(edit->list()->RowCount(), 30);
    EXPECT_EQ(edit->controlAs<QLabel>(1129)->text(), totals);
    EXPECT_EQ(edit->controlAs<QLineEdit>(1038)->text(), QStringLiteral("新生")) << "the fields keep what was typed";

    // Closed while a search waits: the dialog goes at once, its worker later.
    searchEdit->setText(QStringLiteral("(全部)"));
    edit->OnSearch();
    ASSERT_TRUE(edit->IsBusy());
    QTest::qWait(200);
    edit.reset();
    QTest::qWait(200);
    std::printf("longest wait of the GUI thread while the server was frozen, the dialog closed: %lld ms\n",
                static_cast<long long>(gaps.longest()));
    EXPECT_LT(gaps.longest(), 100);
    ASSERT_TRUE(pg->resume());
    EXPECT_TRUE(roster::DialogDb::WaitForLeftWorkers(30000));
    EXPECT_EQ(messages.texts().size(), 1) << "the late answer is dropped";

    // Closed while a save waits, the server back within the answer timeout: the student
    // is stored all the same, and whoever shows the roster hears of it then.
    edit = std::make_unique<CEditStudentDlg>(db);
    edit->OnInitDialog();
    QObject window;
    int notices = 0;
    edit->SetLateChangeNotice(&window, [&] { ++notices; });
    edit->controlAs<QLineEdit>(1000)->setText(QStringLiteral("3"));
    edit->controlAs<QLineEdit>(1037)->setText(QStringLiteral("2"));
    edit->controlAs<QLineEdit>(1038)->setText(QStringLiteral("晚到"));
    ASSERT_TRUE(pg->pause());
    edit->OnSave();
    ASSERT_TRUE(edit->IsBusy());
    edit.reset();
    QTest::qWait(300);
    EXPECT_EQ(notices, 0);
    ASSERT_TRUE(pg->resume());
    EXPECT_TRUE(QTest::qWaitFor([&] { return notices == 1; }, 15000));
    EXPECT_TRUE(roster::DialogDb::WaitForLeftWorkers(30000));
    EXPECT_EQ(count(QStringLiteral("\"姓名\" = '晚到'")), 1);
    EXPECT_EQ(messages.texts().size(), 1);
}

// An import that the server freezes in the middle of a row: closing the dialog does not
// wait for the row; the import stays the program's one import until the row has ended,
// and the caller hears of it then. The rows stored are the sheet's first rows, in order.
TEST_F(FrozenServerDlg, ClosingDuringAFrozenImportLeavesTheRowInProgressToEndOnItsOwn) {
    constexpr int kRows = 5000;
    QList<QStringList> grid = {{"班级", "序号", "姓名", "图片命名", "采集状态"}};
    for (int i = 1; i <= kRows; ++i) {
        grid.append({"9", QString::number(i), QStringLiteral("导入%1").arg(i), QStringLiteral("i%1").arg(i)});
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("roster.xls"));
    QString error;
    ASSERT_TRUE(xls::SaveWorkbookFile(path, {{xls::Worksheet{roster::kTemplateSheet, false, grid}}}, &error))
        << error.toStdString();
    platform::ShellHook shell;
    auto import = std::make_unique<CImportDlg>(db);
    import->OnInitDialog();
    QObject window;
    int notices = 0;
    import->SetLateChangeNotice(&window, [&] { ++notices;
});
shell.queueFileName(path);
import->OnBrowse();
import->OnOK();
ASSERT_TRUE(import->IsImporting());
auto* bar = import->controlAs<QProgressBar>(1121);
ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() >= 100; }, 60000));
ASSERT_TRUE(pg->pause());
QTest::qWait(200);  // the worker is inside a row now
GuiGaps gaps;
import.reset();
QTest::qWait(300);
std::printf("longest wait of the GUI thread while the import's server was frozen, the dialog closed: %lld ms\n",
            static_cast<long long>(gaps.longest()));
EXPECT_LT(gaps.longest(), 100);
EXPECT_TRUE(ImportJob::Running()) << "the row in progress has not ended";
EXPECT_EQ(notices, 0);
ASSERT_TRUE(pg->resume());
ASSERT_TRUE(QTest::qWaitFor([&] { return notices == 1; }, 15000));
EXPECT_FALSE(ImportJob::Running());
EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
const RecordsetPtr rs = db.OpenQuery({.table = QStringLiteral("info"), .where = QStringLiteral("\"班级\" = '9'")});
ASSERT_TRUE(rs->IsOpen());
EXPECT_GE(rs->RecordCount(), 100);
EXPECT_LT(rs->RecordCount(), kRows);
for (int k = 1; !rs->IsEOF(); rs->MoveNext(), ++k) {
    ASSERT_EQ(rs->CollectText(1), QString::number(k)) << "row " << k;
}
}
