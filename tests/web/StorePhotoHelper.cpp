// Stores a photo of one student at a station the way the station stores it (revision
// checked, stamped with the station's name), for the browser test, which runs the page
// as a reader beside it: web_store_photo STATION_DIR CLASS SERIAL.
#include <QCoreApplication>
#include <QImage>
#include <QTextStream>

#include "capture/PhotoPipeline.h"
#include "db/AdoDatabase.h"
#include "db/RosterTable.h"
#include "station/StationFolder.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QTextStream err(stderr);
    if (args.size() != 4) {
        err << "usage: web_store_photo STATION_DIR CLASS SERIAL\n";
        return 2;
    }
    station::Station station(args[1]);
    CAdoDatabase db;
    QString error;
    if (!station.OpenDatabase(db, &error)) {
        err << error << '\n';
        return 2;
    }
    try {
        for (const student::RosterRow& row : student::ReadRoster(db)) {
            if (row.className != args[2] || row.serialNo != args[3]) {
                continue;
            }
            QImage canvas(120, 160, QImage::Format_ARGB32_Premultiplied);
            canvas.fill(QColor(40, 90, 200));
            const QByteArray jpeg = photo::EncodePhoto(canvas, 300);
            const PhotoStoreResult result = db.StorePhoto(row.recordId, row.revision, jpeg);
            return result.kind == PhotoStoreResult::Kind::Stored ? 0 : 1;
        }
    } catch (const CDbError& e) {
        err << e.description() << '\n';
        return 1;
    }
    err << "no such student\n";
    return 1;
}
