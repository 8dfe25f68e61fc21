#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include "app/CaptureApp.h"
#include "app/Station.h"
#include "platform/DialogUnits.h"

namespace {

int usage(QTextStream& err) {
    err << "usage: quorvel [--station DIR] | --init-station DIR [--database URL]\n"
           "  --station DIR       run in the station folder DIR (default: the working directory)\n"
           "  --init-station DIR  create a new station folder in DIR and exit\n"
           "  --database URL      with --init-station: share the roster on the PostgreSQL server URL\n"
           "                      (postgresql://user@host:port/dbname); tables are created if missing\n";
    return 2;
}

// Creating a station needs no display: it runs with a core application only, so it
// works over ssh and in install scripts.
int initStation(int argc, char** argv, const QString& dir, const QString& databaseUrl) {
    QCoreApplication application(argc, argv);
    QTextStream err(stderr);
    QString error;
    if (!station::Initialize(dir, &error, databaseUrl)) {
        err << error << '\n';
        return 1;
    }
    err << "station folder ready: " << QDir(dir).absolutePath() << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--init-station") == 0) {
            if (argc == 3) {
                return initStation(argc, argv, QFile::decodeName(argv[i + 1]), QString());
            }
            // --init-station DIR --database URL, in either order.
            if (argc == 5) {
                const int other = i == 1 ? 3 : 1;
                if (qstrcmp(argv[other], "--database") == 0) {
                    return initStation(argc, argv, QFile::decodeName(argv[i + 1]), QString::fromUtf8(argv[other + 1]));
                }
            }
            return 2;
        }
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quorvel"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
    QApplication::setFont(platform::DialogFont(9));

    QTextStream err(stderr);
    const QStringList args = QApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--station") && i + 1 < args.size()) {
            const QString& dir = args[++i];
            if (!QDir::setCurrent(dir)) {
                err << "cannot change to the station folder " << dir << '\n';
                return 1;
            }
        } else {
            return usage(err);
        }
    }

    CCaptureApp app;
    app.InitInstance();
    return app.ExitInstance();
}
