#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A throwaway PostgreSQL server for the tests of one executable: initdb into a temporary
// folder, the server listening on a Unix socket in that folder only (no TCP), run as the
// unprivileged user "nobody" when the tests run as root. Started by the first test that
// asks for it, stopped and removed when the executable ends.
class PgCluster {
  public:
    // The shared cluster, started on first use; null (with the reason in *error) when
    // it cannot be started.
    static PgCluster* Shared(QString* error);

    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // A new, empty database; returns its address (postgresql://...), or an empty text
    // and the reason in *error.
    QString createDatabase(const QString& name, QString* error);
    // The address of a database for the given user (who logs in with a password).
    QString url(const QString& database, const QString& user = QStringLiteral("quorvel")) const;
    // Runs SQL with psql as the cluster's superuser; false with psql's output in *error.
    bool psql(const QString& database, const QString& sql, QString* error = nullptr) const;
    // Stops and starts the server (the same folder and socket).
    bool stop();
    bool start(QString* error = nullptr);
    QString socketDir() const { return dir_.path(); }
    // Freezes the server (SIGSTOP to its postmaster and every process of it) without
    // closing a connection, as a machine that hangs; resume() lets it go on. False when
    // its processes cannot be found.
    bool pause();
    bool resume();

  private:
    PgCluster() = default;
    bool init(QString* error);
    void startReaper();
    bool signalAll(int signal);
    int runAsOwner(const QString& program, const QStringList& args, QString* out, int timeoutMs = 60000) const;

    QTemporaryDir dir_;
    QString bin_;
    bool running_ = false;
};
