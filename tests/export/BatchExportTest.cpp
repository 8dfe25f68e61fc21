/*
 * Runs ExportBatch on students generated for each test and checks the returned status and counts
 * against the files really on disk. A test first fills the fixture's station, then exports classes
 * into the folder out, which starts empty, and last lists that folder, so a result that disagrees
 * with the disk fails. The cases cover naming and refusals, resampling under a byte limit, a stop
 * midway, and exports ended by a thread or a folder that cannot be made.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <QImage>
#include <QThread>
#include <string>

#include "ExportFixture.h"
#include "db/AdoDatabase.h"
#include "export/BatchExport.h"
#include "export/PhotoExport.h"
#include "support/MemoryLimit.h"

using photoexport::BatchResult;

namespace {

// The order of the members counts: db is declared after station, so it is built after it and
// destroyed before it.
class BatchExportTest : public ::testing::Test {
  protected:
    // A fatal failure here makes gtest skip the test body, so every test can rely on the
    // connection and on out. mkdir returns false for a folder that exists, so success also shows
    // that out is new and empty.
    void SetUp() override {
        ASSERT_TRUE(outside.isValid());
        ASSERT_TRUE(QDir(outside.path()).mkdir(QStringLiteral("out")));
        ASSERT_TRUE(db.Connect());
    }
    QString out() const { return outside.filePath(QStringLiteral("out")); }
    // An omitted spec leaves the output settings at their defaults, so such a test is about names
    // and copies, not about image work.
    BatchResult Export(const QStringList& classes, const QString& nameTemplate,
                       const photoexport::OutputSpec& spec = {}) {
        photoexport::ExportOptions options;
        options.nameTemplate = nameTemplate;
        options.output = spec;
        return photoexport::ExportBatch(db, classes, out(), options);
    }

    TempStation station;
    CAdoDatabase db;
    QTemporaryDir outside;
};

}  // namespace

TEST_F(BatchExportTest, TheTemplateNamesTheFilesAndTheDefaultKeepsTodaysLayout) {
    const QByteArray a = MakeJpeg(1), b = MakeJpeg(2);
    station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("zs"), {},
                       a);
    station.addStudent(QStringLiteral("一班"), QStringLiteral("2"), QStringLiteral("李四"), QStringLiteral("ls"), {},
                       b);
    station.addStudent(QStringLiteral("二班"), QStringLiteral("1"), QStringLiteral("王五"), QStringLiteral("ww"));

    BatchResult r = Export({QStringLiteral("一班"), QStringLiteral("二班")}, photoexport::kDefaultNameTemplate);
    EXPECT_EQ(r.status, BatchResult::Status::Done);
    EXPECT_EQ(r.filesWritten, 2);
    // ls comes before zs although zs was added first: the expected list follows the order of
    // names, not that of the students.
    EXPECT_EQ(FilesUnder(out()), (QStringList{QStringLiteral("一班/ls.jpg"), QStringLiteral("一班/zs.jpg")}));
    // With no output settings the stored JPEG must come out byte for byte, not encoded again.
    EXPECT_EQ(ReadAll(out() + QStringLiteral("/一班/zs.jpg")), a);
    ASSERT_EQ(r.withoutPhoto.size(), 1);
    EXPECT_EQ(r.withoutPhoto[0].name, QStringLiteral("王五"));

    // A slash inside the template makes a folder level. For the second student the fields give
    // 交付/一班-2-李四.jpg, and the folder 交付 is made on the way.
    r = Export({QStringLiteral("一班")}, QStringLiteral("交付/{班级}-{序号}-{姓名}.jpg"));
    EXPECT_EQ(r.status, BatchResult::Status::Done);
    EXPECT_EQ(ReadAll(out() + QStringLiteral("/交付/一班-2-李四.jpg")), b);
}

TEST_F(BatchExportTest, ATemplateThatCannotServeEveryStudentWritesNothingAndNamesThem) {
    station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("zs"), {},
                       MakeJpeg(1));
    station.addStudent(QStringLiteral("一班"), QStringLiteral("2"), QStringLiteral("李四"), QStringLiteral("ZS"), {},
                       MakeJpeg(2));
    station.addStudent(QStringLiteral("一班"), QStringLiteral("3"), QStringLiteral("赵六"), QStringLiteral(""), {},
                       MakeJpeg(3));
    station.addStudent(QStringLiteral("二班"), QStringLiteral("1"), QStringLiteral("王五"), QStringLiteral("../x"), {},
                       MakeJpeg(4));
    const QStringList both{QStringLiteral("一班"), QStringLiteral("二班")};

    // Four students give three refusals: the first two share one path and count once, the third
    // has an empty picture name, and the fourth has one that would climb out of the class folder.
    BatchResult r = Export(both, photoexport::kDefaultNameTemplate);
    EXPECT_EQ(r.status, BatchResult::Status::Refused);
    ASSERT_EQ(r.refused.size(), 3);
    // zs and ZS are one file where deliveries go (FAT sticks, Windows shares).
    EXPECT_EQ(r.refused[0].students.size(), 2);
    EXPECT_EQ(r.refused[0].students[0].name, QStringLiteral("张三"));
    EXPECT_EQ(r.refused[0].students[1].name, QStringLiteral("李四"));
    EXPECT_EQ(r.refused[1].students[0].name, QStringLiteral("赵六"));
    EXPECT_EQ(r.refused[1].path, QStringLiteral("一班/.jpg"));
    EXPECT_EQ(r.refused[2].students[0].name, QStringLiteral("王五"));
    EXPECT_EQ(FilesUnder(out()), QStringList());
    // entryList also sees folders, so even an empty class folder made before the refusal would
    // fail here.
    EXPECT_TRUE(QDir(out()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    // No field that tells the students apart: one file for all of them.
    r = Export(both, QStringLiteral("{班级}.jpg"));
    EXPECT_EQ(r.status, BatchResult::Status::Refused);
    // The three students of 一班 all map to 一班.jpg, while 二班 has a single student and so no clash.
    // That leaves one refused path.
    ASSERT_EQ(r.refused.size(), 1);
    EXPECT_EQ(r.refused[0].students.size(), 3);

    r = Export(both, QStringLiteral("{学号}.jpg"));
    EXPECT_EQ(r.status, BatchResult::Status::Refused);
    // The message has to quote the field it could not fill, so that the user can find it in the
    // template.
    EXPECT_TRUE(r.error.contains(QStringLiteral("{学号}")));

    // The same four students pass once the picture name is out of the template: 一班/1 to 一班/3 and
    // 二班/1 are four different paths, and neither the empty name nor the ../x is used.
    r = Export(both, QStringLiteral("{班级}/{序号}.jpg"));
    EXPECT_EQ(r.status, BatchResult::Status::Done);
    EXPECT_EQ(r.filesWritten, 4);
    EXPECT_TRUE(QFile::exists(out() + QStringLiteral("/../x.jpg")) == false);
}

TEST_F(BatchExportTest, ResampledPhotosHaveTheSizeAndDpiAndThoseOverTheLimitAreListed) {
    for (int i = 0; i < 60; ++i) {
        station.addStudent(QStringLiteral("一班"), QString::number(i + 1), QStringLiteral("学生%1").arg(i),
                           QStringLiteral("p%1").arg(i), {}, MakeNoisyJpeg(static_cast<quint32>(i + 1), 300, 420));
    }
    // Pure noise at 600 x 800 cannot reach 20 KB at any acceptable quality.
    station.addStudent(QStringLiteral("一班"), QStringLiteral("99"), QStringLiteral("噪声"), QStringLiteral("noise"),
                       {}, MakeNoisyJpeg(99, 900, 1200));
    // Nine bytes: the two that start a JPEG and seven of text. The space also ends the hex escape;
    // without it the b would be read as one more hex digit.
    station.addStudent(QStringLiteral("一班"), QStringLiteral("98"), QStringLiteral("坏图"), QStringLiteral("bad"), {},
                       QByteArray("\xFF\xD8 broken", 9));

    // The spec asks for 358 x 441 pixels, 350 dpi and at most 60 * 1024 = 61440 bytes, and the
    // loop below checks all three on each file.
    const BatchResult r = Export({QStringLiteral("一班")}, QStringLiteral("{序号}.jpg"), {{358, 441}, 350, 60 * 1024});
    EXPECT_EQ(r.status, BatchResult::Status::DoneWithProblems);
    EXPECT_EQ(r.photos, 62);
    // 60 ordinary photos, the noise and the broken one make 62. Only the broken one is skipped, so
    // the noise photo does fit in 60 KB at this size.
    EXPECT_EQ(r.filesWritten, 61);
    ASSERT_EQ(r.skipped.size(), 1);
    EXPECT_EQ(r.skipped[0].student.name, QStringLiteral("坏图"));
    for (int i = 1; i <= 60; ++i) {
        const QString path = out() + QStringLiteral("/%1.jpg").arg(i);
        const QImage image(path);
        ASSERT_EQ(image.size(), QSize(358, 441)) << i;
        // The image holds whole dots per metre, so 350 dpi cannot be exact: 350 / 0.0254 is about
        // 13779.5, and 13780 * 0.0254 gives 350.01. Hence the rounding.
        EXPECT_EQ(qRound(image.dotsPerMeterX() * 0.0254), 350) << i;
        EXPECT_LE(QFileInfo(path).size(), 60 * 1024) << i;
    }

    // This run sets only the byte limit, 20 * 1024 = 20480. The broken photo is still in the class
    // and others may miss the limit too, so the noise photo is looked up by name and the skipped
    // ones are not counted.
    const BatchResult tight = Export({QStringLiteral("一班")}, QStringLiteral("tight/{序号}.jpg"), {{}, 0, 20 * 1024});
    EXPECT_EQ(tight.status, BatchResult::Status::DoneWithProblems);
    bool noiseListed = false;
    for (const photoexport::SkippedPhoto& s : tight.skipped) {
        noiseListed = noiseListed || s.student.name == QStringLiteral("噪声");
    }
    EXPECT_TRUE(noiseListed);
    EXPECT_FALSE(QFile::exists(out() + QStringLiteral("/tight/99.jpg")));
    for (const QString& f : FilesUnder(out() + QStringLiteral("/tight"))) {
        EXPECT_LE(QFileInfo(out() + QStringLiteral("/tight/") + f).size(), 20 * 1024) << f.toStdString();
    }
}

TEST_F(BatchExportTest, AStopEndsTheExportWithWholeFilesOnly) {
    for (int i = 0; i < 200; ++i) {
        station.addStudent(QStringLiteral("一班"), QString::number(i), QStringLiteral("s%1").arg(i),
                           QStringLiteral("p%1").arg(i), {}, MakeJpeg(i));
    }
    // The observer holds only a pointer to the flag, so the flag has to outlive the call to
    // ExportBatch. It is atomic because it may be set on one thread and read on another.
    std::atomic<bool> stop{false};
    photoexport::ExportObserver observer;
    observer.stop = &stop;
    observer.photoDone = [&](int done) {
        if (done == 60) {
            stop = true;
        }
    };
    photoexport::ExportOptions options;
    options.output.size = QSize(100, 120);
    const BatchResult r = photoexport::ExportBatch(db, {QStringLiteral("一班")}, out(), options, observer);
    EXPECT_EQ(r.status, BatchResult::Status::Stopped);
    // No exact count is expected: photos under way when the flag is set at 60 may still be
    // finished.
    EXPECT_LT(r.filesWritten, 200);
    const QStringList files = FilesUnder(out());
    EXPECT_EQ(files.size(), r.filesWritten);
    for (const QString& f : files) {
        // A file caught halfway would show up under its temporary name, so a stop must leave none
        // of those behind.
        EXPECT_FALSE(photoexport::IsTemporaryName(QFileInfo(f).fileName().toUtf8())) << f.toStdString();
        EXPECT_EQ(QImage(out() + u'/' + f).size(), QSize(100, 120)) << f.toStdString();
    }
}

TEST_F(BatchExportTest, NamesAreWrittenAsWindowsKeepsThemAndCompareSo) {
    station.addStudent(QStringLiteral("高一1班 "), QStringLiteral("1"), QStringLiteral("张三"),
                       QStringLiteral("2024001001 "), {}, MakeJpeg(1));
    // Both the class and the picture name end in a space. The space goes from the folder name and
    // from before the extension, which gives 高一1班/2024001001.jpg.
    BatchResult r = Export({QStringLiteral("高一1班 ")}, photoexport::kDefaultNameTemplate);
    EXPECT_EQ(r.status, BatchResult::Status::Done) << r.error.toStdString();
    EXPECT_EQ(FilesUnder(out()), QStringList{QStringLiteral("高一1班/2024001001.jpg")});

    // "2024001001 .jpg" and "2024001001.jpg" are one file once written: nothing is.
    station.addStudent(QStringLiteral("高一1班 "), QStringLiteral("2"), QStringLiteral("李四"),
                       QStringLiteral("2024001001"), {}, MakeJpeg(2));
    // The first export's file would make the last check fail, so out is emptied and made again
    // before the second one.
    QDir(out()).removeRecursively();
    QDir().mkpath(out());
    r = Export({QStringLiteral("高一1班 ")}, photoexport::kDefaultNameTemplate);
    EXPECT_EQ(r.status, BatchResult::Status::Refused);
    ASSERT_EQ(r.refused.size(), 1);
    EXPECT_EQ(r.refused[0].students.size(), 2);
    EXPECT_EQ(FilesUnder(out()), QStringList());
}

TEST_F(BatchExportTest, AnOutputSideOverTenThousandPixelsIsRefusedBeforeAnythingIsWritten) {
    station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("zs"), {},
                       MakeJpeg(1));
    // Each size has one side a single pixel over the limit and the other well under it, so width
    // and height are each tested alone.
    for (const QSize& size : {QSize(10001, 100), QSize(100, 10001)}) {
        const BatchResult r = Export({QStringLiteral("一班")}, photoexport::kDefaultNameTemplate, {size, 0, 0});
        EXPECT_EQ(r.status, BatchResult::Status::Refused);
        EXPECT_TRUE(r.error.contains(QStringLiteral("超过了每边 10000 像素"))) << r.error.toStdString();
        EXPECT_TRUE(QDir(out()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }
}

// Threads whose stacks do not fit in the address space left: the export ends with a
// message before it writes anything, where it used to wait for ever.
TEST_F(BatchExportTest, AThreadThatCannotStartRefusesTheExportWithAMessage) {
    if (memlimit::UnderSanitizer() || QThread::idealThreadCount() < 2) {
        GTEST_SKIP() << "needs a limit on the address space and more than one core";
    }
    for (int i = 0; i < 8; ++i) {
        station.addStudent(QStringLiteral("一班"), QString::number(i), QStringLiteral("s%1").arg(i),
                           QStringLiteral("p%1").arg(i), {}, MakeJpeg(i));
    }
    // The lambda reports by its return value: an empty string is success, any other text says what
    // went wrong.
    EXPECT_WITHIN_MEMORY(256LL * 1024 * 1024, [&]() -> std::string {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 512UL * 1024 * 1024);
        // The default is set for the whole process, and threads created without a stack size of
        // their own take it. A stack of 512 MB is twice the 256 MB limit, so not even one can fit.
        pthread_setattr_default_np(&attr);
        const BatchResult r = Export({QStringLiteral("一班")}, photoexport::kDefaultNameTemplate, {{358, 441}, 0, 0});
        if (r.status != BatchResult::Status::Refused || !r.error.contains(QStringLiteral("无法启动"))) {
            return "not refused: " + r.error.toStdString();
        }
        return FilesUnder(out()).isEmpty() ? std::string() : "files were written";
    });
}

// A class whose folder cannot be made (a file holds its name) ends the export; the
// classes after it, whose photos were handed to the writer while it still wrote the
// first class, leave no empty folders behind.
TEST_F(BatchExportTest, AFailedClassLeavesNoEmptyFoldersOfTheClassesAfterIt) {
    for (const char* cls : {"A", "B", "C", "D"}) {
        // A gets six photos, p0 to p5, and the other classes one each, so A takes longest to
        // write.
        for (int i = 0; i < (cls[0] == 'A' ? 6 : 1); ++i) {
            station.addStudent(QString::fromLatin1(cls), QString::number(i), QStringLiteral("s%1").arg(i),
                               QStringLiteral("p%1").arg(i), {}, MakeJpeg(i));
        }
    }
    // An empty file named B stands where the folder B is needed, so the first path to fail is
    // B/p0.jpg.
    QFile blocker(out() + QStringLiteral("/B"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const BatchResult r = Export({"A", "B", "C", "D"}, photoexport::kDefaultNameTemplate);
    EXPECT_EQ(r.status, BatchResult::Status::FileFailed);
    EXPECT_TRUE(r.error.contains(QStringLiteral("B/p0.jpg"))) << r.error.toStdString();
    // B in this list is the blocking file itself, as the next check shows. A folder C or D would
    // make the list longer.
    EXPECT_EQ(QDir(out()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList{"A", "B"}));
    EXPECT_TRUE(QFileInfo(out() + QStringLiteral("/B")).isFile());
    EXPECT_EQ(FilesUnder(out() + QStringLiteral("/A")).size(), 6);
}
