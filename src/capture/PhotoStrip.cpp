#include "capture/PhotoStrip.h"

#include <QFile>
#include <QPainter>

#include "capture/Imaging.h"
#include "capture/PhotoPipeline.h"
#include "db/Recordset.h"
#include "db/StudentTable.h"

namespace {

constexpr QRgb kCellOutline = 0xC80000FF;  // blue, alpha 200
constexpr QRgb kSelectedOutline = 0xFF00FF00;
constexpr int kHandSize = 14;

}  // namespace

CPhotoStrip::CPhotoStrip(QString dataDir) : dataDir_(std::move(dataDir)) {}

CPhotoStrip::BuildResult CPhotoStrip::Rebuild(CRecordset& rs, const QSize& stripSize) {
    cell_ = StripCellFor(stripSize.height());
    if (rs.RecordCount() == 0) {
        return BuildResult::Empty;
    }
    cellCount_ = rs.RecordCount();
    bitmap_ = imaging::NewCanvas(cellCount_ * cell_.pitch, stripSize.height());
    placeholder_ = imaging::LoadImageFile(dataDir_ + QStringLiteral("/back.bmp"));
    int k = 0;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext(), ++k) {
        if (!drawCell(rs, k)) {
            return BuildResult::TempFileFailed;
        }
    }
    return BuildResult::Built;
}

CPhotoStrip::BuildResult CPhotoStrip::RedrawCell(CRecordset& rs, int index) {
    if (index < 0 || index >= cellCount_ || bitmap_.isNull()) {
        return BuildResult::Empty;
    }
    rs.MoveFirst();
    rs.Move(index);
    {
        // The outline's pen reaches one pixel beyond the cell on each side.
        QPainter p(&bitmap_);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(QRect(CellLeft(index, cell_) - 1, 0, cell_.width + 2, cell_.height + 2), Qt::transparent);
    }
    return drawCell(rs, index) ? BuildResult::Built : BuildResult::TempFileFailed;
}

bool CPhotoStrip::drawCell(CRecordset& rs, int index) {
    const QRect target(CellLeft(index, cell_), 0, cell_.width, cell_.height);
    CField photo = rs.Fields().Item(student::kPhoto);
    const qint64 size = photo.ActualSize();
    if (size < 1) {
        imaging::DrawStretched(bitmap_, placeholder_, target);
    } else {
        const QByteArray bytes = photo.GetChunk(size);
        const QString temp = dataDir_ + QLatin1Char('/') + photo::TempFileName(QStringLiteral("jpg0.~tmp"));
        QFile file(temp);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return false;
        }
        const bool written = file.write(bytes) == bytes.size();
        file.close();
        // A photo that cannot be decoded (or written) leaves its cell empty.
        if (written) {
            imaging::DrawStretched(bitmap_, imaging::LoadImageFile(temp, target.size()), target);
        }
    }
    imaging::DrawOutline(bitmap_, kCellOutline, target);
    return true;
}

QImage CPhotoStrip::Paint(int offset, int selected, int count, const QSize& stripSize) const {
    QImage view = imaging::NewCanvas(stripSize.width(), stripSize.height());
    if (view.isNull()) {
        return view;
    }
    imaging::Clear(view, 0xFFFFFFFF);
    const int stripWidth = count * cell_.pitch;
    // The visible part of the strip: from offset, the view's width, one cell high,
    // drawn one pixel down.
    const QRect visible =
        QRect(0, 1, stripSize.width(), cell_.height).intersected(QRect(-offset, 1, stripWidth, stripSize.height()));
    if (visible.isEmpty() || bitmap_.isNull()) {
        return view;
    }
    QPainter p(&view);
    p.setClipRect(visible);
    p.translate(-offset, 1);
    p.drawImage(QPoint(0, 0), bitmap_, QRect(0, 0, std::min(stripWidth, bitmap_.width()), stripSize.height()));
    if (selected >= 0 && selected < count) {
        if (hand_.isNull()) {
            hand_ = imaging::LoadImageFile(dataDir_ + QStringLiteral("/shou.gif"));
        }
        p.drawImage(QPoint(selected * cell_.pitch + cell_.width - kHandSize, cell_.height - kHandSize), hand_);
        imaging::DrawOutline(p, kSelectedOutline, QRect(selected * cell_.pitch, 0, cell_.width, cell_.height));
    }
    return view;
}

bool CPhotoStrip::DrawCellPhoto(int index, const QByteArray& jpeg) {
    if (index < 0 || index >= cellCount_ || bitmap_.isNull()) {
        return false;
    }
    return DrawCellPicture(index, jpeg.isEmpty() ? placeholder_ : imaging::LoadImageBytes(jpeg, cellSize()));
}

bool CPhotoStrip::DrawCellPicture(int index, const QImage& picture) {
    if (index < 0 || index >= cellCount_ || bitmap_.isNull()) {
        return false;
    }
    const QRect target(CellLeft(index, cell_), 0, cell_.width, cell_.height);
    {
        // The outline's pen reaches one pixel beyond the cell on each side.
        QPainter p(&bitmap_);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(QRect(target.left() - 1, 0, cell_.width + 2, cell_.height + 2), Qt::transparent);
    }
    // Drawn as a rebuild draws it; a photo that did not decode leaves its cell empty.
    imaging::DrawStretched(bitmap_, picture, target);
    imaging::DrawOutline(bitmap_, kCellOutline, target);
    return true;
}
