/*
 * Lets an operator search students, page through the result, load a row into four fields, and save
 * or delete. Database work shares one shape: SetBusy shows a waiting text, a first lambda runs on
 * the worker with the connection, and a second brings its answer back to the controls, ending the
 * busy state before anything else. The worker lambdas share Work, which keeps the last result and
 * a student found by a save. A stored save or a delete leads to a fresh search. The held texts sit
 * between controls and slots, so a changed one shows only after Push.
 */
#include "edit/EditStudentDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolTip>
#include <initializer_list>
#include <memory>

#include "controls/ImageButton.h"
#include "controls/RosterListCtrl.h"
#include "db/AdoDatabase.h"
#include "db/DbError.h"
#include "db/StudentTable.h"
#include "edit/StudentSave.h"
#include "platform/Message.h"
#include "platform/Text.h"
#include "roster/DialogDb.h"

namespace {

const QString kListTip = QStringLiteral("双击左键可选定记录进行编辑、修改!");
// Mouse moves restart this delay, so the tip comes up once the mouse has rested that long over the
// list.
constexpr int kTipDelayMs = 150;
// Combo boxes are laid out by their closed height; the template's rectangle also
// covers the dropped-down list.
constexpr int kComboHeightDu = 12;

// The waiting texts must not be empty: IsBusy tells a running request by its text alone.
const QString kReading = QStringLiteral("正在读取…");
const QString kSaving = QStringLiteral("正在保存…");
const QString kDeleting = QStringLiteral("正在删除…");

// A failed request's message: the dialog's own text, and the reason when there is one.
QString failed(const QString& text, const QString& reason) {
    // The two-argument arg fills both places in one pass, so a "%1" or "%2" inside a database
    // message stays as it is.
    return reason.isEmpty() ? text : QStringLiteral("%1\n\n%2").arg(text, reason);
}

// Carries plain values from the worker to the dialog, so the controls are filled without touching
// the pages object, which belongs to the worker's thread.
struct SearchAnswer {
    edit::CStudentPages::Outcome outcome = edit::CStudentPages::Outcome::Failed;
    int records = 0;
    int pages = 0;
    QList<edit::PageRow> rows;  // of the first page
    // Can be false although the outcome is Found: the query worked, but reading the first page
    // broke off and rows holds what came before.
    bool complete = false;
    QString reason;  // why it failed
};

struct PageAnswer {
    QList<edit::PageRow> rows;
    bool complete = false;
};

// The member added means something only when lookup is NotFound; after Found the operator is asked
// first.
struct SaveAnswer {
    edit::CStudentSave::Lookup lookup = edit::CStudentSave::Lookup::Failed;
    bool added = false;
    QString reason;  // why the lookup or the add failed
};

struct OverwriteAnswer {
    bool stored = false;
    QString reason;  // why it failed
};

QLineEdit* fieldEdit() {
    auto* edit = new QLineEdit;
    edit->setFrame(true);
    return edit;
}

}  // namespace

// Worker lambdas hold their own shared pointer to this, so a request still running keeps it alive
// after the dialog has let go.
struct CEditStudentDlg::Work {
    edit::CStudentPages pages;
    std::shared_ptr<edit::CStudentSave> save;  // the one that found a student to overwrite
};

// Builds and connects the controls without reading the database; the list stays empty until the
// operator searches.
CEditStudentDlg::CEditStudentDlg(CAdoDatabase& db, QWidget* parent)
    : platform::TemplateDialog(parent, 150, QStringLiteral("编辑学生信息"), 10, 353, 241)
    , work_(std::make_shared<Work>())
    , worker_(db, QStringLiteral("edit students")) {
    // Created in the template's order, which is also the order Tab (and Enter) moves in.
    addGroupBox(QStringLiteral("请输入添加学生的信息"), 8, 7, 337, 70);
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    classEdit_ = fieldEdit();
    addLabel(QStringLiteral("所在班级:"), 24, 31, 35, 8, classEdit_, right);
    place(classEdit_, 1000, 65, 27, 73, 12);
    nameEdit_ = fieldEdit();
    addLabel(QStringLiteral("学生姓名:"), 172, 27, 35, 8, nameEdit_, right);
    place(nameEdit_, 1038, 214, 27, 73, 12);
    serialEdit_ = fieldEdit();
    addLabel(QStringLiteral("学生序号:"), 24, 50, 35, 8, serialEdit_, right);
    place(serialEdit_, 1037, 65, 49, 73, 12);
    imageEdit_ = fieldEdit();
    addLabel(QStringLiteral("图片命名:"), 172, 51, 35, 8, imageEdit_, right);
    place(imageEdit_, 1001, 214, 49, 73, 12);

    saveButton_ = new CImageButton(QStringLiteral("保存信息(F2)"));
    place(saveButton_, 1046, 40, 90, 58, 14);
    deleteButton_ = new CImageButton(QStringLiteral("注销信息(D)"));
    place(deleteButton_, 3, 105, 90, 58, 14);
    clearButton_ = new CImageButton(QStringLiteral("清空文本框"));
    place(clearButton_, 4, 170, 90, 58, 14);
    exitButton_ = new CImageButton(QStringLiteral("退     出"));
    place(exitButton_, 2, 235, 90, 58, 14);

    addGroupBox(QStringLiteral("当前学生信息显示"), 8, 117, 337, 115);
    list_ = new CRosterListCtrl;
    list_->setFrameShape(QFrame::StyledPanel);
    list_->setAccessibleName(QStringLiteral("当前学生信息显示"));
    place(list_, 1044, 8, 137, 337, 63);
    searchEdit_ = fieldEdit();
    addLabel(QStringLiteral("序号/名称"), 14, 211, 35, 8, searchEdit_);
    place(searchEdit_, 1162, 57, 210, 44, 12);
    searchButton_ = new CImageButton(QStringLiteral("确定"));
    place(searchButton_, 1163, 103, 208, 27, 14);
    prevButton_ = new CImageButton(QStringLiteral("上一页"));
    place(prevButton_, 1125, 134, 209, 33, 12);
    pageCombo_ = new QComboBox;
    // Has to be editable: Push sets the page with setEditText, which has no effect on a combo box
    // without an edit line. NoInsert then keeps a typed text from becoming an entry, so the
    // entries remain the pages Search added.
    pageCombo_->setEditable(true);
    pageCombo_->setInsertPolicy(QComboBox::NoInsert);
    pageCombo_->setAccessibleName(QStringLiteral("页码"));
    place(pageCombo_, 1128, 169, 209, 36, kComboHeightDu);
    nextButton_ = new CImageButton(QStringLiteral("下一页"));
    place(nextButton_, 1126, 208, 209, 35, 12);
    totalsLabel_ = addLabel(QString(), 249, 210, 86, 10);
    totalsLabel_->setObjectName(QStringLiteral("1129"));

    // No button is a default button: Enter is handled by the dialog alone.
    for (CImageButton* b :
         {saveButton_, deleteButton_, clearButton_, exitButton_, searchButton_, prevButton_, nextButton_}) {
        b->setAutoDefault(false);
    }

    tipTimer_ = new QTimer(this);
    tipTimer_->setSingleShot(true);
    tipTimer_->setInterval(kTipDelayMs);
    connect(tipTimer_, &QTimer::timeout, this, &CEditStudentDlg::ShowListTip);
    list_->setToolTip(kListTip);
    // Mouse events of a scrolling view arrive at its viewport, not at the list widget, so the
    // filter goes there.
    list_->viewport()->installEventFilter(this);
    searchEdit_->installEventFilter(this);
    // Every key press for a control of this dialog passes here before the control sees it.
    qApp->installEventFilter(this);

    connect(searchButton_, &QPushButton::clicked, this, &CEditStudentDlg::OnSearch);
    connect(prevButton_, &QPushButton::clicked, this, &CEditStudentDlg::OnPrevPage);
    connect(nextButton_, &QPushButton::clicked, this, &CEditStudentDlg::OnNextPage);
    // The activated signal comes only from a choice by the operator. Filling the combo or setting
    // its index in Search therefore starts no page request.
    connect(pageCombo_, &QComboBox::activated, this, &CEditStudentDlg::OnPageSelected);
    connect(saveButton_, &QPushButton::clicked, this, &CEditStudentDlg::OnSave);
    connect(deleteButton_, &QPushButton::clicked, this, &CEditStudentDlg::OnDeleteRecord);
    connect(clearButton_, &QPushButton::clicked, this, &CEditStudentDlg::OnClearFields);
    connect(exitButton_, &QPushButton::clicked, this, &CEditStudentDlg::reject);
}

CEditStudentDlg::~CEditStudentDlg() {
    // Taken off first, so that application events no longer enter eventFilter this way while the
    // dialog is being torn down.
    qApp->removeEventFilter(this);
    // The result sets go on the worker's thread, with the connection they belong to.
    worker_.Dispose(std::move(work_));
}

int CEditStudentDlg::DoModal() {
    OnInitDialog();
    return exec();
}

bool CEditStudentDlg::OnInitDialog() {
    list_->SetExtendedStyle(CRosterListCtrl::GridLines | CRosterListCtrl::FullRowSelect |
                            CRosterListCtrl::OneClickActivate);
    // DoModal runs this on each call, so a dialog opened a second time keeps the columns it has.
    if (list_->ColumnCount() == 0) {
        list_->DefineColumns(QStringLiteral("所在班级,100;学生序号,100;学生姓名,100;图片命名,160;采集状态,100"));
    }
    list_->LoadColumnWidths();
    // With this text in place the search button lists everyone without typing. eventFilter clears
    // it when the field is entered and puts it back when the field is left empty.
    searchEdit_->setText(edit::kAllStudents);
    return true;
}

// Must not run while a request is on its way: the totals line then shows the waiting text, which
// would be held as totals and come back with the next Push.
void CEditStudentDlg::Pull() {
    heldTotals_ = totalsLabel_->text();
    heldPage_ = pageCombo_->currentText();
    heldClass_ = classEdit_->text();
    heldImage_ = imageEdit_->text();
    heldSerial_ = serialEdit_->text();
    heldName_ = nameEdit_->text();
}

// Sets all six controls, whichever held text was changed. Where typed text has to survive, as in
// Search's answer, Pull runs first.
void CEditStudentDlg::Push() {
    totalsLabel_->setText(heldTotals_);
    pageCombo_->setEditText(heldPage_);
    classEdit_->setText(heldClass_);
    imageEdit_->setText(heldImage_);
    serialEdit_->setText(heldSerial_);
    nameEdit_->setText(heldName_);
}

void CEditStudentDlg::OnSearch() {
    Search(false);
}

void CEditStudentDlg::SetBusy(const QString& text) {
    // The totals are saved only on the step from idle to busy. A second waiting text set on top of
    // the first would otherwise be remembered as the totals to restore.
    if (!text.isEmpty() && busyText_.isEmpty()) {
        idleTotals_ = totalsLabel_->text();
    }
    busyText_ = text;
    // IsBusy reads busyText_, so the assignment above has to come first, both here and for the
    // enabling below.
    totalsLabel_->setText(IsBusy() ? text : idleTotals_);
    // The edit fields, the list, and the clear and exit buttons stay usable during a request,
    // which is why Search pulls the fields again when its answer arrives.
    for (QWidget* w : std::initializer_list<QWidget*>{saveButton_, deleteButton_, searchButton_, prevButton_,
                                                      nextButton_, pageCombo_}) {
        w->setEnabled(!IsBusy());
    }
}

void CEditStudentDlg::Search(bool afterDelete) {
    // Needed besides the disabled button, because Enter in the search field calls OnSearch
    // directly.
    if (IsBusy()) {
        return;
    }
    Pull();
    const QString text = searchEdit_->text();
    if (text.isEmpty()) {
        platform::ShowMessage(this, QStringLiteral("请输入用查询信息！"));
        return;
    }
    SetBusy(kReading);
    worker_.Request<SearchAnswer>(
        [work = work_, text, afterDelete](CAdoDatabase& db) {
            SearchAnswer answer;
            answer.outcome = work->pages.Search(db, text);
            if (answer.outcome == edit::CStudentPages::Outcome::Failed) {
                // Read here because the connection is used on the worker; the dialog receives only
                // the text.
                answer.reason = db.LastError();
            }
            // A search without rows leaves the earlier result in place. After a delete that result
            // may still hold the deleted student, so it is dropped, in step with the list being
            // emptied below.
            if (answer.outcome == edit::CStudentPages::Outcome::NoRows && afterDelete) {
                work->pages.Reset();
            }
            if (answer.outcome == edit::CStudentPages::Outcome::Found) {
                answer.records = work->pages.RecordCount();
                answer.pages = work->pages.PageCount();
                // The first page travels with the search, so a successful one needs no second
                // request. Pages count from 1.
                answer.complete = work->pages.ReadPage(1, &answer.rows);
            }
            return answer;
        },
        [this, afterDelete](roster::DbAnswer<SearchAnswer>&& answer) {
            // Has to precede Pull: it puts the previous totals back on the line that Pull is about
            // to read.
            SetBusy({});
            // What the operator typed meanwhile is what the fields keep.
            Pull();
            // No value means the request itself failed and failure has the reason. A query that
            // ran and failed arrives as a value with the outcome Failed.
            if (!answer.value) {
                platform::ShowMessage(this, failed(QStringLiteral("操作失败"), answer.failure));
                return;
            }
            switch (answer.value->outcome) {
                // The list, page count and current page are left alone, because the worker still
                // holds the earlier result they describe.
                case edit::CStudentPages::Outcome::Failed:
                    platform::ShowMessage(this, failed(QStringLiteral("操作失败"), answer.value->reason));
                    return;
                case edit::CStudentPages::Outcome::NoRows:
                    if (afterDelete) {
                        pageCount_ = 0;
                        list_->ClearRows();
                        pageCombo_->clear();
                        currentPage_ = 0;
                        // An empty held page makes the previous and next buttons return at once,
                        // as before the first search.
                        heldPage_.clear();
                        heldTotals_ = edit::CStudentPages::TotalsText(0, 0);
                        Push();
                    }
                    platform::ShowMessage(this, QStringLiteral("器材库没有数据!"));
                    return;
                case edit::CStudentPages::Outcome::Found:
                    break;
            }
            pageCount_ = answer.value->pages;
            pageCombo_->clear();
            // With 65 records and 30 to a page there are 3 pages, so the entries are "1", "2" and
            // "3", and index 0 is page 1.
            for (int page = 1; page <= pageCount_; ++page) {
                pageCombo_->addItem(QString::number(page));
            }
            pageCombo_->setCurrentIndex(0);
            currentPage_ = 1;
            heldPage_ = QStringLiteral("1");
            heldTotals_ = edit::CStudentPages::TotalsText(pageCount_, answer.value->records);
            Push();
            // Comes last because it may open a message box; by then the page state and the
            // controls already agree.
            ShowRows(answer.value->rows, answer.value->complete);
        });
}

// Reads from the result set the last search left on the worker, so the query is not run again.
// Callers set currentPage_ beforehand.
void CEditStudentDlg::ShowPage(int page) {
    if (IsBusy()) {
        return;
    }
    SetBusy(kReading);
    worker_.Request<PageAnswer>(
        [work = work_, page](CAdoDatabase& /*db*/) {
            PageAnswer answer;
            answer.complete = work->pages.ReadPage(page, &answer.rows);
            return answer;
        },
        [this](roster::DbAnswer<PageAnswer>&& answer) {
            SetBusy({});
            if (!answer.value) {
                // The page number has already moved on, and the old rows would be taken for those
                // of the new page.
                list_->ClearRows();
                platform::ShowMessage(this, failed(QStringLiteral("操作失败"), answer.failure));
                return;
            }
            ShowRows(answer.value->rows, answer.value->complete);
        });
}

void CEditStudentDlg::ShowRows(const QList<edit::PageRow>& rows, bool complete) {
    list_->ClearRows();
    for (const edit::PageRow& row : rows) {
        // The record id goes along with the texts; OnDeleteRecord later gets it back from the row
        // to delete exactly that record.
        list_->AddRow(row.texts, row.recordId);
    }
    // Rows read before the failure stay in the list, and the message tells that the page is not
    // whole.
    if (!complete) {
        platform::ShowMessage(this, QStringLiteral("操作失败"));
    }
}

void CEditStudentDlg::OnPrevPage() {
    if (heldPage_.isEmpty() || IsBusy()) {
        return;
    }
    // From page 2 this still steps back to 1; on page 1 only the message appears and no request is
    // made.
    if (currentPage_ > 1) {
        --currentPage_;
        heldPage_ = QString::number(currentPage_);
        Push();
        ShowPage(currentPage_);
    } else {
        platform::ShowMessage(this, QStringLiteral("已是第一页！"));
    }
}

void CEditStudentDlg::OnNextPage() {
    if (heldPage_.isEmpty() || IsBusy()) {
        return;
    }
    // With pageCount_ at 3, page 2 moves on to 3, while page 3 gets the message.
    if (currentPage_ < pageCount_) {
        ++currentPage_;
        heldPage_ = QString::number(currentPage_);
        Push();
        ShowPage(currentPage_);
    } else {
        platform::ShowMessage(this, QStringLiteral("已是最后一页！"));
    }
}

void CEditStudentDlg::OnPageSelected(int index) {
    if (IsBusy()) {
        return;
    }
    // The entry's text is the page number, one more than its index: index 2 reads "3".
    currentPage_ = platform::AtoiLike(pageCombo_->itemText(index));
    ShowPage(currentPage_);
}

// Loads texts only. The row's record id is not remembered, and OnSave looks the student up by the
// name in the field, so a name changed to one not stored yet adds a student instead of renaming
// this one.
void CEditStudentDlg::OnListDblClk() {
    const int row = list_->SelectedRow();
    if (row < 0) {
        platform::ShowMessage(this, QStringLiteral("请选定记录！"));
        return;
    }
    // The table's column constants also index the list, so its first columns must keep the order
    // OnInitDialog gives them.
    heldClass_ = list_->CellText(row, student::kClassColumn);
    heldSerial_ = list_->CellText(row, student::kSerialColumn);
    heldName_ = list_->CellText(row, student::kNameColumn);
    heldImage_ = list_->CellText(row, student::kImageColumn);
    Push();
}

void CEditStudentDlg::OnClearFields() {
    heldClass_.clear();
    heldImage_.clear();
    heldSerial_.clear();
    heldName_.clear();
    Push();
}

void CEditStudentDlg::OnSave() {
    if (IsBusy()) {
        return;
    }
    Pull();
    // The order has to match the members of StudentFields. All four are strings, so a swapped pair
    // would still compile and be written to the wrong columns.
    const edit::StudentFields fields{heldClass_, heldSerial_, heldName_, heldImage_};
    if (const QString missing = edit::MissingFieldMessage(fields); !missing.isEmpty()) {
        platform::ShowMessage(this, missing);
        return;
    }
    SetBusy(kSaving);
    // Change is used for writes and Request for reads; the late notice set by SetLateChangeNotice
    // concerns changes only.
    worker_.Change<SaveAnswer>(
        [work = work_, fields](CAdoDatabase& db) {
            // Shared ownership lets the lookup outlive this lambda: when a student is found, its
            // open row waits in Work for the operator's answer.
            auto save = std::make_shared<edit::CStudentSave>(db, fields);
            SaveAnswer answer;
            answer.lookup = save->FindByName();
            // Adding happens in the same request as the lookup, since there is nothing to ask the
            // operator when the name is new.
            if (answer.lookup == edit::CStudentSave::Lookup::NotFound) {
                answer.added = save->Add();
            }
            // A lookup that could not open its rows has the reason on the connection.
            answer.reason = answer.lookup == edit::CStudentSave::Lookup::Failed ? db.LastError() : save->Error();
            // Kept for the overwrite the operator may confirm.
            work->save = answer.lookup == edit::CStudentSave::Lookup::Found ? save : nullptr;
            return answer;
        },
        [this, serial = fields.serialNo](roster::DbAnswer<SaveAnswer>&& answer) {
            SetBusy({});
            if (!answer.value) {
                platform::ShowMessage(this, failed(QStringLiteral("操作失败!"), answer.failure));
                return;
            }
            switch (answer.value->lookup) {
                case edit::CStudentSave::Lookup::Failed:
                    platform::ShowMessage(this, failed(QStringLiteral("操作失败!"), answer.value->reason));
                    return;
                case edit::CStudentSave::Lookup::NotFound:
                    if (!answer.value->added) {
                        platform::ShowMessage(this, failed(QStringLiteral("操作失败!"), answer.value->reason));
                        return;
                    }
                    ListSaved(serial);
                    return;
                case edit::CStudentSave::Lookup::Found:
                    if (platform::ShowMessage(this, QStringLiteral("学生信息已存在,如果确定则覆盖已有记录!\n"),
                                              QStringLiteral("Warning!!"),
                                              platform::Buttons::YesNo) != platform::Answer::Yes) {
                        // Nothing has been written. The kept lookup stays in Work until a later
                        // save replaces it or Work itself goes.
                        return;
                    }
                    Overwrite(serial);
                    return;
            }
        });
}

// Called from OnSave's answer, which has already ended its own busy state, so there is no busy
// check here.
void CEditStudentDlg::Overwrite(const QString& serial) {
    SetBusy(kSaving);
    worker_.Change<OverwriteAnswer>(
        [work = work_](CAdoDatabase& /*db*/) {
            // Moving it out empties Work, so one confirmation serves one overwrite, and the row is
            // released on the worker's thread when the lambda ends.
            const std::shared_ptr<edit::CStudentSave> save = std::move(work->save);
            OverwriteAnswer answer;
            answer.stored = save != nullptr && save->Overwrite();
            answer.reason = save != nullptr ? save->Error() : QString();
            return answer;
        },
        [this, serial](roster::DbAnswer<OverwriteAnswer>&& answer) {
            SetBusy({});
            if (!answer.value || !answer.value->stored) {
                platform::ShowMessage(
                    this, failed(QStringLiteral("操作失败"), answer.value ? answer.value->reason : answer.failure));
                return;
            }
            ListSaved(serial);
        });
}

// The serial number is the one captured when the save was sent, not what the field says by now. It
// has to be in the search field before OnSearch, which reads its text from there.
void CEditStudentDlg::ListSaved(const QString& serial) {
    searchEdit_->setText(serial);
    OnSearch();
}

void CEditStudentDlg::OnDeleteRecord() {
    if (IsBusy()) {
        return;
    }
    const int row = list_->SelectedRow();
    if (row < 0) {
        platform::ShowMessage(this, QStringLiteral("没有选定记录!\n"));
        return;
    }
    if (platform::ShowMessage(this, QStringLiteral("确实删除该信息吗？"), QStringLiteral("清除记录"),
                              platform::Buttons::OkCancel, platform::Icon::Question) != platform::Answer::Ok) {
        return;
    }
    // Serial numbers repeat from class to class: the row's own record goes, no other.
    const qint64 recordId = list_->RowRecordId(row);
    SetBusy(kDeleting);
    worker_.Change<bool>(
        [recordId](CAdoDatabase& db) {
            if (!db.RunStatement(student::DeleteRecord(recordId))) {
                // Throwing turns the refusal into an answer without a value, so the dialog has one
                // failure path and the lambda returns nothing but true.
                throw CDbError(0, db.LastError());
            }
            return true;
        },
        [this](roster::DbAnswer<bool>&& answer) {
            // Search returns at once while busy, so the refresh below depends on this having run.
            SetBusy({});
            if (!answer.value) {
                platform::ShowMessage(this, failed(QStringLiteral("操作失败"), answer.failure));
                return;
            }
            Search(true);
        });
}

void CEditStudentDlg::ShowListTip() {
    QWidget* viewport = list_->viewport();
    // The timer can run out after the mouse has left or another window has come to the front; no
    // tip is shown then.
    if (!viewport->underMouse() || !isActiveWindow()) {
        return;
    }
    QToolTip::showText(QCursor::pos(),
                       QStringLiteral("<font color=\"#0000ff\">%1</font>").arg(kListTip.toHtmlEscaped()), viewport);
}

// Handles three things in turn: key presses anywhere in the application, focus changes of the
// search field, and mouse events over the list. Returning true stops an event; false lets it reach
// its target.
bool CEditStudentDlg::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        // The application filter also sees objects that are not widgets, and widgets of other
        // windows. Enter in a message box or in the dropped-down page list therefore keeps its
        // usual meaning.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && widget != nullptr &&
            widget->window() == this) {
            if (widget == searchEdit_) {
                OnSearch();
            } else {
                // This holds for buttons too: Enter on a focused button moves on and does not
                // press it.
                focusNextChild();
            }
            return true;
        }
        return false;
    }
    if (watched == searchEdit_) {
        // A context menu takes the focus only for a moment; it is not the operator
        // leaving or entering the field.
        if (type == QEvent::FocusIn && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
            // Clears whatever is there, including a serial number that ListSaved put in after a
            // save.
            searchEdit_->clear();
        } else if (type == QEvent::FocusOut && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason &&
                   searchEdit_->text().isEmpty()) {
            searchEdit_->setText(edit::kAllStudents);
        }
        // The edit still has to process its own focus change, so the event goes on.
        return false;
    }
    if (watched == list_->viewport()) {
        switch (type) {
            case QEvent::MouseButtonDblClick:
                // The first click of the pair has selected the row under the mouse.
                OnListDblClk();
                return false;
            case QEvent::MouseMove:
                if (!QToolTip::isVisible()) {
                    // Starting a running timer begins its delay again, so a moving mouse keeps
                    // putting the tip off.
                    tipTimer_->start();
                }
                return false;
            case QEvent::Leave:
                // Stops a tip that is still pending as well as hiding one already shown.
                tipTimer_->stop();
                QToolTip::hideText();
                return false;
            case QEvent::ToolTip:
                // The tip comes after the list's own short delay, not the platform's.
                return true;
            default:
                return false;
        }
    }
    return QDialog::eventFilter(watched, event);
}
