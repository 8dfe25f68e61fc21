#pragma once

#include <QGroupBox>
#include <QRect>
#include <array>

#include "capture/CropFrame.h"
#include "platform/DialogUnits.h"
#include "vision/QualityChecks.h"

class CCaptureVideo;
class CImageButton;
class CVideoPreview;
class QCheckBox;
class QComboBox;
class QLabel;

// The camera area of the main window: the live picture (1003) with the crop frame over
// it, the row of the automatic framing box (1060) and the check indicators (1061 on),
// and the camera buttons (拍照 1001, 设置 1005, 打开 1) with the camera list (1000).
//
// The picture keeps the camera's proportion however large the window is made; the crop
// frame keeps its place and size relative to the picture. The operator drags the frame
// with the mouse and sizes it with the wheel; both hold it (frameHeldByOperator).
class CCameraView : public QGroupBox {
    Q_OBJECT
  public:
    // The smallest frame the wheel makes, in the picture's pixels.
    static constexpr int kMinFrameHeight = 60;

    CCameraView(CCaptureVideo& camera, const platform::BaseUnits& units, QWidget* parent = nullptr);
    ~CCameraView() override;

    CVideoPreview* preview() const { return preview_; }
    CImageButton* shootButton() const { return shoot_; }
    CImageButton* settingsButton() const { return settings_; }
    CImageButton* openButton() const { return open_; }
    QComboBox* cameraCombo() const { return cameraCombo_; }
    QCheckBox* autoFrameBox() const { return autoFrame_; }

    // The crop frame, in the picture's client coordinates.
    QRect cropRect() const { return crop_.cropRect(); }
    // Centres a frame of that size, given for the picture at the window's default size,
    // scaled to the picture as it is now.
    void CentreFrame(int frameWidth, int frameHeight);
    // Puts the frame at rect (the automatic framing).
    void PlaceFrame(const QRect& rect);

    // The camera opened or closed; a frame size gives the picture its proportion.
    void SetCameraOpen(bool open);
    void SetFrameSize(const QSize& frameSize);
    bool cameraOpen() const { return cameraOpen_; }

    // Fills the indicators; notice (no detector files) replaces every state text.
    void ShowChecks(const vision::QualityReport& report, const QString& notice);

  Q_SIGNALS:
    // The operator dragged or resized the frame.
    void frameHeldByOperator();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    class PictureBox;
    void redrawFrame();
    void pictureResized(const QSize& before, const QSize& now);

    CCaptureVideo& camera_;
    PictureBox* box_ = nullptr;
    CVideoPreview* preview_ = nullptr;
    QWidget* overlay_ = nullptr;
    QCheckBox* autoFrame_ = nullptr;
    std::array<QLabel*, vision::kCheckCount> indicators_{};
    CImageButton* shoot_ = nullptr;
    CImageButton* settings_ = nullptr;
    CImageButton* open_ = nullptr;
    QComboBox* cameraCombo_ = nullptr;
    CCropFrame crop_;
    QSize defaultPicture_;
    bool cameraOpen_ = false;
};
