/*
 * Shows a message on the left and progress counts on the right. Callers set the message, and each
 * new one replaces the last together with its colour. The counts are fetched from the roster again
 * whenever it signals a change or the class is set, so none are stored here.
 */
#include "app/StatusLine.h"

#include <QHBoxLayout>
#include <QLabel>

#include "roster/RosterModel.h"

CStatusLine::CStatusLine(roster::RosterModel& roster, QWidget* parent) : QWidget(parent), roster_(roster) {
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("status"));
    status_->setAccessibleName(QStringLiteral("状态"));
    // Ignored keeps a long message from widening the window; the tooltip set with each text still
    // shows it whole.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    totals_ = new QLabel;
    totals_->setObjectName(QStringLiteral("totals"));
    totals_->setAccessibleName(QStringLiteral("拍照进度"));
    totals_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(status_, 1);
    layout->addWidget(totals_);
    connect(&roster_, &roster::RosterModel::changed, this, &CStatusLine::updateTotals);
    // The signal reports later changes only, so the first counts are fetched here.
    updateTotals();
}

void CStatusLine::ShowStatus(const QString& text, bool warning) {
    status_->setStyleSheet(warning ? QStringLiteral("color: rgb(200, 0, 0);") : QString());
    status_->setText(text);
    status_->setToolTip(text);
}

void CStatusLine::ShowNotice(const QString& text) {
    status_->setStyleSheet(QStringLiteral("color: rgb(176, 96, 0); font-weight: bold;"));
    status_->setText(text);
    status_->setToolTip(text);
}

void CStatusLine::SetClass(const QString& className) {
    class_ = className;
    updateTotals();
}

QString CStatusLine::statusText() const {
    return status_->text();
}

QString CStatusLine::totalsText() const {
    return totals_->text();
}

void CStatusLine::updateTotals() {
    const roster::Count cls = roster_.CountOf(class_);
    const roster::Count school = roster_.SchoolCount();
    // Each arg() fills the lowest marker left, so the order counts: 12 of 40 in the class and 300
    // of 900 in the school give 12/40, then 300/900.
    totals_->setText(QStringLiteral("本班 %1/%2　全校 %3/%4")
                         .arg(cls.photographed)
                         .arg(cls.students)
                         .arg(school.photographed)
                         .arg(school.students));
}
