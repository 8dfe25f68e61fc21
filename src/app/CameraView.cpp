#include "app/CameraView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

#include "capture/CaptureVideo.h"
#include "capture/VideoPreview.h"
#include "controls/ImageButton.h"

namespace {

// The largest frame the wheel makes, as a multiple of the picture's height.
constexpr int kMaxFrameHeightShare = 2;

QString indicatorStyle(vision::CheckLevel level) {
    switch (level) {
        case vision::CheckLevel::Pass:
            return QStringLiteral("QLabel { color: white; background: #2e7d32; border-radius: 3px; }");
        case vision::CheckLevel::Fail:
            return QStringLiteral("QLabel { color: black; background: #f0a020; border-radius: 3px; }");
        case vision::CheckLevel::Unknown:
            break;
    }
    return QStringLiteral("QLabel { color: #555; background: #d8d8d8; border-radius: 3px; }");
}

CImageButton* imageButton(const QString& text, int id, const QSize& size) {
    auto* button = new CImageButton(text);
    button->setObjectName(QString::number(id));
    button->setAccessibleName(text);
    button->setAutoDefault(true);
    button->setFixedSize(size);
    return button;
}

}  // namespace

// Holds the picture at the camera's proportion, as large as the room allows and centred,
// with the overlay control (1004) over it.
class CCameraView::PictureBox : public QWidget {
  public:
    PictureBox(CCameraView* view, QSize defaultSize)
        : view_(view)
        , defaultSize_(defaultSize)
        , aspect_(defaultSize - QSize(2 * CVideoPreview::kVideoMargin, 2 * CVideoPreview::kVideoMargin)) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Painted by the picture alone: nothing of the box shows behind it.
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }
    QSize sizeHint() const override { return defaultSize_; }
    QSize minimumSizeHint() const override { return defaultSize_; }
    void SetAspect(QSize frame) {
        if (frame.isEmpty()) {
            return;
        }
        // A camera of about the proportion the picture has already keeps it: the picture
        // of the window's default size stays as the layout has it.
        const double now = static_cast<double>(aspect_.width()) / aspect_.height();
        const double wanted = static_cast<double>(frame.width()) / frame.height();
        if (std::abs(now - wanted) > 0.01 * wanted) {
            aspect_ = frame;
            place();
        }
    }
    void place() {
        QWidget* picture = view_->preview_;
        // The video itself (the control less its margins) keeps the frame's proportion.
        const int margin = 2 * CVideoPreview::kVideoMargin;
        const QSize room = size() - QSize(margin, margin);
        QSize video = aspect_.scaled(room, Qt::KeepAspectRatio);
        if (video.isEmpty()) {
            video = room;
        }
        const QSize shown = video + QSize(margin, margin);
        const QRect at(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
        const QSize before = picture->size();
        picture->setGeometry(at);
        view_->overlay_->setGeometry(at);
        if (before != shown && before.isValid() && !before.isEmpty()) {
            view_->pictureResized(before, shown);
        }
    }

  protected:
    void resizeEvent(QResizeEvent* /*event*/) override { place(); }

  private:
    CCameraView* view_;
    QSize defaultSize_;
    // The proportion of the video: the layout's own picture (about 4:3) until a camera
    // of another proportion opens.
    QSize aspect_;
};

CCameraView::CCameraView(CCaptureVideo& camera, const platform::BaseUnits& units, QWidget* parent)
    : QGroupBox(parent), camera_(camera) {
    const auto du = [&](int x, int y) { return platform::FromDialogUnits(units, x, y); };
    defaultPicture_ = du(238, 178);

    preview_ = new CVideoPreview;
    preview_->setObjectName(QStringLiteral("1003"));
    preview_->setAccessibleName(QStringLiteral("视频"));
    preview_->setMouseTracking(true);
    preview_->installEventFilter(this);
    box_ = new PictureBox(this, defaultPicture_);
    preview_->setParent(box_);
    preview_->setGeometry(QRect(QPoint(0, 0), defaultPicture_));
    // The overlay control of the layout: over the picture, nothing drawn in it.
    overlay_ = new QWidget(box_);
    overlay_->setObjectName(QStringLiteral("1004"));
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay_->setGeometry(preview_->geometry());
    overlay_->lower();

    autoFrame_ = new QCheckBox(QStringLiteral("自动取景"));
    autoFrame_->setObjectName(QStringLiteral("1060"));
    autoFrame_->setAccessibleName(QStringLiteral("自动取景"));
    autoFrame_->setToolTip(QStringLiteral("取景框自动跟随人脸（F 键）；拖动取景框后保持不动，直到选下一位学生"));
    autoFrame_->setFixedSize(du(50, 10));
    auto* checks = new QHBoxLayout;
    checks->setContentsMargins(0, 0, 0, 0);
    checks->setSpacing(du(1, 0).width());
    checks->addWidget(autoFrame_);
    checks->addSpacing(du(1, 0).width());
    for (vision::CheckKey key : vision::kAllChecks) {
        auto* indicator = new QLabel;
        indicator->setObjectName(QString::number(1061 + static_cast<int>(key)));
        indicator->setAlignment(Qt::AlignCenter);
        indicator->setAccessibleName(vision::CheckTitle(key));
        indicator->setFixedSize(du(25, 10));
        indicators_[static_cast<size_t>(key)] = indicator;
        checks->addWidget(indicator);
    }
    checks->addStretch(1);

    // The picture and its row: 10 units in from the box, as the layout has them.
    auto* top = new QVBoxLayout;
    top->setContentsMargins(du(10, 14).width(), du(10, 14).height(), du(11, 0).width(), 0);
    top->setSpacing(du(0, 3).height());
    top->addWidget(box_, 1);
    top->addLayout(checks);

    // The camera buttons in a box of their own at the bottom of the area.
    auto* buttons = new QGroupBox;
    buttons->setFixedHeight(du(0, 41).height());
    const QSize buttonSize = du(47, 22);
    shoot_ = imageButton(QStringLiteral("拍照"), 1001, buttonSize);
    settings_ = imageButton(QStringLiteral("设置"), 1005, buttonSize);
    open_ = imageButton(QStringLiteral("打开"), 1, buttonSize);
    cameraCombo_ = new QComboBox;
    cameraCombo_->setObjectName(QStringLiteral("1000"));
    cameraCombo_->setAccessibleName(QStringLiteral("摄像头"));
    cameraCombo_->setFixedSize(du(67, 14));
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(du(13, 0).width(), 0, du(12, 0).width(), 0);
    row->setSpacing(du(8, 0).width());
    row->addWidget(shoot_);
    row->addWidget(settings_);
    row->addWidget(open_);
    row->addSpacing(du(2, 0).width());
    row->addWidget(cameraCombo_);
    row->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(du(0, 7).height());
    layout->addLayout(top, 1);
    layout->addWidget(buttons);

    setTabOrder(autoFrame_, shoot_);
    setTabOrder(shoot_, settings_);
    setTabOrder(settings_, open_);
    setTabOrder(open_, cameraCombo_);
}

CCameraView::~CCameraView() = default;

void CCameraView::CentreFrame(int frameWidth, int frameHeight) {
    const QSize picture = preview_->size();
    // At the window's default size the frame has its own size; a larger picture scales it.
    const double scale =
        defaultPicture_.height() > 0 ? static_cast<double>(picture.height()) / defaultPicture_.height() : 1.0;
    if (std::abs(scale - 1.0) < 1e-9) {
        crop_.Centre(picture, frameWidth, frameHeight);
    } else {
        crop_.Centre(picture, static_cast<int>(std::lround(frameWidth * scale)),
                     static_cast<int>(std::lround(frameHeight * scale)));
    }
    redrawFrame();
}

void CCameraView::PlaceFrame(const QRect& rect) {
    // The framing places the frame ten times a second, mostly where it is already; the
    // overlay is drawn again only when it moved.
    if (rect == crop_.cropRect()) {
        return;
    }
    crop_.SetRect(rect);
    redrawFrame();
}

void CCameraView::SetCameraOpen(bool open) {
    cameraOpen_ = open;
    if (open) {
        redrawFrame();
    }
}

void CCameraView::SetFrameSize(const QSize& frameSize) {
    box_->SetAspect(frameSize);
}

void CCameraView::redrawFrame() {
    if (cameraOpen_) {
        camera_.DrawFrame(preview_, crop_.cropRect());
    }
}

void CCameraView::pictureResized(const QSize& before, const QSize& now) {
    // The frame keeps its place and size on the picture.
    const QRect r = crop_.cropRect();
    const double sx = static_cast<double>(now.width()) / before.width();
    const double sy = static_cast<double>(now.height()) / before.height();
    const int h = std::max(1, static_cast<int>(std::lround(r.height() * sy)));
    const int w = std::max(1, static_cast<int>(std::lround(h * static_cast<double>(r.width()) / r.height())));
    const QPointF centre(r.center().x() * sx, r.center().y() * sy);
    crop_.SetRect(QRect(static_cast<int>(std::lround(centre.x())) - w / 2,
                        static_cast<int>(std::lround(centre.y())) - h / 2, w, h));
    redrawFrame();
}

bool CCameraView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != preview_) {
        return QGroupBox::eventFilter(watched, event);
    }
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::LeftButton) {
                crop_.Press(e->position().toPoint());
            }
            break;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            const QPoint p = e->position().toPoint();
            if (crop_.Move(p, p, (e->buttons() & Qt::LeftButton) != 0, cameraOpen_)) {
                redrawFrame();
                Q_EMIT frameHeldByOperator();
            }
            preview_->setCursor(crop_.WantsMoveCursor(p, cameraOpen_) ? Qt::SizeAllCursor : Qt::ArrowCursor);
            break;
        }
        case QEvent::Wheel: {
            auto* e = static_cast<QWheelEvent*>(event);
            const int delta = e->angleDelta().y();
            if (cameraOpen_ && delta != 0) {
                // One notch of the wheel is a tenth of the frame's size.
                crop_.Scale(std::pow(1.1, delta / 120.0), kMinFrameHeight, preview_->height() * kMaxFrameHeightShare);
                redrawFrame();
                Q_EMIT frameHeldByOperator();
            }
            return true;
        }
        default:
            break;
    }
    return QGroupBox::eventFilter(watched, event);
}

void CCameraView::ShowChecks(const vision::QualityReport& report, const QString& notice) {
    for (size_t i = 0; i < indicators_.size(); ++i) {
        // By position: an empty report (no picture) names no keys of its own.
        vision::CheckResult check = i < report.checks.size() ? report.checks[i] : vision::CheckResult{};
        check.key = vision::kAllChecks[i];
        QLabel* indicator = indicators_[i];
        const QString title = vision::CheckTitle(check.key);
        indicator->setText(title);
        // A style sheet set again, even an equal one, restyles and repaints the label and
        // the window under it: the live checks come ten times a second.
        if (const QString style = indicatorStyle(check.level); indicator->styleSheet() != style) {
            indicator->setStyleSheet(style);
        }
        QString state = check.state;
        if (!notice.isEmpty()) {
            state = notice;
        } else if (state.isEmpty()) {
            state = QStringLiteral("没有画面，无法检查");
        }
        indicator->setAccessibleDescription(state);
        indicator->setToolTip(check.advice.isEmpty() ? QStringLiteral("%1：%2").arg(title, state)
                                                     : QStringLiteral("%1：%2。%3").arg(title, state, check.advice));
    }
}
