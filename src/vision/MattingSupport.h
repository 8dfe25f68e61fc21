#pragma once

// The OpenCV side of background replacement, shared by the files of src/vision that do
// it. Included only there: the rest of the program sees BackgroundMatting.h.

#include <QImage>
#include <QRect>
#include <opencv2/core.hpp>

namespace vision::matting {

// A smooth model of the backdrop learned from the photo's border: per channel a
// quadratic in x and y, which holds a backdrop lit unevenly (brighter in the middle,
// darker towards one side) and nothing that has edges.
struct BackdropFit {
    bool fitted = false;
    double borderShare = 0;  // share of the border samples the model explains
    double noiseGrey = 0;    // grey standard deviation of those samples about the model
    double noise = 0;        // the same per channel (root mean square of the three)
    cv::Vec3f mean;          // mean colour of the model over the photo
    cv::Mat plane;           // CV_32FC3: the model at every pixel, 0..255
};

// rgb: CV_32FC3, 0..255. face narrows the side strips to the part above the chin and
// keeps the head out of them.
BackdropFit FitBackdrop(const cv::Mat& rgb, const QRect& face);

// The subject's colour near each pixel: the colours of rgb (CV_32FC3) under solid
// (8-bit mask) spread out by normalized convolution, fine where the subject is near and
// coarser further out.
cv::Mat LocalSubjectColour(const cv::Mat& rgb, const cv::Mat& solid);

// The guided filter with a colour guide (He, Sun and Tang): src smoothed in windows of
// radius r, following the edges of guide (CV_32FC3, 0..1); eps is the variance below
// which the guide's changes count as noise. src and the result are CV_32FC1.
cv::Mat GuidedFilter(const cv::Mat& guide, const cv::Mat& src, int r, double eps);

// CV_32FC3 (0..255) from a QImage of any format; an empty matrix for a null image.
cv::Mat ToFloatRgb(const QImage& image);
// A Format_RGB888 QImage from CV_32FC3 (0..255), rounded and clamped.
QImage ToQImage(const cv::Mat& rgb);
// Views of 8-bit QImages without copying (the image must outlive the view).
cv::Mat View8(const QImage& grey);

}  // namespace vision::matting
