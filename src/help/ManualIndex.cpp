/*
 * Turns a manual's HTML into sections that can be listed, searched and jumped to. IndexManual
 * finds the headings, takes the text between them as sections and puts an anchor into each
 * heading; FindSections searches that result. BuiltInManual reads the page from the program's
 * resources and passes it through IndexManual.
 */
#include "help/ManualIndex.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <algorithm>

namespace help {

namespace {

// Text of an HTML fragment without its markup, blanks folded to single spaces.
QString plainText(const QString& fragment) {
    return QTextDocumentFragment::fromHtml(fragment).toPlainText().simplified();
}

// With no words this is true, which is how an empty query finds every section.
bool holdsEvery(const QString& text, const QStringList& words) {
    return std::all_of(words.begin(), words.end(),
                       [&](const QString& w) { return text.contains(w, Qt::CaseInsensitive); });
}

}  // namespace

Manual IndexManual(const QString& html) {
    // Group 1 is the level, repeated at the end so that an h2 heading closes only at an h2 tag;
    // group 3 is the heading's content.
    static const QRegularExpression heading(
        QStringLiteral("<h([1-3])(\\s[^>]*)?>(.*?)</h\\1\\s*>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression title(
        QStringLiteral("<title[^>]*>(.*?)</title\\s*>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression bodyEnd(QStringLiteral("</body\\s*>"), QRegularExpression::CaseInsensitiveOption);

    Manual manual;
    QList<QRegularExpressionMatch> found;
    for (auto it = heading.globalMatch(html); it.hasNext();) {
        found.append(it.next());
    }
    const qsizetype end = [&] {
        const QRegularExpressionMatch m = bodyEnd.match(html);
        return m.hasMatch() ? m.capturedStart() : html.size();
    }();
    QString out;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < found.size(); ++i) {
        const QRegularExpressionMatch& m = found[i];
        ManualSection s;
        s.level = m.captured(1).toInt();
        s.title = plainText(m.captured(3));
        s.anchor = QStringLiteral("section-%1").arg(i + 1);
        const qsizetype textEnd = i + 1 < found.size() ? found[i + 1].capturedStart() : end;
        // A last heading placed after the closing body tag would give a negative length, and mid()
        // takes -1 as everything up to the end; the clamp makes the text empty instead.
        s.text = plainText(html.mid(m.capturedEnd(), qMax<qsizetype>(0, textEnd - m.capturedEnd())));
        // The anchor goes inside the heading, so that the heading itself is scrolled to.
        const qsizetype inside = m.capturedStart(3);
        // Offsets refer to html, not to out, so inserted anchors do not shift them. If the first
        // heading's content starts at 12, out gets characters 0 to 11, then the anchor, and
        // copying resumes at 12.
        out += html.mid(copied, inside - copied);
        out += QStringLiteral("<a name=\"%1\"></a>").arg(s.anchor);
        copied = inside;
        manual.sections.append(s);
    }
    out += html.mid(copied);
    manual.html = out;
    if (manual.sections.isEmpty()) {
        manual.sections.append({1, QString(), QString(), plainText(html)});
    }
    const QRegularExpressionMatch t = title.match(html);
    manual.title = t.hasMatch() ? plainText(t.captured(1)) : manual.sections.first().title;
    return manual;
}

QList<int> FindSections(const QList<ManualSection>& sections, const QString& query) {
    const QStringList words = query.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QList<int> byTitle;
    QList<int> byText;
    for (int i = 0; i < sections.size(); ++i) {
        // A section enters one group only. For "save disk", the title "Save" with the text "to
        // disk" matches through the joined string below, whose blank keeps title and text from
        // forming a word across the seam.
        if (holdsEvery(sections[i].title, words)) {
            byTitle.append(i);
        } else if (holdsEvery(sections[i].title + QLatin1Char(' ') + sections[i].text, words)) {
            byText.append(i);
        }
    }
    return byTitle + byText;
}

QString BuiltInManualFolder() {
    return QStringLiteral(":/manual");
}

Manual BuiltInManual() {
    QFile file(BuiltInManualFolder() + QStringLiteral("/help.html"));
    // The help window recognises this empty Manual by its empty html and shows a notice instead.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return IndexManual(QString::fromUtf8(file.readAll()));
}

}  // namespace help
