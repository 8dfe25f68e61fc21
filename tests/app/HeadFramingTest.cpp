// The head at its share of the photo at every distance: still portraits at eight sizes
// and at the picture's edges, fed through the real camera pipeline, framed by the window
// and photographed. Each stored photo is measured from where the test placed the head,
// not by the program's detectors.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <QTest>
#include <cmath>

#include "VisionStill.h"
#include "app/CameraView.h"
#include "app/CaptureDlg.h"
#include "app/FramingControl.h"
#include "capture/CropFrame.h"
#include "capture/Imaging.h"
#include "capture/VideoPreview.h"
#include "db/AdoDatabase.h"
#include "driver/WindowDriver.h"
#include "platform/Message.h"
#include "support/TempStation.h"
#include "vision/Portraits.h"
#include "vision/QualityChecks.h"

using namespace vision_still;

namespace {

const QSize kCamera(640, 480);
const QSize kPhoto(296, 414);

// The head in the stored photo, as shares of the photo.
struct InPhoto {
    double head;      // crown to chin, of the height
    double eyes;      // the eye line above the bottom edge, of the height
    double offset;    // the head's middle from the photo's middle, of the width
    double hairTop;   // the top of the hair below the top edge, of the height
    double mismatch;  // mean grey difference between the stored photo and the still cut here
};

// The photo is the camera picture stretched over the video area and cut under the
// frame: the placed head is carried through the same scaling. The stored photo is then
// compared with the still cut at that place, which shows the measured geometry is the
// photo's own.
InPhoto measure(const QImage& stored, const QImage& still, const portraits::PlacedHead& head, const QSize& preview,
                const QRect& frame) {
    const double k = static_cast<double>(kPhoto.height()) / frame.height();
    const double sx = k * preview.width() / kCamera.width();
    const double sy = k * preview.height() / kCamera.height();
    const double left = frame.left() * k;
    const double top = frame.top() * k;
    const auto y = [&](double camera) { return camera * sy - top; };
    InPhoto m{};
    m.head = (y(head.chin) - y(head.crown)) / kPhoto.height();
    m.eyes = (kPhoto.height() - y(head.eyeLine)) / kPhoto.height();
    m.offset = (head.centreX * sx - left - kPhoto.width() / 2.0) / kPhoto.width();
    m.hairTop = y(head.hairTop) / kPhoto.height();

    QImage expected(kPhoto, QImage::Format_Grayscale8);
    expected.fill(Qt::white);
    {
        QPainter p(&expected);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(-left, -top, kCamera.width() * sx, kCamera.height() * sy), still);
    }
    const QImage got = stored.convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    for (int r = 0; r < kPhoto.height(); ++r) {
        for (int c = 0; c < kPhoto.width(); ++c) {
            sum += std::abs(got.constScanLine(r)[c] - expected.constScanLine(r)[c]);
        }
    }
    m.mismatch = sum / (kPhoto.width() * kPhoto.height());
    return m;
}

enum class Expect {
    Fits,      // the bands can be met inside the picture
    TooNear,   // the head is too large for the picture: 大小 fails, "请后退一点"
    OffCentre  // too near an edge: 位置 fails, "请往中间坐"
};

}  // namespace

TEST(HeadFraming, TheHeadFillsItsShareAtEveryDistanceOrTheChecksSayWhy) {
    TempStation station;
    platform::MessageHook messages;
    struct Case {
        const char* what;
        QPoint centre;
        int faceHeight;  // the usual face is 100 pixels high in a 640 x 480 picture
        Expect expect;
        bool two = false;  // TwoOnWall: centred a quarter of the width from either side
    };
    const QPoint middle(320, 240);
    const Case cases[] = {
        {"0.5x", middle, 50, Expect::Fits},
        {"0.65x", middle, 65, Expect::Fits},
        {"0.84x", middle, 84, Expect::Fits},
        {"1.08x", middle, 108, Expect::Fits},
        {"1.4x", middle, 140, Expect::Fits},
        {"1.8x", middle, 181, Expect::Fits},
        {"2.3x, too near", middle, 233, Expect::TooNear},
        {"3x, too near", middle, 300, Expect::TooNear},
        {"near the left edge, a smaller frame fits", {82, 240}, 100, Expect::Fits},
        {"at the left edge", {66, 240}, 100, Expect::OffCentre},
        {"at the right edge", {574, 240}, 100, Expect::OffCentre},
        {"at the top edge", {320, 72}, 100, Expect::OffCentre},
        {"at the bottom edge", {320, 422}, 100, Expect::OffCentre},
        // Two small faces side by side: the frame takes one, and sizes it as one alone.
        {"two faces at 0.5x", {0, 0}, 48, Expect::Fits, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        station.addStudent(QStringLiteral("1"), QString::number(i + 1), QStringLiteral("学生%1").arg(i + 1),
                           QStringLiteral("p%1").arg(i + 1));
    }
    CAdoDatabase db;
    ASSERT_TRUE(db.Connect());
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage still =
            c.two ? portraits::TwoOnWall(kCamera, c.faceHeight) : portraits::OnWall(kCamera, c.centre, c.faceHeight);
        ASSERT_TRUE(UseStill(station, still));
        messages.clear();
        CCaptureDlg dlg(db);
        dlg.show();
        ASSERT_TRUE(window::WaitRoster(dlg));
        ASSERT_TRUE(dlg.findChild<CFramingControl*>()->unavailable().isEmpty())
            << dlg.findChild<CFramingControl*>()->unavailable().toStdString();
        window::SelectRow(dlg, row);
        ASSERT_TRUE(OpenCamera(dlg)) << messages.texts().join(u'|').toStdString();
        EXPECT_TRUE(FrameSettles(dlg));
        const QRect frame = window::Camera(dlg)->cropRect();
        const QSize preview = window::Preview(dlg)->size();
        // Of two faces, the one under the frame.
        const bool rightOne = QRectF(frame).center().x() > preview.width() / 2.0;
        const QPoint centre = c.two ? QPoint(kCamera.width() * (rightOne ? 3 : 1) / 4, kCamera.height() / 2) : c.centre;
        const portraits::PlacedHead head = portraits::HeadOnWall(centre, c.faceHeight);
        // The frame never leaves the video area.
        EXPECT_TRUE(QRect(QPoint(0, 0), preview).contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        // The live indicators say the same before the photo is taken.
        const vision::QualityReport& live = dlg.findChild<CFramingControl*>()->liveReport();
        const QString liveAdvice = live.at(vision::CheckKey::Size).advice + live.at(vision::CheckKey::Position).advice;
        ASSERT_TRUE(TakePhoto(dlg)) << messages.texts().join(u'|').toStdString();
        const QString serial = QString::number(row + 1);
        ++row;
        const QImage stored = imaging::LoadImageBytes(PhotoOf(db, serial));
        ASSERT_EQ(stored.size(), kPhoto);
        const InPhoto m = measure(stored, still, head, preview, frame);
        EXPECT_LT(m.mismatch, 8.0);
        const QStringList rows = CheckRows(db);
        ASSERT_FALSE(rows.isEmpty());
        const QStringList failed = rows.last().section(u'|', 2).split(u',', Qt::SkipEmptyParts);
        // The photo's size and position checks passed (two faces fail the face check, and
        // the head under the frame must still be right).
        const vision::QualityReport& report = dlg.findChild<CFramingControl*>()->lastPhotoReport();
        const bool passed = report.at(vision::CheckKey::Size).level == vision::CheckLevel::Pass &&
                            report.at(vision::CheckKey::Position).level == vision::CheckLevel::Pass;
        EXPECT_EQ(report.FailedKeys(), failed);
        EXPECT_EQ(report.at(vision::CheckKey::Face).level, c.two ? vision::CheckLevel::Fail : vision::CheckLevel::Pass);
        std::printf("%-42s frame %3dx%3d head %.3f eyes %.3f offset %+.3f hair %.3f mismatch %.1f failed %s\n", c.what,
                    frame.width(), frame.height(), m.head, m.eyes, m.offset, m.hairTop, m.mismatch,
                    qPrintable(failed.join(u',')));
        if (passed) {
            // A photo the checks pass has the head in its bands, the hair inside it.
            EXPECT_GE(m.head, 0.60);
            EXPECT_LE(m.head, 0.75);
            EXPECT_GE(m.eyes, 0.55);
            EXPECT_LE(m.eyes, 0.70);
            EXPECT_LE(std::abs(m.offset), 0.05);
            EXPECT_GT(m.hairTop, 0.0);
        }
        // What failed is said in the status line, without a box.
        const QString notice = window::Status(dlg)->text();
        EXPECT_TRUE(messages.records().isEmpty()) << messages.texts().join(u'|').toStdString();
        switch (c.expect) {
            case Expect::Fits:
                EXPECT_TRUE(passed) << failed.join(u',').toStdString();
                break;
            case Expect::TooNear:
                EXPECT_TRUE(failed.contains(QStringLiteral("size"))) << failed.join(u',').toStdString();
                EXPECT_TRUE(notice.contains(QStringLiteral("请后退一点"))) << notice.toStdString();
                EXPECT_TRUE(liveAdvice.contains(QStringLiteral("请后退一点"))) << liveAdvice.toStdString();
                break;
            case Expect::OffCentre:
                EXPECT_TRUE(failed.contains(QStringLiteral("position")) || failed.contains(QStringLiteral("size")))
                    << failed.join(u',').toStdString();
                for (const QString& said : {notice, liveAdvice}) {
                    EXPECT_TRUE(said.contains(QStringLiteral("请往中间坐")) ||
                                said.contains(QStringLiteral("请后退一点")))
                        << said.toStdString();
                }
                break;
        }
        dlg.OnOpenClose();
    }
}
