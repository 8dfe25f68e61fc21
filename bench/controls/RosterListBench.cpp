// Times the roster list with a whole district in it: filling 100,000 rows, sorting them by
// a text column and by a numeric column, and emptying the list. Each step should take
// well under 0.3 s. Run: bench_roster_list [rows]
#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTextStream>

#include "controls/RosterListCtrl.h"

namespace {

// Roster-like rows: serial numbers out of order, Chinese names, picture names, status.
QList<QStringList> makeRows(int count) {
    static const QString surnames = QStringLiteral("王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗");
    static const QString given = QStringLiteral("伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华");
    QRandomGenerator random(20130801);
    QList<QStringList> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        const int serial = static_cast<int>(random.bounded(100000));
        QString name = surnames[random.bounded(surnames.size())];
        name += given[random.bounded(given.size())];
        if (random.bounded(2) == 0) {
            name += given[random.bounded(given.size())];
        }
        rows.append({QString::number(serial), name, QStringLiteral("2013%1").arg(serial, 6, 10, QLatin1Char('0')),
                     random.bounded(3) == 0 ? QStringLiteral("未照") : QStringLiteral("已照")});
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 100000;
    const QList<QStringList> rows = makeRows(count);
    QTextStream out(stdout);

    CRosterListCtrl list;
    list.resize(420, 300);
    list.SetExtendedStyle(0x61);
    list.DefineColumns(QStringLiteral("序号,60;姓名,60;图片命名,160;采集状态,80"));
    list.show();
    QApplication::processEvents();

    QElapsedTimer timer;
    const auto step = [&](const char* what, const auto& action) {
        timer.start();
        action();
        QApplication::processEvents();  // the view's delayed layout and repaint
        out << qSetFieldWidth(44) << Qt::left << what << qSetFieldWidth(0) << timer.nsecsElapsed() / 1e6 << " ms\n";
        out.flush();
    };

    out << count << " rows\n";
    step("AddRow x rows", [&] {
        qint64 id = 1;
        for (const QStringList& r : rows) {
            list.AddRow(r, id++);
        }
    });
    list.SelectRow(count / 2);
    step("sort by 姓名 (text), ascending", [&] { list.SortByColumn(1, true); });
    step("sort by 姓名 (text), descending", [&] { list.SortByColumn(1, false); });
    step("sort by 序号 (numeric), ascending", [&] { list.SortByColumn(0, true); });
    step("sort by 序号 (numeric), descending", [&] { list.SortByColumn(0, false); });
    step("sort by 采集状态 (text, two values)", [&] { list.SortByColumn(3, true); });
    step("SetCellText on every row", [&] {
        for (int r = 0; r < list.RowCount(); ++r) {
            list.SetCellText(r, 3, QStringLiteral("已照"));
        }
    });
    step("ClearRows", [&] { list.ClearRows(); });
    return 0;
}
