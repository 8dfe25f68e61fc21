#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace roster {
class RosterModel;
}

// The line under the window's areas: the last event on the left (a stored photo, a scan,
// another station's photo, what went wrong), and the class's and the school's totals on
// the right, which follow the roster.
class CStatusLine : public QWidget {
    Q_OBJECT
  public:
    CStatusLine(roster::RosterModel& roster, QWidget* parent = nullptr);

    void ShowStatus(const QString& text, bool warning = false);
    // Something the operator should look at without being stopped (a photo that failed a
    // check): in amber.
    void ShowNotice(const QString& text);
    // The class the totals are for.
    void SetClass(const QString& className);
    QString statusText() const;
    QString totalsText() const;
    QLabel* status() const { return status_; }
    QLabel* totals() const { return totals_; }

  private:
    void updateTotals();

    roster::RosterModel& roster_;
    QLabel* status_ = nullptr;
    QLabel* totals_ = nullptr;
    QString class_;
};
