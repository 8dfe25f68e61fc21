/*
 * Judges a portrait by one face and its eyes. CheckPhoto shrinks the photo to a small grey copy,
 * lets the detector find the face there, and hands both to CheckPortrait, which fills one report
 * entry per CheckKey. Entries start as Unknown and set() turns them into Pass or Fail, so an early
 * return leaves the later checks undecided rather than failed. The report then gives the failed
 * checks as stored keys or as titles for the operator.
 */
#include "vision/QualityChecks.h"

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "vision/FaceDetector.h"

namespace vision {

namespace {

// Wraps the QImage's own pixels, so the image must outlive the matrix and the matrix may only be
// read: writing through it would bypass QImage's copy-on-write. The stride is passed because
// QImage pads rows to four bytes; a picture 121 wide has 124 bytes per line.
cv::Mat view(const QImage& grey) {
    return cv::Mat(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
                   static_cast<size_t>(grey.bytesPerLine()));
}

// Callers clip the rectangle to the image first, since OpenCV throws on a region reaching outside
// its matrix.
cv::Rect toCv(const QRect& r) {
    return cv::Rect(r.x(), r.y(), r.width(), r.height());
}

// Advice is dropped on a pass, so callers may hand over the failure text without testing the
// outcome themselves.
void set(CheckResult& r, bool passed, const QString& state, const QString& advice, double value = 0) {
    r.level = passed ? CheckLevel::Pass : CheckLevel::Fail;
    r.state = state;
    r.advice = passed ? QString() : advice;
    r.value = value;
}

// How far hair may reach above the crown, a share of the head's height.
constexpr double kHairAboveCrown = 0.10;

QString percent(double share) {
    return QString::number(static_cast<int>(std::lround(share * 100))) + QLatin1Char('%');
}

}  // namespace

// The names stand in the order of CheckKey, whose value is the index. Renaming one would make keys
// already stored come out untranslated in FailedChecksNote.
QString CheckKeyName(CheckKey key) {
    static const char* const names[] = {"face", "position", "size", "eyes", "sharpness", "exposure", "background"};
    return QLatin1String(names[static_cast<int>(key)]);
}

QString CheckTitle(CheckKey key) {
    switch (key) {
        case CheckKey::Face:
            return QStringLiteral("人脸");
        case CheckKey::Position:
            return QStringLiteral("位置");
        case CheckKey::Size:
            return QStringLiteral("大小");
        case CheckKey::Eyes:
            return QStringLiteral("眼睛");
        case CheckKey::Sharpness:
            return QStringLiteral("清晰");
        case CheckKey::Exposure:
            return QStringLiteral("曝光");
        case CheckKey::Background:
            return QStringLiteral("背景");
    }
    return {};
}

QString FailedChecksNote(const QString& keys) {
    QStringList titles;
    for (const QString& key : keys.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QString title = key.trimmed();
        // A key without a match keeps its own text: "face,blur" lists 人脸 and then blur.
        for (CheckKey k : kAllChecks) {
            if (CheckKeyName(k) == title) {
                title = CheckTitle(k);
            }
        }
        titles << title;
    }
    return titles.isEmpty() ? QString() : QStringLiteral("照片未通过检查：%1").arg(titles.join(QStringLiteral("、")));
}

QStringList QualityReport::FailedKeys() const {
    QStringList out;
    for (const CheckResult& c : checks) {
        if (c.level == CheckLevel::Fail) {
            out << CheckKeyName(c.key);
        }
    }
    return out;
}

QStringList QualityReport::FailedTitles() const {
    QStringList out;
    for (const CheckResult& c : checks) {
        if (c.level == CheckLevel::Fail) {
            out << CheckTitle(c.key);
        }
    }
    return out;
}

// Returns 0, the figure of a picture without any edges, when the image is unusable or the clipped
// rectangle is under 8 pixels either way.
double Sharpness(const QImage& grey, const QRect& rect) {
    const QRect r = rect.intersected(grey.rect());
    if (grey.isNull() || grey.format() != QImage::Format_Grayscale8 || r.width() < 8 || r.height() < 8) {
        return 0;
    }
    cv::Mat scaled;
    // A face 256 wide is halved by area averaging, one 64 wide is doubled by linear interpolation.
    const double scale = 128.0 / r.width();
    cv::resize(view(grey)(toCv(r)), scaled, cv::Size(), scale, scale, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    cv::Mat lap;
    cv::Laplacian(scaled, lap, CV_64F);
    cv::Scalar mean;
    cv::Scalar dev;
    cv::meanStdDev(lap, mean, dev);
    // Divided by the square of the brightness (relative to mid-grey): a dim face has
    // weaker edges without being blurred, and the exposure check speaks for that.
    const double brightness = std::max(16.0, cv::mean(scaled)[0]) / 128.0;
    // The deviation squared is the variance. At mean grey 64 the brightness is 0.5, so a deviation
    // of 2 gives 4 / 0.25 = 16. The floor of 16 grey levels above limits the gain to 64 times and
    // keeps a black face from dividing by zero.
    return dev[0] * dev[0] / (brightness * brightness);
}

QualityReport CheckPortrait(const QImage& photo, int facesInView, const QRect& face, const std::vector<QRect>& eyes,
                            const FramingRules& rulesIn, const CheckLimits& limits) {
    QualityReport report;
    report.faces = facesInView;
    // QualityReport::at() indexes by the enum value, so kAllChecks has to keep the enum's order
    // for keys and entries to agree.
    for (int i = 0; i < kCheckCount; ++i) {
        report.checks[static_cast<size_t>(i)].key = kAllChecks[static_cast<size_t>(i)];
        report.checks[static_cast<size_t>(i)].state = QStringLiteral("未检测到人脸，无法检查");
    }
    CheckResult& faceCheck = report.at(CheckKey::Face);
    // The two come from different pictures: faces are counted in the whole camera view, while face
    // was found under the frame. Somebody in view but outside the frame therefore fails here too.
    if (facesInView == 0 || face.isEmpty()) {
        set(faceCheck, false, QStringLiteral("未检测到人脸"), QStringLiteral("请让学生正对镜头，或把取景框移到脸上"));
        return report;
    }
    // A second person fails this check only; the others still run on the chosen face.
    if (facesInView > 1) {
        set(faceCheck, false, QStringLiteral("画面中有 %1 张人脸").arg(facesInView),
            QStringLiteral("请让其他人离开镜头"), facesInView);
    } else {
        set(faceCheck, true, QStringLiteral("检测到一张人脸"), {}, 1);
    }
    // The code below divides by the photo's size and reads one byte per pixel through view().
    if (photo.isNull() || photo.format() != QImage::Format_Grayscale8 || photo.height() <= 0) {
        return report;
    }

    const FramingRules rules = Sanitized(rulesIn);
    const double w = photo.width();
    const double h = photo.height();
    const HeadEstimate head = EstimateHead(QRectF(face), eyes);

    // Position: the face centred, the eye line inside its band.
    const double offset = (head.centreX - w / 2.0) / w;
    // Rows count downwards but the share is measured from the bottom edge: an eye line at row 64
    // of 160 gives (160 - 64) / 160 = 0.6.
    const double eyeShare = (h - head.eyeLine) / h;
    const bool centred = std::abs(offset) <= limits.centreTolerance;
    const bool eyesInBand = eyeShare >= rules.eyeMin && eyeShare <= rules.eyeMax;
    QString positionAdvice;
    // What the operator says to the student comes first: the automatic frame has gone as
    // far as the camera picture lets it.
    if (!centred) {
        // Only one piece of advice is given, and sideways goes before height. A negative offset
        // means the head is left of the middle, so the frame has to follow it to the left.
        positionAdvice = offset < 0 ? QStringLiteral("人脸偏左，请往中间坐，或把取景框向左移")
                                    : QStringLiteral("人脸偏右，请往中间坐，或把取景框向右移");
    } else if (!eyesInBand) {
        positionAdvice = eyeShare < rules.eyeMin ? QStringLiteral("眼睛太低，请往中间坐，或把取景框向下移")
                                                 : QStringLiteral("眼睛太高，请往中间坐，或把取景框向上移");
    }
    set(report.at(CheckKey::Position), centred && eyesInBand,
        QStringLiteral("水平偏移 %1，眼睛高度 %2").arg(percent(offset), percent(eyeShare)), positionAdvice, offset);

    // Size: crown to chin against the frame height.
    const double headShare = head.height() / h;
    // Both ends count as passing. The advice passed below is then the "too large" text, which
    // set() discards.
    const bool sizeOk = headShare >= rules.headMin && headShare <= rules.headMax;
    set(report.at(CheckKey::Size), sizeOk, QStringLiteral("头部占高度 %1").arg(percent(headShare)),
        headShare < rules.headMin ? QStringLiteral("头部太小，请靠近一点，或把取景框缩小")
                                  : QStringLiteral("头部太大，请后退一点，或把取景框放大"),
        headShare);

    // Eyes: two found, and level.
    CheckResult& eyeCheck = report.at(CheckKey::Eyes);
    if (eyes.size() < 2) {
        set(eyeCheck, false, QStringLiteral("没有找到两只睁开的眼睛"),
            QStringLiteral("请让学生睁开眼睛、摘下反光的眼镜"));
    } else {
        const QPointF a = QRectF(eyes[0]).center();
        const QPointF b = QRectF(eyes[1]).center();
        // Taking the horizontal distance without its sign makes the order of the eyes irrelevant.
        // Eyes 40 pixels apart and 4 apart in height tilt by 5.7 degrees and pass the default
        // limit of 8; a height difference of 6 gives 8.5 and fails.
        const double tilt = std::abs(std::atan2(b.y() - a.y(), std::abs(b.x() - a.x())) * 180.0 / M_PI);
        set(eyeCheck, tilt <= limits.tiltDegrees, QStringLiteral("双眼睁开，倾斜 %1°").arg(tilt, 0, 'f', 1),
            QStringLiteral("头部歪了，请让学生把头摆正"), tilt);
    }

    // The detected box may reach past the photo's edge. If too little remains, sharpness, exposure
    // and background stay Unknown; the minimum of 8 is the one Sharpness() itself demands, so its
    // 0 for a tiny area cannot pass for blur here.
    const QRect faceInPhoto = face.intersected(photo.rect());
    if (faceInPhoto.width() < 8 || faceInPhoto.height() < 8) {
        return report;
    }
    const double sharpness = Sharpness(photo, faceInPhoto);
    set(report.at(CheckKey::Sharpness), sharpness >= limits.sharpnessMin,
        QStringLiteral("清晰度 %1").arg(static_cast<int>(std::lround(sharpness))),
        QStringLiteral("照片模糊，请对好焦、让学生别动"), sharpness);

    // Exposure of the face.
    const cv::Mat faceArea = view(photo)(toCv(faceInPhoto));
    const double mean = cv::mean(faceArea)[0];
    const int total = faceArea.rows * faceArea.cols;
    // Dark pixels are grey 0 to 8, white ones 247 to 255. In a face of 2500 pixels, 150 dark and
    // 75 white make a clipped share of 0.09, above the default 0.08, and the larger group decides
    // which way the check fails.
    const int dark = total - cv::countNonZero(faceArea > 8);
    const int white = cv::countNonZero(faceArea >= 247);
    const double clipped = static_cast<double>(dark + white) / std::max(1, total);
    // A tie counts as dark. Both flags can be true, as with a low mean and many white highlights;
    // the texts below test tooDark first.
    const bool tooDark = mean < limits.darkMean || (clipped > limits.clippedShare && dark >= white);
    const bool tooBright = mean > limits.brightMean || (clipped > limits.clippedShare && white > dark);
    set(report.at(CheckKey::Exposure), !tooDark && !tooBright,
        tooDark     ? QStringLiteral("脸部太暗")
        : tooBright ? QStringLiteral("脸部太亮")
                    : QStringLiteral("曝光正常"),
        tooDark ? QStringLiteral("请打开灯光或调亮补光") : QStringLiteral("光线太强，请调暗灯光或避开直射光"), mean);

    // Background: the strip above the hair, across the middle of the photo.
    const int crown = static_cast<int>(head.crown - kHairAboveCrown * head.height());
    CheckResult& background = report.at(CheckKey::Background);
    // The strip leaves out an eighth of the width on either side and ends two rows above the hair
    // allowance. With the crown at row 40 and a head 80 high, hair may reach row 32, so the strip
    // is 30 rows high.
    const QRect above =
        QRect(photo.width() / 8, 0, photo.width() * 3 / 4, std::max(0, crown - 2)).intersected(photo.rect());
    // A strip this thin gives no fair measure, so it is not held against the photo.
    if (above.height() < 4) {
        set(background, true, QStringLiteral("头顶上方没有背景可查"), {});
    } else {
        // The unrounded deviation is compared, so 18.3 fails the default limit of 18 although the
        // operator reads 18.
        cv::Scalar m;
        cv::Scalar dev;
        cv::meanStdDev(view(photo)(toCv(above)), m, dev);
        set(background, dev[0] <= limits.backgroundDev,
            QStringLiteral("背景起伏 %1").arg(static_cast<int>(std::lround(dev[0]))),
            QStringLiteral("背景不均匀，请用纯色背景并避免阴影"), dev[0]);
    }
    return report;
}

QualityReport CheckPhoto(const CFaceDetector& detector, const QImage& photo, int facesInView, const FramingRules& rules,
                         const CheckLimits& limits) {
    // Keeps the aspect ratio: 3000 by 4000 becomes 120 by 160. The product is formed in 64 bits so
    // that a large width cannot overflow, and a very narrow photo still gets one column.
    const int width =
        photo.height() > 0
            ? std::max(1, static_cast<int>(static_cast<qint64>(photo.width()) * kCheckHeight / photo.height()))
            : 0;
    const QImage grey = GreyCopy(photo, width);
    // A face that could pass the size check fills well over a quarter of the photo's width.
    const FaceScan scan = detector.Scan(grey, 0.3);
    // The face and eyes are in the grey copy's coordinates, so that copy is judged and not the
    // photo.
    return CheckPortrait(grey, facesInView, scan.face(), scan.eyes, rules, limits);
}

}  // namespace vision
