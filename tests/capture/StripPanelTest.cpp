#include <gtest/gtest.h>

#include <QColor>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include "capture/Imaging.h"
#include "capture/PhotoPipeline.h"
#include "capture/PictureFrame.h"
#include "capture/StripPanel.h"
#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "support/TempStation.h"

namespace {

QByteArray jpegOf(QRgb colour) {
    QImage canvas = imaging::NewCanvas(60, 80);
    imaging::Clear(canvas, colour);
    return imaging::EncodeImage(canvas, imaging::FindEncoder(QStringLiteral("image/jpeg")));
}

const QString kBig = QStringLiteral("大班");
const QString kOther = QStringLiteral("二班");
const QString kSmall = QStringLiteral("小班");

// The strip of the main window on its own: a class with more photos than the worker
// takes, one of them undecodable and two students without one, and a small class.
class StripPanelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const int n = CStripPanel::kWorkerThreshold + 8;
        for (int i = 0; i < n; ++i) {
            QByteArray photo = jpegOf(QColor::fromHsv(i * 300 / n, 255, 230).rgb());
            if (i == 7) {
                photo = QByteArray("\xFF\xD8\xFF garbage", 12);
            } else if (i == 3 || i == 20) {
                photo.clear();
            }
            station.addStudent(kBig, QString::number(i + 1), QStringLiteral("学生%1").arg(i),
                               QStringLiteral("b%1").arg(i), photo.isEmpty() ? QString() : student::kPhotographed,
                               photo);
        }
        for (int i = 0; i < n; ++i) {
            station.addStudent(kOther, QString::number(i + 1), QStringLiteral("乙%1").arg(i),
                               QStringLiteral("o%1").arg(i), student::kPhotographed,
                               jpegOf(QColor::fromHsv(359 - i * 300 / n, 120, 120).rgb()));
        }
        for (int i = 0; i < 4; ++i) {
            station.addStudent(kSmall, QString::number(i + 1), QStringLiteral("小%1").arg(i),
                               QStringLiteral("s%1").arg(i), student::kPhotographed, jpegOf(0xFF808000));
        }
        ASSERT_TRUE(db.Open(station.databasePath(), &error)) << error.toStdString();
        stripFrame = new CPictureFrame(&owner);
        stripFrame->resize(390, 60);
        panel = std::make_unique<CStripPanel>(db, currentRs, stripFrame, new QScrollBar(Qt::Horizontal, &owner),
                                              new CPictureFrame(&owner), &owner);
    }

    // The strip of a class built from the table now, all at once.
    QImage builtAtOnce(const QString& className) {
        CPhotoStrip strip;
        RecordsetPtr rs = db.OpenQuery(student::SelectClass(className));
        EXPECT_EQ(strip.Rebuild(*rs, stripFrame->size()), CPhotoStrip::BuildResult::Built);
        return strip.bitmap();
    }

    TempStation station;
    CAdoDatabase db;
    QString error;
    RecordsetPtr currentRs;
    QWidget owner;
    CPictureFrame* stripFrame = nullptr;
    std::unique_ptr<CStripPanel> panel;
};

TEST_F(StripPanelTest, ManyPhotosArriveFromTheWorkerWithThePixelsOfABuildAtOnce) {
    panel->RebuildStrip(kBig);
    panel->PaintStrip(0, 0);
    // The strip is there at once; the photos' cells wait for the worker.
    EXPECT_EQ(panel->strip().cellCount(), CStripPanel::kWorkerThreshold + 8);
    EXPECT_EQ(panel->strip().waitingCount(), CStripPanel::kWorkerThreshold + 6);  // the undecodable one too
    ASSERT_TRUE(panel->WaitForThumbnails(20000));
    EXPECT_EQ(panel->strip().waitingCount(), 0);
    const QImage expected = builtAtOnce(kBig);
    EXPECT_EQ(panel->strip().bitmap(), expected);
    // What the control shows was painted again as the thumbnails came.
    CPhotoStrip shown;
    RecordsetPtr rs = db.OpenQuery(student::SelectClass(kBig));
    shown.Rebuild(*rs, stripFrame->size());
    EXPECT_EQ(stripFrame->picture(), shown.Paint(0, 0, panel->recordCount(), stripFrame->size()));
}

TEST_F(StripPanelTest, AClassChangeWhileTheWorkerRunsTakesNoneOfTheOldThumbnails) {
    panel->RebuildStrip(kBig);
    ASSERT_GT(panel->strip().waitingCount(), 0);
    panel->RebuildStrip(kSmall);
    panel->PaintStrip(0, 0);
    const QImage small = builtAtOnce(kSmall);
    EXPECT_EQ(panel->strip().bitmap(), small);
    // Whatever the old worker had decoded is not delivered later either.
    QTest::qWait(300);
    EXPECT_EQ(panel->strip().bitmap(), small);
    EXPECT_EQ(panel->strip().waitingCount(), 0);

    // From one class the worker takes to another: the cells that wait for the new
    // class's thumbnails take none of the old class's.
    panel->RebuildStrip(kBig);
    ASSERT_GT(panel->strip().waitingCount(), 0);
    QTest::qWait(5);
    panel->RebuildStrip(kOther);
    ASSERT_TRUE(panel->WaitForThumbnails(20000));
    QTest::qWait(100);
    EXPECT_EQ(panel->strip().waitingCount(), 0);
    EXPECT_EQ(panel->strip().bitmap(), builtAtOnce(kOther));
}

TEST_F(StripPanelTest, APhotoStoredWhileThumbnailsComeKeepsItsCell) {
    panel->RebuildStrip(kBig);
    ASSERT_GT(panel->strip().waitingCount(), 0);
    RecordsetPtr rs = db.OpenQuery(student::SelectClass(kBig));
    const qint64 first = rs->RecordId();
    ASSERT_EQ(photo::StorePhotoInRecord(db, first, jpegOf(0xFF0000FF)), photo::StoreResult::Stored);
    // As after a photo: only that cell is drawn again, from what the record holds now.
    panel->RebuildStrip(kBig, first);
    ASSERT_TRUE(panel->WaitForThumbnails(20000));
    EXPECT_EQ(panel->strip().bitmap(), builtAtOnce(kBig));
    const QRgb centre = panel->strip().bitmap().pixel(panel->strip().cell().width / 2, 28);
    EXPECT_LT(qRed(centre) + qGreen(centre), 20);
    EXPECT_GT(qBlue(centre), 235);
}

}  // namespace
