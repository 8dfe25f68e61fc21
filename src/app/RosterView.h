#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "platform/DialogUnits.h"

class CImageButton;
class CLinkStatic;
class CRosterListCtrl;
class QCheckBox;
class QComboBox;
class QLineEdit;

namespace roster {
class ClassRosterProxy;
class RosterModel;
}  // namespace roster

// The right-hand side of the main window: the current record (当前记录信息: name 1009,
// picture name 1049) and the data selection (数据选择: the class selector 1002 with each
// class's count, "只显示未照", the roster list 1041 and the search 1030 with 查找 1032).
//
// The list shows the roster model through its class filter; the selector's counts
// follow the model. Nothing here keeps a copy of what the roster holds: a student is
// known by their record identity, also after the list was re-sorted and when two
// students of a class share a name.
class CRosterView : public QWidget {
    Q_OBJECT
  public:
    CRosterView(roster::RosterModel& roster, const platform::BaseUnits& units, QWidget* parent = nullptr);
    ~CRosterView() override;

    QString SelectedClass() const;
    // Chooses the class in the selector and the list; false for a class the roster has not.
    bool SetClass(const QString& className);
    // The list shows every student of the school (until a class is chosen).
    void ShowAllClasses();

    // The student selected in the list, or 0.
    qint64 SelectedStudent() const;
    // Selects the student, switching class where needed, and shows the row.
    bool SelectStudent(qint64 recordId);
    // Selects the row after the student's in the list's order (the next one the list
    // shows); false when there is none.
    bool SelectNextAfter(qint64 recordId);
    // The first student of the class on screen without a photo; false when there is none.
    bool SelectFirstMissing();

    // The picture name field as it is now (the operator may have typed one).
    QString PictureName() const;
    void ClearFields();
    // Runs the search of the search field (查找).
    void Find();

    QComboBox* classCombo() const { return classCombo_; }
    CRosterListCtrl* list() const { return list_; }
    QCheckBox* missingOnly() const { return missingOnly_; }
    QLineEdit* nameEdit() const { return nameEdit_; }
    QLineEdit* pictureEdit() const { return pictureEdit_; }
    QLineEdit* searchEdit() const { return searchEdit_; }
    CImageButton* findButton() const { return findButton_; }
    roster::ClassRosterProxy& proxy() const { return *proxy_; }

  Q_SIGNALS:
    // The class on screen changed (chosen by the operator or by the program).
    void classChanged(const QString& className);
    // The operator chose a class in the selector.
    void classChosen(const QString& className);
    // Another student is selected (0: none).
    void studentSelected(qint64 recordId);
    // The operator clicked a row (also the selected one).
    void studentClicked(qint64 recordId);

  private:
    void fillClasses();
    void relabel(const QStringList& classes);
    void onItemChanged(int row);
    void announceSelection();
    int indexOfClass(const QString& className) const;

    roster::RosterModel& roster_;
    roster::ClassRosterProxy* proxy_ = nullptr;
    QComboBox* classCombo_ = nullptr;
    CRosterListCtrl* list_ = nullptr;
    QCheckBox* missingOnly_ = nullptr;
    QLineEdit* nameEdit_ = nullptr;
    QLineEdit* pictureEdit_ = nullptr;
    QLineEdit* searchEdit_ = nullptr;
    CImageButton* findButton_ = nullptr;
    // Each class's entry in the selector (the selector holds them in the roster's order).
    QHash<QString, int> classIndex_;
    // The selector was filled after the change that the roster announces next: its labels
    // need no second pass.
    bool labelsFresh_ = false;
    qint64 selected_ = 0;
    // The list's row of the student selected, for the student after them once their row
    // has left a filtered list.
    int selectedRow_ = -1;
};

// The class an entry of the class selector was added for (its text shows the count too).
QString ClassOfEntry(const QComboBox* combo, int index);
