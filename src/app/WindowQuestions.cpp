/*
 * Both questions are answered synchronously: each method gets the user's choice and calls answer
 * once before it returns, so the callback runs inside the Ask call.
 */
#include "app/WindowQuestions.h"

#include <QDateTime>

#include "app/RetakeDlg.h"
#include "platform/Message.h"

namespace {

// A time with an offset is converted: 08:00:00Z reads 16:00:00 at UTC+8; one without is taken as
// local already. Text that does not parse is returned unchanged.
QString localTime(const QString& iso) {
    const QDateTime at = QDateTime::fromString(iso, Qt::ISODate);
    return at.isValid() ? at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : iso;
}

}  // namespace

void CWindowQuestions::AskRetake(const Retake& question, std::function<void(bool)> answer) {
    CRetakeDlg retake(question.storedJpeg, question.newPhoto, question.studentName, window_);
    answer(retake.KeepNew());
}

void CWindowQuestions::AskConflict(const Conflict& question, std::function<void(bool)> answer) {
    const QString text = question.fromOutbox
                             ? QStringLiteral(
                                   "待发的照片中，有一位学生在服务器断开期间已经由工作站 %1 在 %2 照过了。\n\n"
                                   "选“是”用本工作站的照片替换它，选“否”保留那张照片。")
                             : QStringLiteral(
                                   "这位学生刚才已经由工作站 %1 在 %2 照过了。\n\n"
                                   "选“是”用这张新照片替换它，选“否”保留那张照片。");
    // The two-argument arg fills %1 and %2 in one pass, so a "%2" inside a station name stays
    // literal.
    const platform::Answer a = platform::ShowMessage(window_, text.arg(question.station, localTime(question.storedAt)),
                                                     QString(), platform::Buttons::YesNo, platform::Icon::Question);
    // Any result other than Yes counts as keeping the other station's photo.
    answer(a == platform::Answer::Yes);
}
