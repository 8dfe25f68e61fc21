#pragma once

#include <QDialog>

#include "help/ManualIndex.h"

class QLineEdit;
class QListWidget;
class QTextBrowser;

// The help window "帮助手册": the operator's manual with its pictures, built into the
// program, so it needs no browser and no program that opens .mht files. On the left a
// search field and the manual's headings (those that match what is typed); choosing one
// shows its section, with the words searched for marked.
class CHelpDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CHelpDlg(const help::Manual& manual, QWidget* parent = nullptr);

    // Shows the headings that match the text (as help::FindSections) and marks its words.
    void Search(const QString& text);
    // Shows the section with that index in the manual's list of sections.
    void ShowSection(int section);

    QLineEdit* searchField() const { return search_; }
    QListWidget* headings() const { return headings_; }
    QTextBrowser* page() const { return page_; }

  private:
    void markWords(const QString& text);

    help::Manual manual_;
    QLineEdit* search_;
    QListWidget* headings_;
    QTextBrowser* page_;
};

// Opens the help window over owner with the built-in manual, or brings the one already
// open to the front. Returns it.
CHelpDlg* ShowHelpWindow(QWidget* owner);
