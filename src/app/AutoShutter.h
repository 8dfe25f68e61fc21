#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <functional>

class QWidget;

// The hands-free shutter ([shutter] auto=1): the photo is taken by itself once the
// automatic framing has placed the frame on the face, every live check passes and the face
// has held still for a moment. Once per student: after a photo it waits for the next
// student before it shoots again, and a key or a click of the operator's ends the wait
// for the student on screen (the operator has taken over).
class CAutoShutter : public QObject {
    Q_OBJECT
  public:
    CAutoShutter(QWidget* window, QObject* parent = nullptr);
    ~CAutoShutter() override;

    void SetSettings(bool on, int holdMs);
    bool enabled() const { return on_; }
    // Whether a photo could be taken now (the camera open, no photo on its way, no other
    // dialog in front); the hold starts only when it can.
    void SetReady(std::function<bool()> ready) { ready_ = std::move(ready); }
    // The student on screen (0: none); a new one without a photo arms the shutter again.
    // A student who has one is retaken only by the operator's key.
    void SetStudent(qint64 recordId, bool hasPhoto);
    // One live analysis: whether the framing holds the frame on a face, whether every
    // check passed, and where the frame is now.
    void Observe(bool framedOnFace, bool allPass, const QRect& frame);
    // A photo was taken of the student (by this shutter or another way): the next one waits
    // for the next student.
    void Taken(qint64 recordId);
    // Waiting for a still face of the student on screen.
    bool armed() const { return on_ && student_ != 0 && !done_; }

  Q_SIGNALS:
    void shoot();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void restart();

    QPointer<QWidget> window_;
    std::function<bool()> ready_;
    bool on_ = false;
    int holdMs_ = 800;
    qint64 student_ = 0;
    bool done_ = false;
    bool still_ = false;
    QRect lastFrame_;
    QElapsedTimer since_;
};
