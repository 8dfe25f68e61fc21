// Exports one class the way the dialog's worker does, with files limited to a size
// that a photo of the class exceeds and SIGXFSZ left at its default action: the
// process is killed in the middle of that photo's write, as by kill -9 or a power cut.
//
//   export_killed_helper DATABASE CLASS EXPORT_FOLDER MAX_FILE_BYTES
#include <sys/resource.h>

#include <QString>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "db/AdoDatabase.h"
#include "export/PhotoExport.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s DATABASE CLASS EXPORT_FOLDER MAX_FILE_BYTES\n", argv[0]);
        return 2;
    }
    CAdoDatabase db;
    QString error;
    if (!db.Open(QString::fromLocal8Bit(argv[1]), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const auto limit = static_cast<rlim_t>(std::strtoull(argv[4], nullptr, 10));
    const rlimit fileSize{limit, limit};
    setrlimit(RLIMIT_FSIZE, &fileSize);
    std::signal(SIGXFSZ, SIG_DFL);
    photoexport::ExportClass(db, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    return 0;
}
