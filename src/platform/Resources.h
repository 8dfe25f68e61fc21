#pragma once

#include <QCursor>
#include <QIcon>
#include <QPixmap>

namespace platform {

// Icons and cursors are addressed by their numeric resource ids; the drawings live in
// the program's resources as ":/icons/<id>.svg" (or .png) and ":/cursors/<id>.svg".
QString IconResourcePath(int id);
QIcon LoadIcon(int id);
QPixmap LoadIconPixmap(int id, int size);
// Cursor resource, its hot spot at the drawing's tip; the arrow cursor when missing.
QCursor LoadCursor(int id);

// Files the station folder is made from (":/station/...").
QByteArray StationResource(const QString& name);

}  // namespace platform
