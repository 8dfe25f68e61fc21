#pragma once

#include <QDialog>
#include <QTimer>
#include <memory>

class CAdoDatabase;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace roster {
class RosterModel;
}

namespace web {

class PageHost;

// 【系统操作】→“进度网页”: starts and stops the progress page inside the program, over
// the window's roster model, and shows its address with a QR code for a teacher's phone.
// Closing the dialog leaves the page running; the window keeps the dialog until it
// closes itself. The work is PageHost's; the dialog lays out the choice and the result.
class ProgressPageDlg : public QDialog {
    Q_OBJECT
  public:
    ProgressPageDlg(const roster::RosterModel& model, const CAdoDatabase& db, const QString& stationFolder,
                    QWidget* parent = nullptr);
    ~ProgressPageDlg() override;

    PageHost& host() { return *host_; }

  private:
    void onStartStop();
    void onNewToken();
    void showState();

    std::unique_ptr<PageHost> host_;
    QCheckBox* network_ = nullptr;
    QSpinBox* port_ = nullptr;
    QCheckBox* thumbnails_ = nullptr;
    QPushButton* startStop_ = nullptr;
    QPushButton* newToken_ = nullptr;
    QPushButton* copy_ = nullptr;
    QLabel* qr_ = nullptr;
    QPlainTextEdit* address_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* viewers_ = nullptr;
    QTimer refresh_;
};

}  // namespace web
