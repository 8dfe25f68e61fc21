/*
 * Looks through a laid-out window for faults an operator would see and gives each as a line of
 * text. The search walks every visible descendant, compares its place with the window's bounds,
 * then compares the room its caption needs with the room it has. Tests go through checkAndSave,
 * which shows the window first because the measures depend on laid-out sizes, and turns the
 * problems found into one test failure.
 */
#include "support/WindowCheck.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

QStringList clippedTexts(const QWidget* window) {
    QStringList problems;
    // The window's own coordinates, starting at (0, 0). Descendants at any depth are mapped into
    // them, since a widget's own position is relative to its parent.
    const QRect bounds(QPoint(0, 0), window->size());
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window)) {
            continue;
        }
        const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
        if (!bounds.contains(inWindow)) {
            problems.append(
                QStringLiteral("%1 '%2' leaves the window").arg(w->metaObject()->className(), w->objectName()));
        }
        QString text;
        // Each branch below sets the text and the pixels left for it. A widget that matches none,
        // or a label showing a picture, keeps an empty text and skips the width check.
        int available = 0;
        const QFontMetrics fm(w->font());
        if (const auto* label = qobject_cast<const QLabel*>(w); label && label->wordWrap()) {
            // A wrapped text needs the height of its lines at the label's width.
            const QRect r = label->contentsRect();
            if (label->heightForWidth(r.width()) > r.height()) {
                problems.append(QStringLiteral("'%1' needs %2 px of height, has %3")
                                    .arg(label->text())
                                    .arg(label->heightForWidth(r.width()))
                                    .arg(r.height()));
            }
        } else if (label && label->pixmap().isNull()) {
            text = label->text();
            available = label->contentsRect().width();
        } else if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
            const auto* b = static_cast<const QAbstractButton*>(w);
            text = b->text();
            // With a font 16 px high, a check box 100 px wide leaves 78 px for its text.
            available = b->width() - fm.height() - 6;  // the box or circle and its gap
        } else if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
            text = b->text();
            // A button without an icon gives up 4 px; one with an icon 16 px wide gives up 22.
            available = b->width() - (b->icon().isNull() ? 4 : b->iconSize().width() + 6);
        } else if (const auto* g = qobject_cast<const QGroupBox*>(w)) {
            text = g->title();
            available = g->width() - 8;
        }
        // Screen readers and automation find every control of the layouts by its name.
        bool numericId = false;
        // True only when the whole object name is a number, so "1001" counts and "okButton" does
        // not.
        w->objectName().toInt(&numericId);
        const bool interactive = qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
                                 qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
                                 qobject_cast<const QAbstractSlider*>(w);
        if (numericId && interactive && w->isEnabled() && w->accessibleName().isEmpty()) {
            problems.append(
                QStringLiteral("%1 %2 has no accessible name").arg(w->metaObject()->className(), w->objectName()));
        }
        // The ampersand marks a shortcut key in a caption and is not drawn, so it must not add to
        // the width.
        text.remove(QLatin1Char('&'));
        // horizontalAdvance measures a single line, so a caption with line breaks is left out.
        if (!text.isEmpty() && !text.contains(QLatin1Char('\n')) && fm.horizontalAdvance(text) > available) {
            problems.append(
                QStringLiteral("'%1' needs %2 px, has %3").arg(text).arg(fm.horizontalAdvance(text)).arg(available));
        }
    }
    return problems;
}

void checkAndSave(QWidget* window, const QString& name) {
    window->show();
    // Lets the pending layout and show events run, so that the sizes measured next are the ones on
    // screen.
    QApplication::processEvents();
    const QStringList problems = clippedTexts(window);
    // An EXPECT does not end the function, so the picture is still saved when problems were found,
    // which is when it helps most.
    EXPECT_TRUE(problems.isEmpty()) << name.toStdString() << ": " << problems.join(QStringLiteral("; ")).toStdString();
    const QString dir = qEnvironmentVariable("QUORVEL_SHOTS_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
}
