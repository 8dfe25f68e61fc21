/*
 * Builds a repeatable class list and times an external converter on it, giving a benchmark a
 * reference for its own figures. Roster generates the rows, SsconvertMs writes them under kHeader
 * to a CSV in the caller's temporary folder and starts one process per round, and Median reduces a
 * list of times to one number.
 */
#pragma once

// The roster both spreadsheet benchmarks exchange, and the ssconvert reference they
// measure against.

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>

namespace bench {

constexpr int kRows = 3000;
constexpr int kRounds = 5;

inline const QStringList kHeader = {"班级", "序号", "姓名", "图片命名", "采集状态"};

inline QList<QStringList> Roster(int count = kRows) {
    const QString surnames = QStringLiteral("王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗");
    const QString given = QStringLiteral("伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华");
    QList<QStringList> rows;
    for (int i = 0; i < count; ++i) {
        // Rows go round the 12 classes: i = 25 gives class 2, serial 003.
        const QString cls = QStringLiteral("%1班").arg(i % 12 + 1);
        const QString serial = QStringLiteral("%1").arg(i / 12 + 1, 3, 10, QLatin1Char('0'));
        // Names recur every 120 rows (20 surnames, 24 given-name characters), so class and serial
        // keep the picture names distinct.
        const QString name =
            QString(surnames[i % surnames.size()]) + given[(i * 7) % given.size()] + given[(i * 13) % given.size()];
        rows.append({cls, serial, name, cls + u'_' + serial + u'_' + name,
                     i % 3 == 0 ? QStringLiteral("已照") : QStringLiteral("未照")});
    }
    return rows;
}

inline double Median(QList<double> values) {
    std::sort(values.begin(), values.end());
    // Needs at least one value; an even count yields the upper middle one.
    return values[values.size() / 2];
}

// Milliseconds of each of `rounds` ssconvert runs turning the rows (as CSV) into an
// .xls file: empty when ssconvert is not installed, -1 for a run that failed.
inline QList<double> SsconvertMs(const QList<QStringList>& rows, const QTemporaryDir& dir, int rounds) {
    const QString ssconvert = QStandardPaths::findExecutable(QStringLiteral("ssconvert"));
    QList<double> times;
    if (ssconvert.isEmpty()) {
        return times;
    }
    const QString csv = dir.filePath(QStringLiteral("roster.csv"));
    QFile file(csv);
    file.open(QIODevice::WriteOnly);
    // Fields are joined unquoted, so none may contain a comma.
    file.write((kHeader.join(u',') + u'\n').toUtf8());
    for (const QStringList& row : rows) {
        file.write((row.join(u',') + u'\n').toUtf8());
    }
    // Flushes the buffered rows before ssconvert opens the file.
    file.close();
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        // Process startup counts towards the time.
        timer.start();
        QProcess p;
        p.start(ssconvert, {QStringLiteral("-T"), QStringLiteral("Gnumeric_Excel:excel_biff8"), csv,
                            dir.filePath(QStringLiteral("ssconvert.xls"))});
        p.waitForFinished(120000);
        times.append(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? timer.nsecsElapsed() / 1e6 : -1);
    }
    return times;
}

}  // namespace bench
