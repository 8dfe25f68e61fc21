#include "capture/PhotoCut.h"

#include <QPainter>

#include "capture/Imaging.h"

CutPlan PlanCut(const QSize& previewSize, const QRect& cropRect, int photoWidthPx, int photoHeightPx) {
    CutPlan plan;
    // The frame is 200 pixels high unless the framing or the operator resized it.
    const int frameHeight = cropRect.height() > 0 ? cropRect.height() : 200;
    plan.scaledSize =
        QSize(previewSize.width() * photoHeightPx / frameHeight, previewSize.height() * photoHeightPx / frameHeight);
    plan.origin = QPoint(cropRect.left() * photoHeightPx / frameHeight, cropRect.top() * photoHeightPx / frameHeight);
    plan.photoSize = QSize(photoWidthPx, photoHeightPx);
    return plan;
}

QImage CutUnderFrame(const QImage& frame, const CutPlan& plan) {
    QImage canvas = imaging::NewCanvas(plan.photoSize.width(), plan.photoSize.height());
    if (canvas.isNull()) {
        return canvas;
    }
    imaging::Clear(canvas, 0xFFFFFFFF);
    if (frame.isNull() || plan.scaledSize.isEmpty()) {
        return canvas;
    }
    // Drawing the whole frame at photo scale, shifted by the cut's origin, only touches
    // the canvas pixels: the scaled picture is never made in full.
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(-plan.origin, plan.scaledSize), frame);
    return canvas;
}
