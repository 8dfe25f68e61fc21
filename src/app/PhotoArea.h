#pragma once

#include <QFrame>
#include <QImage>
#include <atomic>
#include <memory>

class CPictureFrame;

namespace roster {
class PhotoService;
class RosterModel;
}  // namespace roster

// The photo area (the etched frame 1058 around the photo 1006): the selected student's
// stored photo fitted to the crop frame's proportion, or the placeholder, or the photo
// just taken. A stored photo is read on the roster's reader; the picture of a student
// chosen since is never shown for another.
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
    void ShowPhoto(qint64 recordId, const QImage& photo);
    qint64 shownStudent() const { return shown_; }
    CPictureFrame* photoFrame() const { return photo_; }

  private:
    roster::RosterModel& roster_;
    roster::PhotoService& photos_;
    CPictureFrame* photo_ = nullptr;
    int frameWidth_ = 200;
    int frameHeight_ = 200;
    qint64 shown_ = 0;
    std::shared_ptr<std::atomic<bool>> cancel_;
};
