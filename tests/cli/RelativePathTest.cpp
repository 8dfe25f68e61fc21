#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QTemporaryDir>

#include "CliRun.h"
#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "support/TempStation.h"

using clitest::FilesUnder;
using clitest::Outcome;
using clitest::Quorvel;

namespace {

QByteArray Jpeg() {
    QImage image(120, 160, QImage::Format_RGB32);
    image.fill(qRgb(90, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

QStringList NamesIn(const TempStation& station) {
    CAdoDatabase db;
    QString error;
    EXPECT_TRUE(db.Open(station.databasePath(), &error)) << error.toStdString();
    QStringList names;
    RecordsetPtr rs = db.OpenQuery(student::SelectOrderedByClass());
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
        names.append(student::ReadStudent(*rs).studentName);
    }
    return names;
}

// The command is typed in one folder (the shell's) and names the station in another by
// a relative --station; the files it names are the shell's. The station folder holds a
// folder and a workbook of the same names, which must stay untouched.
class RelativePaths : public ::testing::Test {
  protected:
    void SetUp() override {
        station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("zs"),
                           QStringLiteral("已照"), Jpeg());
        station.addStudent(QStringLiteral("一班"), QStringLiteral("2"), QStringLiteral("王五"), QStringLiteral("ww"));
        shell = shellDir.path();
        stationArg = QDir(shell).relativeFilePath(station.path());
        ASSERT_TRUE(stationArg.startsWith(QLatin1String("..")));
        for (const QString& folder : {QStringLiteral("photos"), QStringLiteral("only-in-station")}) {
            ASSERT_TRUE(QDir().mkpath(station.file(folder)));
        }
        ASSERT_TRUE(QDir().mkpath(shell + QStringLiteral("/photos")));
    }

    Outcome run(const QStringList& args) {
        return Quorvel(QStringList{QStringLiteral("--station"), stationArg} + args, shell);
    }

    TempStation station;
    QTemporaryDir shellDir;
    QString shell;
    QString stationArg;
};

}  // namespace

TEST_F(RelativePaths, ImportReadsTheWorkbookOfTheShellsFolderNotTheStations) {
    ASSERT_TRUE(
        QFile::copy(TestData(QStringLiteral("sheet/xlsx_openpyxl.xlsx")), shell + QStringLiteral("/roster.xlsx")));
    // A workbook of the same name in the station folder, with a student of its own.
    QString out;
    ASSERT_EQ(RunProgram(QStringLiteral("/usr/bin/python3"),
                         {QStringLiteral("-c"),
                          QStringLiteral("import sys, openpyxl\n"
                                         "wb = openpyxl.Workbook(); t = wb.active; t.title = '学生信息模板'\n"
                                         "t.append(['班级', '序号', '姓名', '图片命名', '采集状态'])\n"
                                         "t.append(['九班', '1', '诱饵', 'decoy'])\n"
                                         "wb.save(sys.argv[1])"),
                          station.file(QStringLiteral("roster.xlsx"))},
                         &out),
              0)
        << out.toStdString();
    const Outcome r = run({QStringLiteral("import"), QStringLiteral("roster.xlsx"), QStringLiteral("--json")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.json().value(QStringLiteral("file")).toString(), shell + QStringLiteral("/roster.xlsx"));
    EXPECT_EQ(r.json().value(QStringLiteral("stored")).toInt(), 3);
    const QStringList names = NamesIn(station);
    EXPECT_TRUE(names.contains(QStringLiteral("王五")) && names.contains(QStringLiteral("钱七")))
        << names.join(u',').toStdString();
    EXPECT_FALSE(names.contains(QStringLiteral("诱饵")));
    EXPECT_EQ(names.size(), 2 + 3);

    // A workbook only the station folder has is not found, and the message says where
    // it was looked for.
    ASSERT_TRUE(QFile::remove(shell + QStringLiteral("/roster.xlsx")));
    const Outcome missing = run({QStringLiteral("import"), QStringLiteral("roster.xlsx")});
    EXPECT_EQ(missing.code, 2);
    EXPECT_TRUE(missing.err.contains(shell + QStringLiteral("/roster.xlsx"))) << missing.err.toStdString();
    EXPECT_EQ(NamesIn(station).size(), 5);
}

// Every option that names a file or folder, relative: written where the command was
// typed (the JSON names it absolutely), or refused naming that place; never in the
// station folder.
TEST_F(RelativePaths, EveryPathOptionIsTakenFromTheShellsFolder) {
    QStringList stationFiles = FilesUnder(station.path());
    const struct {
        QStringList args;
        bool stationAfter;  // --station DIR after the command instead of before it
        int code;
        const char* jsonKey;  // for a command that ran: its absolute path in the JSON ...
        const char* shown;    // ... relative to the shell's folder
        QStringList written;  // files that appear in the shell's folder
    } cases[] = {
        {{"export-roster", "roster.xls"}, false, 0, "file", "roster.xls", {"roster.xls"}},
        {{"export-roster", "./template.xls", "--template"}, true, 0, "file", "template.xls", {"template.xls"}},
        {{"export-photos", "photos"}, false, 0, "folder", "photos", {"photos/一班/zs.jpg"}},
        {{"export-photos", "photos/", "--name", "{序号}.jpg", "--missing-report", "missing.csv"},
         true,
         0,
         "folder",
         "photos",
         {"photos/1.jpg", "missing.csv"}},
        {{"export-photos", "photos", "--name", "{序号}-b.jpg", "--missing-report=missing2.csv"},
         false,
         0,
         "folder",
         "photos",
         {"photos/1-b.jpg", "missing2.csv"}},
        // Folders only the station has.
        {{"export-roster", "only-in-station/r.xls"}, false, 2, nullptr, nullptr, {}},
        {{"export-photos", "only-in-station"}, true, 2, nullptr, nullptr, {}},
        {{"export-photos", "photos", "--missing-report", "only-in-station/m.csv"}, false, 2, nullptr, nullptr, {}},
    };
    QStringList written;
    for (const auto& c : cases) {
        const std::string what = c.args.join(u' ').toStdString();
        const QStringList station{QStringLiteral("--station"), stationArg};
        const QStringList args = c.stationAfter ? c.args + station : station + c.args;
        const Outcome r = Quorvel(args + QStringList{QStringLiteral("--json")}, shell);
        EXPECT_EQ(r.code, c.code) << what << "\n" << r.err.toStdString();
        if (c.code == 0) {
            EXPECT_EQ(r.json().value(QString::fromUtf8(c.jsonKey)).toString(),
                      shell + u'/' + QString::fromUtf8(c.shown))
                << what;
        } else {
            EXPECT_TRUE(r.err.contains(shell + QStringLiteral("/only-in-station")))
                << what << ": " << r.err.toStdString();
        }
        written += c.written;
        written.sort();
        EXPECT_EQ(FilesUnder(shell), written) << what;
    }
    // The station folder is as it was (the lock file aside, which whoever locks makes).
    QStringList after = FilesUnder(station.path());
    after.removeAll(QStringLiteral("data/.lock"));
    stationFiles.removeAll(QStringLiteral("data/.lock"));
    EXPECT_EQ(after, stationFiles);
}
