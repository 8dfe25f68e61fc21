/*
 * Turns numeric ids and names into paths in the program's resources and loads what is there. A
 * missing resource is no error: callers get an empty path, icon, pixmap or byte array, or the
 * arrow cursor.
 */
#include "platform/Resources.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace platform {

// The order of the list makes a drawing win over a bitmap: id 7 tries ":/icons/7.svg" before
// ":/icons/7.png".
QString IconResourcePath(int id) {
    for (const char* ext : {".svg", ".png"}) {
        QString path = QStringLiteral(":/icons/") + QString::number(id) + QLatin1String(ext);
        if (QFile::exists(path)) {
            return path;
        }
    }
    return {};
}

QIcon LoadIcon(int id) {
    const QString path = IconResourcePath(id);
    return path.isEmpty() ? QIcon() : QIcon(path);
}

QPixmap LoadIconPixmap(int id, int size) {
    const QString path = IconResourcePath(id);
    if (path.isEmpty()) {
        return {};
    }
    if (path.endsWith(QLatin1String(".svg"))) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it is cleared before the drawing goes on top.
        image.fill(Qt::transparent);
        QSvgRenderer renderer(path);
        QPainter painter(&image);
        renderer.render(&painter);
        return QPixmap::fromImage(image);
    }
    // A bitmap keeps its proportions, so the result may be smaller than the square: 64 x 32 at
    // size 16 becomes 16 x 8.
    return QPixmap(path).scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QCursor LoadCursor(int id) {
    const QString path = QStringLiteral(":/cursors/") + QString::number(id) + QLatin1String(".svg");
    if (!QFile::exists(path)) {
        return QCursor(Qt::ArrowCursor);
    }
    QSvgRenderer renderer(path);
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    // The drawings put the pointer's tip at the top-left pixel region (4, 1) of a 32-pixel cell.
    return QCursor(QPixmap::fromImage(image), 4, 1);
}

// An empty result can mean a missing file or an empty one.
QByteArray StationResource(const QString& name) {
    QFile f(QStringLiteral(":/station/") + name);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return f.readAll();
}

}  // namespace platform
