/*
 * Shows one student's photo and, when a background colour is chosen, follows it with a version on
 * that colour made by a worker. ShowStudent loads the stored photo and ShowPhoto takes one already
 * in memory; both keep it in source_ and end in present(), which draws it as it is and then queues
 * a job through startPreview(). Every new student, photo or colour raises presented_, and a
 * worker's result is shown only while its ticket still equals that number. One job runs at a time,
 * with at most one more waiting in next_.
 */
#include "app/PhotoArea.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "capture/Imaging.h"
#include "capture/PhotoView.h"
#include "capture/PictureFrame.h"
#include "export/DeliveryProfile.h"
#include "platform/Profile.h"
#include "roster/PhotoService.h"
#include "roster/RosterModel.h"
#include "vision/BackgroundMatting.h"

namespace {

const QString kWindowSection = QStringLiteral("window");
const QString kPreviewKey = QStringLiteral("previewBackground");

// Holds either a picture with an empty note, or a null picture with the reason to show beside the
// photo.
struct Preview {
    QImage picture;
    QString note;
};

}  // namespace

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
    backgroundCombo_ = new QComboBox;
    backgroundCombo_->setObjectName(QStringLiteral("photoBackground"));
    backgroundCombo_->setAccessibleName(QStringLiteral("背景预览"));
    backgroundCombo_->setToolTip(QStringLiteral("背景预览：照片换成交付时的背景颜色显示（只是预览，保存的照片不变）"));
    backgroundCombo_->addItem(QStringLiteral("原背景"), QString());
    for (const photoexport::NamedColour& c : photoexport::BackgroundColours()) {
        backgroundCombo_->addItem(c.name, c.key);
    }
    note_ = new QLabel;
    note_->setObjectName(QStringLiteral("photoBackgroundNote"));
    note_->setWordWrap(true);
    note_->setStyleSheet(QStringLiteral("QLabel { color: #b25a00; }"));
    note_->hide();
    auto* side = new QVBoxLayout;
    side->setContentsMargins(0, 0, 4, 4);
    side->addStretch(1);
    side->addWidget(note_);
    side->addWidget(new QLabel(QStringLiteral("背景预览")));
    side->addWidget(backgroundCombo_);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(photo_, 0, 0, 1, 3, Qt::AlignCenter);
    // The controls share column 2 with the photo, which spans columns 0 to 2, so the photo stays
    // centred over the full width.
    layout->addLayout(side, 0, 2, Qt::AlignRight | Qt::AlignBottom);

    const QString key =
        platform::ReadProfileString(platform::configPath(), kWindowSection, kPreviewKey, QString()).trimmed();
    // An empty or unreadable key leaves background_ invalid, which stands for the original
    // background throughout.
    const std::optional<QColor> chosen = key.isEmpty() ? std::nullopt : photoexport::ParseBackground(key);
    if (chosen) {
        background_ = *chosen;
        const int index = backgroundCombo_->findData(photoexport::BackgroundText(*chosen));
        backgroundCombo_->setCurrentIndex(index >= 0 ? index : 0);
    }
    // activated comes only from the operator's choice, not from setCurrentIndex, so
    // SetPreviewBackground can move the box without writing the profile or calling itself again.
    connect(backgroundCombo_, &QComboBox::activated, this, [this](int index) {
        const QString chosenKey = backgroundCombo_->itemData(index).toString();
        platform::WriteProfileString(platform::configPath(), kWindowSection, kPreviewKey, chosenKey);
        SetPreviewBackground(chosenKey.isEmpty() ? QColor()
                                                 : photoexport::ParseBackground(chosenKey).value_or(QColor()));
    });
}

CPhotoArea::~CPhotoArea() {
    if (cancel_) {
        cancel_->store(true);
    }
}

// Takes effect with the next picture drawn; a job already queued keeps the numbers it was made
// with.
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
    ++presented_;
    // Emptied so that a colour chosen while the photo loads, or for a student without one, finds
    // nothing to draw in present().
    source_ = QImage();
    note_->hide();
    const QSize area = photo_->contentsRect().size();
    if (!s->hasPhoto()) {
        photo_->SetPicture(photoview::RenderPlaceholder(area, QStringLiteral("data/back.bmp")));
        return;
    }
    // Each load gets its own flag: the old one stays set for the load it belongs to.
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    // Decoded on the reader: the preview needs the photo itself, not the picture shown.
    photos_.LoadPictures(
        {recordId}, [](const QByteArray& jpeg) { return imaging::LoadImageBytes(jpeg); }, this,
        [this, recordId](std::vector<roster::PhotoService::Picture> pictures) {
            // The operator may have moved on while the reader worked; a picture for another record
            // is dropped.
            if (shown_ == recordId && !pictures.empty()) {
                source_ = pictures.front().image;
                present();
            }
        },
        cancel_);
}

void CPhotoArea::SetPreviewBackground(const QColor& colour) {
    background_ = colour;
    const int index = colour.isValid() ? backgroundCombo_->findData(photoexport::BackgroundText(colour)) : 0;
    if (index >= 0) {
        backgroundCombo_->setCurrentIndex(index);
    }
    // Makes a running job in the previous colour stale before present() queues the new one.
    ++presented_;
    present();
}

QString CPhotoArea::previewNote() const {
    // isHidden() asks about the label itself, so the note counts even while the window is not on
    // screen.
    return note_->isHidden() ? QString() : note_->text();
}

QImage CPhotoArea::Render(const QImage& photo) const {
    return photoview::RenderPhoto(photo, photo_->contentsRect().size(), frameWidth_, frameHeight_);
}

void CPhotoArea::present(const QImage& rendered) {
    note_->hide();
    if (source_.isNull()) {
        return;
    }
    const QSize area = photo_->contentsRect().size();
    // A picture made ahead is used while the area still has its size.
    const QImage plain = !rendered.isNull() && rendered.size() == area
                             ? rendered
                             : photoview::RenderPhoto(source_, area, frameWidth_, frameHeight_);
    if (!plain.isNull()) {
        photo_->SetPicture(plain);
    }
    if (!background_.isValid()) {
        return;
    }
    // The photo as it is first, then on the new background once the worker has made it.
    PreviewJob job{presented_, source_, background_, area, frameWidth_, frameHeight_};
    if (preview_ && preview_->IsRunning()) {
        // Only the latest request matters: with red running, choosing blue and then white replaces
        // blue, which never starts.
        next_ = std::move(job);
        return;
    }
    startPreview(std::move(job));
}

void CPhotoArea::startPreview(PreviewJob job) {
    if (!preview_) {
        preview_ = std::make_unique<platform::AsyncTask>(this, QStringLiteral("background-preview"));
    }
    // Copied out first, because the job is moved into the worker's function, which works from that
    // job alone and touches no member.
    const quint64 ticket = job.ticket;
    preview_->RunThenCallback<Preview>(
        [job = std::move(job)](platform::TaskControl&) -> Preview {
            const vision::BackgroundResult result = vision::ReplaceBackground(job.photo, job.colour);
            if (!result.report.replaced()) {
                return {{}, QStringLiteral("背景不够纯，导出时保留原背景：%1").arg(result.report.reason)};
            }
            return {photoview::RenderPhoto(result.photo, job.area, job.frameWidth, job.frameHeight), {}};
        },
        [this, ticket](platform::TaskOutcome<Preview>&& outcome) {
            // If job 7 finishes when presented_ is already 8, its picture and note are dropped and
            // the newer photo stays.
            if (ticket == presented_) {
                const Preview preview =
                    outcome.result ? std::move(*outcome.result) : Preview{{}, QStringLiteral("无法预览背景")};
                // Without a picture the plain photo drawn by present() remains, and the note says
                // why.
                if (!preview.picture.isNull()) {
                    photo_->SetPicture(preview.picture);
                }
                note_->setText(preview.note);
                note_->setVisible(!preview.note.isEmpty());
            }
            // Outside the ticket check, since a job usually waits just when the finished one is
            // stale. next_ is emptied before starting, so the same job is not run twice.
            if (next_) {
                PreviewJob waiting = std::move(*next_);
                next_.reset();
                startPreview(std::move(waiting));
            }
        });
}

void CPhotoArea::ShowPhoto(qint64 recordId, const QImage& photo, const QImage& rendered) {
    // The shown_ test alone would let a pending load of this same record replace the photo given
    // here.
    if (cancel_) {
        cancel_->store(true);
    }
    shown_ = recordId;
    ++presented_;
    source_ = photo;
    present(rendered);
}
