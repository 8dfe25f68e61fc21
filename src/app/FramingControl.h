#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "settings/PhotoGeometry.h"
#include "vision/Framing.h"
#include "vision/QualityChecks.h"
#include "vision/VisionSettings.h"

class CCaptureVideo;
class CCameraView;

namespace vision {
class CFrameAnalyzer;
class CPhotoChecker;
struct FrameScanResult;
}  // namespace vision

// Automatic framing ("自动取景", the F key) and the photo checks: the live analysis moves
// the crop frame onto the face until the operator drags or resizes it (which holds it
// until the next student), and fills the check indicators; the checks of a stored photo
// run on a worker, or before storing when the operator is to be asked.
class CFramingControl : public QObject {
    Q_OBJECT
  public:
    CFramingControl(CCaptureVideo& camera, CCameraView& view, QObject* parent = nullptr);
    ~CFramingControl() override;

    // Reads [vision] and starts the detectors; the operator's message when they cannot
    // be used (framing and checks are then off), empty otherwise.
    QString Start(const QString& configFile);
    const vision::VisionSettings& settings() const { return settings_; }
    // Reads [vision] again (after the settings dialog): the automatic framing, the checks
    // and what a failed check does take effect at once; the detectors stay as they are.
    void ApplySettings();
    // Why framing and checks are off; empty when they work.
    const QString& unavailable() const { return unavailable_; }
    bool checksOn() const { return checksOn_; }

    void SetAutoFrame(bool on);
    bool autoFrame() const { return autoFrame_; }
    bool frameHeld() const { return held_; }
    // The photo's geometry: the frame keeps its proportion.
    void SetGeometry(const PhotoGeometry& geometry) { geometry_ = geometry; }
    // A new student is selected: the frame follows the face again.
    void NewStudent(qint64 recordId);
    // The camera closed: nothing to judge.
    void CameraClosed();

    // What a photo request keeps of the frame for the checks (a small grey copy of the
    // whole picture); empty when the checks are off.
    std::function<QImage(const uchar*, qsizetype, int, int, int)> GreyCopy() const;
    // The checks now, on the GUI thread (to ask before storing).
    vision::QualityReport CheckNow(const QImage& photo, const QImage& viewGrey);
    // The checks on the worker; done is called on the GUI thread.
    void CheckLater(const QImage& photo, const QImage& viewGrey,
                    std::function<void(const vision::QualityReport&)> done);

    const vision::QualityReport& liveReport() const { return live_; }
    // The checks of the last photo checked on the worker.
    const vision::QualityReport& lastPhotoReport() const { return lastPhoto_; }
    quint64 analysedFrames() const;
    // Shows a report in the indicators as if an analysis had given it (screenshots).
    void ShowChecks(const vision::QualityReport& report);

  Q_SIGNALS:
    // The detectors could not be read after all; framing and checks are off.
    void becameUnavailable(const QString& message);
    // One live analysis done: whether the framing holds the frame on a face, whether every
    // live check passed, and the frame as it is now (the hands-free shutter watches these).
    void analysed(bool framedOnFace, bool allPass, const QRect& frame);

  private:
    void onAnalysis(const vision::FrameScanResult& result);
    void turnOff(const QString& message);

    CCaptureVideo& camera_;
    CCameraView& view_;
    vision::VisionSettings settings_;
    QString configFile_;
    QString unavailable_;
    std::shared_ptr<vision::CFrameAnalyzer> analyzer_;
    std::unique_ptr<vision::CPhotoChecker> checker_;
    bool checksOn_ = false;
    bool autoFrame_ = false;
    bool held_ = false;
    qint64 framedRecord_ = -1;
    PhotoGeometry geometry_;
    vision::FrameSmoother smoother_;
    vision::QualityReport live_;
    vision::QualityReport lastPhoto_;
};
