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
class RosterWatch;
}  // namespace roster

namespace web {

class PageHost;

// 【系统操作】→“进度网页”: starts and stops the progress page inside the program, over
// the window's roster model, and shows its address with a QR code for a teacher's phone.
// Closing the dialog leaves the page running; the dialog's owner keeps it for the
// window's life. The work is PageHost's; the dialog lays out the choice and the result.
class ProgressPageDlg : public QDialog {
    Q_OBJECT
  public:
    ProgressPageDlg(const roster::RosterModel& model, const CAdoDatabase& db, const QString& stationFolder,
                    QWidget* parent = nullptr);
    ~ProgressPageDlg() override;
    // The dialog over a roster model of its own, kept up to date by a watch on the
    // window's database, for a window that has no roster model to give it.
    static ProgressPageDlg* WithOwnRoster(const CAdoDatabase& db, const QString& stationFolder, QWidget* parent);

    PageHost& host() { return *host_; }

  private:
    ProgressPageDlg(std::unique_ptr<roster::RosterModel> model, const CAdoDatabase& db, const QString& stationFolder,
                    QWidget* parent);
    void onStartStop();
    void onNewToken();
    void showState();

    // Before the page: it reads them until it goes.
    std::unique_ptr<roster::RosterModel> ownModel_;
    std::unique_ptr<roster::RosterWatch> ownWatch_;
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
