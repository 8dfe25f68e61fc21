/*
 * Runs the built quorvel program as a child process and judges it from outside, by exit code,
 * stdout, stderr, JSON and the files it leaves. A fixture makes a temporary station and an output
 * folder beside it. The tests put students into the station's database, start a command through
 * Quorvel or their own QProcess, and compare the answer with the rows they stored. Runs without
 * --station need the test's current directory to be the station. In these tests, exit code 2
 * mostly goes with a refusal before any work, and 1 with work that found problems, skipped photos
 * or was interrupted.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "CliRun.h"
#include "station/Station.h"
#include "support/MemoryLimit.h"
#include "support/TempStation.h"

namespace {

using clitest::FilesUnder;
using clitest::Outcome;
using clitest::Quorvel;

// A fingerprint of every file under dir (names and contents), to show nothing changed.
QByteArray Fingerprint(const QString& dir) {
    QStringList files;
    // Hidden and system files are included, so a temporary dot file left behind also changes the
    // fingerprint. Directories are not listed, so an empty folder does not show here.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.append(it.next());
    }
    // The iterator promises no order, and the hash depends on the order of what is added, so the
    // same files must always come sorted.
    files.sort();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& f : files) {
        // A command may create this file even when it changes no data, which would make two
        // fingerprints of an untouched station differ.
        if (f.endsWith(QLatin1String("/data/.lock"))) {
            continue;  // made by whoever takes the lock
        }
        QFile file(f);
        file.open(QIODevice::ReadOnly);
        // The name goes in ahead of the contents, so a renamed file counts as a change. It is the
        // path as the iterator gave it, so only fingerprints of the same directory can be
        // compared.
        hash.addData(f.toUtf8());
        hash.addData(file.readAll());
    }
    return hash.result().toHex();
}

// Makes a JPEG that is the same for the same arguments on each run. Noisy pictures compress badly
// and give large files, for the size limits and for cutting in the middle of the image data;
// smooth ones stay small. The seed shifts the pattern, so photos with different seeds differ.
QByteArray Jpeg(int seed, int width, int height, int dpi, bool noisy = true) {
    QImage image(width, height, QImage::Format_RGB32);
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The added 1 keeps the
    // start value from being 0 for seed 0.
    quint32 s = static_cast<quint32>(seed) * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            s = s * 1664525u + 1013904223u;
            const int base = (x + y + seed * 13) % 256;
            // Noise takes the upper 24 bits of the state as red, green and blue under an opaque
            // alpha. The smooth colour follows the diagonal: with seed 1, pixel (0,0) has base 13
            // and becomes (13, 242, 39).
            line[x] = noisy ? (0xff000000u | (s >> 8)) : qRgb(base, 255 - base, (base * 3) % 256);
        }
    }
    // Qt keeps the resolution in whole dots per metre. 300 dpi is 11811.02, stored as 11811, which
    // is 299.9994 dpi when read back, so a reader has to round to get 300 again.
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 92);
    return bytes;
}

// Image size and resolution as exiftool, a program of its own, reads them.
struct Exif {
    // The zeros stay when exiftool cannot be run or does not know a tag. No test expects 0, so
    // such a failure shows as a wrong value instead of passing.
    int width = 0;
    int height = 0;
    int xdpi = 0;
    int ydpi = 0;
    // Text, so that a tag that is not there is an empty string and not a number that could be
    // taken for a unit.
    QString unit;
};
// With -j exiftool prints a JSON array holding one object per file, and with -n it prints plain
// numbers instead of words such as "inches". If it does not start or prints nothing, the array is
// empty, at(0) is undefined and every field comes out as zero or empty.
Exif ExifOf(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("exiftool"),
            {QStringLiteral("-j"), QStringLiteral("-n"), QStringLiteral("-ImageWidth"), QStringLiteral("-ImageHeight"),
             QStringLiteral("-XResolution"), QStringLiteral("-YResolution"), QStringLiteral("-ResolutionUnit"), path});
    p.waitForFinished(30000);
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).array().at(0).toObject();
    return {o.value(QStringLiteral("ImageWidth")).toInt(), o.value(QStringLiteral("ImageHeight")).toInt(),
            o.value(QStringLiteral("XResolution")).toInt(), o.value(QStringLiteral("YResolution")).toInt(),
            o.value(QStringLiteral("ResolutionUnit")).toVariant().toString()};
}

// A file that cannot be opened gives the same empty bytes as an empty file, so callers cannot tell
// the two apart.
QByteArray ReadAllOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test gets a new station and a new output folder, so no rows or files carry over from one
// test to the next. The output lies outside the station, so that an export cannot change the
// station's fingerprint.
class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(outside.isValid());
        // The folder must exist before a command runs, because export-photos refuses one that does
        // not, as the /nonexistent/out case shows. A failed assertion here keeps the test body
        // from running.
        out = outside.filePath(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(out));
    }
    // Two classes: 一班 with three photographed students and one without, 二班 with one.
    void AddRoster() {
        // Many expected values below are counted from these rows: 5 students, 4 photos, 一班 with 4
        // students and 3 photos. All photos are 296 x 414 at 300 dpi, so check reports a single
        // size. Whoever adds or changes a row must change those numbers too.
        station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("zs"),
                           QStringLiteral("已照"), Jpeg(1, 296, 414, 300, false));
        station.addStudent(QStringLiteral("一班"), QStringLiteral("2"), QStringLiteral("李四"), QStringLiteral("ls"),
                           QStringLiteral("已照"), Jpeg(2, 296, 414, 300, false));
        station.addStudent(QStringLiteral("一班"), QStringLiteral("3"), QStringLiteral("王五"), QStringLiteral("ww"));
        station.addStudent(QStringLiteral("一班"), QStringLiteral("4"), QStringLiteral("赵六"), QStringLiteral("zl"),
                           QStringLiteral("已照"), Jpeg(4, 296, 414, 300, false));
        station.addStudent(QStringLiteral("二班"), QStringLiteral("1"), QStringLiteral("钱七"), QStringLiteral("qq"),
                           QStringLiteral("已照"), Jpeg(5, 296, 414, 300, false));
    }

    TempStation station;
    QTemporaryDir outside;
    // A folder within outside and not outside itself, so that the reports and workbooks that tests
    // write beside it do not turn up in FilesUnder(out).
    QString out;
};

}  // namespace

TEST_F(CliTest, HelpAndWrongArgumentsNeedNoDisplayAndChangeNothing) {
    AddRoster();
    // Taken after the roster is stored, since adding students changes the database file. It is
    // compared once after all cases, so a difference says that some run wrote into the station but
    // not which one.
    const QByteArray before = Fingerprint(station.path());
    const struct {
        QStringList args;
        int code;
        const char* says;  // in stdout (code 0) or stderr
    } cases[] = {
        {{"--help"}, 0, "export-photos"},
        {{"help"}, 0, "stats"},
        {{"stats", "--help"}, 0, "stats"},
        {{"export-photos", "--help"}, 0, "{图片命名}"},
        {{"import", "-h"}, 0, "--duplicates"},
        {{"--version"}, 0, "quorvel"},
        {{"--bogus"}, 2, "--bogus"},
        {{"bogus"}, 2, "bogus"},
        {{"stats", "--bogus"}, 2, "--bogus"},
        {{"stats", "extra"}, 2, "extra"},
        {{"stats", "--json", "--json"}, 2, "--json"},
        {{"--init-station", "a", "b"}, 2, "--init-station"},
        {{"--station"}, 2, "--station"},
        {{"--station", "/nonexistent/station", "stats"}, 2, "/nonexistent/station"},
        // The window's own path also looks at the folder before it needs a display.
        {{"--station", "/nonexistent/station"}, 1, "/nonexistent/station"},
        {{"--station", "/tmp", "stats"}, 2, "stuinfo.db"},
        {{"import"}, 2, "import"},
        {{"import", "/nonexistent.xls"}, 2, "/nonexistent.xls"},
        {{"import", TestData("sheet/import_template.xls"), "--duplicates", "merge"}, 2, "merge"},
        {{"import", TestData("sheet/import_template.xls"), "--duplicates"}, 2, "--duplicates"},
        {{"export-roster"}, 2, "export-roster"},
        {{"export-roster", "/nonexistent/dir/r.xls"}, 2, "/nonexistent/dir"},
        {{"export-photos"}, 2, "export-photos"},
        {{"export-photos", "/nonexistent/out"}, 2, "/nonexistent/out"},
    };
    for (const auto& c : cases) {
        const Outcome r = Quorvel(c.args);
        const std::string what = c.args.join(u' ').toStdString();
        EXPECT_EQ(r.code, c.code) << what << "\n" << r.err.toStdString();
        // Help that was asked for belongs on stdout and complaints on stderr, so each case looks
        // only in the stream that fits its exit code.
        const QString& text = c.code == 0 ? r.out : r.err;
        EXPECT_FALSE(r.err.contains(QLatin1String("could not connect to display"))) << what;
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.says))) << what << ": " << text.toStdString();
        // A refused command must end before Qt tries to load a display plugin, whose complaints
        // carry the qt.qpa category.
        if (c.code != 0) {
            EXPECT_FALSE(r.err.contains(QLatin1String("qt.qpa"))) << what;
        }
    }
    EXPECT_EQ(Fingerprint(station.path()), before);
    EXPECT_EQ(FilesUnder(out), QStringList());
}

// Checks the counts per class and in total, in both output forms. The classes are read by index,
// so their order, 一班 before 二班, is checked as well.
TEST_F(CliTest, StatsCountsStudentsAndPhotosPerClass) {
    AddRoster();
    const Outcome r = Quorvel({QStringLiteral("stats"), QStringLiteral("--json")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QJsonObject o = r.json();
    EXPECT_EQ(o.value(QStringLiteral("students")).toInt(), 5);
    EXPECT_EQ(o.value(QStringLiteral("photographed")).toInt(), 4);
    const QJsonArray classes = o.value(QStringLiteral("classes")).toArray();
    ASSERT_EQ(classes.size(), 2);
    EXPECT_EQ(classes[0].toObject().value(QStringLiteral("class")).toString(), QStringLiteral("一班"));
    EXPECT_EQ(classes[0].toObject().value(QStringLiteral("students")).toInt(), 4);
    EXPECT_EQ(classes[0].toObject().value(QStringLiteral("photographed")).toInt(), 3);
    EXPECT_EQ(classes[1].toObject().value(QStringLiteral("photographed")).toInt(), 1);

    // The same from another folder through --station, as text.
    const Outcome text =
        Quorvel({QStringLiteral("--station"), station.path(), QStringLiteral("stats")}, QDir::rootPath());
    // This run starts in the root directory, so only --station can have led it to the data.
    ASSERT_EQ(text.code, 0);
    // The columns are class, students and photographed, separated by tabs, and the last row sums
    // them: 4 + 1 students and 3 + 1 photos give 5 and 4.
    EXPECT_TRUE(text.out.contains(QStringLiteral("一班\t4\t3"))) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains(QStringLiteral("合计\t5\t4")));
}

// First a sound station, then the same one with two bad photos added. A student without a photo is
// listed but is no problem: the first run has 王五 in withoutPhoto and still ends with status ok and
// code 0.
TEST_F(CliTest, CheckListsPhotoSizesAndStudentsWithoutPhotoAndFailsOnABrokenPhoto) {
    AddRoster();
    Outcome r = Quorvel({QStringLiteral("check"), QStringLiteral("--json")});
    ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    QJsonObject o = r.json();
    EXPECT_EQ(o.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    EXPECT_TRUE(o.value(QStringLiteral("integrity")).toArray().isEmpty());
    EXPECT_EQ(o.value(QStringLiteral("photos")).toInt(), 4);
    const QJsonArray sizes = o.value(QStringLiteral("sizes")).toArray();
    // Photos are grouped by size and resolution, so four equal ones give one entry.
    ASSERT_EQ(sizes.size(), 1);
    EXPECT_EQ(sizes[0].toObject().value(QStringLiteral("width")).toInt(), 296);
    EXPECT_EQ(sizes[0].toObject().value(QStringLiteral("height")).toInt(), 414);
    EXPECT_EQ(sizes[0].toObject().value(QStringLiteral("dpi")).toInt(), 300);
    const QJsonArray missing = o.value(QStringLiteral("withoutPhoto")).toArray();
    ASSERT_EQ(missing.size(), 1);
    EXPECT_EQ(missing[0].toObject().value(QStringLiteral("class")).toString(), QStringLiteral("一班"));
    EXPECT_EQ(
        missing[0].toObject().value(QStringLiteral("students")).toArray()[0].toObject().value(QStringLiteral("name")),
        QStringLiteral("王五"));

    // Two kinds of bad photo. The first starts with JPEG markers and then breaks off; its length
    // of 12 is the 4 marker bytes plus the 8 characters of " cut off". The second is a bitmap,
    // which is a picture but not a JPEG, and the reason given must say so.
    station.addStudent(QStringLiteral("二班"), QStringLiteral("2"), QStringLiteral("坏图"), QStringLiteral("bad"),
                       QStringLiteral("已照"), QByteArray("\xFF\xD8\xFF\xE0 cut off", 12));
    station.addStudent(QStringLiteral("二班"), QStringLiteral("3"), QStringLiteral("位图"), QStringLiteral("bmp"),
                       QStringLiteral("已照"), ReadAllOf(station.file(QStringLiteral("data/back.bmp"))));
    r = Quorvel({QStringLiteral("check"), QStringLiteral("--json")});
    EXPECT_EQ(r.code, 1);
    o = r.json();
    EXPECT_EQ(o.value(QStringLiteral("problems")).toInt(), 2);
    const QJsonArray bad = o.value(QStringLiteral("undecodable")).toArray();
    ASSERT_EQ(bad.size(), 2);
    EXPECT_EQ(bad[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("坏图"));
    EXPECT_TRUE(bad[1].toObject().value(QStringLiteral("reason")).toString().contains(QStringLiteral("JPEG")));
    // The text form must fail with the same code as the JSON form and name the student.
    r = Quorvel({QStringLiteral("check")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.contains(QStringLiteral("坏图")));
}

// A photo cut in half decodes (grey where its data ends) with only a warning from the
// decoder: check names the student and fails, even where the logging rules silence Qt.
TEST_F(CliTest, CheckCountsAPhotoTheDecoderWarnsAboutAsDamaged) {
    // Noise makes the compressed image data long, so the middle of the file lies inside it and not
    // in the headers. Both damaged copies below depend on that.
    const QByteArray whole = Jpeg(3, 296, 414, 300, true);
    station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("完好"), QStringLiteral("ok"),
                       QStringLiteral("已照"), whole);
    station.addStudent(QStringLiteral("一班"), QStringLiteral("2"), QStringLiteral("半张"), QStringLiteral("half"),
                       QStringLiteral("已照"), whole.left(whole.size() / 2));
    QByteArray scrambled = whole;
    // Only 64 bytes in the middle are overwritten and the length stays the same, so this photo is
    // damaged without being short. Writing to the copy detaches it, and whole keeps its bytes.
    for (qsizetype i = whole.size() / 2; i < whole.size() / 2 + 64; ++i) {
        scrambled[i] = static_cast<char>(0xFF);  // markers where entropy-coded data belongs
    }
    station.addStudent(QStringLiteral("一班"), QStringLiteral("3"), QStringLiteral("乱码"), QStringLiteral("bits"),
                       QStringLiteral("已照"), scrambled);
    const QByteArray rules = qgetenv("QT_LOGGING_RULES");
    // Quorvel copies this process's environment when it is called, so the rule has to be set
    // before the run. It is put back right after, because later tests in this process would hand
    // it on to their commands too.
    qputenv("QT_LOGGING_RULES", "qt.*=false");
    const Outcome r = Quorvel({QStringLiteral("check"), QStringLiteral("--json")});
    qputenv("QT_LOGGING_RULES", rules);
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    const QJsonObject o = r.json();
    EXPECT_EQ(o.value(QStringLiteral("status")).toString(), QStringLiteral("problems"));
    const QJsonArray bad = o.value(QStringLiteral("undecodable")).toArray();
    ASSERT_EQ(bad.size(), 2) << r.out.toStdString();
    EXPECT_EQ(bad[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("半张"));
    EXPECT_TRUE(bad[0].toObject().value(QStringLiteral("reason")).toString().contains(QStringLiteral("premature end")))
        << bad[0].toObject().value(QStringLiteral("reason")).toString().toStdString();
    EXPECT_EQ(bad[1].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("乱码"));
    // The sound photo is counted with its size.
    EXPECT_EQ(o.value(QStringLiteral("sizes")).toArray().size(), 1);
}

TEST_F(CliTest, ImportAddsTheTemplateRowsAndIsRefusedWhileTheWindowHoldsTheStation) {
    const QString workbook = TestData(QStringLiteral("sheet/import_template.xls"));
    {
        // The window holds the station: nothing may be written into it.
        station::Lock window;
        // The lock is held until this block ends. The import after the block succeeds only if the
        // lock has been released by then, so the braces matter.
        ASSERT_EQ(window.Acquire(station.path()), station::Lock::Result::Acquired);
        const QByteArray before = Fingerprint(station.path());
        const Outcome refused = Quorvel({QStringLiteral("import"), workbook});
        EXPECT_EQ(refused.code, 2);
        EXPECT_TRUE(refused.err.contains(QStringLiteral("窗口"))) << refused.err.toStdString();
        EXPECT_EQ(Fingerprint(station.path()), before);
        // Reading commands still run beside the window.
        EXPECT_EQ(Quorvel({QStringLiteral("stats")}).code, 0);
        EXPECT_EQ(Quorvel({QStringLiteral("check")}).code, 0);
    }
    const Outcome r = Quorvel({QStringLiteral("import"), workbook, QStringLiteral("--json")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QJsonObject o = r.json();
    EXPECT_EQ(o.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    const int stored = o.value(QStringLiteral("stored")).toInt();
    EXPECT_GT(stored, 0);
    EXPECT_EQ(o.value(QStringLiteral("rows")).toInt(), 9);
    EXPECT_FALSE(r.err.contains(u'\r'));  // no progress bar when stderr is no terminal
    const QJsonObject stats = Quorvel({QStringLiteral("stats"), QStringLiteral("--json")}).json();
    EXPECT_EQ(stats.value(QStringLiteral("students")).toInt(), stored);
    // 3.0 in 班级 became 3, as in the dialog.
    QStringList classes;
    for (const QJsonValue& v : stats.value(QStringLiteral("classes")).toArray()) {
        classes.append(v.toObject().value(QStringLiteral("class")).toString());
    }
    EXPECT_TRUE(classes.contains(QStringLiteral("3"))) << classes.join(u',').toStdString();
    // Starts a new stats command on each call, so the count comes from the database and not from
    // what an import said about itself.
    const auto students = [&] {
        return Quorvel({QStringLiteral("stats"), QStringLiteral("--json")})
            .json()
            .value(QStringLiteral("students"))
            .toInt();
    };
    // Again with --duplicates skip: the rows whose picture name is there already are left
    // out (rows without a picture name match nobody and are added).
    const Outcome skip = Quorvel({QStringLiteral("import"), workbook, QStringLiteral("--duplicates"),
                                  QStringLiteral("skip"), QStringLiteral("--json")});
    ASSERT_EQ(skip.code, 0) << skip.err.toStdString();
    const int added = skip.json().value(QStringLiteral("stored")).toInt();
    const int skipped = skip.json().value(QStringLiteral("skipped")).toInt();
    EXPECT_GT(skipped, 0);
    // Every row the first import stored is now either added or skipped. Let S be the rows stored
    // first and A those added again here because they have no picture name to match. The station
    // then holds S + A students.
    EXPECT_EQ(added + skipped, stored);
    EXPECT_EQ(skip.json().value(QStringLiteral("duplicateRows")).toArray().size(), skipped);
    EXPECT_EQ(students(), stored + added);
    // With --duplicates update those students are changed in place, not added again.
    const Outcome update = Quorvel({QStringLiteral("import"), workbook, QStringLiteral("--duplicates"),
                                    QStringLiteral("update"), QStringLiteral("--json")});
    ASSERT_EQ(update.code, 0) << update.err.toStdString();
    EXPECT_GT(update.json().value(QStringLiteral("updated")).toInt(), 0);
    // An update changes the rows that match and still adds the A rows that match nobody, so the
    // total grows to S + 2A. The import with add below stores all S rows again, which gives 2S +
    // 2A.
    EXPECT_EQ(update.json().value(QStringLiteral("stored")).toInt(), added);
    EXPECT_EQ(students(), stored + 2 * added);
    // With --duplicates add: every row once more.
    EXPECT_EQ(Quorvel({QStringLiteral("import"), workbook, QStringLiteral("--duplicates"), QStringLiteral("add")}).code,
              0);
    EXPECT_EQ(students(), 2 * stored + 2 * added);
}

// A refused import says what holds the station: the window, or which command in which
// process, as the holder wrote it into the lock file.
TEST_F(CliTest, ARefusedImportNamesWhatHoldsTheStation) {
    const QString workbook = TestData(QStringLiteral("sheet/import_template.xls"));
    // The locks below are taken by this test process itself, so its own process number is the one
    // a refused command must report.
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const struct {
        QString holder;
        QString named;
    } cases[] = {
        {station::kWindowHolder, QStringLiteral("正在拍照窗口中打开")},
        {QStringLiteral("命令 import"), QStringLiteral("正在被命令 import（进程 %1）使用").arg(pid)},
    };
    for (const auto& c : cases) {
        station::Lock holder;
        // The third argument is the text that names the holder. The lock goes away at the end of
        // each turn of the loop, which lets the next case acquire it.
        ASSERT_EQ(holder.Acquire(station.path(), nullptr, c.holder), station::Lock::Result::Acquired);
        const Outcome refused = Quorvel({QStringLiteral("import"), workbook});
        EXPECT_EQ(refused.code, 2);
        EXPECT_TRUE(refused.err.contains(c.named)) << refused.err.toStdString();
    }
    // A holder whose process has gone is named by nobody.
    QFile stale(station::LockPath(station.path()));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The line is the process number, a tab and the holder's name. Linux gives out no process
    // number above 4194304, so this one cannot belong to a running process, and HolderOf must
    // answer with an empty string although the file names a command.
    stale.write("999999999\t命令 import\n");
    stale.close();
    EXPECT_EQ(station::Lock::HolderOf(station.path()), QString());
}

TEST_F(CliTest, ExportRosterWritesTheRosterOrTheTemplateSheet) {
    AddRoster();
    const QString roster = outside.filePath(QStringLiteral("roster.xls"));
    Outcome r = Quorvel({QStringLiteral("export-roster"), roster, QStringLiteral("--json")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.json().value(QStringLiteral("rows")).toInt(), 5);
    EXPECT_EQ(r.json().value(QStringLiteral("sheet")).toString(), QStringLiteral("学生信息"));
    const QString templ = outside.filePath(QStringLiteral("template.xls"));
    r = Quorvel({QStringLiteral("export-roster"), templ, QStringLiteral("--template")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Read back by an independent reader.
    QProcess xlrd;
    // The script prints one line per workbook: sheet name, number of rows, and the cell in the
    // second row and third column if there is a second row. If xlrd cannot be loaded there are no
    // two lines, and the assertion below shows Python's message.
    xlrd.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import sys,xlrd\n"
                               "for p in sys.argv[1:]:\n"
                               "  b=xlrd.open_workbook(p); s=b.sheet_by_index(0)\n"
                               "  print(s.name, s.nrows, s.cell_value(1,2) if s.nrows>1 else '')"),
                roster, templ});
    ASSERT_TRUE(xlrd.waitForFinished(30000));
    const QStringList lines = QString::fromUtf8(xlrd.readAllStandardOutput()).trimmed().split(u'\n');
    ASSERT_EQ(lines.size(), 2) << xlrd.readAllStandardError().toStdString();
    // Six rows are the heading and five students, and 张三 is the first student's name. The template
    // has only its heading, so its cell is empty and print leaves a space at the end, which
    // trimmed() removes.
    EXPECT_EQ(lines[0], QStringLiteral("学生信息 6 张三"));
    EXPECT_EQ(lines[1].trimmed(), QStringLiteral("学生信息模板 1"));
    // A folder, not a file: refused before anything is opened.
    EXPECT_EQ(Quorvel({QStringLiteral("export-roster"), out}).code, 2);
    EXPECT_EQ(FilesUnder(out), QStringList());
}

// The first run uses the output options together and has exiftool read the results. The second
// uses only --class and must leave the photos as stored.
TEST_F(CliTest, ExportPhotosResamplesStampsAndKeepsEveryFileUnderTheLimit) {
    if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty()) {
        GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed";
    }
    AddRoster();
    // Noise hardly compresses: at 358 x 441 it needs a lower quality to fit 60 KB.
    station.addStudent(QStringLiteral("二班"), QStringLiteral("2"), QStringLiteral("孙八"), QStringLiteral("sb"),
                       QStringLiteral("已照"), Jpeg(8, 296, 414, 300, true));
    const QString report = outside.filePath(QStringLiteral("missing.csv"));
    const Outcome r =
        Quorvel({QStringLiteral("export-photos"), out, QStringLiteral("--name"),
                 QStringLiteral("{班级}/{序号}_{姓名}.jpg"), QStringLiteral("--size"), QStringLiteral("358x441"),
                 QStringLiteral("--dpi"), QStringLiteral("350"), QStringLiteral("--max-kb"), QStringLiteral("60"),
                 QStringLiteral("--missing-report"), report, QStringLiteral("--json")});
    ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    const QJsonObject o = r.json();
    // Five are the four photos of the roster and the noisy one of 孙八. 王五 has none and is counted
    // apart, and the report must hold exactly that one student.
    EXPECT_EQ(o.value(QStringLiteral("written")).toInt(), 5);
    EXPECT_EQ(o.value(QStringLiteral("withoutPhoto")).toInt(), 1);
    const QStringList files = FilesUnder(out);
    EXPECT_EQ(files, (QStringList{QStringLiteral("一班/1_张三.jpg"), QStringLiteral("一班/2_李四.jpg"),
                                  QStringLiteral("一班/4_赵六.jpg"), QStringLiteral("二班/1_钱七.jpg"),
                                  QStringLiteral("二班/2_孙八.jpg")}));
    for (const QString& f : files) {
        const QString path = out + u'/' + f;
        const Exif e = ExifOf(path);
        EXPECT_EQ(e.width, 358) << f.toStdString();
        EXPECT_EQ(e.height, 441) << f.toStdString();
        EXPECT_EQ(e.xdpi, 350) << f.toStdString();
        EXPECT_EQ(e.ydpi, 350) << f.toStdString();
        EXPECT_EQ(e.unit, QStringLiteral("1")) << f.toStdString();  // JFIF unit 1: dots per inch
        // The limit counts 1024 bytes to the KB, so 60 means at most 61440 bytes, with that size
        // itself allowed.
        EXPECT_LE(QFileInfo(path).size(), 60 * 1024) << f.toStdString();
    }
    QFile csv(report);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(csv.readAll()), QStringLiteral("班级,序号,姓名,原因\n一班,3,王五,没有照片\n"));

    // Without options: the stored bytes, as the dialog writes them, for one class.
    const QString plain = outside.filePath(QStringLiteral("plain"));
    QDir().mkpath(plain);
    ASSERT_EQ(Quorvel({QStringLiteral("export-photos"), plain, QStringLiteral("--class"), QStringLiteral("二班")}).code,
              0);
    // Without --name the files go into a folder per class and take the student's picture name,
    // here qq and sb. The width of 296 below shows that nothing was resampled.
    EXPECT_EQ(FilesUnder(plain), (QStringList{QStringLiteral("二班/qq.jpg"), QStringLiteral("二班/sb.jpg")}));
    EXPECT_EQ(ExifOf(plain + QStringLiteral("/二班/qq.jpg")).width, 296);
}

// Every case must fail as a whole before the first file, folder or report is made. The student
// added here has the same name as 钱七 in the roster, so that a name pattern of {姓名} alone gives two
// students one file.
TEST_F(CliTest, ExportPhotosRefusesBadOptionsAndUnusableNamesBeforeWritingAnything) {
    AddRoster();
    station.addStudent(QStringLiteral("二班"), QStringLiteral("2"), QStringLiteral("钱七"), QStringLiteral("qq2"),
                       QStringLiteral("已照"), Jpeg(9, 296, 414, 300, false));
    const QString report = outside.filePath(QStringLiteral("missing.csv"));
    const QByteArray before = Fingerprint(station.path());
    const struct {
        QStringList options;
        // A piece of text that stderr must contain: the option at fault, the bad value, or a
        // student whose file name cannot be used. With {班级}.jpg, for example, 张三 and 李四 would both
        // become 一班.jpg, and the message has to name 李四.
        const char* says;
    } cases[] = {
        {{"--size", "0x441"}, "--size"},
        {{"--size", "358"}, "--size"},
        {{"--dpi", "abc"}, "--dpi"},
        {{"--dpi", "0"}, "--dpi"},
        {{"--max-kb", "0"}, "--max-kb"},
        {{"--max-kb", "-5"}, "--max-kb"},
        {{"--class", "三班"}, "三班"},
        {{"--class", "一班", "--class", "三班"}, "三班"},
        {{"--name", "{学号}.jpg"}, "{学号}"},
        {{"--name", "{班级.jpg"}, "{"},
        {{"--name", ""}, "空"},
        {{"--missing-report", "/nonexistent/dir/m.csv"}, "/nonexistent/dir"},
        // Names that leave the folder, are empty, or give two students one file.
        {{"--name", "../{图片命名}.jpg"}, "张三"},
        {{"--name", "/tmp/{图片命名}.jpg"}, "张三"},
        {{"--name", "{班级}/.jpg"}, "张三"},
        {{"--name", "{班级}.jpg"}, "李四"},
        {{"--name", "{姓名}.jpg"}, "钱七"},
        {{"--name", "{班级}/{序号}.jpg", "--class", "一班", "--class", "二班", "--name", "x"}, "--name"},
    };
    for (const auto& c : cases) {
        QStringList args{QStringLiteral("export-photos"), out};
        // The report is asked for in each case, to show that a refused command does not create it.
        // A case with its own --missing-report gets no second one, since a repeated option could
        // be refused for that reason instead of the one under test.
        if (!c.options.contains(QStringLiteral("--missing-report"))) {
            args += {QStringLiteral("--missing-report"), report};
        }
        args += c.options;
        const Outcome r = Quorvel(args);
        const std::string what = c.options.join(u' ').toStdString();
        EXPECT_EQ(r.code, 2) << what << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << what << ": " << r.err.toStdString();
        EXPECT_EQ(FilesUnder(out), QStringList()) << what;
        // FilesUnder lists files only. This also catches an empty class folder made before the
        // refusal.
        EXPECT_TRUE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty()) << what;
        EXPECT_FALSE(QFile::exists(report)) << what;
    }
    // Two students, one file: both named, in --json too.
    const Outcome r = Quorvel({QStringLiteral("export-photos"), out, QStringLiteral("--name"),
                               QStringLiteral("{姓名}.jpg"), QStringLiteral("--json")});
    EXPECT_EQ(r.code, 2);
    const QJsonArray refused = r.json().value(QStringLiteral("refused")).toArray();
    // Only 钱七 occurs twice in the roster, so there is one refused path, with two students behind
    // it.
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused[0].toObject().value(QStringLiteral("path")).toString(), QStringLiteral("钱七.jpg"));
    EXPECT_EQ(refused[0].toObject().value(QStringLiteral("students")).toArray().size(), 2);
    EXPECT_EQ(Fingerprint(station.path()), before);
}

TEST_F(CliTest, PhotosThatCannotReachTheLimitAreListedAndNotWritten) {
    AddRoster();
    // 900 x 1200 noise in 30 KB would leave about 0.23 bits for each pixel, far too little for
    // noise. No --size is given, so the command cannot get there by a smaller picture that was
    // asked for.
    station.addStudent(QStringLiteral("二班"), QStringLiteral("2"), QStringLiteral("孙八"), QStringLiteral("sb"),
                       QStringLiteral("已照"), Jpeg(8, 900, 1200, 300, true));
    const QString report = outside.filePath(QStringLiteral("missing.csv"));
    const Outcome r = Quorvel({QStringLiteral("export-photos"), out, QStringLiteral("--max-kb"), QStringLiteral("30"),
                               QStringLiteral("--missing-report"), report, QStringLiteral("--json")});
    // A photo that is left out makes the command end with 1, but it does not stop the others: the
    // roster's four are written and keep to the limit.
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    const QJsonObject o = r.json();
    const QJsonArray skipped = o.value(QStringLiteral("skipped")).toArray();
    ASSERT_EQ(skipped.size(), 1);
    EXPECT_EQ(skipped[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("孙八"));
    EXPECT_EQ(o.value(QStringLiteral("written")).toInt(), 4);
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/二班/sb.jpg")));
    for (const QString& f : FilesUnder(out)) {
        EXPECT_LE(QFileInfo(out + u'/' + f).size(), 30 * 1024) << f.toStdString();
    }
    QFile csv(report);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(csv.readAll());
    // The row is checked up to the comma before the reason, so the wording of the reason is left
    // open. Students without a photo stand in the same report.
    EXPECT_TRUE(text.contains(QStringLiteral("二班,2,孙八,"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("一班,3,王五,没有照片")));
}

TEST_F(CliTest, TheProgressBarIsDrawnOnlyOnATerminal) {
    if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty()) {
        GTEST_SKIP() << "script (util-linux) is not installed";
    }
    AddRoster();
    // script runs the command on a pseudo-terminal and copies what it shows.
    const QString command = QStringLiteral("'%1' export-photos '%2' 2>&1 >/dev/null")
                                .arg(QStringLiteral(QUORVEL_BINARY_DIR "/src/app/quorvel"), out);
    // The order of the redirections in the command matters: stderr is first sent to the terminal
    // that script provides, and only then is stdout thrown away. What arrives here is therefore
    // the command's stderr alone.
    QProcess p;
    p.setWorkingDirectory(station.path());
    p.start(QStringLiteral("script"), {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString shown = QString::fromUtf8(p.readAllStandardOutput());
    // Four photos are exported, so the finished bar reads 4/4. The run through pipes below exports
    // the same four and must not show that text.
    EXPECT_TRUE(shown.contains(QStringLiteral("4/4"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("#"))) << shown.toStdString();
    const Outcome piped = Quorvel({QStringLiteral("export-photos"), out});
    EXPECT_EQ(piped.code, 0);
    EXPECT_FALSE(piped.err.contains(QStringLiteral("4/4")));
}

// Ctrl-C stops an export after the photo in progress: every file left is a whole photo
// under its own name, and the command says it stopped (exit 1).
TEST_F(CliTest, AnInterruptStopsTheExportWithWholeFilesOnly) {
    // Only 16 photos are encoded, to keep the setup short. The statement below adds rows 16 to
    // 1499, which makes 1500 students, and row i takes the photo of row i % 16: row 35 takes that
    // of row 3. The large number leaves time to interrupt the export.
    QList<QByteArray> photos;
    for (int i = 0; i < 16; ++i) {
        photos.append(Jpeg(i, 300, 420, 300, true));
    }
    for (int i = 0; i < photos.size(); ++i) {
        station.addStudent(QStringLiteral("一班"), QString::number(i), QStringLiteral("学生%1").arg(i),
                           QStringLiteral("p%1").arg(i), QStringLiteral("已照"), photos[i]);
    }
    // The rest in one statement, each with one of the photos above.
    station.exec(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 16 UNION ALL SELECT i + 1 FROM n WHERE i < 1499) "
                       "INSERT INTO info SELECT '一班', CAST(i AS TEXT), '学生' || i, 'p' || i, '已照', "
                       "(SELECT 图片数据 FROM info WHERE 序号 = CAST(i % 16 AS TEXT)) FROM n"));
    // Quorvel waits for the command to end, but here the process number is needed while it still
    // runs, so the test starts the process itself.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(station.path());
    p.start(QStringLiteral(QUORVEL_BINARY_DIR "/src/app/quorvel"),
            {QStringLiteral("export-photos"), out, QStringLiteral("--size"), QStringLiteral("358x441"),
             QStringLiteral("--max-kb"), QStringLiteral("40"), QStringLiteral("--json")});
    ASSERT_TRUE(p.waitForStarted(10000));
    // As soon as the first photos are written.
    QElapsedTimer waited;
    waited.start();
    // Waits for 20 finished photos, but gives up after a minute or when the export has ended.
    // Until the class folder exists the list is simply empty.
    while (FilesUnder(out + QStringLiteral("/一班")).filter(QStringLiteral(".jpg")).size() < 20 &&
           waited.elapsed() < 60000 && p.state() == QProcess::Running) {
        QThread::msleep(5);
    }
    // This must stay ahead of the signal: an ended process has the number 0, and kill with 0 would
    // send the interrupt to the test's own process group.
    ASSERT_EQ(p.state(), QProcess::Running) << "the export ended before it could be interrupted";
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(60000));
    // A normal exit means that the command caught the interrupt and returned by itself; a process
    // killed by the signal would count as crashed.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    EXPECT_EQ(o.value(QStringLiteral("status")).toString(), QStringLiteral("stopped"));
    const int written = o.value(QStringLiteral("written")).toInt();
    EXPECT_GE(written, 20);
    EXPECT_LT(written, 1500);
    const QStringList files = FilesUnder(out);
    // FilesUnder lists hidden files too, so equal numbers mean that no half-written or temporary
    // file was left beside the photos.
    EXPECT_EQ(files.size(), written);
    for (const QString& f : files) {
        EXPECT_TRUE(f.endsWith(QLatin1String(".jpg"))) << f.toStdString();
        // A file that cannot be decoded gives a null image, whose size is not 358 x 441, so this
        // also checks that each file can be read.
        EXPECT_EQ(QImage(out + u'/' + f).size(), QSize(358, 441)) << f.toStdString();
    }
}

// The largest output size for a whole class, under the 4 GB address space limit that
// used to make it wait for ever: it finishes, and Ctrl-C ends a second run after the
// photo in progress.
TEST_F(CliTest, TenThousandPixelPhotosFitUnderAFourGigabyteLimitAndStopOnAnInterrupt) {
    if (memlimit::UnderSanitizer()) {
        GTEST_SKIP() << "the sanitizers' shadow memory leaves no room for a limit";
    }
    for (int i = 0; i < 4; ++i) {
        station.addStudent(QStringLiteral("一班"), QString::number(i), QStringLiteral("学生%1").arg(i),
                           QStringLiteral("p%1").arg(i), QStringLiteral("已照"), Jpeg(i, 300, 420, 300, false));
    }
    // 4294967296 bytes are 4 GB. One picture of 10000 x 10000 at 4 bytes a pixel takes 400 MB, so
    // about ten of them at once would use up the whole address space. prlimit sets the limit and
    // then becomes the program, so the process number below is that of quorvel itself.
    const QStringList args = {QStringLiteral("--as=4294967296"), QStringLiteral(QUORVEL_BINARY_DIR "/src/app/quorvel"),
                              QStringLiteral("export-photos"),   out,
                              QStringLiteral("--size"),          QStringLiteral("10000x10000"),
                              QStringLiteral("--json")};
    QProcess p;
    p.setWorkingDirectory(station.path());
    p.start(QStringLiteral("prlimit"), args);
    ASSERT_TRUE(p.waitForFinished(240000)) << "the export did not end";
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(p.readAllStandardOutput()).object().value(QStringLiteral("written")).toInt(), 4);
    const Exif exif = ExifOf(out + QStringLiteral("/一班/p3.jpg"));
    EXPECT_EQ(exif.width, 10000);
    EXPECT_EQ(exif.height, 10000);

    // The photos of the first run have to go, because the loop below takes any .jpg as a sign that
    // the second run has begun writing. The folder is made again since the export needs it to
    // exist.
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    p.start(QStringLiteral("prlimit"), args);
    ASSERT_TRUE(p.waitForStarted(10000));
    QElapsedTimer waited;
    waited.start();
    while (FilesUnder(out).filter(QStringLiteral(".jpg")).isEmpty() && waited.elapsed() < 120000 &&
           p.state() != QProcess::NotRunning) {
        QThread::msleep(10);
    }
    ASSERT_EQ(p.state(), QProcess::Running) << "the export ended before it could be interrupted";
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    // The photo in progress may still be finished, which takes a while at this size, hence the
    // long wait.
    ASSERT_TRUE(p.waitForFinished(60000)) << "Ctrl-C did not end the export";
    EXPECT_EQ(p.exitCode(), 1);
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    EXPECT_EQ(o.value(QStringLiteral("status")).toString(), QStringLiteral("stopped"));
    // The interrupt comes after the first photo, so fewer than all four may be written, and the
    // number reported must match the files that are there.
    EXPECT_LT(o.value(QStringLiteral("written")).toInt(), 4);
    EXPECT_EQ(FilesUnder(out).size(), o.value(QStringLiteral("written")).toInt());
}

TEST(CliStation, ADatabaseThatCannotBeOpenedStopsEveryCommandWithExit2) {
    TempStation station(false);
    QFile garbage(station.databasePath());
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // An SQLite file starts with a fixed header text, so a file full of x cannot be taken for a
    // database.
    garbage.write(QByteArray(8192, 'x'));
    garbage.close();
    const QByteArray before = Fingerprint(station.path());
    QTemporaryDir out;
    // The arguments are otherwise valid, so the exit code 2 and the database name in the message
    // come from the unreadable file and not from a wrong argument.
    for (const QStringList& args :
         {QStringList{QStringLiteral("stats")}, QStringList{QStringLiteral("check"), QStringLiteral("--json")},
          QStringList{QStringLiteral("export-photos"), out.path()},
          QStringList{QStringLiteral("export-roster"), out.filePath(QStringLiteral("r.xls"))},
          QStringList{QStringLiteral("import"), TestData(QStringLiteral("sheet/import_template.xls"))}}) {
        const Outcome r = Quorvel(args);
        EXPECT_EQ(r.code, 2) << args.join(u' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("stuinfo.db"))) << r.err.toStdString();
    }
    // Even when the database cannot be opened, --json must give an object that a script can read,
    // with the status error.
    EXPECT_EQ(Quorvel({QStringLiteral("check"), QStringLiteral("--json")}).json().value(QStringLiteral("status")),
              QStringLiteral("error"));
    EXPECT_EQ(Fingerprint(station.path()), before);
    // Neither the photo export nor the roster export may have left a file or folder behind, since
    // both were given paths in here.
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}
