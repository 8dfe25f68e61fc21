// A station's engines without a window, for the tests of several stations at once:
// photographs the given students of a shared roster one after another, keeps a photo in
// the station's outbox while the server is away and sends the outbox as the window
// does. Prints "confirmed <record id>" once a photo is stored or safely in the outbox,
// after "kept <record id>" for one that went to the outbox.
//
//   station_worker URL STATION_DIR STATION_NAME ID...

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>

#include "db/AdoDatabase.h"
#include "db/Outbox.h"
#include "db/StudentTable.h"
#include "support/StationPhoto.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4) {
        return 2;
    }
    QDir().mkpath(args[2] + QStringLiteral("/data"));
    QDir::setCurrent(args[2]);
    CAdoDatabase db;
    QString error;
    if (!db.Open(args[1], &error)) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(error));
        return 1;
    }
    db.SetStationName(args[3]);
    COutbox outbox;
    if (!outbox.Open(COutbox::DefaultPath(), &error)) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(error));
        return 1;
    }
    const auto send = [&] {
        const COutbox::SendResult sent = outbox.Send(db);
        for (const COutbox::Conflict& c : sent.conflicts) {
            QString ignored;
            outbox.Resolve(db, c, false, &ignored);  // photos of one station never meet
        }
    };
    send();  // what a killed run left
    for (qsizetype i = 4; i < args.size(); ++i) {
        const qint64 id = args[i].toLongLong();
        const QByteArray jpeg = StationPhoto(id, args[3]);
        qint64 revision = 0;
        bool stored = false;
        try {
            RecordsetPtr rs = db.OpenQuery(student::SelectRecord(id));
            if (rs->IsOpen() && !rs->IsEOF()) {
                revision = rs->RecordRevision();
            }
            stored = db.StorePhoto(id, revision, jpeg).kind == PhotoStoreResult::Kind::Stored;
        } catch (const CDbError& e) {
            if (e.code() != dberr::kConnectionLost) {
                std::fprintf(stderr, "%s\n", qUtf8Printable(e.description()));
                return 1;
            }
        }
        if (!stored) {
            if (!outbox.Add(id, revision, jpeg, &error)) {
                std::fprintf(stderr, "%s\n", qUtf8Printable(error));
                return 1;
            }
            std::printf("kept %lld\n", static_cast<long long>(id));
        }
        std::printf("confirmed %lld\n", static_cast<long long>(id));
        std::fflush(stdout);
        if (outbox.Count() > 0) {
            send();
        }
        QThread::msleep(20);
    }
    QElapsedTimer waited;
    waited.start();
    while (outbox.Count() > 0 && waited.elapsed() < 30000) {
        send();
        QThread::msleep(200);
    }
    return outbox.Count() == 0 ? 0 : 3;
}
