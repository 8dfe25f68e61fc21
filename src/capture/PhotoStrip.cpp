#include "capture/PhotoStrip.h"

#include <QPainter>

#include "capture/Imaging.h"
#include "db/Recordset.h"
#include "db/StudentTable.h"

namespace {

constexpr QRgb kCellOutline = 0xC80000FF;  // blue, alpha 200
constexpr QRgb kSelectedOutline = 0xFF00FF00;
constexpr int kHandSize = 14;

}  // namespace

CPhotoStrip::CPhotoStrip(QString dataDir) : dataDir_(std::move(dataDir)) {}

bool CPhotoStrip::begin(CRecordset& rs, const QSize& stripSize) {
    cell_ = StripCellFor(stripSize.height());
    if (rs.RecordCount() == 0) {
        return false;
    }
    ++build_;
    cellCount_ = rs.RecordCount();
    bitmap_ = imaging::NewCanvas(cellCount_ * cell_.pitch, stripSize.height());
    waitingCells_.assign(static_cast<size_t>(cellCount_), false);
    waiting_ = 0;
    placeholder_ = imaging::LoadImageFile(dataDir_ + QStringLiteral("/back.bmp"));
    return true;
}

CPhotoStrip::BuildResult CPhotoStrip::Rebuild(CRecordset& rs, const QSize& stripSize) {
    return LayOut(rs, stripSize, nullptr);
}

CPhotoStrip::BuildResult CPhotoStrip::LayOut(CRecordset& rs, const QSize& stripSize,
                                             std::vector<PendingPhoto>* photos) {
    if (!begin(rs, stripSize)) {
        return BuildResult::Empty;
    }
    int k = 0;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext(), ++k) {
        drawCell(rs, k, photos);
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
        p.fillRect(cellRect(index).adjusted(-1, 0, 1, 2), Qt::transparent);
    }
    if (waitingCells_[static_cast<size_t>(index)]) {
        // What the record holds now wins over a thumbnail decoded from what it held.
        waitingCells_[static_cast<size_t>(index)] = false;
        --waiting_;
    }
    drawCell(rs, index, nullptr);
    return BuildResult::Built;
}

QRect CPhotoStrip::cellRect(int index) const {
    return {CellLeft(index, cell_), 0, cell_.width, cell_.height};
}

void CPhotoStrip::drawCell(CRecordset& rs, int index, std::vector<PendingPhoto>* photos) {
    const QRect target = cellRect(index);
    CField photo = rs.Fields().Item(student::kPhoto);
    const qint64 size = photo.ActualSize();
    if (size < 1) {
        imaging::DrawStretched(bitmap_, placeholder_, target);
    } else if (photos != nullptr) {
        photos->push_back({index, photo.GetChunk(size)});
        waitingCells_[static_cast<size_t>(index)] = true;
        ++waiting_;
    } else {
        // A photo that cannot be decoded leaves its cell empty.
        imaging::DrawStretched(bitmap_, DecodeThumbnail(photo.GetChunk(size), cell_), target);
    }
    imaging::DrawOutline(bitmap_, kCellOutline, target);
}

QImage CPhotoStrip::DecodeThumbnail(const QByteArray& bytes, const StripCell& cell) {
    return imaging::LoadImageBytes(bytes, QSize(cell.width, cell.height));
}

bool CPhotoStrip::PlaceThumbnail(int build, int index, const QImage& thumbnail) {
    if (build != build_ || index < 0 || index >= cellCount_ || !waitingCells_[static_cast<size_t>(index)]) {
        return false;
    }
    waitingCells_[static_cast<size_t>(index)] = false;
    --waiting_;
    drawThumbnail(index, thumbnail);
    return true;
}

void CPhotoStrip::drawThumbnail(int index, const QImage& thumbnail) {
    const QRect target = cellRect(index);
    {
        // The cell was drawn with its outline only: drawn again whole, it looks as if the
        // thumbnail had been there from the start.
        QPainter p(&bitmap_);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(target.adjusted(-1, 0, 1, 2), Qt::transparent);
    }
    imaging::DrawStretched(bitmap_, thumbnail, target);
    imaging::DrawOutline(bitmap_, kCellOutline, target);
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
    return DrawCellPicture(index, jpeg.isEmpty() ? placeholder_ : DecodeThumbnail(jpeg, cell_));
}

bool CPhotoStrip::DrawCellPicture(int index, const QImage& picture) {
    if (index < 0 || index >= cellCount_ || bitmap_.isNull()) {
        return false;
    }
    if (waitingCells_[static_cast<size_t>(index)]) {
        // The photo just stored wins over a thumbnail decoded from what the record held.
        waitingCells_[static_cast<size_t>(index)] = false;
        --waiting_;
    }
    // Drawn as a rebuild draws it; a photo that did not decode leaves its cell empty.
    drawThumbnail(index, picture);
    return true;
}
