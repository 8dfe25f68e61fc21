// A station that photographs its students over and over, each photo through the photo
// service as the window stores it, until it is killed: red and blue photos in turn,
// one line on stdout per photo stored.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <cstdio>

#include "db/AdoDatabase.h"
#include "roster/PhotoService.h"
#include "roster/RosterModel.h"

namespace {

class NoQuestions : public roster::PhotoQuestions {
  public:
    void AskRetake(const Retake&, std::function<void(bool)> answer) override { answer(true); }
    void AskConflict(const Conflict&, std::function<void(bool)> answer) override { answer(true); }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2 || !QDir::setCurrent(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "usage: roster_store_child STATION_DIR\n");
        return 2;
    }
    CAdoDatabase db;
    QString error;
    if (!db.Connect(&error)) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(error));
        return 2;
    }
    roster::RosterModel model;
    NoQuestions questions;
    roster::PhotoService service(db, model, questions);
    int shots = 0;
    const auto next = [&] {
        const roster::Student& s = model.At(shots % model.rowCount());
        QImage canvas(358, 441, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(shots % 2 == 0 ? Qt::red : Qt::blue);
        roster::PhotoJob job;
        job.id = static_cast<quint64>(++shots);
        job.student = s;
        job.canvas = canvas;
        job.dpi = 300;
        job.askRetake = false;
        service.Store(job);
    };
    QObject::connect(&model, &roster::RosterModel::classesChanged, &app, [&] {
        if (shots == 0 && model.rowCount() > 0) {
            next();
        }
    });
    QObject::connect(&service, &roster::PhotoService::photoFinished, &app, [&](const roster::PhotoResult& r) {
        std::printf("%d\n", r.kind == roster::PhotoResult::Kind::Stored ? 1 : 0);
        std::fflush(stdout);
        next();
    });
    service.Reload();
    return QCoreApplication::exec();
}
