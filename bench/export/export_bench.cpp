// The plain photo export (the stored bytes to <folder>/<class>/<picture name>.jpg) of
// 3,000 photos of 40 KB in 60 classes and of 300 of them (6 classes), against `cp -r` of
// the same bytes from files, wall time and CPU time. Each round runs every side once,
// back to back, into folders of their own; the medians and the median of the rounds'
// ratios are printed:
//  - the export of all chosen classes in one call, as the export dialog's worker runs it;
//  - the export class by class (one call per class);
//  - its two halves apart, each on one thread: reading the photos from the database, and
//    writing the same bytes from memory one WritePhotoFile() call at a time;
//  - as commands: `quorvel export-photos` against `cp -r`, both whole processes, when the
//    program is built beside this benchmark (its start-up included, and `quorvel --help`
//    alone for that start-up).
//
//   export_bench [WORK_DIR]     (default: a temporary folder, removed afterwards)
//   export_bench --only dialog|class [--classes N] [WORK_DIR]
//                               one side alone, no cp -r: for perf and strace -c

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "ExportBenchStation.h"
#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "export/PhotoExport.h"

using bench_export::className;
using bench_export::imageName;
using bench_export::kClasses;
using bench_export::kPerClass;

namespace {

constexpr int kPhotoBytes = 40 * 1024;
constexpr int kRounds = 7;

QByteArray photoBytes(int student) {
    QByteArray photo(kPhotoBytes, '\0');
    quint32 seed = static_cast<quint32>(student) * 2654435761u + 1u;
    for (char& c : photo) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return photo;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double cpuMs(const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double selfCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return cpuMs(u);
}

// Wall and CPU time of one side of a round (CPU of every thread of the process).
struct Timed {
    double wall = 0;
    double cpu = 0;
};

class Stopwatch {
  public:
    Stopwatch() : cpu0_(selfCpuMs()) { wall_.start(); }
    Timed read() const { return {static_cast<double>(wall_.nsecsElapsed()) / 1e6, selfCpuMs() - cpu0_}; }

  private:
    QElapsedTimer wall_;
    double cpu0_;
};

// All classes in one call with a progress observer, as the export dialog's worker runs it:
// the dialog has read the class list when it opened, so the timing starts at the export.
Timed timeDialogExport(CAdoDatabase& db, const QStringList& classes, const QString& target, int* files) {
    QDir().mkpath(target);
    std::atomic<bool> stop{false};
    int reports = 0;
    photoexport::ExportObserver observer;
    observer.stop = &stop;
    observer.photoDone = [&](int) { ++reports; };
    const Stopwatch watch;
    const photoexport::PhotosResult r = photoexport::ExportPhotos(db, classes, target, observer);
    const Timed t = watch.read();
    *files = reports > 0 ? r.filesWritten : -1;
    return t;
}

Timed timeClassByClass(CAdoDatabase& db, const QStringList& classes, const QString& target, int* files) {
    QDir().mkpath(target);
    const Stopwatch watch;
    *files = 0;
    for (const QString& cls : classes) {
        const photoexport::ExportResult r = photoexport::ExportClass(db, cls, target);
        if (r.status != photoexport::ExportStatus::Done) {
            std::fprintf(stderr, "export of %s failed at %s\n", qPrintable(cls), qPrintable(r.failedPath));
        }
        *files += r.filesWritten;
    }
    return watch.read();
}

// The two halves of the export apart: reading every photo from the database, and
// writing the same bytes from memory.
Timed timeReading(CAdoDatabase& db, const QStringList& classes, QList<QByteArray>* photos) {
    const Stopwatch watch;
    photos->clear();
    for (const QString& cls : classes) {
        const student::Statement st = student::SelectClass(cls);
        RecordsetPtr rs = db.OpenQuery(st);
        for (; !rs->IsEOF(); rs->MoveNext()) {
            CField photo = rs->Fields().Item(student::kPhoto);
            photos->append(photo.GetChunk(photo.ActualSize()));
        }
    }
    return watch.read();
}

Timed timeWriting(const QList<QByteArray>& photos, int classCount, const QString& target) {
    const Stopwatch watch;
    for (int c = 0; c < classCount; ++c) {
        const QString folder = QStringLiteral("%1/%2").arg(target, className(c));
        QDir().mkpath(folder);
        for (int s = 0; s < kPerClass; ++s) {
            const int student = c * kPerClass + s;
            photoexport::WritePhotoFile(QStringLiteral("%1/%2.jpg").arg(folder, imageName(student)),
                                        photos.value(student));
        }
    }
    return watch.read();
}

// Runs a program to its end: its wall time and CPU (from wait4); -1 wall on failure.
Timed timeProcess(const QStringList& command) {
    std::vector<QByteArray> words;
    for (const QString& word : command) {
        words.push_back(QFile::encodeName(word));
    }
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (QByteArray& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    QElapsedTimer wall;
    wall.start();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const Timed t{static_cast<double>(wall.nsecsElapsed()) / 1e6, cpuMs(usage)};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (%d)\n", qPrintable(command.join(u' ')), status);
        return {-1, t.cpu};
    }
    return t;
}

// cp -r of the first classCount class folders into target.
Timed timeCopy(const QString& source, int classCount, const QString& target) {
    QDir().mkpath(target);
    QStringList command{QStringLiteral("cp"), QStringLiteral("-r")};
    for (int c = 0; c < classCount; ++c) {
        command << source + QLatin1Char('/') + className(c);
    }
    command << target;
    return timeProcess(command);
}

struct Side {
    std::vector<double> wall, cpu;
    void add(const Timed& t) {
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
    }
};

// Median of the rounds' ratios of a side to its anchor.
double ratio(const std::vector<double>& side, const std::vector<double>& anchor) {
    std::vector<double> r;
    for (size_t i = 0; i < side.size() && i < anchor.size(); ++i) {
        r.push_back(side[i] / anchor[i]);
    }
    return median(r);
}

struct Case {
    int classes;
    const char* goal;
    Side oneCall, byClass, copy, reading, writing;
    int files = 0;
};

void printCase(const Case& c) {
    std::printf("%d photos (%d classes):\n", c.classes * kPerClass, c.classes);
    std::printf("  export of all classes in one call (the dialog's path): %7.1f ms, CPU %7.1f ms (%d written)\n",
                median(c.oneCall.wall), median(c.oneCall.cpu), c.files);
    std::printf("  export class by class:                                 %7.1f ms, CPU %7.1f ms\n",
                median(c.byClass.wall), median(c.byClass.cpu));
    std::printf("    its halves apart: reading the photos %.1f ms, writing them from memory, file by file, %.1f ms\n",
                median(c.reading.wall), median(c.writing.wall));
    std::printf("  anchor, cp -r of the same files:                       %7.1f ms, CPU %7.1f ms\n",
                median(c.copy.wall), median(c.copy.cpu));
    std::printf(
        "  ratio to cp -r (median of the rounds): one call %.2f (goal %s), CPU %.2f; class by class %.2f, CPU "
        "%.2f\n",
        ratio(c.oneCall.wall, c.copy.wall), c.goal, ratio(c.oneCall.cpu, c.copy.cpu),
        ratio(c.byClass.wall, c.copy.wall), ratio(c.byClass.cpu, c.copy.cpu));
}

// A station folder for the program's command line, holding the benchmark's roster.
bool makeCommandStation(const QString& program, const QString& station, const QString& dbPath) {
    QDir(station).removeRecursively();
    if (timeProcess({program, QStringLiteral("--init-station"), station}).wall < 0) {
        return false;
    }
    const QString roster = station + QStringLiteral("/data/stuinfo.db");
    QFile::remove(roster);
    return QFile::copy(dbPath, roster);
}

void timeCommands(const QString& program, const QString& work, const QString& dbPath, const QString& source) {
    const QString station = work + QStringLiteral("/station");
    if (!makeCommandStation(program, station, dbPath)) {
        std::printf("as commands: the station for %s could not be made\n", qPrintable(program));
        return;
    }
    struct CommandCase {
        int classes;
        Side quorvel, copy;
    } cases[] = {{6, {}, {}}, {kClasses, {}, {}}};
    Side help;
    for (int round = 0; round < kRounds; ++round) {
        help.add(timeProcess({program, QStringLiteral("--help")}));
        for (CommandCase& c : cases) {
            const QString target = work + QStringLiteral("/command-export");
            const QString copyTarget = work + QStringLiteral("/command-copy");
            QDir(target).removeRecursively();
            QDir(copyTarget).removeRecursively();
            QDir().mkpath(target);
            QStringList command{program, QStringLiteral("--station"), station, QStringLiteral("export-photos"), target};
            for (int k = 0; k < c.classes; ++k) {
                command << QStringLiteral("--class") << className(k);
            }
            c.quorvel.add(timeProcess(command));
            c.copy.add(timeCopy(source, c.classes, copyTarget));
            QDir(target).removeRecursively();
            QDir(copyTarget).removeRecursively();
        }
    }
    std::printf(
        "as commands, whole processes (quorvel export-photos --class ... against cp -r of the same classes):\n");
    for (const CommandCase& c : cases) {
        std::printf("  %d photos: quorvel %.1f ms (CPU %.1f ms), cp -r %.1f ms (CPU %.1f ms); ratio %.2f, CPU %.2f\n",
                    c.classes * kPerClass, median(c.quorvel.wall), median(c.quorvel.cpu), median(c.copy.wall),
                    median(c.copy.cpu), ratio(c.quorvel.wall, c.copy.wall), ratio(c.quorvel.cpu, c.copy.cpu));
    }
    std::printf("  quorvel --help alone (the program's start-up, its libraries loaded): %.1f ms, CPU %.1f ms\n",
                median(help.wall), median(help.cpu));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString only;
    int onlyClasses = kClasses;
    if (args.size() >= 2 && args.first() == QLatin1String("--only")) {
        only = args.at(1);
        args = args.mid(2);
        if (only != QLatin1String("dialog") && only != QLatin1String("class")) {
            std::fprintf(stderr, "--only takes dialog or class\n");
            return 2;
        }
        if (args.size() >= 2 && args.first() == QLatin1String("--classes")) {
            onlyClasses = std::clamp(args.at(1).toInt(), 1, kClasses);
            args = args.mid(2);
        }
    }
    QTemporaryDir temporary;
    const QString work = !args.isEmpty() ? args.first() : temporary.path();
    QDir().mkpath(work);
    const QString dbPath = work + QStringLiteral("/stuinfo.db");
    const QString source = work + QStringLiteral("/files");
    QFile::remove(dbPath);
    QDir(source).removeRecursively();
    if (!bench_export::PrepareStation(dbPath, source, photoBytes)) {
        return 1;
    }
    CAdoDatabase db;
    QString error;
    if (!db.Open(dbPath, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QStringList allClasses = photoexport::DistinctClasses(db);
    const auto firstClasses = [&](int count) {
        QStringList chosen;
        for (int c = 0; c < count; ++c) {
            chosen << className(c);
        }
        return chosen;
    };

    if (!only.isEmpty()) {
        std::vector<double> times;
        int written = 0;
        for (int round = 0; round < kRounds; ++round) {
            const QString target = work + QStringLiteral("/export%1").arg(round);
            QDir(target).removeRecursively();
            const QStringList classes = firstClasses(onlyClasses);
            times.push_back(only == QLatin1String("dialog") ? timeDialogExport(db, classes, target, &written).wall
                                                            : timeClassByClass(db, classes, target, &written).wall);
            QDir(target).removeRecursively();
        }
        std::printf("%s alone: %.1f ms (%d written), median of %d rounds\n", qPrintable(only), median(times), written,
                    kRounds);
        return 0;
    }

    // Each round times every side back to back, so a busy moment of the machine falls
    // on both sides of that round's ratios.
    Case cases[] = {{kClasses, "<= 1.1", {}, {}, {}, {}, {}}, {6, "<= 1.5", {}, {}, {}, {}, {}}};
    QList<QByteArray> photos;
    for (int round = 0; round < kRounds; ++round) {
        for (Case& c : cases) {
            const QStringList classes = firstClasses(c.classes);
            const QString exportTarget = work + QStringLiteral("/export");
            const QString copyTarget = work + QStringLiteral("/copy");
            QDir(exportTarget).removeRecursively();
            QDir(copyTarget).removeRecursively();
            c.copy.add(timeCopy(source, c.classes, copyTarget));
            c.oneCall.add(timeDialogExport(db, classes, exportTarget, &c.files));
            QDir(exportTarget).removeRecursively();
            int byClassFiles = 0;
            c.byClass.add(timeClassByClass(db, classes, exportTarget, &byClassFiles));
            QDir(exportTarget).removeRecursively();
            QDir(copyTarget).removeRecursively();
            c.reading.add(timeReading(db, classes, &photos));
            c.writing.add(timeWriting(photos, c.classes, exportTarget));
            QDir(exportTarget).removeRecursively();
        }
    }
    std::printf("photos: %d of %d bytes in %d classes of %d; medians of %d rounds\n", kClasses * kPerClass, kPhotoBytes,
                static_cast<int>(allClasses.size()), kPerClass, kRounds);
    for (const Case& c : cases) {
        printCase(c);
    }
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../../src/app/quorvel");
    if (QFile::exists(program)) {
        timeCommands(QDir::cleanPath(program), work, dbPath, source);
    } else {
        std::printf("as commands: skipped, no program at %s\n", qPrintable(QDir::cleanPath(program)));
    }
    return 0;
}
