#pragma once

#include <QColor>
#include <QFrame>
#include <QImage>
#include <atomic>
#include <memory>
#include <optional>

#include "platform/AsyncTask.h"

class CPictureFrame;
class QComboBox;
class QLabel;

namespace roster {
class PhotoService;
class RosterModel;
}  // namespace roster

// The photo area (the etched frame 1058 around the photo 1006): the selected student's
// stored photo fitted to the crop frame's proportion, or the placeholder, or the photo
// just taken. A stored photo is read on the roster's reader; the picture of a student
// chosen since is never shown for another.
//
// The background preview (the selector in the corner, kept in config.ini) shows the photo
// on a delivery's background colour, as the export will make it; the new background is
// put in on a worker, and where the backdrop is not plain enough the photo is shown as it
// is, with the reason.
class CPhotoArea : public QFrame {
    Q_OBJECT
  public:
    CPhotoArea(roster::RosterModel& roster, roster::PhotoService& photos, QSize frameSize, QSize photoSize,
               QWidget* parent = nullptr);
    ~CPhotoArea() override;

    // The crop frame's size, whose proportion the photo keeps.
    void SetFrameProportion(int frameWidth, int frameHeight);
    // Shows what the roster holds for the student (0: nothing changes).
    void ShowStudent(qint64 recordId);
    // Shows a photo in memory (the one just stored) for the student.
    void ShowPhoto(qint64 recordId, const QImage& photo, const QImage& rendered = {});
    // The picture ShowPhoto would draw for a photo, made ahead: a photo's picture can be
    // made while it is being stored and shown at once when it is.
    QImage Render(const QImage& photo) const;
    qint64 shownStudent() const { return shown_; }
    CPictureFrame* photoFrame() const { return photo_; }

    // The background the photo is previewed on; invalid: the photo as it is.
    void SetPreviewBackground(const QColor& colour);
    const QColor& previewBackground() const { return background_; }
    QComboBox* backgroundCombo() const { return backgroundCombo_; }
    // Why the photo shown keeps its backdrop in the preview; empty when it does not.
    QString previewNote() const;
    // Previews still being made (tools and tests).
    bool previewPending() const { return (preview_ && preview_->IsRunning()) || next_.has_value(); }

  private:
    // What the worker is asked to make: the photo shown (ticket) on colour, fitted.
    struct PreviewJob {
        quint64 ticket = 0;
        QImage photo;
        QColor colour;
        QSize area;
        int frameWidth = 0;
        int frameHeight = 0;
    };
    // Shows source_ as the preview asks: at once as it is, or once the worker has put it
    // on the new background.
    void present(const QImage& rendered = {});
    void startPreview(PreviewJob job);
    roster::RosterModel& roster_;
    roster::PhotoService& photos_;
    CPictureFrame* photo_ = nullptr;
    int frameWidth_ = 200;
    int frameHeight_ = 200;
    qint64 shown_ = 0;
    std::shared_ptr<std::atomic<bool>> cancel_;
    QComboBox* backgroundCombo_ = nullptr;
    QLabel* note_ = nullptr;
    QColor background_;
    QImage source_;          // the photo shown, as stored or taken
    quint64 presented_ = 0;  // counts what was shown; a preview of an older one is dropped
    std::unique_ptr<platform::AsyncTask> preview_;
    // The preview asked for while the worker makes another; only the latest waits.
    std::optional<PreviewJob> next_;
};
