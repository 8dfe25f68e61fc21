/*
 * Checks how delivery profiles are read, saved and applied to exported photos. The profile tests
 * work on short texts and on an ini file in a temporary folder, and the output test hands photos
 * made in memory straight to PreparePhoto. The fixture test goes the whole way: students are put
 * into a TempStation, a batch runs over the database, and the written file is compared with the
 * stored photo. Some profiles are taken from BuiltInProfiles by index, so the expectations depend
 * on the order of that list.
 */
#include <gtest/gtest.h>

#include "ExportFixture.h"
#include "db/AdoDatabase.h"
#include "export/BatchExport.h"
#include "export/DeliveryProfile.h"
#include "export/NameTemplate.h"
#include "vision/MattingComposites.h"

using photoexport::DeliveryProfile;

namespace {

QByteArray Jpeg(const QImage& image, int quality = 92) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", quality);
    return bytes;
}

// A portrait as the station stores it: a head with fine hair on a shaded light-blue
// backdrop (or a textured one), larger than any delivery asks for.
QByteArray StoredPortrait(unsigned seed, composites::Backdrop kind = composites::Backdrop::Plain) {
    composites::CompositeSpec spec;
    spec.width = 520;
    spec.height = 640;
    spec.kind = kind;
    spec.seed = seed;
    return Jpeg(composites::MakeComposite(spec).photo);
}

// Joins a station to which the tests add students, the database connection the batch reads from,
// and a separate temporary folder that receives the exported files.
class DeliveryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(outside.isValid());
        ASSERT_TRUE(db.Connect());
    }
    // Runs the batch for the single class 高一1班, passing on the profile's name template and output
    // settings. The folder is made first, so a test may name one that does not exist yet.
    photoexport::BatchResult Export(const DeliveryProfile& profile, const QString& folder) {
        QDir().mkpath(folder);
        photoexport::ExportOptions options;
        options.nameTemplate = profile.NameTemplate();
        options.output = profile.Output();
        return photoexport::ExportBatch(db, {QStringLiteral("高一1班")}, folder, options);
    }

    TempStation station;
    CAdoDatabase db;
    QTemporaryDir outside;
};

}  // namespace

TEST(DeliveryProfiles, ColoursAndGradesReadAsTheOperatorWritesThem) {
    struct Colour {
        const char* text;
        QRgb rgb;  // 0: refused
    };
    for (const Colour& c : {Colour{"white", 0xFFFFFF}, Colour{"LightBlue", 0x64C5FF}, Colour{"blue", 0x438EDB},
                            Colour{"red", 0xFF0000}, Colour{"lightgrey", 0xF0F0F0}, Colour{"浅蓝", 0x64C5FF},
                            Colour{"#12ab9C", 0x12AB9C}, Colour{" #000000 ", 0x000001}, Colour{"#FFF", 0},
                            Colour{"salmon", 0}, Colour{"#12345G", 0}, Colour{"#-12345", 0}, Colour{"", 0}}) {
        const std::optional<QColor> parsed = photoexport::ParseBackground(QString::fromUtf8(c.text));
        SCOPED_TRACE(c.text);
        // Since 0 in the table means refused, black needs another marker: " #000000 " is listed as
        // 0x000001 and turned back into 0 before comparing. The mask drops the alpha byte, which
        // QColor::rgb() sets to 0xFF.
        if (c.rgb == 0) {
            EXPECT_FALSE(parsed.has_value());
        } else {
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(parsed->rgb() & 0xFFFFFF, c.rgb == 0x000001 ? 0u : c.rgb);
        }
    }
    // A colour that has a name is written as that name in lower case, another one as upper-case
    // hex, and an invalid QColor as an empty text.
    EXPECT_EQ(photoexport::BackgroundText(QColor(0x64, 0xC5, 0xFF)), QStringLiteral("lightblue"));
    EXPECT_EQ(photoexport::BackgroundText(QColor(0x12, 0xAB, 0x9C)), QStringLiteral("#12AB9C"));
    EXPECT_EQ(photoexport::BackgroundText(QColor()), QString());

    struct Grade {
        const char* cls;
        const char* grade;
    };
    // The class number is cut off together with its brackets, half or full width, but digits
    // inside the grade stay: 2023级3班 gives 2023级. A text without a separate class part, such as
    // 301 or 高三, comes back whole.
    for (const Grade& g :
         {Grade{"高一1班", "高一"}, Grade{"2023级3班", "2023级"}, Grade{"初二(3)班", "初二"},
          Grade{"初二（3）班", "初二"}, Grade{"七年级2班", "七年级"}, Grade{"301", "301"}, Grade{"高三", "高三"}}) {
        EXPECT_EQ(photoexport::GradeOf(QString::fromUtf8(g.cls)), QString::fromUtf8(g.grade)) << g.cls;
    }
}

TEST(DeliveryProfiles, TheStationsFileAddsAndReplacesProfilesAndSavingKeepsTheRest) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("profiles.ini"));
    {
        // The inner block closes the file, which flushes it, before LoadProfiles opens the same
        // path.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The sections mix usable and unusable values: a negative limit, a size that is no size,
        // and a range whose lower end 50 lies above its upper end 20. 毕业照 also carries a remark
        // behind its value, which must not become part of the colour.
        f.write(QStringLiteral("; 本校的交付方案\n"
                               "[毕业照]\nbackground=#F0F0F0   ; 浅灰\n\n"
                               "[校园卡]\nsize=25x35mm\ndpi=300\nkb=-50\n"
                               "[坏的]\nsize=abc\n"
                               "[也坏]\nkb=50-20\n"
                               "[文件夹]\nfolders={年级}/{班级}\nname={学号}.jpg\n")
                    .toUtf8());
    }
    photoexport::ProfileList list = photoexport::LoadProfiles(path);
    ASSERT_EQ(list.profiles.size(), 4);  // the station's 校园卡 has a bad kb
    ASSERT_EQ(list.problems.size(), 4) << list.problems.join(u'\n').toStdString();
    EXPECT_TRUE(list.problems[1].contains(QStringLiteral("坏的")));
    // 毕业照 keeps the built-in size and limits; only its colour is the station's.
    const DeliveryProfile graduation = *photoexport::FindProfile(list.profiles, QStringLiteral("毕业照"));
    EXPECT_FALSE(graduation.builtIn);
    EXPECT_EQ(graduation.PixelSize(), QSize(480, 640));
    EXPECT_EQ(graduation.minKb, 20);
    EXPECT_EQ(graduation.background.rgb(), QColor(240, 240, 240).rgb());

    // Saving a new profile and a changed built-in one keeps the comment and other sections.
    DeliveryProfile card;
    card.name = QStringLiteral("校园卡");
    // The pixel size follows from millimetres and dpi: 25 / 25.4 * 300 = 295.3 and 35 / 25.4 * 300
    // = 413.4, which gives the 295 x 413 expected below.
    card.widthMm = 25;
    card.heightMm = 35;
    card.dpi = 300;
    card.maxKb = 50;
    card.background = QColor(0x43, 0x8E, 0xDB);
    QString error;
    ASSERT_TRUE(photoexport::SaveProfile(card, &error, path)) << error.toStdString();
    // Saving a changed copy of a built-in profile puts it into the station's file, and the next
    // load returns the changed values under the same name.
    DeliveryProfile registration = photoexport::BuiltInProfiles()[0];
    registration.maxKb = 50;
    ASSERT_TRUE(photoexport::SaveProfile(registration, &error, path)) << error.toStdString();
    list = photoexport::LoadProfiles(path);
    const std::optional<DeliveryProfile> read = photoexport::FindProfile(list.profiles, QStringLiteral("校园卡"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->PixelSize(), QSize(295, 413));
    EXPECT_EQ(read->maxKb, 50);
    EXPECT_EQ(read->background.rgb(), card.background.rgb());
    EXPECT_EQ(photoexport::FindProfile(list.profiles, QStringLiteral("学籍照"))->maxKb, 50);
    EXPECT_EQ(photoexport::FindProfile(list.profiles, QStringLiteral("毕业照"))->background.rgb(),
              QColor(240, 240, 240).rgb());
    const QString text = QString::fromUtf8(ReadAll(path));
    EXPECT_TRUE(text.startsWith(QStringLiteral("; 本校的交付方案\n")));
    // The unusable 校园卡 section was replaced in place. A second section of that name would leave
    // two competing definitions in the file.
    EXPECT_EQ(text.count(QStringLiteral("[校园卡]")), 1);

    // A profile that cannot be used is not written.
    card.minKb = 80;
    EXPECT_FALSE(photoexport::SaveProfile(card, &error, path));
    EXPECT_TRUE(error.contains(QStringLiteral("下限")));
    EXPECT_EQ(QString::fromUtf8(ReadAll(path)), text);
}

TEST_F(DeliveryTest, APhotoWhoseBackdropIsNotPlainIsWrittenAsTakenAndListed) {
    const QByteArray textured = StoredPortrait(5, composites::Backdrop::Textured);
    station.addStudent(QStringLiteral("高一1班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("zs"), {},
                       StoredPortrait(4));
    station.addStudent(QStringLiteral("高一1班"), QStringLiteral("2"), QStringLiteral("李四"), QStringLiteral("ls"), {},
                       textured);
    DeliveryProfile white = photoexport::BuiltInProfiles()[1];
    const QString folder = outside.filePath(QStringLiteral("out"));
    const photoexport::BatchResult r = Export(white, folder);
    // Keeping a backdrop is a problem to report, not a reason to skip: both files are written, and
    // the student appears in backgroundKept while skipped stays empty.
    EXPECT_EQ(r.status, photoexport::BatchResult::Status::DoneWithProblems);
    EXPECT_EQ(r.filesWritten, 2);
    ASSERT_EQ(r.backgroundKept.size(), 1);
    EXPECT_EQ(r.backgroundKept[0].student.name, QStringLiteral("李四"));
    EXPECT_TRUE(r.backgroundKept[0].reason.contains(QStringLiteral("背景")))
        << r.backgroundKept[0].reason.toStdString();
    EXPECT_TRUE(r.skipped.isEmpty());
    // Written at the profile's size, with the pixels of the stored photo (resampled only).
    const QImage kept(folder + QStringLiteral("/高一1班/ls.jpg"));
    ASSERT_EQ(kept.size(), QSize(358, 441));
    // The reference repeats the resampling by hand. 520 x 640 scaled to cover 358 x 441 is bound
    // by the height: 520 * 441 / 640 = 358.3, so the width becomes 358 and the centring offset
    // used below is 0.
    const QImage expected = QImage::fromData(textured)
                                .scaled(358, 441, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_RGB32);
    double diff = 0;
    for (int y = 0; y < 441; y += 7) {
        for (int x = 0; x < 358; x += 7) {
            // Green stands in for brightness on a coarse grid of pixels. The comparison needs a
            // tolerance because the written file went through JPEG compression once more.
            diff += std::abs(qGreen(kept.pixel(x, y)) - qGreen(expected.pixel(x + (expected.width() - 358) / 2, y)));
        }
    }
    EXPECT_LT(diff / (64.0 * 52), 4.0);

    // Stored bytes, not pixels, when only the colour is asked and it cannot be changed.
    photoexport::OutputSpec spec;
    // Neither a size nor a byte limit is set, so once the colour change is ruled out nothing is
    // left to do, and encoding again would only lose quality.
    spec.background = QColor(255, 255, 255);
    const photoexport::PreparedPhoto same = photoexport::PreparePhoto(textured, spec);
    EXPECT_EQ(same.status, photoexport::PreparedPhoto::Status::Ready);
    EXPECT_EQ(same.bytes, textured);
    EXPECT_FALSE(same.backgroundKept.isEmpty());
}

TEST(DeliveryOutput, ALowerLimitRaisesTheQualityOrListsThePhoto) {
    // A flat photo compresses to almost nothing: no quality lifts it over 20 KB.
    QImage flat(480, 640, QImage::Format_RGB32);
    flat.fill(QColor(200, 180, 160));
    // The accepted window is 20 to 40 KB. The flat photo falls below it at every quality, so the
    // result holds no bytes to write, yet smallest still gives a size for the report.
    photoexport::OutputSpec spec(QSize(480, 640), 300, 40 * 1024);
    spec.minBytes = 20 * 1024;
    photoexport::PreparedPhoto p = photoexport::PreparePhoto(Jpeg(flat), spec);
    EXPECT_EQ(p.status, photoexport::PreparedPhoto::Status::UnderLimit);
    EXPECT_GT(p.smallest, 0);
    EXPECT_TRUE(p.bytes.isEmpty());
    // A portrait is lifted over a lower limit above what the usual quality makes.
    const QByteArray portrait = StoredPortrait(3);
    const photoexport::OutputSpec usual(QSize(480, 640), 300);
    const qsizetype atUsual = photoexport::PreparePhoto(portrait, usual).bytes.size();
    // The window is built around the measured size so that the usual quality misses it by one
    // byte. If that quality made 30000 bytes, the window would run from 30001 to 120000, and only
    // a higher quality could reach it.
    spec = photoexport::OutputSpec(QSize(480, 640), 300, 4 * atUsual);
    spec.minBytes = atUsual + 1;
    p = photoexport::PreparePhoto(portrait, spec);
    ASSERT_EQ(p.status, photoexport::PreparedPhoto::Status::Ready);
    EXPECT_GT(p.bytes.size(), atUsual);
    EXPECT_GT(p.quality, photoexport::kOutputQuality);
}
