// Exports 3,000 stored photos (296 x 414 JPEGs, as taken at 25 x 35 mm and 300 dpi) in
// 60 classes resampled to 358 x 441 at 350 dpi under 60 KB each, against ImageMagick
// doing the same to the same files (convert -resize ...^ -extent ... -density 350
// -quality 90 -define jpeg:extent=60kb, which also searches the quality for the size),
// one convert per photo spread over as many processes as the export uses threads.
// Then the export without conversion against `cp -r`. Best of two rounds each.
//
//   batch_bench [WORK_DIR]   (default: a temporary folder, removed afterwards)
//
// Without ImageMagick (package imagemagick) the comparison with convert is skipped.

#include <sqlite3.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>

#include "ExportBenchStation.h"
#include "db/AdoDatabase.h"
#include "export/BatchExport.h"

using bench_export::className;
using bench_export::imageName;
using bench_export::kClasses;
using bench_export::kPerClass;

namespace {

constexpr int kRounds = 2;

// A portrait-like picture: a lit background, a face-sized ellipse, and sensor noise, so
// that it compresses like a detailed photo (about 67 KB at quality 92: at 358 x 441 the
// limit has to lower the quality) rather than like a flat fill.
QByteArray photo(int student) {
    QImage image(296, 414, QImage::Format_RGB32);
    quint32 seed = static_cast<quint32>(student) * 2654435761u + 7u;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int n = static_cast<int>(seed >> 25) - 64;
            line[x] =
                qRgb(qBound(0, 90 + y / 4 + n, 255), qBound(0, 120 + x / 5 + n, 255), qBound(0, 200 - y / 6 + n, 255));
        }
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(220, 180 + student % 30, 150));
    painter.drawEllipse(QPoint(148, 180), 80, 105);
    painter.setBrush(QColor(40, 30, 30));
    painter.drawEllipse(QPoint(120, 160), 10, 6);
    painter.drawEllipse(QPoint(176, 160), 10, 6);
    painter.end();
    image.setDotsPerMeterX(qRound(300 / 0.0254));
    image.setDotsPerMeterY(qRound(300 / 0.0254));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 92);
    return bytes;
}

struct Timed {
    double ms = 1e18;
    photoexport::BatchResult result;
};

Timed timeExport(CAdoDatabase& db, const QString& target, const photoexport::OutputSpec& spec) {
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    photoexport::ExportOptions options;
    options.output = spec;
    QElapsedTimer timer;
    timer.start();
    Timed t;
    QStringList classes;
    for (int c = 0; c < kClasses; ++c) {
        classes.append(className(c));
    }
    t.result = photoexport::ExportBatch(db, classes, target, options);
    t.ms = timer.nsecsElapsed() / 1e6;
    return t;
}

// A real ImageMagick convert, or an empty text (a stand-in may shadow it on PATH).
QString findConvert() {
    for (const QString& candidate : {QStringLiteral("/usr/bin/convert"), QStringLiteral("convert")}) {
        QProcess p;
        p.start(candidate, {QStringLiteral("-version")});
        if (p.waitForFinished(10000) && p.exitCode() == 0 && p.readAllStandardOutput().contains("ImageMagick")) {
            return candidate;
        }
    }
    return QString();
}

double timeConvert(const QString& convert, const QString& source, const QString& target, int processes) {
    QDir(target).removeRecursively();
    QStringList lines;
    for (int c = 0; c < kClasses; ++c) {
        QDir(target).mkpath(className(c));
        for (int s = 0; s < kPerClass; ++s) {
            const QString file = QStringLiteral("%1/%2.jpg").arg(className(c), imageName(c * kPerClass + s));
            lines.append(source + u'/' + file);
            lines.append(target + u'/' + file);
        }
    }
    const QString list = target + QStringLiteral(".list");
    QFile f(list);
    f.open(QIODevice::WriteOnly);
    f.write(lines.join(u'\n').toUtf8() + '\n');
    f.close();
    const QString script =
        QStringLiteral(
            "xargs -d '\\n' -P %1 -n 2 sh -c '\"$0\" \"$1\" -resize 358x441^ -gravity center -extent 358x441 "
            "-units PixelsPerInch -density 350 -quality 90 -define jpeg:extent=60kb \"$2\"' '%2' < '%3'")
            .arg(processes)
            .arg(convert, list);
    QElapsedTimer timer;
    timer.start();
    const int rc = QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), script});
    const double ms = timer.nsecsElapsed() / 1e6;
    if (rc != 0) {
        std::fprintf(stderr, "convert failed (%d)\n", rc);
    }
    return ms;
}

double timeCopy(const QString& source, const QString& target) {
    QDir(target).removeRecursively();
    QElapsedTimer timer;
    timer.start();
    QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), source, target});
    return timer.nsecsElapsed() / 1e6;
}

// Files under dir and the largest of them.
void measure(const QString& dir, int* files, qint64* largest) {
    *files = 0;
    *largest = 0;
    for (int c = 0; c < kClasses; ++c) {
        for (const QFileInfo& info : QDir(dir + u'/' + className(c)).entryInfoList(QDir::Files)) {
            ++*files;
            *largest = std::max(*largest, info.size());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString work = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    QDir().mkpath(work);
    const QString dbPath = work + QStringLiteral("/stuinfo.db");
    const QString source = work + QStringLiteral("/files");
    QFile::remove(dbPath);
    QDir(source).removeRecursively();
    qint64 storedBytes = 0;
    if (!bench_export::PrepareStation(dbPath, source, photo, &storedBytes)) {
        return 1;
    }
    CAdoDatabase db;
    QString error;
    if (!db.Open(dbPath, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const int threads = QThread::idealThreadCount();
    const QString convert = findConvert();
    const photoexport::OutputSpec delivery{QSize(358, 441), 350, 60 * 1024};

    Timed best;
    Timed plain;
    double bestConvert = 1e18;
    double bestCopy = 1e18;
    int convertFiles = 0;
    qint64 convertLargest = 0;
    for (int round = 0; round < kRounds; ++round) {
        const Timed t = timeExport(db, work + QStringLiteral("/delivery"), delivery);
        if (t.ms < best.ms) {
            best = t;
        }
        if (!convert.isEmpty()) {
            bestConvert =
                std::min(bestConvert, timeConvert(convert, source, work + QStringLiteral("/convert"), threads));
            measure(work + QStringLiteral("/convert"), &convertFiles, &convertLargest);
        }
        const Timed p = timeExport(db, work + QStringLiteral("/plain"), {});
        if (p.ms < plain.ms) {
            plain = p;
        }
        bestCopy = std::min(bestCopy, timeCopy(source, work + QStringLiteral("/copy")));
    }
    int files = 0;
    qint64 largest = 0;
    measure(work + QStringLiteral("/delivery"), &files, &largest);
    std::printf("photos: %d stored (%.1f KB on average) in %d classes, %d threads\n", kClasses * kPerClass,
                storedBytes / 1024.0 / (kClasses * kPerClass), kClasses, threads);
    std::printf("export 358x441, 350 dpi, <= 60 KB: %9.1f ms (%d written, largest %lld bytes, %lld skipped)\n", best.ms,
                files, static_cast<long long>(largest), static_cast<long long>(best.result.skipped.size()));
    if (convert.isEmpty()) {
        std::printf("ImageMagick convert:               skipped (install the package imagemagick)\n");
    } else {
        std::printf("ImageMagick convert, %2d processes: %9.1f ms (%d written, largest %lld bytes)\n", threads,
                    bestConvert, convertFiles, static_cast<long long>(convertLargest));
        std::printf("ratio export / convert:            %9.2f (goal < 1)\n", best.ms / bestConvert);
    }
    std::printf("export as stored:                  %9.1f ms (%d written)\n", plain.ms, plain.result.filesWritten);
    std::printf("cp -r of the same files:           %9.1f ms\n", bestCopy);
    std::printf("ratio export / cp:                 %9.2f\n", plain.ms / bestCopy);
    return 0;
}
