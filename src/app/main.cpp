#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include "app/CaptureApp.h"
#include "cli/Cli.h"
#include "platform/DialogUnits.h"
#include "platform/QtTranslations.h"

// The arguments are read before any window-system object exists: commands, --help and
// wrong arguments run (and fail) without a display. Only "quorvel", "quorvel --station
// DIR" and the window system's own options open the window.
int main(int argc, char** argv) {
    if (!cli::WantsWindow(argc, argv)) {
        return cli::Main(argc, argv);
    }
    // The station folder first, so that a wrong one is reported without a display.
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--station") == 0) {
            const QString dir = QFile::decodeName(argv[++i]);
            if (!QDir::setCurrent(dir)) {
                QTextStream(stderr) << "cannot change to the station folder " << dir << '\n';
                return 1;
            }
        }
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quorvel"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
    QApplication::setFont(platform::DialogFont(9));
    if (platform::InstallQtTranslations(&application).isEmpty()) {
        QTextStream(stderr) << "Qt's translations (package qt6-translations-l10n) are missing: "
                               "file dialogs and standard buttons stay in English\n";
    }

    CCaptureApp app;
    app.InitInstance();
    return app.ExitInstance();
}
