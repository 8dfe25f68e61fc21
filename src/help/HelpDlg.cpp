/*
 * Shows an indexed manual as a search field, a list of headings and the page. Each change of the
 * search text rebuilds the list through help::FindSections and marks the words in the page;
 * choosing a row scrolls to that section's anchor. The rows hold indices into manual_.sections,
 * and help::IndexManual wrote the anchors into manual_.html, so both must come from the same
 * Manual. ShowHelpWindow keeps one window and reuses it for the same owner.
 */
#include "help/HelpDlg.h"

#include <QBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QRegularExpression>
#include <QSplitter>
#include <QTextBrowser>
#include <QTextDocument>

namespace {

// Holds a section's index in manual_.sections. A row number would not do, since matches in
// headings come first and untitled sections get no row.
constexpr int kSectionRole = Qt::UserRole;
// Marks at most this many places, so a one-letter search stays quick on any manual.
constexpr int kMaxMarks = 500;
// The page's own style sheet is written for browsers; Qt's rich text knows a part of
// CSS and lays out widths its own way, so the window gives the page a style of its own.
const QString kPageStyle = QStringLiteral(
    "body { font-size: 11pt; color: #222; }"
    "h1 { color: #222; } h2 { color: #2f6fb0; }"
    "code, kbd { background-color: #f2f2f2; }"
    "td, th { padding: 3px; }"
    "th { background-color: #eef5fc; }"
    "p.tip { background-color: #eef5fc; }");
// Pictures wider than this are shown smaller, so the page needs no sideways scrolling.
constexpr int kMaxPictureWidth = 640;

// The manual's view: pictures from the program's resources, shrunk to fit.
class ManualView : public QTextBrowser {
  public:
    QVariant loadResource(int type, const QUrl& name) override {
        QVariant loaded = QTextBrowser::loadResource(type, name);
        if (type != QTextDocument::ImageResource) {
            return loaded;
        }
        QImage picture;
        if (loaded.canConvert<QByteArray>()) {
            picture.loadFromData(loaded.toByteArray());
        }
        if (picture.isNull() || picture.width() <= kMaxPictureWidth) {
            return loaded;
        }
        // The height follows the width: a 1280 x 800 picture becomes 640 x 400.
        return picture.scaledToWidth(kMaxPictureWidth, Qt::SmoothTransformation);
    }
};

// The page without its <style> block (see kPageStyle).
QString withoutStyle(const QString& html) {
    // The lazy .*? ends at the nearest closing tag, so text between two style blocks stays. The
    // dot must match line breaks because a block can span several lines.
    static const QRegularExpression style(
        QStringLiteral("<style[^>]*>.*?</style\\s*>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QString out = html;
    return out.remove(style);
}

}  // namespace

CHelpDlg::CHelpDlg(const help::Manual& manual, QWidget* parent) : QDialog(parent), manual_(manual) {
    setWindowFlag(Qt::Window, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowTitle(QStringLiteral("帮助手册"));
    setObjectName(QStringLiteral("helpWindow"));

    search_ = new QLineEdit;
    search_->setPlaceholderText(QStringLiteral("搜索标题和内容"));
    search_->setAccessibleName(QStringLiteral("搜索"));
    search_->setClearButtonEnabled(true);
    headings_ = new QListWidget;
    headings_->setAccessibleName(QStringLiteral("目录"));
    page_ = new ManualView;
    page_->setAccessibleName(QStringLiteral("帮助手册"));
    page_->setOpenExternalLinks(true);
    // The manual's pictures are looked up beside it, among the program's resources.
    page_->setSearchPaths({help::BuiltInManualFolder()});
    // The default style sheet applies only to HTML set after it, so this must come before
    // setHtml().
    page_->document()->setDefaultStyleSheet(kPageStyle);
    page_->document()->setDocumentMargin(16);
    if (manual_.html.isEmpty()) {
        page_->setHtml(QStringLiteral("<p>这个程序安装时没有带上帮助手册。</p>"));
    } else {
        page_->setHtml(withoutStyle(manual_.html));
    }

    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(QStringLiteral("搜索(&S)"));
    caption->setBuddy(search_);
    leftLayout->addWidget(caption);
    leftLayout->addWidget(search_);
    leftLayout->addWidget(headings_, 1);
    auto* splitter = new QSplitter;
    splitter->addWidget(left);
    splitter->addWidget(page_);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({240, 760});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter);
    resize(1000, 700);

    connect(search_, &QLineEdit::textChanged, this, &CHelpDlg::Search);
    connect(search_, &QLineEdit::returnPressed, this, [this] {
        // The row that reports no match has no flags, so Return skips it. Making row 0 current
        // shows its section through the connection below.
        if (headings_->count() > 0 && (headings_->item(0)->flags() & Qt::ItemIsEnabled)) {
            headings_->setCurrentRow(0);
            headings_->setFocus();
        }
    });
    connect(headings_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item != nullptr && item->data(kSectionRole).isValid()) {
            ShowSection(item->data(kSectionRole).toInt());
        }
    });
    Search(QString());
}

void CHelpDlg::Search(const QString& text) {
    // Clearing the list can change its current row; with signals blocked, that cannot scroll the
    // page while the operator types.
    const QSignalBlocker quiet(headings_);
    headings_->clear();
    const QList<int> found = help::FindSections(manual_.sections, text);
    for (const int i : found) {
        const help::ManualSection& s = manual_.sections[i];
        if (s.title.isEmpty()) {
            continue;
        }
        // Sub-headings are indented under their heading.
        auto* item = new QListWidgetItem(QString(qMax(0, s.level - 2) * 2, QLatin1Char(' ')) + s.title);
        item->setData(kSectionRole, i);
        headings_->addItem(item);
    }
    if (found.isEmpty()) {
        auto* none = new QListWidgetItem(QStringLiteral("没有找到“%1”").arg(text.trimmed()));
        none->setFlags(Qt::NoItemFlags);
        headings_->addItem(none);
    }
    markWords(text);
}

void CHelpDlg::ShowSection(int section) {
    // The anchor is empty for a page without headings, which leaves nothing to scroll to.
    if (section < 0 || section >= manual_.sections.size() || manual_.sections[section].anchor.isEmpty()) {
        return;
    }
    page_->scrollToAnchor(manual_.sections[section].anchor);
}

// Looks for each word from the top of the page, ignoring case as FindSections does. The marks are
// laid over the text without changing the document, and an empty search sets an empty list, which
// removes the former ones.
void CHelpDlg::markWords(const QString& text) {
    QList<QTextEdit::ExtraSelection> marks;
    QTextCharFormat marked;
    marked.setBackground(QColor(0xFF, 0xE0, 0x66));
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        QTextCursor at(page_->document());
        // The limit covers all words together: if the first word has 480 places, the second gets
        // at most 20.
        while (marks.size() < kMaxMarks) {
            // The cursor holds the last match as its selection, and the next search starts behind
            // it.
            at = page_->document()->find(word, at);
            if (at.isNull()) {
                break;
            }
            marks.append({at, marked});
        }
    }
    page_->setExtraSelections(marks);
}

CHelpDlg* ShowHelpWindow(QWidget* owner) {
    static QPointer<CHelpDlg> open;
    // The QPointer turns null when the window is deleted along with its owner. Another owner gets
    // a new window; for the same owner the old one comes back with its search text.
    if (open.isNull() || open->parentWidget() != owner) {
        delete open.data();
        open = new CHelpDlg(help::BuiltInManual(), owner);
    }
    open->show();
    open->raise();
    open->activateWindow();
    return open.data();
}
