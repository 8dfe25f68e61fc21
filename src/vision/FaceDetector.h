#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <memory>
#include <vector>

// Face and eye detection on grey pictures. The detector is not shared between threads:
// each thread that detects owns one.
namespace vision {

// Where the distribution keeps the detector files.
QString DefaultCascadeDir();

// A grey copy of a picture, scaled down (never up) so that it is at most maxWidth pixels
// wide. A null image for a picture this code cannot read (null, empty, or a format
// without colour channels it knows); *error then says why.
QImage GreyCopy(const QImage& picture, int maxWidth, QString* error = nullptr);

// The same for rows of 24-bit RGB (as the camera hands them over): stride bytes apart,
// length bytes in all; null when the rows do not fit the buffer.
QImage GreyCopyRgb(const uchar* rows, qsizetype length, int width, int height, int stride, int maxWidth,
                   QString* error = nullptr);

// What one picture shows: every face found, the one chosen to frame (-1 for none) and the
// eyes found inside it, all in the picture's pixels.
struct FaceScan {
    QSize imageSize;
    std::vector<QRect> faces;
    int chosen = -1;
    std::vector<QRect> eyes;
    QRect face() const { return chosen >= 0 ? faces[static_cast<size_t>(chosen)] : QRect(); }
};

class CFaceDetector {
  public:
    CFaceDetector();
    ~CFaceDetector();
    CFaceDetector(const CFaceDetector&) = delete;
    CFaceDetector& operator=(const CFaceDetector&) = delete;

    // Reads the frontal-face and eye detectors from dir. Returns an empty text when both
    // loaded, otherwise the operator's message; the detector then finds nothing.
    QString Load(const QString& dir);
    // The message Load gives when a detector file is missing from dir, or an empty text:
    // a cheap check for the caller that leaves the reading itself to a worker.
    static QString CheckFiles(const QString& dir);
    bool IsLoaded() const;

    // Faces in a grey picture (Format_Grayscale8), largest first, none smaller than
    // minShare of the picture's shorter side (a larger share is faster).
    std::vector<QRect> DetectFaces(const QImage& grey, double minShare = 0.1) const;
    // Eyes inside the upper part of the face, in picture coordinates, left to right.
    std::vector<QRect> DetectEyes(const QImage& grey, const QRect& face) const;
    // Faces, the chosen one and its eyes.
    FaceScan Scan(const QImage& grey, double minShare = 0.1) const;
    // The scan of the next picture of a stream, following earlier's chosen face: only the
    // region around it is searched, for faces of about its size, which costs a fraction
    // of a whole search. Earlier's other faces are kept as they were seen. No face is
    // chosen when none is found there (or earlier chose none, or the picture's size
    // changed): a whole search is then due.
    //
    // Without findEyes, a face found about where earlier's was (it moved and changed size
    // by less than a tenth) keeps earlier's two eyes, moved with it, instead of a search
    // for them (the dearest part of following a face); otherwise they are searched.
    FaceScan Follow(const QImage& grey, const FaceScan& earlier, bool findEyes = true) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace vision
