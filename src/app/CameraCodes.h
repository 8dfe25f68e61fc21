#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include "platform/AsyncTask.h"

class CVideoPreview;

// Student cards held up to the camera ([scanner] camera=1): at most five pictures a
// second are read for a code, each on a worker thread, never two at once. A code read
// is reported once while the card stays in view; it is reported again only after a
// picture without it.
class CCameraCodes : public QObject {
    Q_OBJECT
  public:
    static constexpr int kIntervalMs = 200;

    explicit CCameraCodes(CVideoPreview* preview, QObject* parent = nullptr);
    ~CCameraCodes() override;

    void SetEnabled(bool on);
    bool enabled() const { return timer_.isActive(); }

  Q_SIGNALS:
    void codeRead(const QString& code);

  private:
    void tick();

    CVideoPreview* preview_;
    QTimer timer_;
    platform::AsyncTask task_;
    QString lastCode_;
};
