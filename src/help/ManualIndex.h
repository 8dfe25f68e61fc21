#pragma once

#include <QList>
#include <QString>

// The operator's manual as the help window shows it: its HTML with an anchor at every
// heading, and the headings with the text of their sections, to list and search.
// No widgets: the help window shows it, tests read it.
namespace help {

struct ManualSection {
    int level = 1;   // 1 for <h1>, 2 for <h2>, ...
    QString title;   // the heading's text, without markup
    QString anchor;  // the name of the anchor at the heading ("section-1", ...)
    QString text;    // the section's text up to the next heading, without markup
};

struct Manual {
    QString title;  // the page's <title>, or its first heading
    QString html;   // the page with <a name="..."> at every heading of levels 1 to 3
    QList<ManualSection> sections;
};

// Reads the headings <h1> to <h3> of a manual page. A page without headings is one
// section holding its whole text.
Manual IndexManual(const QString& html);

// The indices of the sections whose heading or text holds every word of query (words
// split at blanks, letters compared without case), headings' matches first, each group
// in page order. An empty query gives every section.
QList<int> FindSections(const QList<ManualSection>& sections, const QString& query);

// The manual built into the program (":/manual/help.html"); an empty Manual when the
// program was built without it.
Manual BuiltInManual();
// The folder of the built-in manual's pictures, as the help window looks them up.
QString BuiltInManualFolder();

}  // namespace help
