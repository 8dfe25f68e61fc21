/*
 * Exports photos from a temporary station's database into a temporary folder and compares what is
 * on disk, names and bytes, with what was stored. Rows go in through station, the export reads
 * them through db, and the returned counts are checked against a listing of the folder. Failures
 * are provoked for real: a plain file where a class folder belongs, a limit on file size, a child
 * process killed in mid-write, a stop flag raised from a callback. Some tests skip the database
 * and call the single steps of a photo's write. The size limit and signal action belong to the
 * whole process, so a test that changes them has to put them back.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>

#include "ExportFixture.h"
#include "db/AdoDatabase.h"
#include "export/PhotoExport.h"
#include "export/PhotoWriter.h"

using photoexport::ExportClass;
using photoexport::ExportStatus;

namespace {

// Gives each test its own station, an open connection to it and an empty export folder. station is
// declared before db, so it is built first and destroyed last, and the connection is gone before
// the station is.
class PhotoExportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so the tests can count on the
        // folder and the connection.
        ASSERT_TRUE(outside.isValid());
        ASSERT_TRUE(QDir(outside.path()).mkdir(QStringLiteral("out")));
        // The connection is opened before a test has added any row, so the exports have to find
        // rows that were stored after it was made.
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
    // Four different seeds, so that a file holding another student's photo fails the byte
    // comparison.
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
    // Three of the four students of 一班 have a photo. 无名 counts although both the status and the
    // picture name are empty: the stored photo decides, not the status.
    EXPECT_EQ(result.filesWritten, 3);
    // No file for the student without a photo, ".jpg" for the empty picture name, and
    // nothing of the other class.
    EXPECT_EQ(FilesUnder(outside.path()),
              (QStringList{QStringLiteral("out/一班/.jpg"), QStringLiteral("out/一班/2013001.jpg"),
                           QStringLiteral("out/一班/王五.jpg")}));
    EXPECT_EQ(ReadAll(out() + QStringLiteral("/一班/2013001.jpg")), a);
    EXPECT_EQ(ReadAll(out() + QStringLiteral("/一班/王五.jpg")), b);
    EXPECT_EQ(ReadAll(out() + QStringLiteral("/一班/.jpg")), c);

    // Exporting again replaces the files.
    const QByteArray a2 = MakeJpeg(11);
    // The new bytes are put in as an SQL hex literal, straight into the row, so that the second
    // export has something different to write under the same name.
    station.exec(
        QStringLiteral("UPDATE info SET 图片数据 = X'%1' WHERE 姓名 = '张三'").arg(QString::fromLatin1(a2.toHex())));
    EXPECT_EQ(ExportClass(db, QStringLiteral("一班"), out()).status, ExportStatus::Done);
    EXPECT_EQ(ReadAll(out() + QStringLiteral("/一班/2013001.jpg")), a2);
    // Still three files after two exports: the replaced photo took over its old name and added no
    // second file.
    EXPECT_EQ(FilesUnder(out()).size(), 3) << "no temporary file is left";

    // A class without any photo still gets its folder; an unknown class writes nothing.
    EXPECT_EQ(ExportClass(db, QStringLiteral("三班"), out()).filesWritten, 0);
    // The folder is made even though no photo goes into it, so an empty folder tells a class
    // without photos from one that was not exported.
    EXPECT_TRUE(QFileInfo(out() + QStringLiteral("/三班")).isDir());
}

TEST_F(PhotoExportTest, NamesThatWouldLeaveTheFolderWriteNothing) {
    const QByteArray photo = MakeJpeg(7);
    struct Case {
        QString className;
        QString imageName;
    };
    // The first four cases carry the bad text in the class name, the last four in the picture
    // name. A backslash has to count as a separator although Linux allows it in a name. With the
    // zero character, a system call would see only "x", while the whole string climbs out of the
    // folder.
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
        // The table is emptied for each case, so the three students added below are the whole
        // class. The doubtful name sits between two good ones to show where the export stops.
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
        // A bad class name spoils the path of each of its students, so not even "first" is
        // written. With the good class 一班, "first" is written, the second student fails, and
        // "after" is not reached.
        if (photoexport::StaysInFolder(c.className)) {
            // The class stops at the student whose name no file can hold.
            EXPECT_EQ(files, QStringList{QStringLiteral("out/一班/first.jpg")});
        } else {
            EXPECT_TRUE(files.isEmpty()) << files.join(u' ').toStdString();
        }
        // Looks beside the export folder: "../evil" taken literally would show up here as a second
        // entry next to out.
        EXPECT_TRUE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot) ==
                    QStringList{QStringLiteral("out")});
        // This removes out itself along with its contents, so it has to be made again for the next
        // case to start from an empty folder.
        QDir(out()).removeRecursively();
        QDir(outside.path()).mkdir(QStringLiteral("out"));
    }
}

TEST_F(PhotoExportTest, AClassFolderThatCannotBeMadeFailsAtItsFirstPhoto) {
    station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("甲"), QStringLiteral("a"),
                       QString(), MakeJpeg(1));
    // A plain file that already has the class's name makes it impossible to create the folder 一班.
    QFile blocker(out() + QStringLiteral("/一班"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(ExportClass(db, QStringLiteral("一班"), out()).status, ExportStatus::FileFailed);
}

// The classes of one export share a writer: a class whose files cannot be written
// ends with its own failure, and the classes after it are written whole and counted
// on their own.
TEST_F(PhotoExportTest, AClassThatFailsLeavesTheNextClassesWhole) {
    const QStringList classes = {QStringLiteral("一班"), QStringLiteral("二班"), QStringLiteral("三班")};
    for (const QString& cls : classes) {
        for (int i = 0; i < 3; ++i) {
            // i also seeds the photo, so p0 to p2 differ within a class while the three classes
            // hold the same photos.
            station.addStudent(cls, QString::number(i + 1), QStringLiteral("学生%1").arg(i),
                               QStringLiteral("p%1").arg(i), QStringLiteral("已照"), MakeJpeg(i));
        }
    }
    // Blocks the middle class, so that there is one class before the failure and one after it.
    QFile blocker(out() + QStringLiteral("/二班"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const photoexport::PhotosResult all = photoexport::ExportPhotos(db, classes, out());
    // Fatal, because the lines below index the list. A failed class still has its entry, in the
    // order the classes were asked for.
    ASSERT_EQ(all.classes.size(), 3);
    // A class that fails is not a stop: stopped stays false and the export goes on to the next
    // class.
    EXPECT_FALSE(all.stopped);
    EXPECT_EQ(all.classes[0].result.status, ExportStatus::Done);
    EXPECT_EQ(all.classes[0].result.filesWritten, 3);
    EXPECT_EQ(all.classes[1].result.status, ExportStatus::FileFailed);
    EXPECT_EQ(all.classes[1].result.filesWritten, 0);
    // The path named is that of the first photo, p0, although it is the folder above it that could
    // not be made.
    EXPECT_EQ(all.classes[1].result.failedPath, out() + QStringLiteral("/二班/p0.jpg"));
    EXPECT_EQ(all.classes[2].result.status, ExportStatus::Done);
    EXPECT_EQ(all.classes[2].result.filesWritten, 3);
    // The failure of 二班 must not leak into the result of the class after it.
    EXPECT_TRUE(all.classes[2].result.failedPath.isEmpty());
    // The total adds up the classes: 3 + 0 + 3.
    EXPECT_EQ(all.filesWritten, 6);
    for (const QString& cls : {classes[0], classes[2]}) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(ReadAll(out() + QStringLiteral("/%1/p%2.jpg").arg(cls).arg(i)), MakeJpeg(i)) << i;
        }
    }
}

TEST_F(PhotoExportTest, AWriteThatRunsOutOfSpaceLeavesNoCutOffPhoto) {
    const QByteArray small = MakeJpeg(1, 20, 20);
    const QByteArray large = MakeNoisyJpeg(2, 300, 300);
    // Guards the test itself: a photo below the 32 KB limit set further down would be written
    // whole, and nothing would be tested.
    ASSERT_GT(large.size(), 64 * 1024);
    station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("甲"), QStringLiteral("a"),
                       QString(), small);
    station.addStudent(QStringLiteral("一班"), QStringLiteral("2"), QStringLiteral("乙"), QStringLiteral("b"),
                       QString(), small);
    // The first export runs without a limit and puts whole files under both names, so the failing
    // one has an earlier photo it could damage.
    ASSERT_EQ(ExportClass(db, QStringLiteral("一班"), out()).status, ExportStatus::Done);
    station.exec(
        QStringLiteral("UPDATE info SET 图片数据 = X'%1' WHERE 姓名 = '甲'").arg(QString::fromLatin1(large.toHex())));

    // Files may not grow past 32 KB for the moment: the write of the large photo
    // stops part of the way, like on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    // The old limits are kept so that they can be put back exactly. With SIGXFSZ ignored, a write
    // past the limit returns an error instead of ending the test process.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit limited = old;
    // Only the soft limit is lowered. A process without privileges may raise that again up to the
    // hard limit, but could not undo a lowered hard limit.
    limited.rlim_cur = 32 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const photoexport::ExportResult result = ExportClass(db, QStringLiteral("一班"), out());
    // Put back before the checks, since the limit holds for each file this process writes, not
    // just for the photos.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_DFL);

    EXPECT_EQ(result.status, ExportStatus::FileFailed);
    EXPECT_EQ(result.failedPath, out() + QStringLiteral("/一班/a.jpg"));
    EXPECT_EQ(ReadAll(out() + QStringLiteral("/一班/a.jpg")), small) << "the earlier photo stays whole";
    // b.jpg is here from the first export. The listing also shows that the half-written large
    // photo left no temporary file.
    EXPECT_EQ(FilesUnder(out()), (QStringList{QStringLiteral("一班/a.jpg"), QStringLiteral("一班/b.jpg")}));
}

// Six rows in mixed order with repeats have to come back as three names, and an emptied table as
// an empty list, not as one empty name.
TEST_F(PhotoExportTest, ListsEveryClassOnceInAscendingOrder) {
    for (const char* cls : {"3班", "1班", "2班", "1班", "3班", "1班"}) {
        station.addStudent(QString::fromUtf8(cls), QStringLiteral("1"), QStringLiteral("甲"), QStringLiteral("a"));
    }
    EXPECT_EQ(photoexport::DistinctClasses(db),
              (QStringList{QStringLiteral("1班"), QStringLiteral("2班"), QStringLiteral("3班")}));
    station.exec(QStringLiteral("DELETE FROM info"));
    EXPECT_TRUE(photoexport::DistinctClasses(db).isEmpty());
}

// Two students of one class with one picture name would write one file: the first in
// the class's order is written, the second is reported by name and never replaces it.
TEST_F(PhotoExportTest, TheSecondStudentOfAFileIsReportedAndNeverReplacesTheFirst) {
    const QByteArray first = MakeJpeg(1), second = MakeJpeg(2), third = MakeJpeg(3), other = MakeJpeg(4);
    station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("2013001"),
                       QStringLiteral("已照"), first);
    station.addStudent(QStringLiteral("一班"), QStringLiteral("2"), QStringLiteral("李四"), QStringLiteral("王五"),
                       QStringLiteral("已照"), other);
    station.addStudent(QStringLiteral("一班"), QStringLiteral("3"), QStringLiteral("张珊"), QStringLiteral("2013001"),
                       QStringLiteral("已照"), second);
    station.addStudent(QStringLiteral("一班"), QStringLiteral("4"), QStringLiteral("章山"), QStringLiteral("2013001"),
                       QStringLiteral("已照"), third);
    // Without a photo there is nothing to collide.
    station.addStudent(QStringLiteral("一班"), QStringLiteral("5"), QStringLiteral("无照"), QStringLiteral("王五"));
    // The same picture name in another class is another file.
    station.addStudent(QStringLiteral("二班"), QStringLiteral("1"), QStringLiteral("赵六"), QStringLiteral("2013001"),
                       QStringLiteral("已照"), other);

    // The second round meets files of the same names from the first. They must be replaced and not
    // taken for collisions, so both rounds expect the same result.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "into an empty folder" : "over the files of the first export");
        const photoexport::PhotosResult all =
            photoexport::ExportPhotos(db, {QStringLiteral("一班"), QStringLiteral("二班")}, out());
        ASSERT_EQ(all.classes.size(), 2);
        const photoexport::ExportResult& result = all.classes[0].result;
        // A collision does not stop the class: 张珊 in third place is skipped, and 章山 after her is
        // still looked at and reported.
        EXPECT_EQ(result.status, ExportStatus::DoneWithProblems);
        // Four students of 一班 have photos, but they share two names: 2013001 for three of them and
        // 王五 for one.
        EXPECT_EQ(result.filesWritten, 2);
        ASSERT_EQ(result.collisions.size(), 2);
        for (const photoexport::Collision& c : result.collisions) {
            EXPECT_EQ(c.path, out() + QStringLiteral("/一班/2013001.jpg"));
            // Both collisions name 张三 as the one written. The third student is set against the
            // photo that holds the file, not against the second, which was skipped.
            EXPECT_EQ(c.written.className, QStringLiteral("一班"));
            EXPECT_EQ(c.written.serialNo, QStringLiteral("1"));
            EXPECT_EQ(c.written.name, QStringLiteral("张三"));
            EXPECT_EQ(c.skipped.className, QStringLiteral("一班"));
        }
        EXPECT_EQ(result.collisions[0].skipped.serialNo, QStringLiteral("3"));
        EXPECT_EQ(result.collisions[0].skipped.name, QStringLiteral("张珊"));
        EXPECT_EQ(result.collisions[1].skipped.name, QStringLiteral("章山"));
        EXPECT_EQ(ReadAll(out() + QStringLiteral("/一班/2013001.jpg")), first);
        EXPECT_EQ(all.classes[1].result.status, ExportStatus::Done);
        EXPECT_EQ(ReadAll(out() + QStringLiteral("/二班/2013001.jpg")), other);
        // Files and photos are counted apart: 2 + 1 files were written, while 4 + 1 photos were
        // there to export. The two skipped photos count as photos, and the student without one
        // does not.
        EXPECT_EQ(all.filesWritten, 3);
        EXPECT_EQ(all.photos, 5);
        EXPECT_EQ(FilesUnder(out()), (QStringList{QStringLiteral("一班/2013001.jpg"), QStringLiteral("一班/王五.jpg"),
                                                  QStringLiteral("二班/2013001.jpg")}));
    }
}

TEST_F(PhotoExportTest, AFileThatThisExportWroteIsNeverWrittenOver) {
    const QString path = out() + QStringLiteral("/a.jpg");
    photoexport::FileIdentity id;
    // The empty function means no check for a file already there. id receives the identity of the
    // file just written, which the check below compares with.
    ASSERT_EQ(photoexport::WritePhotoFile(path, "first", {}, &id), photoexport::WriteOutcome::Written);
    // An inode number is unique only within its file system, so device and inode are compared
    // together. The file is recognised by what it is, not by its name, which also works where two
    // spellings lead to one file.
    const auto takenByThisExport = [&](const photoexport::FileIdentity& existing) {
        return existing.device == id.device && existing.inode == id.inode;
    };
    photoexport::FileIdentity unused;
    // The check recognises the file under this name as the one written above, so the outcome is
    // Taken and the old bytes stay.
    EXPECT_EQ(photoexport::WritePhotoFile(path, "second", takenByThisExport, &unused),
              photoexport::WriteOutcome::Taken);
    EXPECT_EQ(ReadAll(path), QByteArray("first"));
    EXPECT_EQ(FilesUnder(out()), QStringList{QStringLiteral("a.jpg")}) << "no temporary file is left";
    // A file of an earlier export is replaced.
    EXPECT_EQ(photoexport::WritePhotoFile(
                  path, "third", [](const photoexport::FileIdentity&) { return false; }, &unused),
              photoexport::WriteOutcome::Written);
    EXPECT_EQ(ReadAll(path), QByteArray("third"));
}

// The two halves of a photo's write, in both ways a temporary photo is kept (unnamed,
// and under a temporary name as on FAT): a new name, a name this export holds, an
// earlier export's file, no check at all, and a photo given up. While a photo waits for
// its name another export's clean-up leaves it alone, and nothing is left afterwards.
TEST_F(PhotoExportTest, ATemporaryPhotoGetsItsNameOrGoesWithoutATrace) {
    const QByteArray folder = QFile::encodeName(out()) + '/';
    // The steps below work relative to this open folder, so they are given bare names such as
    // "a.jpg" and not whole paths.
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folderFd, 0);
    photoexport::FileIdentity held;
    // held is captured by reference and is filled by the first write of each round, so the later
    // calls compare with that file.
    const auto heldByThisExport = [&](const photoexport::FileIdentity& existing) {
        return existing.device == held.device && existing.inode == held.inode;
    };
    const auto never = [](const photoexport::FileIdentity&) { return false; };
    // unnamed is passed down to choose how the temporary photo is kept, so both ways are tested on
    // one file system and must give the same outcomes.
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "under a temporary name");
        // Runs both halves of a write with a clean-up in between. The bytes are complete after the
        // first half, but the name appears only with the second.
        const auto write = [&](const char* name, const QByteArray& bytes,
                               const std::function<bool(const photoexport::FileIdentity&)>& taken,
                               photoexport::FileIdentity* id) {
            photoexport::TemporaryPhoto made;
            EXPECT_TRUE(photoexport::MakeTemporaryPhoto(folderFd, {}, name, bytes, &made, unnamed));
            // This is the moment at which a clean-up could do harm: the photo is written but has
            // no final name yet. A count of 0 shows that it was passed over.
            EXPECT_EQ(photoexport::RemoveLeftovers(out()), 0) << "a photo that waits for its name is left alone";
            return photoexport::CommitTemporaryPhoto(folderFd, {}, name, &made, taken, id);
        };
        EXPECT_EQ(write("a.jpg", "first", heldByThisExport, &held), photoexport::WriteOutcome::Written);
        photoexport::FileIdentity unused;
        // The same check as in the first write, but now a.jpg exists and is the held file, so the
        // second photo is turned away and its temporary file has to go.
        EXPECT_EQ(write("a.jpg", "second", heldByThisExport, &unused), photoexport::WriteOutcome::Taken);
        EXPECT_EQ(ReadAll(out() + QStringLiteral("/a.jpg")), QByteArray("first"));
        // never stands for a file of an earlier export: a.jpg exists but is not recognised, so it
        // is replaced.
        EXPECT_EQ(write("a.jpg", "third", never, &unused), photoexport::WriteOutcome::Written);
        EXPECT_EQ(ReadAll(out() + QStringLiteral("/a.jpg")), QByteArray("third"));
        // An empty function is allowed and means that whatever has the name is replaced.
        EXPECT_EQ(write("a.jpg", "fourth", {}, &unused), photoexport::WriteOutcome::Written);
        EXPECT_EQ(ReadAll(out() + QStringLiteral("/a.jpg")), QByteArray("fourth"));
        photoexport::TemporaryPhoto abandoned;
        ASSERT_TRUE(photoexport::MakeTemporaryPhoto(folderFd, {}, "b.jpg", "given up", &abandoned, unnamed));
        // The name is empty exactly when the photo is kept unnamed. Otherwise it holds the
        // temporary name, which is needed to remove the file.
        EXPECT_EQ(abandoned.temporary.isEmpty(), unnamed);
        photoexport::DiscardTemporaryPhoto(folderFd, &abandoned);
        // Neither b.jpg nor a temporary name may show: the discarded photo was not given its name,
        // and a.jpg is the file of the write before.
        EXPECT_EQ(FilesUnder(out()), QStringList{QStringLiteral("a.jpg")});
        // Lets the next round start with a.jpg as a new name again.
        ASSERT_TRUE(QFile::remove(out() + QStringLiteral("/a.jpg")));
    }
    ::close(folderFd);
}

// The recogniser decides which files a clean-up may delete, so most of the weight lies on the near
// misses. The ending has to be exactly six letters or digits, and the older form needs a number
// made of digits alone.
TEST(PhotoExportNames, TemporaryNamesAreRecognisedAndNothingElse) {
    const struct {
        const char* name;
        bool temporary;
    } cases[] = {
        {".2013001.jpg.quorvel-tmp-Ab12Cd", true},
        {"..jpg.quorvel-tmp-000000", true},  // an empty picture name
        {".王五.jpg.quorvel-tmp-zzzzzz", true},
        {".quorvel-export-4242.tmp", true},  // the name earlier versions used
        {"2013001.jpg", false},
        {".hidden", false},
        {"x.jpg.quorvel-tmp-abcdef", false},    // no leading dot
        {".x.jpg.quorvel-tmp-abcde", false},    // five letters
        {".x.jpg.quorvel-tmp-abcdefg", false},  // seven letters
        {".x.jpg.quorvel-tmp-abc-ef", false},
        {".x.jpg.quorvel-tmp-abcdef.jpg", false},  // a picture name that looks like one
        {".quorvel-export-.tmp", false},
        {".quorvel-export-12a.tmp", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(photoexport::IsTemporaryName(QByteArray(c.name)), c.temporary) << c.name;
    }
}

// What an interrupted export left in a class folder is removed when the class is
// exported again; the operator's own files, and a file another export is writing, stay.
TEST_F(PhotoExportTest, LeftoversOfAnInterruptedExportAreRemovedAndNothingElse) {
    station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("甲"), QStringLiteral("a"),
                       QStringLiteral("已照"), MakeJpeg(1));
    const QString folder = out() + QStringLiteral("/一班");
    // The folder is made by hand, so that the leftovers are already in it when the export arrives.
    ASSERT_TRUE(QDir().mkdir(folder));
    // Creates a file in the class folder and returns its path. The file is closed when f goes out
    // of scope, so it is not held open during the export.
    const auto make = [&](const QString& name, const QByteArray& bytes = QByteArray()) {
        QFile f(folder + QLatin1Char('/') + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    // Three files that must go: an empty one, one with half a photo, and one with the older form
    // of name. Neither size nor content may matter, just the name.
    make(QStringLiteral(".a.jpg.quorvel-tmp-k1ll3d"));
    make(QStringLiteral(".b.jpg.quorvel-tmp-Zz09aa"), "half a photo");
    make(QStringLiteral(".quorvel-export-31337.tmp"));
    // Files that must stay. The last two come close to a temporary name: one lacks the leading
    // dot, the other has three letters at the end instead of six.
    const QStringList kept = {QStringLiteral(".hidden"), QStringLiteral("notes.txt"),
                              QStringLiteral("x.jpg.quorvel-tmp-abcdef"), QStringLiteral(".x.jpg.quorvel-tmp-abc")};
    for (const QString& name : kept) {
        make(name, "operator's");
    }
    // Another station writing into the folder holds its file locked.
    const QString busy = make(QStringLiteral(".c.jpg.quorvel-tmp-busy00"));
    // A descriptor opened for reading is enough for flock. The lock belongs to this one opening of
    // the file, so the export, which opens the file anew, runs into it even though it is in the
    // same process.
    const int busyFd = ::open(QFile::encodeName(busy).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(busyFd, LOCK_EX | LOCK_NB), 0);
    // Nothing but a regular file of that name is taken for one.
    ASSERT_TRUE(QDir().mkdir(folder + QStringLiteral("/.d.quorvel-tmp-folder")));
    // The link has a perfect temporary name but is not a regular file. Its target does not exist
    // yet and is made on the next line.
    ASSERT_TRUE(
        QFile::link(out() + QStringLiteral("/elsewhere"), folder + QStringLiteral("/.l.jpg.quorvel-tmp-linkzz")));
    // The ../ leads out of the class folder, so this file lands in the export folder itself, where
    // the link points.
    make(QStringLiteral("../elsewhere"), "outside");

    EXPECT_EQ(ExportClass(db, QStringLiteral("一班"), out()).status, ExportStatus::Done);
    ::close(busyFd);
    // The locked file was still being held while the export ran, and the link is no regular file,
    // so both are expected to stay beside the operator's files and the new photo.
    QStringList expected = kept;
    expected << QStringLiteral(".c.jpg.quorvel-tmp-busy00") << QStringLiteral(".l.jpg.quorvel-tmp-linkzz")
             << QStringLiteral("a.jpg");
    // Both lists are sorted in the same plain way, because entryList has an order of its own.
    expected.sort();
    QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    entries.sort();
    EXPECT_EQ(entries, expected);
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/.d.quorvel-tmp-folder")).isDir());
    // Had the clean-up or the write followed the link, this file outside the class folder would be
    // gone or changed.
    EXPECT_EQ(ReadAll(out() + QStringLiteral("/elsewhere")), QByteArray("outside"));
    // Closing busyFd released the lock, so the same file now counts as abandoned. The count of 1
    // also shows that the link, the folder and the operator's files are still passed over.
    EXPECT_EQ(photoexport::RemoveLeftovers(folder), 1) << "the file no one writes any more";
}

// A name that just fits the file system still gets a temporary file beside it.
TEST_F(PhotoExportTest, ALongPictureNameIsWrittenToo) {
    // Wrapped in a temporary name of the kind tested above, it would take 1 + 244 + 13 + 6 = 264
    // bytes, more than the 255 a name may have. The picture name therefore cannot simply be copied
    // whole into a temporary one.
    const QString longName = QString(80, QChar(0x738B));  // 80 × 王: 240 bytes, 244 with ".jpg"
    station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("甲"), longName,
                       QStringLiteral("已照"), MakeJpeg(5));
    const photoexport::ExportResult result = ExportClass(db, QStringLiteral("一班"), out());
    EXPECT_EQ(result.status, ExportStatus::Done) << result.failedPath.toStdString();
    EXPECT_EQ(ReadAll(out() + QStringLiteral("/一班/") + longName + QStringLiteral(".jpg")), MakeJpeg(5));
    EXPECT_EQ(FilesUnder(out()).size(), 1);
}

// A stop between two photos: every file written is whole and the student's own, the
// rest is not written, no temporary file is left, and the next classes are not begun.
TEST_F(PhotoExportTest, AStoppedExportKeepsWhatItWroteWholeAndLeavesNoTemporaryFile) {
    QList<QByteArray> photos;
    for (int i = 0; i < 60; ++i) {
        // The photos are kept in class order, so that photos[i] can be compared with the file
        // p<i>.jpg further down.
        photos.append(MakeJpeg(i, 200, 260));
        station.addStudent(QStringLiteral("一班"), QString::number(i + 1), QStringLiteral("学生%1").arg(i),
                           QStringLiteral("p%1").arg(i), QStringLiteral("已照"), photos.last());
    }
    station.addStudent(QStringLiteral("二班"), QStringLiteral("1"), QStringLiteral("乙"), QStringLiteral("b"),
                       QStringLiteral("已照"), MakeJpeg(99));
    std::atomic<bool> stop{false};
    int total = -1;
    QList<int> reported;
    photoexport::ExportObserver observer;
    observer.stop = &stop;
    observer.started = [&](int count) { total = count; };
    // done is the running count of photos dealt with. The flag goes up inside the callback, so the
    // stop falls at a known photo, the 20th of 61.
    observer.photoDone = [&](int done) {
        reported.append(done);
        if (done == 20) {
            stop = true;
        }
    };
    const photoexport::PhotosResult all =
        photoexport::ExportPhotos(db, {QStringLiteral("一班"), QStringLiteral("二班")}, out(), observer);
    // The total is reported for all classes together, 60 + 1, and includes the class that is not
    // reached.
    EXPECT_EQ(total, 61);
    EXPECT_TRUE(all.stopped);
    ASSERT_EQ(all.classes.size(), 1) << "the second class is not begun";
    EXPECT_EQ(all.classes[0].result.status, ExportStatus::Stopped);
    // No photo is reported after the one that raised the flag, and the counts before it do not run
    // backwards.
    EXPECT_EQ(reported.last(), 20);
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_GE(all.filesWritten, 1);
    // Bounds and not an exact number: at most the 20 reported photos can have been written, and at
    // least one was.
    EXPECT_LE(all.filesWritten, 20);
    const QStringList files = FilesUnder(out());
    EXPECT_EQ(files.size(), all.filesWritten) << files.join(u' ').toStdString();
    // The files written are the first ones of the class without a gap, so the count alone tells
    // which students have theirs.
    for (int i = 0; i < all.filesWritten; ++i) {
        EXPECT_EQ(ReadAll(out() + QStringLiteral("/一班/p%1.jpg").arg(i)), photos[i]) << i;
    }
    // Not even an empty folder is made for the class that was not begun.
    EXPECT_FALSE(QFileInfo::exists(out() + QStringLiteral("/二班")));
}

// An export killed while it writes a photo leaves no cut-off photo under a student's name
// and nothing of the photos after it: only the photo before it, whole, and temporary
// files where the file system has no unnamed ones (there are none on this one when it
// has them). The next export of the class removes what was left and writes every photo.
TEST_F(PhotoExportTest, AnExportKilledMidWriteLeavesOnlyWhatTheNextExportRemoves) {
    const QByteArray small = MakeJpeg(1, 20, 20);
    const QByteArray large = MakeNoisyJpeg(2, 300, 300);
    // The helper's limit of 32768 bytes has to fall inside this photo, or the child would finish
    // normally and not be killed.
    ASSERT_GT(large.size(), 64 * 1024);
    station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("甲"), QStringLiteral("a"),
                       QStringLiteral("已照"), small);
    station.addStudent(QStringLiteral("一班"), QStringLiteral("2"), QStringLiteral("乙"), QStringLiteral("b"),
                       QStringLiteral("已照"), large);
    station.addStudent(QStringLiteral("一班"), QStringLiteral("3"), QStringLiteral("丙"), QStringLiteral("c"),
                       QStringLiteral("已照"), small);
    // Started with posix_spawn rather than QProcess: Qt forks inside a library that
    // ThreadSanitizer does not see, which then loses track of this process's locks.
    const QByteArray program = QByteArrayLiteral(QUORVEL_KILLED_EXPORT_HELPER);
    const QByteArray database = QFile::encodeName(station.databasePath());
    // The helper decodes its arguments with fromLocal8Bit, so the class is found where the local
    // encoding is UTF-8, as these bytes are.
    const QByteArray className = QStringLiteral("一班").toUtf8();
    const QByteArray folderArg = QFile::encodeName(out());
    const QByteArray limit = QByteArrayLiteral("32768");
    // posix_spawn wants pointers to non-const characters but does not change them, hence the
    // casts. They point into the byte arrays above, which have to live until the call, and the
    // null pointer ends the list.
    char* const argv[] = {const_cast<char*>(program.constData()),   const_cast<char*>(database.constData()),
                          const_cast<char*>(className.constData()), const_cast<char*>(folderArg.constData()),
                          const_cast<char*>(limit.constData()),     nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself, with 0 for success, and does not report through
    // errno.
    ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Being killed by this very signal is the point. A helper that could not open the database
    // exits with 2, and one that wrote everything exits with 0; either would make the checks below
    // worthless.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "killed by the file size limit: " << status;
    const QString folder = out() + QStringLiteral("/一班");
    const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    // Asks the file system directly: O_TMPFILE opens a file without a name in the folder and fails
    // where that is not supported. The list of what was left is taken before this.
    const int probe = ::open(QFile::encodeName(folder).constData(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
    const bool unnamedFiles = probe >= 0;
    ::close(probe);
    // a.jpg need not be there, as the kill may come before it gets its name. If it is there, it
    // has to be whole.
    for (const QString& name : left) {
        if (name == QStringLiteral("a.jpg")) {
            EXPECT_EQ(ReadAll(folder + QStringLiteral("/a.jpg")), small);
            continue;
        }
        // An unnamed file vanishes with the process that held it, so where they are supported no
        // other name may be left.
        EXPECT_FALSE(unnamedFiles) << "left behind: " << name.toStdString();
        EXPECT_TRUE(photoexport::IsTemporaryName(QFile::encodeName(name))) << name.toStdString();
        // The killed process may have been holding the first or the second photo, but it must not
        // have begun the third.
        EXPECT_TRUE(name.startsWith(QStringLiteral(".a.jpg.")) || name.startsWith(QStringLiteral(".b.jpg.")))
            << name.toStdString();
    }

    // This export runs in the test's own process, which has no limit set, so the large photo now
    // fits.
    EXPECT_EQ(ExportClass(db, QStringLiteral("一班"), out()).status, ExportStatus::Done);
    // The listing has to be exact: the three photos are there and what the killed process left is
    // gone.
    EXPECT_EQ(FilesUnder(out()),
              (QStringList{QStringLiteral("一班/a.jpg"), QStringLiteral("一班/b.jpg"), QStringLiteral("一班/c.jpg")}));
    EXPECT_EQ(ReadAll(folder + QStringLiteral("/b.jpg")), large);
}
