#pragma once

#include <QByteArray>
#include <QImage>

#include "platform/TemplateDialog.h"

class QPushButton;

// A retake: the student's stored photo and the new one side by side, and the choice
// which to keep. Enter keeps the new photo, Escape the stored one.
class CRetakeDlg : public platform::TemplateDialog {
    Q_OBJECT
  public:
    CRetakeDlg(const QByteArray& storedJpeg, const QImage& newPhoto, const QString& studentName,
               QWidget* parent = nullptr);

    // True when the operator keeps the new photo.
    bool KeepNew();

  private:
    QPushButton* useNew_ = nullptr;
    QPushButton* keepOld_ = nullptr;
};
