#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "capture/PhotoPipeline.h"
#include "roster/RosterChange.h"
#include "settings/PhotoGeometry.h"
#include "settings/ShutterSettings.h"
#include "vision/QualityChecks.h"

class CCameraView;
class CCaptureVideo;
class CFramingControl;
class CPhotoArea;
class CRosterView;
class CShutterSound;
class CStatusLine;
class CStripView;
class QTimer;
class QWidget;

namespace photo {
struct CapturedPhoto;
}
namespace roster {
class PhotoService;
class RosterModel;
struct PhotoResult;
}  // namespace roster

// One photo, from the shutter to the next student, in one place:
//  1. the shutter fixes the student selected (their row and revision as the roster shows
//     them), the picture name and the geometry in a request the camera queues;
//  2. the next frame answers the request with the picture under the crop frame;
//  3. with [vision] confirm=1 the checks run first and the operator may keep it out;
//  4. the photo service encodes and stores it on its worker (asking about a retake or
//     another station's photo on the way);
//  5. stored: the roster model has the new row (the list, the counts and the filter
//     follow it), the strip cell and the photo area show the photo from memory, the
//     status line says so, the list moves to the next student, the checks run on their
//     worker and the record of the last photo is written on its thread.
// A press while a photo is on its way is ignored.
class CPhotoFlow : public QObject {
    Q_OBJECT
  public:
    struct Parts {
        CCaptureVideo& camera;
        roster::RosterModel& roster;
        roster::PhotoService& service;
        CRosterView& rosterView;
        CCameraView& cameraView;
        CStripView& strip;
        CPhotoArea& photoArea;
        CStatusLine& status;
        CFramingControl& framing;
        QWidget* window;
    };
    explicit CPhotoFlow(const Parts& parts, QObject* parent = nullptr);
    ~CPhotoFlow() override;

    void SetGeometry(const PhotoGeometry& geometry) { geometry_ = geometry; }
    void SetShutter(const ShutterSettings& settings) { shutter_ = settings; }

    // The shutter (its key, its button or the countdown's end).
    void Shoot();
    // From the shutter until the photo is stored or refused.
    bool pending() const { return pending_.has_value() || holding_; }
    // Ctrl+Z: puts back what the last stored photo replaced.
    void Undo();
    // The student whose photo was stored last (0: none yet), for the retake key.
    qint64 lastPhotographed() const { return lastStored_; }

  Q_SIGNALS:
    // A photo ended: stored (true), or refused, kept out or not taken (false).
    void photoFinished(bool stored);
    // The checks of a stored photo are written to the database.
    void photoChecked(qint64 recordId);

  private:
    struct Pending {
        quint64 id = 0;
        roster::Student student;
        QImage viewGrey;
        QImage canvas;
        // The strip cell and the photo area's picture, made while the photo is stored.
        QImage thumbnail;
        QImage areaPicture;
        vision::QualityReport report;  // onFail=ask: the checks before storing
    };
    void captured(const photo::CapturedPhoto& photo);
    void captureFailed(quint64 id, const QString& message);
    void stored(const roster::PhotoResult& result);
    void afterStore(const Pending& photo, const roster::PhotoResult& result);
    // The checks of a stored photo are back: recorded, and a failure shown without a box;
    // with hold, the student stays selected for the retake, else the list went on.
    void checked(qint64 recordId, const vision::QualityReport& report, bool hold);
    void advance(qint64 photographed);
    void offerNextClass();
    void end(bool stored);
    void fail(const QString& message);
    void holdShutter();
    void releaseShutter();

    Parts p_;
    PhotoGeometry geometry_;
    ShutterSettings shutter_;
    std::optional<Pending> pending_;
    // onFail=hold: the photo is stored but the shutter waits for its checks.
    bool holding_ = false;
    qint64 lastStored_ = 0;
    std::unique_ptr<photo::CLastPhotoFile> lastPhotoFile_;
    std::unique_ptr<CShutterSound> sound_;
    QTimer* greyOut_ = nullptr;
    bool shutterGreyed_ = false;
    bool shutterHadFocus_ = false;
    QPointer<QWidget> focusAfterGrey_;
};
