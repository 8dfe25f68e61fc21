// The start-up benchmark's anchor: an empty dialog of the main window's size and font,
// from the start of the process to its first paint, in a program that links Qt Widgets
// and nothing else, so the anchor carries none of the libraries the station loads.
//
//   startup_anchor_dialog START_NS   (CLOCK_MONOTONIC nanoseconds at which the parent
//                                     started this process; prints "paint_ms ...")

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QFontDatabase>

#include "FirstPaint.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup_anchor_dialog START_NS (startup_bench runs it)\n");
        return 2;
    }
    const qint64 startNs = QByteArray(argv[1]).toLongLong();
    QApplication application(argc, argv);
    // The window's font: its Chinese family at 9 points in pixels at 96 dots per inch.
    QFont font;
    const QStringList families = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    if (families.contains(QStringLiteral("WenQuanYi Micro Hei"))) {
        font.setFamilies({QStringLiteral("WenQuanYi Micro Hei")});
    } else if (!families.isEmpty()) {
        font.setFamilies({families.first()});
    }
    font.setPixelSize(12);
    QApplication::setFont(font);
    FirstPaint<QDialog> probe(startNs);
    application.installEventFilter(&probe);
    QDialog dialog;
    dialog.resize(780, 545);
    return dialog.exec() == QDialog::Rejected ? 0 : 1;
}
