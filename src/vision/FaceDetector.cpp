/*
 * Turns pictures into 8-bit grey images and runs OpenCV's cascade classifiers on them to find
 * faces and eyes. GreyCopy makes the grey picture the detection methods work on; given another
 * format, or before a successful Load, they find nothing. Scan searches the whole picture, lets
 * ChooseFace pick one face and looks for eyes inside it. Follow takes such a scan and searches
 * only around its chosen face in the next picture of the same size. What is found in a cut-out or
 * enlarged region is converted back to the whole grey picture's pixels before it is returned.
 */
#include "vision/FaceDetector.h"

#include <QFileInfo>
#include <algorithm>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "vision/Framing.h"

namespace vision {

namespace {

const char kFaceFile[] = "haarcascade_frontalface_default.xml";
const char kEyeFile[] = "haarcascade_eye.xml";

// A view of a grey QImage as an OpenCV matrix, without a copy.
cv::Mat view(const QImage& grey) {
    // The matrix borrows the image's pixels, so the image must outlive it and nothing may write
    // through it. The row step is passed because rows can be padded: QImage normally stores a
    // 318-pixel grey row in 320 bytes.
    return cv::Mat(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
                   static_cast<size_t>(grey.bytesPerLine()));
}

QImage fromMat(const cv::Mat& m) {
    QImage out(m.cols, m.rows, QImage::Format_Grayscale8);
    if (out.isNull()) {
        return out;
    }
    // Copied row by row, because the two sides can pad their rows differently. The result owns its
    // pixels and no longer needs the matrix.
    for (int y = 0; y < m.rows; ++y) {
        std::copy_n(m.ptr<uchar>(y), m.cols, out.scanLine(y));
    }
    return out;
}

QRect toQRect(const cv::Rect& r) {
    return QRect(r.x, r.y, r.width, r.height);
}

// Grey, then scaled down by area averaging, which keeps the detail detection needs.
QImage greyFrom(const cv::Mat& colour, int code, int maxWidth) {
    cv::Mat grey;
    // A negative code means the input is grey already. This assignment shares its pixels; fromMat
    // makes the real copy.
    if (code < 0) {
        grey = colour;
    } else {
        cv::cvtColor(colour, grey, code);
    }
    if (maxWidth > 0 && grey.cols > maxWidth) {
        // Keeps the proportions: 1920 by 1080 at a maxWidth of 320 gives 1080 * 320 / 1920 = 180.
        // The product is taken in 64 bits so that it cannot overflow, and a very flat picture
        // still gets one row, since resize needs a non-empty size.
        const int h = std::max(1, static_cast<int>(static_cast<qint64>(grey.rows) * maxWidth / grey.cols));
        cv::Mat small;
        cv::resize(grey, small, cv::Size(maxWidth, h), 0, 0, cv::INTER_AREA);
        return fromMat(small);
    }
    return fromMat(grey);
}

}  // namespace

QString DefaultCascadeDir() {
    return QStringLiteral("/usr/share/opencv4/haarcascades");
}

QImage GreyCopy(const QImage& picture, int maxWidth, QString* error) {
    const auto fail = [error](const QString& why) {
        if (error) {
            *error = why;
        }
        return QImage();
    };
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) {
        return fail(QStringLiteral("没有画面"));
    }
    // OpenCV reports its errors by throwing; they end here as a null image and a message.
    try {
        switch (picture.format()) {
            case QImage::Format_Grayscale8:
                return greyFrom(view(picture), -1, maxWidth);
            case QImage::Format_RGB888: {
                const cv::Mat m(picture.height(), picture.width(), CV_8UC3, const_cast<uchar*>(picture.constBits()),
                                static_cast<size_t>(picture.bytesPerLine()));
                return greyFrom(m, cv::COLOR_RGB2GRAY, maxWidth);
            }
            case QImage::Format_RGB32:
            case QImage::Format_ARGB32:
            case QImage::Format_ARGB32_Premultiplied: {
                // Little-endian 0xAARRGGBB words are the bytes B, G, R, A.
                const cv::Mat m(picture.height(), picture.width(), CV_8UC4, const_cast<uchar*>(picture.constBits()),
                                static_cast<size_t>(picture.bytesPerLine()));
                // The fourth byte plays no part in the grey value, so a transparent pixel counts
                // with the colour stored for it.
                return greyFrom(m, cv::COLOR_BGRA2GRAY, maxWidth);
            }
            default:
                break;
        }
        // Anything else Qt can read goes through its own conversion first.
        const QImage converted = picture.convertToFormat(QImage::Format_RGB888);
        if (converted.isNull()) {
            return fail(QStringLiteral("画面格式无法读取"));
        }
        // Goes one level deep at most, because the switch handles Format_RGB888 directly.
        return GreyCopy(converted, maxWidth, error);
    } catch (const cv::Exception& e) {
        return fail(QStringLiteral("画面格式无法读取（%1）").arg(QString::fromStdString(e.msg)));
    }
}

QImage GreyCopyRgb(const uchar* rows, qsizetype length, int width, int height, int stride, int maxWidth,
                   QString* error) {
    // The last row needs only its pixels, not its padding: 100 by 2 pixels with a stride of 304
    // need 304 + 300 = 604 bytes.
    if (!rows || width <= 0 || height <= 0 || stride < width * 3 ||
        length < static_cast<qsizetype>(stride) * (height - 1) + static_cast<qsizetype>(width) * 3) {
        if (error) {
            *error = QStringLiteral("画面格式无法读取");
        }
        return {};
    }
    // Wraps the caller's rows without a copy. They need to stay valid only during this call, as
    // the grey result has its own pixels.
    const QImage wrapped(rows, width, height, stride, QImage::Format_RGB888);
    return GreyCopy(wrapped, maxWidth, error);
}

// Keeps the OpenCV types out of the header.
struct CFaceDetector::Impl {
    cv::CascadeClassifier faces;
    cv::CascadeClassifier eyes;
    // True only when both cascades were read by the latest Load.
    bool loaded = false;
};

CFaceDetector::CFaceDetector() : d(std::make_unique<Impl>()) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
CFaceDetector::~CFaceDetector() = default;

QString CFaceDetector::CheckFiles(const QString& dir) {
    for (const char* file : {kFaceFile, kEyeFile}) {
        const QString path = dir + QLatin1Char('/') + QLatin1String(file);
        if (!QFileInfo(path).isFile()) {
            return QStringLiteral(
                       "找不到人脸检测文件“%1”，自动取景和照片检查已关闭。请安装 opencv-data，"
                       "或在 config.ini 的 [vision] 中用 cascadeDir= 指明它所在的文件夹。")
                .arg(path);
        }
    }
    return {};
}

QString CFaceDetector::Load(const QString& dir) {
    // Cleared first, so that a reload that fails halfway, with one cascade replaced and the other
    // not, leaves a detector that finds nothing.
    d->loaded = false;
    if (QString missing = CheckFiles(dir); !missing.isEmpty()) {
        return missing;
    }
    const QString facePath = dir + QLatin1Char('/') + QLatin1String(kFaceFile);
    const QString eyePath = dir + QLatin1Char('/') + QLatin1String(kEyeFile);
    try {
        if (!d->faces.load(facePath.toStdString()) || !d->eyes.load(eyePath.toStdString())) {
            return QStringLiteral("人脸检测文件“%1”无法读取，自动取景和照片检查已关闭。").arg(dir);
        }
    } catch (const cv::Exception&) {
        return QStringLiteral("人脸检测文件“%1”无法读取，自动取景和照片检查已关闭。").arg(dir);
    }
    d->loaded = true;
    return {};
}

bool CFaceDetector::IsLoaded() const {
    return d->loaded;
}

std::vector<QRect> CFaceDetector::DetectFaces(const QImage& grey, double minShare) const {
    std::vector<QRect> out;
    if (!d->loaded || grey.isNull() || grey.format() != QImage::Format_Grayscale8) {
        return out;
    }
    // In a 320 by 180 picture a share of 0.1 gives 18, raised to 24; a share of 0.5 gives 90.
    const int minSide = std::max(24, static_cast<int>(std::min(grey.width(), grey.height()) * minShare));
    std::vector<cv::Rect> found;
    cv::Mat equalised;
    equalised = view(grey);
    // The search window grows by 10 percent per step, and a place counts as a face only when at
    // least four neighbouring hits support it.
    d->faces.detectMultiScale(equalised, found, 1.1, 4, 0, cv::Size(minSide, minSide));
    for (const cv::Rect& r : found) {
        out.push_back(toQRect(r));
    }
    std::sort(out.begin(), out.end(),
              [](const QRect& a, const QRect& b) { return a.width() * a.height() > b.width() * b.height(); });
    return out;
}

std::vector<QRect> CFaceDetector::DetectEyes(const QImage& grey, const QRect& face) const {
    std::vector<QRect> out;
    if (!d->loaded || grey.isNull() || grey.format() != QImage::Format_Grayscale8 || face.isEmpty()) {
        return out;
    }
    // The eyes lie in the upper part of the face box; a small face is enlarged first,
    // because the eye detector needs some twenty pixels per eye.
    const QRect band = QRect(face.left(), face.top() + face.height() / 8, face.width(), face.height() * 9 / 20)
                           .intersected(grey.rect());
    // A face 100 high at y 40 gives a band of 45 rows from y 52. A face outside the picture gives
    // an empty one, with nothing to search and no width to divide by below.
    if (band.isEmpty()) {
        return out;
    }
    cv::Mat region = view(grey)(cv::Rect(band.x(), band.y(), band.width(), band.height()));
    double scale = 1.0;
    cv::Mat work;
    if (band.width() < 160) {
        // A band 80 wide is enlarged twice, so an eye found at x 50 lies 25 pixels into the band.
        scale = 160.0 / band.width();
        cv::resize(region, work, cv::Size(), scale, scale, cv::INTER_LINEAR);
    } else {
        // A real copy is needed here: region shares the picture's pixels, and equalizeHist below
        // writes in place.
        work = region.clone();
    }
    cv::equalizeHist(work, work);
    std::vector<cv::Rect> found;
    // An eye is about a fifth of the face's width: searching only around that size
    // keeps the eye detector, the slowest part of the analysis, short.
    const int minEye = std::max(12, work.cols / 8);
    // With a working width of 160, eyes from 20 to 53 pixels a side are searched.
    const int maxEye = std::max(minEye + 1, work.cols / 3);
    d->eyes.detectMultiScale(work, found, 1.15, 3, 0, cv::Size(minEye, minEye), cv::Size(maxEye, maxEye));
    for (const cv::Rect& r : found) {
        out.emplace_back(band.left() + static_cast<int>(r.x / scale), band.top() + static_cast<int>(r.y / scale),
                         static_cast<int>(r.width / scale), static_cast<int>(r.height / scale));
    }
    // At most one eye per half of the face: the largest in each.
    const int middle = face.center().x();
    QRect left;
    QRect right;
    for (const QRect& e : out) {
        // An eye's centre decides its half. Both rectangles start with no area, so the first eye
        // in a half takes it until a larger one comes.
        QRect& side = e.center().x() < middle ? left : right;
        if (e.width() * e.height() > side.width() * side.height()) {
            side = e;
        }
    }
    out.clear();
    // Taking left first gives the promised order; a half without an eye is left out, so the list
    // holds two, one or none.
    for (const QRect& e : {left, right}) {
        if (!e.isEmpty()) {
            out.push_back(e);
        }
    }
    return out;
}

FaceScan CFaceDetector::Scan(const QImage& grey, double minShare) const {
    FaceScan scan;
    scan.imageSize = grey.size();
    scan.faces = DetectFaces(grey, minShare);
    std::vector<QRectF> boxes(scan.faces.begin(), scan.faces.end());
    // The choice need not be the first, largest face: ChooseFace takes the one nearest the centre
    // among those with at least 80 percent of the largest area, or -1 when there are none.
    scan.chosen = ChooseFace(boxes, QRectF(grey.rect()).center());
    if (scan.chosen >= 0) {
        scan.eyes = DetectEyes(grey, scan.face());
    }
    return scan;
}

FaceScan CFaceDetector::Follow(const QImage& grey, const FaceScan& earlier, bool findEyes) const {
    FaceScan scan;
    scan.imageSize = grey.size();
    // Earlier's rectangles are in its own picture's pixels, so they mean nothing in a picture of
    // another size.
    if (!d->loaded || grey.isNull() || grey.format() != QImage::Format_Grayscale8 || earlier.chosen < 0 ||
        earlier.imageSize != grey.size()) {
        return scan;
    }
    const QRect last = earlier.face();
    const int side = std::max(last.width(), last.height());
    // A face moves less than half its size, and grows or shrinks by less than a quarter,
    // between two analyses a tenth of a second apart.
    const QRect region = last.adjusted(-side / 3, -side / 3, side / 3, side / 3).intersected(grey.rect());
    // A side of 100 searches 33 pixels further out each way for faces of 85 to 120. A side of 20
    // gives 24 for both limits, which leaves no range, and the scan returns without a face.
    const int minSide = std::max(24, side * 17 / 20);
    const int maxSide = side * 6 / 5;
    if (region.width() < minSide || region.height() < minSide || maxSide <= minSide) {
        return scan;
    }
    std::vector<cv::Rect> found;
    const cv::Mat part = view(grey)(cv::Rect(region.x(), region.y(), region.width(), region.height()));
    d->faces.detectMultiScale(part, found, 1.1, 4, 0, cv::Size(minSide, minSide), cv::Size(maxSide, maxSide));
    if (found.empty()) {
        return scan;
    }
    std::vector<QRectF> near;
    for (const cv::Rect& r : found) {
        // Hits are relative to the region and are moved back to picture coordinates. near gets the
        // same faces in the same order, so an index into it is also valid for scan.faces.
        scan.faces.push_back(toQRect(r).translated(region.topLeft()));
        near.emplace_back(scan.faces.back());
    }
    // The face followed is the one nearest to where it was.
    scan.chosen = ChooseFace(near, QRectF(last).center());
    // Appended after the choice, so chosen keeps its meaning. Earlier faces touching the region,
    // the followed one among them, are dropped because that area has just been searched.
    for (const QRect& f : earlier.faces) {
        if (!region.intersects(f)) {
            scan.faces.push_back(f);
        }
    }
    if (scan.chosen < 0) {
        return scan;
    }
    const QRect face = scan.face();
    const QPoint moved = face.center() - last.center();
    // With a side of 100, a move of 9 pixels along either axis still counts as staying and one of
    // 10 does not.
    const bool stayed = std::abs(moved.x()) * 10 < side && std::abs(moved.y()) * 10 < side &&
                        std::abs(face.width() - last.width()) * 10 < last.width();
    // With fewer than two earlier eyes there is no pair to carry along, so they are searched again
    // even for a face that stayed.
    if (!findEyes && stayed && earlier.eyes.size() == 2) {
        for (const QRect& eye : earlier.eyes) {
            scan.eyes.push_back(eye.translated(moved));
        }
    } else {
        scan.eyes = DetectEyes(grey, face);
    }
    return scan;
}

}  // namespace vision
