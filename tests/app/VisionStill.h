#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

class CAdoDatabase;
class CCaptureDlg;
class TempStation;

// A station whose camera is a still picture fed through the real pipeline, for the tests
// of the window's framing and checks.
namespace vision_still {

// The picture written to the station and shown by the camera as a still, at 15 frames a
// second; photos of 25 x 35 mm at 300 dpi (296 x 414 pixels), retakes without a question.
bool UseStill(const TempStation& station, const QImage& picture);
void SetVision(const TempStation& station, const char* key, const QString& value);

// The stored photo of the student with that serial number.
QByteArray PhotoOf(CAdoDatabase& db, const QString& serial);
// The rows of table photo_check as "record|faces|failed".
QStringList CheckRows(CAdoDatabase& db);

bool OpenCamera(CCaptureDlg& dlg);
// Takes a photo; a stored one is followed by its checks, which run on a worker.
bool TakePhoto(CCaptureDlg& dlg, bool checks = true);
// Waits until the frame has stopped moving for a few analyses.
bool FrameSettles(CCaptureDlg& dlg);

}  // namespace vision_still
