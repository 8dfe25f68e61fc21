/*
 * Gives the window tests a station whose camera shows a still picture, and helpers to drive the
 * window and read back what it stored. The tests write the picture and settings to the station
 * first, then construct the dialog, open its camera, let the frame settle and take photos. Results
 * are read through the database rather than from the dialog.
 */
#include "VisionStill.h"

#include <QSignalSpy>
#include <QTest>

#include "app/CameraView.h"
#include "app/CaptureDlg.h"
#include "app/FramingControl.h"
#include "capture/CropFrame.h"
#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "driver/WindowDriver.h"
#include "platform/Profile.h"
#include "support/TempStation.h"

namespace vision_still {

bool UseStill(const TempStation& station, const QImage& picture) {
    const QString file = station.file(QStringLiteral("still.png"));
    if (!picture.save(file)) {
        return false;
    }
    const QString config = station.file(QStringLiteral("config.ini"));
    // A picture file decodes to a single frame; imagefreeze repeats it, so the stream goes on
    // instead of ending at once.
    platform::WriteProfileString(
        config, QStringLiteral("camera"), QStringLiteral("source1"),
        QStringLiteral("人像|filesrc location=\"%1\" ! decodebin ! imagefreeze is-live=true ! videoconvert ! "
                       "video/x-raw,framerate=15/1")
            .arg(file));
    platform::WriteProfileString(config, QStringLiteral("pho"), QStringLiteral("width"), QStringLiteral("25"));
    platform::WriteProfileString(config, QStringLiteral("pho"), QStringLiteral("height"), QStringLiteral("35"));
    platform::WriteProfileString(config, QStringLiteral("pho"), QStringLiteral("dpi"), QStringLiteral("300"));
    // The same students are photographed again and again: no retake question.
    platform::WriteProfileString(config, QStringLiteral("shutter"), QStringLiteral("retake"),
                                 QStringLiteral("replace"));
    return true;
}

// An empty value clears what an earlier case in the same test left behind.
void SetVision(const TempStation& station, const char* key, const QString& value) {
    platform::WriteProfileString(station.file(QStringLiteral("config.ini")), QStringLiteral("vision"),
                                 QString::fromLatin1(key), value);
}

// Empty when no student has that serial number.
QByteArray PhotoOf(CAdoDatabase& db, const QString& serial) {
    RecordsetPtr rs = db.OpenQuery({.table = student::kTable, .where = QStringLiteral("序号 = ?"), .params = {serial}});
    if (rs->IsEOF()) {
        return {};
    }
    CField f = rs->Fields().Item(student::kPhoto);
    return f.GetChunk(f.ActualSize());
}

QStringList CheckRows(CAdoDatabase& db) {
    QStringList rows;
    RecordsetPtr rs = db.OpenQuery({.table = QStringLiteral("photo_check")});
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
        rows << QStringLiteral("%1|%2|%3")
                    .arg(rs->CollectText(QStringLiteral("record_id")), rs->CollectText(QStringLiteral("faces")),
                         rs->CollectText(QStringLiteral("failed")));
    }
    return rows;
}

bool OpenCamera(CCaptureDlg& dlg) {
    return window::OpenCamera(dlg);
}

// Both spies are attached before the shutter, so no signal is missed. False also when the operator
// declines to save.
bool TakePhoto(CCaptureDlg& dlg, bool checks) {
    QSignalSpy finished(&dlg, &CCaptureDlg::photoFinished);
    QSignalSpy checked(&dlg, &CCaptureDlg::photoChecked);
    dlg.OnTakePhoto();
    if (!finished.wait(8000) || !finished.first().first().toBool()) {
        return false;
    }
    // The checks may have arrived during the wait above, and wait() only counts new signals, so
    // the spy is looked at first.
    return !checks || !checked.isEmpty() || checked.wait(8000);
}

// Samples A, B, B, B, B count 0, 0, 1, 2, 3 and settle. The minimum of five analyses keeps a frame
// that has not begun to move from passing as settled.
bool FrameSettles(CCaptureDlg& dlg) {
    QRect last;
    int still = 0;
    return QTest::qWaitFor(
        [&] {
            QTest::qWait(150);
            const QRect now = window::Camera(dlg)->cropRect();
            still = now == last ? still + 1 : 0;
            last = now;
            return still >= 3 && dlg.findChild<CFramingControl*>()->analysedFrames() >= 5;
        },
        20000);
}

}  // namespace vision_still
