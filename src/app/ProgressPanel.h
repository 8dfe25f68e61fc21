#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "app/ClassProgress.h"
#include "db/Recordset.h"
#include "roster/ScanLookup.h"

class CAdoDatabase;
class CRosterListCtrl;
class CRosterPanel;
class CShutterSound;
class CStripPanel;
class QCheckBox;
class QComboBox;
class QLabel;
class QTimer;
class QWidget;

// Progress at a glance and the operator's confirmations: each class's count in the
// class selector, the class and school totals and the last event in the status line,
// the "只显示未照" filter of the roster, the flash of the strip cell of a stored photo
// with its optional beep, and finding a scanned student.
class CProgressPanel : public QObject {
    Q_OBJECT
  public:
    CProgressPanel(CAdoDatabase& db, CRosterPanel& roster, CStripPanel& strip, QComboBox* classCombo,
                   CRosterListCtrl* studentList, QCheckBox* missingOnly, QLabel* statusLine, QLabel* totalsLine,
                   QWidget* stripFrame, QWidget* owner);
    ~CProgressPanel() override;

    // Counts every class again from the whole table and labels the class selector
    // (after the class list was loaded). classOrdered, when given, is the table in class
    // order that the class list was just loaded from, so it is not read a second time.
    // False when the table cannot be read.
    bool Reload(const RecordsetPtr& classOrdered = nullptr);

    // A photo was stored in (or, undone, taken out of) a record: counts, labels, filter.
    void SetHasPhoto(qint64 recordId, const QString& className, bool hasPhoto);
    // The confirmation of a stored photo: the cell flashes, the name shows, the beep.
    void ConfirmStored(qint64 recordId, const QString& studentName);
    void ShowStatus(const QString& text, bool warning = false);
    // The class and school totals, for the class on screen.
    void UpdateTotals();
    void SetSound(bool on) { soundOn_ = on; }

    // Whether a row is to be photographed still (its record has no photo).
    bool RowMissing(int row) const;
    // The first row after row that the list shows, or -1.
    int NextShownRow(int row) const;
    // Hides the rows with a photo while the filter is on; shows all otherwise.
    void ApplyFilter();
    bool missingOnly() const;

    // Selects the student the code names, switching class when needed. False, with a
    // message that quotes the code, when no student matches (the selection stays).
    bool SelectScanned(const QString& code);
    // Switches the roster to a class and selects its first student without a photo.
    void GoToClass(const QString& className);
    // After the last student of the class: offers the next class with students
    // missing, and goes there when the operator agrees.
    void OfferNextClass();

    const ClassProgress& progress() const { return progress_; }
    const roster::ScanLookup& lookup() const { return lookup_; }
    int ClassIndex(const QString& className) const;
    QString StatusText() const;
    QString TotalsText() const;
    // The flash over the strip, while it shows.
    QWidget* flash() const { return flash_; }

  private:
    void relabel(const QString& className);
    void hideRows(int first, int last);

    CAdoDatabase& db_;
    CRosterPanel& roster_;
    CStripPanel& strip_;
    QComboBox* classCombo_;
    CRosterListCtrl* studentList_;
    QCheckBox* missingOnly_;
    QLabel* statusLine_;
    QLabel* totalsLine_;
    QWidget* owner_;
    QWidget* flash_ = nullptr;
    QTimer* flashTimer_ = nullptr;
    std::unique_ptr<CShutterSound> sound_;
    bool soundOn_ = false;
    ClassProgress progress_;
    roster::ScanLookup lookup_;
};
