#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "ExportFixture.h"
#include "db/AdoDatabase.h"
#include "export/PhotoExport.h"

using photoexport::ExportClass;
using photoexport::ExportStatus;

namespace {

class PhotoExportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(outside.isValid());
        ASSERT_TRUE(QDir(outside.path()).mkdir(QStringLiteral("out")));
        ASSERT_TRUE(db.Connect());
    }
    QString out() const { return outside.filePath(QStringLiteral("out")); }

    TempStation station;
    CAdoDatabase db;
    // The export folder sits alone in this one, so anything written beside it shows.
    QTemporaryDir outside;
};

}  // namespace

TEST_F(PhotoExportTest, WritesTheStoredBytesOfEveryStudentWithAPhoto) {
    const QByteArray a = MakeJpeg(1), b = MakeJpeg(2), c = MakeJpeg(3), d = MakeJpeg(4);
    station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("2013001"),
                       QStringLiteral("已照"), a);
    station.addStudent(QStringLiteral("一班"), QStringLiteral("2"), QStringLiteral("李四"), QStringLiteral("2013002"));
    station.addStudent(QStringLiteral("一班"), QStringLiteral("3"), QStringLiteral("王五"), QStringLiteral("王五"),
                       QStringLiteral("已照"), b);
    station.addStudent(QStringLiteral("一班"), QStringLiteral("4"), QStringLiteral("无名"), QString(), QString(), c);
    station.addStudent(QStringLiteral("二班"), QStringLiteral("1"), QStringLiteral("赵六"), QStringLiteral("2013001"),
                       QStringLiteral("已照"), d);

    const photoexport::ExportResult result = ExportClass(db, QStringLiteral("一班"), out());
    EXPECT_EQ(result.status, ExportStatus::Done);
    EXPECT_EQ(result.filesWritten, 3);
    // No file for the student without a photo, ".jpg" for the empty picture name, and
    // nothing of the other class.
    EXPECT_EQ(FilesUnder(outside.path()),
              (QStringList{QStringLiteral("out/一班/.jpg"), QStringLiteral("out/一班/2013001.jpg"),
                           QStringLiteral("out/一班/王五.jpg")}));
    EXPECT_EQ(ReadAll(out() + QStringLiteral("/一班/2013001.jpg")), a);
    EXPECT_EQ(ReadAll(out() + QStringLiteral("/一班/王五.jpg")), b);
    EXPECT_EQ(ReadAll(out() + QStringLiteral("/一班/.jpg")), c);

    // Exporting again replaces the files; of two students with one picture name the
    // later one ends up in the file.
    station.exec(QStringLiteral("UPDATE info SET 图片命名 = '2013001' WHERE 姓名 = '王五'"));
    EXPECT_EQ(ExportClass(db, QStringLiteral("一班"), out()).status, ExportStatus::Done);
    EXPECT_EQ(ReadAll(out() + QStringLiteral("/一班/2013001.jpg")), b);
    EXPECT_EQ(ReadAll(out() + QStringLiteral("/一班/王五.jpg")), b) << "an earlier file stays";
    EXPECT_EQ(FilesUnder(out()).size(), 3) << "no temporary file is left";

    // A class without any photo still gets its folder; an unknown class writes nothing.
    EXPECT_EQ(ExportClass(db, QStringLiteral("三班"), out()).filesWritten, 0);
    EXPECT_TRUE(QFileInfo(out() + QStringLiteral("/三班")).isDir());
}

TEST_F(PhotoExportTest, NamesThatWouldLeaveTheFolderWriteNothing) {
    const QByteArray photo = MakeJpeg(7);
    struct Case {
        QString className;
        QString imageName;
    };
    const Case cases[] = {
        {QStringLiteral("../evil"), QStringLiteral("x")},
        {QStringLiteral(".."), QStringLiteral("x")},
        {QStringLiteral("/abs"), QStringLiteral("x")},
        {QStringLiteral("a\\..\\..\\b"), QStringLiteral("x")},
        {QStringLiteral("一班"), QStringLiteral("../../x")},
        {QStringLiteral("一班"), QStringLiteral("/abs")},
        {QStringLiteral("一班"), QStringLiteral("..\\x")},
        {QStringLiteral("一班"), QStringLiteral("x") + QChar(0) + QStringLiteral("/../../y")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className.toStdString() + " " + c.imageName.toStdString());
        station.exec(QStringLiteral("DELETE FROM info"));
        station.addStudent(c.className, QStringLiteral("1"), QStringLiteral("甲"), QStringLiteral("first"),
                           QStringLiteral("已照"), photo);
        station.addStudent(c.className, QStringLiteral("2"), QStringLiteral("乙"), c.imageName, QStringLiteral("已照"),
                           photo);
        station.addStudent(c.className, QStringLiteral("3"), QStringLiteral("丙"), QStringLiteral("after"),
                           QStringLiteral("已照"), photo);
        const photoexport::ExportResult result = ExportClass(db, c.className, out());
        EXPECT_EQ(result.status, ExportStatus::FileFailed);
        const QStringList files = FilesUnder(outside.path());
        if (photoexport::StaysInFolder(c.className)) {
            // The class stops at the student whose name no file can hold.
            EXPECT_EQ(files, QStringList{QStringLiteral("out/一班/first.jpg")});
        } else {
            EXPECT_TRUE(files.isEmpty()) << files.join(u' ').toStdString();
        }
        EXPECT_TRUE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot) ==
                    QStringList{QStringLiteral("out")});
        QDir(out()).removeRecursively();
        QDir(outside.path()).mkdir(QStringLiteral("out"));
    }
}

TEST_F(PhotoExportTest, AClassFolderThatCannotBeMadeFailsAtItsFirstPhoto) {
    station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("甲"), QStringLiteral("a"),
                       QString(), MakeJpeg(1));
    QFile blocker(out() + QStringLiteral("/一班"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(ExportClass(db, QStringLiteral("一班"), out()).status, ExportStatus::FileFailed);
}

TEST_F(PhotoExportTest, AWriteThatRunsOutOfSpaceLeavesNoCutOffPhoto) {
    const QByteArray small = MakeJpeg(1, 20, 20);
    const QByteArray large = MakeNoisyJpeg(2, 300, 300);
    ASSERT_GT(large.size(), 64 * 1024);
    station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("甲"), QStringLiteral("a"),
                       QString(), small);
    station.addStudent(QStringLiteral("一班"), QStringLiteral("2"), QStringLiteral("乙"), QStringLiteral("b"),
                       QString(), small);
    ASSERT_EQ(ExportClass(db, QStringLiteral("一班"), out()).status, ExportStatus::Done);
    station.exec(
        QStringLiteral("UPDATE info SET 图片数据 = X'%1' WHERE 姓名 = '甲'").arg(QString::fromLatin1(large.toHex())));

    // Files may not grow past 32 KB for the moment: the write of the large photo
    // stops part of the way, like on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit limited = old;
    limited.rlim_cur = 32 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const photoexport::ExportResult result = ExportClass(db, QStringLiteral("一班"), out());
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_DFL);

    EXPECT_EQ(result.status, ExportStatus::FileFailed);
    EXPECT_EQ(result.failedPath, out() + QStringLiteral("/一班/a.jpg"));
    EXPECT_EQ(ReadAll(out() + QStringLiteral("/一班/a.jpg")), small) << "the earlier photo stays whole";
    EXPECT_EQ(FilesUnder(out()), (QStringList{QStringLiteral("一班/a.jpg"), QStringLiteral("一班/b.jpg")}));
}

TEST_F(PhotoExportTest, ListsEveryClassOnceInAscendingOrder) {
    for (const char* cls : {"3班", "1班", "2班", "1班", "3班", "1班"}) {
        station.addStudent(QString::fromUtf8(cls), QStringLiteral("1"), QStringLiteral("甲"), QStringLiteral("a"));
    }
    EXPECT_EQ(photoexport::DistinctClasses(db),
              (QStringList{QStringLiteral("1班"), QStringLiteral("2班"), QStringLiteral("3班")}));
    station.exec(QStringLiteral("DELETE FROM info"));
    EXPECT_TRUE(photoexport::DistinctClasses(db).isEmpty());
}
