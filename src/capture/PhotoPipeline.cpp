#include "capture/PhotoPipeline.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "capture/Imaging.h"
#include "capture/JpegEncoder.h"
#include "capture/PhotoCut.h"

namespace photo {
namespace {

bool g_privateTempFiles = false;

}  // namespace

bool HasPhotoSize(const GrabRequest& request) {
    return request.photoDpi > 0 && request.photoWidthPx > 1 && request.photoHeightPx > 1;
}

QImage CutFrame(const uchar* buffer, qsizetype length, int width, int height, int stride, const GrabRequest& request) {
    if (buffer == nullptr || width < 1 || height < 1 || stride < width * 3 ||
        length < static_cast<qsizetype>(stride) * (height - 1) + width * 3) {
        return {};
    }
    const QImage frame = imaging::WrapFrame(buffer, width, height, stride);
    const CutPlan plan = PlanCut(request.previewSize, request.cropRect, request.photoWidthPx, request.photoHeightPx);
    // The canvas is a new image: nothing of the frame's memory survives the call.
    return CutUnderFrame(frame, plan);
}

QByteArray EncodePhoto(const QImage& canvas, int dpi) {
    if (canvas.isNull()) {
        return {};
    }
    // The resolution is set on a copy, so the canvas keeps its own.
    QImage image = canvas;
    imaging::SetResolution(image, dpi, dpi);
    return imaging::EncodeJpeg(image);
}

CLastPhotoFile::CLastPhotoFile() : thread_([this] { run(); }) {}

CLastPhotoFile::~CLastPhotoFile() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void CLastPhotoFile::Keep(const QString& path, const QByteArray& jpeg) {
    // A copy of its own: the writing thread shares no memory with the caller's bytes.
    std::pair<QString, QByteArray> job(QDir::current().absoluteFilePath(path),
                                       QByteArray(jpeg.constData(), jpeg.size()));
    {
        std::lock_guard lock(mutex_);
        pending_ = std::move(job);
    }
    wake_.notify_all();
}

bool CLastPhotoFile::Flush() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !pending_ && !writing_; });
    return lastOk_;
}

void CLastPhotoFile::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || pending_.has_value(); });
        if (!pending_) {
            return;  // stopping with nothing left to write
        }
        const std::pair<QString, QByteArray> job = std::move(*pending_);
        pending_.reset();
        writing_ = true;
        lock.unlock();
        bool ok = false;
        try {
            QFile file(job.first);
            ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(job.second) == job.second.size();
            if (!ok) {
                // A file the next photo cannot be mistaken for: what is left is removed.
                file.close();
                QFile::remove(job.first);
            }
        } catch (...) {
            ok = false;  // nothing on this thread may end the program
        }
        lock.lock();
        writing_ = false;
        lastOk_ = ok;
        idle_.notify_all();
    }
}

QString TempFileName(const QString& name) {
    if (!g_privateTempFiles) {
        return name;
    }
    const QString own = QStringLiteral("-%1").arg(QCoreApplication::applicationPid());
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? name + own : name.left(dot) + own + name.mid(dot);
}

void UsePrivateTempFiles(bool on) {
    g_privateTempFiles = on;
}

}  // namespace photo
