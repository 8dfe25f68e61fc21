#include "app/PhotoArea.h"

#include <QGridLayout>

#include "capture/PhotoView.h"
#include "capture/PictureFrame.h"
#include "roster/PhotoService.h"
#include "roster/RosterModel.h"

CPhotoArea::CPhotoArea(roster::RosterModel& roster, roster::PhotoService& photos, QSize frameSize, QSize photoSize,
                       QWidget* parent)
    : QFrame(parent), roster_(roster), photos_(photos) {
    setObjectName(QStringLiteral("1058"));
    setFrameStyle(QFrame::Box | QFrame::Sunken);
    setFixedHeight(frameSize.height());
    setMinimumWidth(frameSize.width());
    photo_ = new CPictureFrame;
    photo_->setObjectName(QStringLiteral("1006"));
    photo_->setAccessibleName(QStringLiteral("照片"));
    photo_->setFrameStyle(QFrame::Box | QFrame::Sunken);
    photo_->setFixedSize(photoSize);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(photo_, 0, 0, Qt::AlignCenter);
}

CPhotoArea::~CPhotoArea() {
    if (cancel_) {
        cancel_->store(true);
    }
}

void CPhotoArea::SetFrameProportion(int frameWidth, int frameHeight) {
    frameWidth_ = frameWidth;
    frameHeight_ = frameHeight;
}

void CPhotoArea::ShowStudent(qint64 recordId) {
    const roster::Student* s = roster_.Find(recordId);
    if (s == nullptr) {
        return;
    }
    if (cancel_) {
        cancel_->store(true);
    }
    shown_ = recordId;
    const QSize area = photo_->contentsRect().size();
    if (!s->hasPhoto()) {
        photo_->SetPicture(photoview::RenderPlaceholder(area, QStringLiteral("data/back.bmp")));
        return;
    }
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    const int fw = frameWidth_;
    const int fh = frameHeight_;
    photos_.LoadPictures(
        {recordId}, [area, fw, fh](const QByteArray& jpeg) { return photoview::RenderStoredPhoto(jpeg, area, fw, fh); },
        this,
        [this, recordId](std::vector<roster::PhotoService::Picture> pictures) {
            if (shown_ == recordId && !pictures.empty()) {
                photo_->SetPicture(pictures.front().image);
            }
        },
        cancel_);
}

void CPhotoArea::ShowPhoto(qint64 recordId, const QImage& photo) {
    if (cancel_) {
        cancel_->store(true);
    }
    shown_ = recordId;
    const QImage picture = photoview::RenderPhoto(photo, photo_->contentsRect().size(), frameWidth_, frameHeight_);
    if (!picture.isNull()) {
        photo_->SetPicture(picture);
    }
}
