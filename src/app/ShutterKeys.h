#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>

#include "app/ScanDetector.h"
#include "settings/ShutterSettings.h"

class QKeyEvent;
class QLineEdit;
class QWidget;

// The keyboard of the main window for fast work: the shutter key (a USB foot pedal or
// a presenter clicker that sends a key works the same), the countdown before a photo,
// Ctrl+Z for the last photo, and codes typed by a scanner. It looks at the keys of its
// window before any control does, wherever the focus is; keys of another window (a
// message box, a dialog, an open drop-down list) are left alone.
class CShutterKeys : public QObject {
    Q_OBJECT
  public:
    // preview is the video area the countdown is drawn over.
    CShutterKeys(QWidget* window, QWidget* preview, QObject* parent = nullptr);
    ~CShutterKeys() override;

    void SetSettings(const ShutterSettings& settings);
    const ShutterSettings& settings() const { return settings_; }
    // Whether a press can lead to a photo (the camera is open and no photo is on its
    // way); a press that cannot starts no countdown.
    void SetReady(std::function<bool()> ready) { ready_ = std::move(ready); }

    // The shutter, from its key or its button: starts the countdown, or asks for the
    // photo at once. A press during the countdown is ignored.
    void Press();
    void CancelCountdown();
    bool countingDown() const { return secondsLeft_ > 0; }
    int secondsLeft() const { return secondsLeft_; }

  Q_SIGNALS:
    // Take the photo now.
    void shoot();
    // A scanner typed this code (trimmed) and Enter.
    void scanned(const QString& code);
    // Ctrl+Z outside a text field.
    void undo();
    // The retake key ([shutter] retakeKey=, Backspace) outside a text field: back to the
    // student photographed last.
    void retake();
    void countdownChanged(int secondsLeft);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool onKey(QWidget* focus, QKeyEvent* key);
    void tick();

    QPointer<QWidget> window_;
    QWidget* overlay_ = nullptr;
    ShutterSettings settings_;
    std::function<bool()> ready_;
    QTimer countdown_;
    int secondsLeft_ = 0;

    // The key event last looked at and its first receiver, so that its deliveries to
    // the parents of that receiver are not looked at again.
    const QEvent* lastEvent_ = nullptr;
    QPointer<QWidget> lastReceiver_;

    ScanDetector scan_;
    QElapsedTimer clock_;
    // The text field that had the focus when a run of keys began, and its text then:
    // a run that turns out to be a scan is taken back out of it.
    QPointer<QLineEdit> runField_;
    QString runFieldText_;
    int runFieldCursor_ = 0;
};
