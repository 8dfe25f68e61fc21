#pragma once

#include <QDialog>

class CAdoDatabase;

// The main window.
class CCaptureDlg : public QDialog {
    Q_OBJECT
public:
    explicit CCaptureDlg(CAdoDatabase& db, QWidget* parent = nullptr);
    ~CCaptureDlg() override;

    int DoModal();

private:
    CAdoDatabase& db_;
};
