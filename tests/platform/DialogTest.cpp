/*
 * Checks the dialog layer: conversion of dialog units to pixels, placing controls by template id,
 * and the message and file dialogs. MessageHook and ShellHook stand in for the user: a test queues
 * answers, makes the calls, then reads what was recorded. Queued answers are used up in order, so
 * they must be queued before the calls and in the same sequence.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/DialogUnits.h"
#include "platform/Message.h"
#include "platform/Shell.h"
#include "platform/TemplateDialog.h"

using platform::BaseUnits;
using platform::FromDialogUnits;

TEST(DialogUnits, ConvertLikeWindows) {
    // A 9-point SimSun dialog has base units 6 x 12 on Windows; the rectangles of such a
    // template come out as on Windows.
    const BaseUnits simsun{6, 12};
    // Horizontal units count a quarter of the base width, vertical ones an eighth of the base
    // height, and halves round up: 519 * 6 / 4 = 778.5 gives 779, and 349 * 12 / 8 = 523.5 gives
    // 524.
    EXPECT_EQ(FromDialogUnits(simsun, 519, 349), QSize(779, 524));
    EXPECT_EQ(FromDialogUnits(simsun, 26, 21, 238, 178), QRect(39, 32, 357, 267));
    // Both edges are converted, so adjacent controls never overlap or leave gaps.
    const QRect a = FromDialogUnits(simsun, 10, 10, 5, 5);
    const QRect b = FromDialogUnits(simsun, 15, 10, 5, 5);
    // The shared edge at 15 units becomes 22.5, rounded to 23 for both, so the first is 8 pixels
    // wide and the second 7. QRect::right() is the last pixel inside, hence the + 1.
    EXPECT_EQ(a.right() + 1, b.left());
}

TEST(DialogUnits, ChineseFontIsInstalledAndCaptionsFit) {
    ASSERT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty())
        << "no Simplified Chinese font: Chinese text would show as empty boxes";
    const QFont font = platform::DialogFont(9);
    const BaseUnits units = platform::MeasureBaseUnits(font);
    const QFontMetrics fm(font);
    // Layouts give a Chinese character 8 horizontal units; it must fit in them.
    EXPECT_GE(FromDialogUnits(units, 8, 8).width(), fm.horizontalAdvance(QChar(0x73ED)));
    EXPECT_GE(FromDialogUnits(units, 8, 8).height(), fm.height());
}

TEST(TemplateDialog, PlacesControlsByIdWithAccessibleNames) {
    platform::TemplateDialog dlg(nullptr, 136, QStringLiteral("图片设置"), 10, 255, 148);
    auto* edit = new QLineEdit;
    dlg.place(edit, 1056, 121, 37, 23, 10);
    dlg.addLabel(QStringLiteral("宽和高："), 91, 38, 25, 8, edit);
    auto* ok = new QPushButton(QStringLiteral("确定"));
    dlg.place(ok, 1, 53, 122, 50, 14);
    EXPECT_EQ(dlg.control(1056), edit);
    EXPECT_EQ(dlg.controlAs<QPushButton>(1), ok);
    EXPECT_EQ(dlg.control(9999), nullptr);
    // The edit has no text of its own to be named by; it takes the label's, without the final
    // colon.
    EXPECT_EQ(edit->accessibleName(), QStringLiteral("宽和高"));
    EXPECT_EQ(ok->accessibleName(), QStringLiteral("确定"));
    EXPECT_EQ(edit->geometry(), dlg.duRect(121, 37, 23, 10));
    // Compared through the dialog's own units, so the test does not depend on the installed font's
    // metrics.
    EXPECT_EQ(dlg.size(), FromDialogUnits(dlg.units(), 255, 148));
}

TEST(MessageHook, RecordsAndAnswersInOrder) {
    platform::MessageHook hook;
    hook.queueAnswer(platform::Answer::Cancel);
    EXPECT_EQ(platform::ShowMessage(nullptr, QStringLiteral("初始化将数据彻底清除，确定吗？"), QStringLiteral("警告！"),
                                    platform::Buttons::OkCancel, platform::Icon::Exclamation),
              platform::Answer::Cancel);
    // With no answer queued the first button is pressed.
    EXPECT_EQ(platform::ShowMessage(nullptr, QStringLiteral("x"), QString(), platform::Buttons::YesNo),
              platform::Answer::Yes);
    ASSERT_EQ(hook.records().size(), 2);
    EXPECT_EQ(hook.records()[0].caption, QStringLiteral("警告！"));
    EXPECT_EQ(hook.records()[0].buttons, platform::Buttons::OkCancel);
    // An empty caption is replaced by the application title before it is recorded.
    EXPECT_EQ(hook.records()[1].caption, platform::applicationTitle());
    EXPECT_EQ(hook.texts(), (QStringList{QStringLiteral("初始化将数据彻底清除，确定吗？"), QStringLiteral("x")}));
}

TEST(ShellHook, AnswersDialogsAndRecordsDocuments) {
    platform::ShellHook hook;
    hook.queueFileName(QStringLiteral("/tmp/roster"));
    // An empty name plays the user cancelling. Save and open dialogs draw from the same queue, so
    // this one goes to the open dialog.
    hook.queueFileName(QString());
    EXPECT_EQ(platform::GetSaveFileName(nullptr, QStringLiteral("学生信息"), QStringLiteral("Excel文件(*.xls)|*.xls|"),
                                        QStringLiteral("xls")),
              QStringLiteral("/tmp/roster.xls"));
    EXPECT_TRUE(
        platform::GetOpenFileName(nullptr, QStringLiteral("Excel文件(*.xls)|*.xls|"), QStringLiteral("xls")).isEmpty());
    EXPECT_EQ(hook.dialogsShown(), (QStringList{QStringLiteral("save"), QStringLiteral("open")}));
    hook.setOpenResult(false);
    EXPECT_FALSE(platform::OpenDocument(QStringLiteral("help.mht")));
    EXPECT_EQ(hook.openedDocuments(), QStringList{QStringLiteral("help.mht")});
    // The text is split into pairs of description and pattern; the closing bar adds no empty
    // entry.
    EXPECT_EQ(platform::ToNameFilters(QStringLiteral("Excel文件(*.xls)|*.xls|")),
              QStringList{QStringLiteral("Excel文件(*.xls) (*.xls)")});
}

TEST(Shell, OpenDocumentRefusesMissingFiles) {
    EXPECT_FALSE(platform::OpenDocument(QStringLiteral("no-such-manual-here.mht")));
    EXPECT_FALSE(platform::OpenDocument(QString()));
}
