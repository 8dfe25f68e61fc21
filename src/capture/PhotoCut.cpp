#include "capture/PhotoCut.h"

#include <QPainter>

#include "capture/Imaging.h"

CutPlan PlanCut(const QSize& previewSize, const QRect& cropRect, int photoWidthPx, int photoHeightPx) {
    CutPlan plan;
    plan.scaledSize = QSize(previewSize.width() * photoHeightPx / 200, previewSize.height() * photoHeightPx / 200);
    plan.origin = QPoint(cropRect.left() * photoHeightPx / 200, cropRect.top() * photoHeightPx / 200);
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
