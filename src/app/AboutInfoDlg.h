#pragma once

#include "platform/TemplateDialog.h"

// The about box (template 129): version, date and how to reach us. Enter, Escape and
// the close box close it.
class CAboutInfoDlg : public platform::TemplateDialog {
    Q_OBJECT
  public:
    explicit CAboutInfoDlg(QWidget* parent = nullptr);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};
