/*
 * Runs the built command-line program as a child process against a temporary station and checks
 * what a caller would see: exit code, both output streams and the files written. The fixture fills
 * the station with three students, one of them photographed on a textured backdrop, before each
 * test. A test passes its arguments through the fixture, which adds the station path and starts
 * the process, then reads the result as text or JSON. Exported files go to a second temporary
 * directory, so listing it shows just what the command produced.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "support/TempStation.h"
#include "vision/MattingComposites.h"

namespace {

// The code stays -1 unless the process exits normally, so a failed start, timeout or crash cannot
// match the 0, 1 or 2 that the tests expect.
struct Outcome {
    int code = -1;
    QString out;
    QString err;
    // Output that is not a JSON object gives an empty object, so later lookups yield 0, empty
    // strings or empty arrays instead of failing here.
    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
};

// The real program with no display at all, as over ssh or in cron.
Outcome Quorvel(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too, so a platform chosen for the test runner, such as offscreen, is
    // not inherited by the program.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"}) {
        env.remove(QLatin1String(name));
    }
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QUORVEL_BINARY_DIR "/src/app/quorvel"), args);
    Outcome r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(120000)) {
        p.kill();
        // Waits for the killed child to end, so the QProcess is not destroyed while it still runs.
        // The caller gets -1 and empty streams.
        p.waitForFinished();
        return r;
    }
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

// Draws a 480 x 600 portrait and returns it as JPEG bytes. That is 4:5, so a 3:4 profile has to
// change the framing and not just the scale.
QByteArray Portrait(unsigned seed, composites::Backdrop kind = composites::Backdrop::Plain) {
    composites::CompositeSpec spec;
    spec.width = 480;
    spec.height = 600;
    spec.kind = kind;
    spec.seed = seed;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    composites::MakeComposite(spec).photo.save(&buffer, "JPG", 92);
    return bytes;
}

QStringList FilesUnder(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        out.append(QDir(dir).relativeFilePath(it.next()));
    }
    // QDirIterator promises no order; sorting lets callers compare against a fixed list.
    out.sort();
    return out;
}

// Students 1 and 3 have plain backdrops and student 2 a textured one, which the export and print
// tests expect to find reported as kept. Number 1 occurs in both classes.
class DeliveryCliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(outside.isValid());
        station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("zs"),
                           QStringLiteral("已照"), Portrait(1));
        station.addStudent(QStringLiteral("一班"), QStringLiteral("2"), QStringLiteral("李四"), QStringLiteral("ls"),
                           QStringLiteral("已照"), Portrait(2, composites::Backdrop::Textured));
        station.addStudent(QStringLiteral("二班"), QStringLiteral("1"), QStringLiteral("王五"), QStringLiteral("ww"),
                           QStringLiteral("已照"), Portrait(3));
    }
    Outcome Run(QStringList args) {
        // Prepending in reverse puts --station and its path ahead of the subcommand.
        args.prepend(station.path());
        args.prepend(QStringLiteral("--station"));
        return Quorvel(args);
    }

    TempStation station;
    QTemporaryDir outside;
};

}  // namespace

TEST_F(DeliveryCliTest, ProfilesListsTheBuiltInOnesAndTheStationsWithItsProblems) {
    Outcome r = Run({QStringLiteral("profiles")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    for (const char* name : {"学籍照", "身份证", "毕业照", "学生证"}) {
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(name))) << name;
    }
    QFile ini(station.file(QStringLiteral("profiles.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The first section is valid; the second has a dpi that is not a number. The name is spelled
    // in UTF-8 bytes, and each hex escape must be followed by a non-hex character or it would
    // swallow it.
    ini.write(
        "[\xE6\xA0\xA1\xE5\x9B\xAD\xE5\x8D\xA1]\nsize=25x35mm\ndpi=300\nkb=60\nbackground=blue\n"
        "[broken]\ndpi=zero\n");
    ini.close();
    r = Run({QStringLiteral("profiles"), QStringLiteral("--json")});
    // A bad section gives exit code 1, yet the good profiles are still listed.
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("broken"))) << r.err.toStdString();
    const QJsonArray profiles = r.json()[QStringLiteral("profiles")].toArray();
    // Four built-in profiles plus the valid station one, which comes last; the broken section is
    // left out.
    ASSERT_EQ(profiles.size(), 5);
    const QJsonObject card = profiles[4].toObject();
    EXPECT_EQ(card[QStringLiteral("name")].toString(), QStringLiteral("校园卡"));
    // 25 mm at 300 dpi is 25 / 25.4 * 300 = 295.3, so 295 pixels.
    EXPECT_EQ(card[QStringLiteral("width")].toInt(), 295);
    EXPECT_EQ(card[QStringLiteral("background")].toString(), QStringLiteral("blue"));
    EXPECT_FALSE(card[QStringLiteral("builtIn")].toBool());
}

TEST_F(DeliveryCliTest, ExportPhotosWithAProfileAndAColourListsThePhotoItCouldNotChange) {
    const QString out = outside.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    // Wrong values are refused before anything is written.
    for (const QStringList& bad : {QStringList{QStringLiteral("--profile"), QStringLiteral("护照")},
                                   QStringList{QStringLiteral("--background"), QStringLiteral("pink")},
                                   QStringList{QStringLiteral("--background"), QStringLiteral("#12345")}}) {
        const Outcome r = Run(QStringList{QStringLiteral("export-photos"), out} + bad);
        EXPECT_EQ(r.code, 2) << bad.join(u' ').toStdString();
        // bad[1] is the rejected value, which the error message must name.
        EXPECT_TRUE(r.err.contains(bad[1])) << r.err.toStdString();
    }
    EXPECT_EQ(FilesUnder(out), QStringList());

    const Outcome r = Run({QStringLiteral("export-photos"), out, QStringLiteral("--profile"), QStringLiteral("毕业照"),
                           QStringLiteral("--background"), QStringLiteral("red"), QStringLiteral("--class"),
                           QStringLiteral("一班"), QStringLiteral("--json")});
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    // The photo whose background could not be changed is still exported, and --class leaves out
    // the third student.
    EXPECT_EQ(FilesUnder(out), (QStringList{QStringLiteral("一班/ls.jpg"), QStringLiteral("一班/zs.jpg")}));
    const QJsonArray kept = r.json()[QStringLiteral("backgroundKept")].toArray();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].toObject()[QStringLiteral("name")].toString(), QStringLiteral("李四"));
    EXPECT_TRUE(r.err.contains(QStringLiteral("李四")));
    const QImage photo(out + QStringLiteral("/一班/zs.jpg"));
    ASSERT_EQ(photo.size(), QSize(480, 640));
    // JPEG density is read back as dots per metre: 300 dpi is about 11811, and 11811 * 0.0254
    // rounds to 300.
    EXPECT_EQ(qRound(photo.dotsPerMeterX() * 0.0254), 300);
    const QColor corner = photo.pixelColor(3, 3);
    // JPEG is lossy, so pure red is checked with a margin of 5 per channel.
    EXPECT_GE(corner.red(), 250);
    EXPECT_LE(corner.green(), 5);
    EXPECT_LE(corner.blue(), 5);
    const qint64 bytes = QFileInfo(out + QStringLiteral("/一班/zs.jpg")).size();
    EXPECT_GE(bytes, 20 * 1024);
    EXPECT_LE(bytes, 40 * 1024);
}

TEST_F(DeliveryCliTest, PrintSheetWritesAPdfWithoutADisplay) {
    const QString pdf = outside.filePath(QStringLiteral("sheet.pdf"));
    Outcome r = Run({QStringLiteral("print-sheet"), pdf, QStringLiteral("--paper"), QStringLiteral("a3")});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("a3")));
    r = Run({QStringLiteral("print-sheet"), pdf, QStringLiteral("--profile"), QStringLiteral("学籍照"),
             QStringLiteral("--paper"), QStringLiteral("5inch"), QStringLiteral("--names"), QStringLiteral("--json")});
    // The textured backdrop is kept and listed.
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    const QJsonObject o = r.json();
    // Without --class, both classes are printed.
    EXPECT_EQ(o[QStringLiteral("photos")].toInt(), 3);
    EXPECT_EQ(o[QStringLiteral("pages")].toInt(), 1);
    EXPECT_EQ(o[QStringLiteral("backgroundKept")].toArray().size(), 1);
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5) == "%PDF-");
    // The page checks run only where pdfinfo is installed; elsewhere the header check above is the
    // last one.
    if (!QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty()) {
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {pdf});
        ASSERT_TRUE(info.waitForFinished(30000));
        const QString text = QString::fromUtf8(info.readAllStandardOutput());
        // The trailing newline keeps a count such as 10 from matching as 1.
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << text.toStdString();
        // 5 inch paper turned: 127 x 88.9 mm is 360 x 252 points.
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Page size:\\s+360(\\.\\d+)? x 252"))))
            << text.toStdString();
    }
}
