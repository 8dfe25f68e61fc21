/*
 * Runs one PostgreSQL server per test process by calling the server's own command-line programs as
 * child processes. Shared() builds the cluster once through init(), which creates the data folder,
 * writes the login rules, starts the server and leaves a reaper process behind. Tests then get
 * databases from createDatabase() and may stop, restart or freeze the server. At a normal exit the
 * destructor shuts it down; after a crash the reaper does. dir_ ties it together: it holds the
 * data, the log and the socket that psql() and url() connect to.
 */
#include "support/PgCluster.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>

namespace {

constexpr const char* kOwner = "nobody";
// With TCP off, the port is just part of the socket's file name, so clusters in different folders
// can share the number.
constexpr const char* kPort = "5432";

QString findBin() {
    for (const char* dir : {"/usr/lib/postgresql/15/bin", "/usr/lib/postgresql/16/bin", "/usr/lib/postgresql/17/bin"}) {
        if (QFileInfo::exists(QLatin1String(dir) + QLatin1String("/pg_ctl"))) {
            return QLatin1String(dir);
        }
    }
    // Links are resolved because init() takes initdb from the same folder, and a link on PATH may
    // stand apart from it.
    const QString pgCtl = QStandardPaths::findExecutable(QStringLiteral("pg_ctl"));
    return pgCtl.isEmpty() ? QString() : QFileInfo(pgCtl).canonicalPath();
}

// Runs a program (found on PATH) in dir and waits for it: its exit code and in *out what
// it wrote to stdout and stderr; -1 when it cannot start, is killed or takes longer than
// timeoutMs. Plain fork and exec, not QProcess: ThreadSanitizer follows a fork, but the
// clone QProcess makes loses it the locks the test's threads hold.
int RunChild(const QString& dir, const QStringList& command, QString* out, int timeoutMs) {
    std::vector<QByteArray> args;
    for (const QString& a : command) {
        args.push_back(QFile::encodeName(a));
    }
    // argv points into args, so args must stay unchanged until exec. Both are built before fork,
    // which leaves the child nothing to allocate.
    std::vector<char*> argv;
    for (QByteArray& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const QByteArray where = QFile::encodeName(dir);
    int fds[2];
    // O_CLOEXEC closes both pipe ends at exec; the copies dup2 makes on stdout and stderr stay
    // open.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *out = QStringLiteral("no pipe");
        return -1;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        *out = QStringLiteral("cannot fork");
        return -1;
    }
    // The child leaves through _exit, since a normal exit would run the parent's static
    // destructors here, among them the one that stops the shared cluster.
    if (child == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::dup2(fds[1], STDERR_FILENO);
        if (!where.isEmpty() && ::chdir(where.constData()) != 0) {
            ::_exit(126);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // Kept as bytes and decoded once at the end, so a UTF-8 character split between two reads
    // stays whole.
    QByteArray text;
    QElapsedTimer clock;
    clock.start();
    bool timedOut = false;
    for (;;) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        // revents starts at 0, so after an interrupted poll the loop just goes round and checks
        // the clock again. With 60000 ms allowed and 59400 gone, the wait is 600 ms.
        pollfd pfd{fds[0], POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(std::min<qint64>(left, 1000))) < 0 && errno != EINTR) {
            break;
        }
        if ((pfd.revents & (POLLIN | POLLHUP)) != 0) {
            char buffer[4096];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;  // the program closed its output: it has ended or is about to
            }
            text.append(buffer, n);
        }
    }
    ::close(fds[0]);
    // Without the kill, waitpid below would block for as long as the program hangs.
    if (timedOut) {
        ::kill(child, SIGKILL);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    *out = QString::fromUtf8(text);
    if (timedOut) {
        *out = command.first() + QStringLiteral(" took too long");
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

PgCluster* PgCluster::Shared(QString* error) {
    static std::unique_ptr<PgCluster> cluster;
    static QString failure;
    static bool tried = false;
    // A failed start is remembered too: later tests get the same reason at once instead of waiting
    // for another attempt. When init() fails, c's destructor stops a server that had already
    // started.
    if (!tried) {
        tried = true;
        std::unique_ptr<PgCluster> c(new PgCluster);
        if (c->init(&failure)) {
            cluster = std::move(c);
        }
    }
    if (!cluster && error != nullptr) {
        *error = failure;
    }
    return cluster.get();
}

int PgCluster::runAsOwner(const QString& program, const QStringList& args, QString* out, int timeoutMs) const {
    // The server refuses to run as root.
    const QStringList command = ::geteuid() == 0 ? QStringList{QStringLiteral("runuser"), QStringLiteral("-u"),
                                                               QLatin1String(kOwner), QStringLiteral("--"), program} +
                                                       args
                                                 : QStringList{program} + args;
    // The program runs in the cluster's folder, as the owner may have no access to the current
    // one. The "--" above ends runuser's own options, so that -D reaches the program.
    return RunChild(dir_.path(), command, out, timeoutMs);
}

bool PgCluster::init(QString* error) {
    bin_ = findBin();
    if (bin_.isEmpty()) {
        *error = QStringLiteral("no PostgreSQL server programs (package postgresql-15)");
        return false;
    }
    if (!dir_.isValid()) {
        *error = QStringLiteral("cannot create a temporary folder");
        return false;
    }
    const QByteArray dir = QFile::encodeName(dir_.path());
    ::chmod(dir.constData(), 0755);
    // initdb and the server create the data, the log and the socket as this user, so the folder
    // must belong to it before either runs.
    if (::geteuid() == 0) {
        const passwd* owner = ::getpwnam(kOwner);
        if (owner == nullptr || ::chown(dir.constData(), owner->pw_uid, owner->pw_gid) != 0) {
            *error = QStringLiteral("cannot give the cluster folder to user nobody");
            return false;
        }
    }
    QString out;
    const QString data = dir_.filePath(QStringLiteral("data"));
    // The superuser named by -U is the one psql() and url() log in as, so the three must agree.
    if (runAsOwner(bin_ + QStringLiteral("/initdb"),
                   {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("quorvel"), QStringLiteral("-A"),
                    QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                    QStringLiteral("--locale=C.UTF-8"), QStringLiteral("--no-sync")},
                   &out) != 0) {
        *error = QStringLiteral("initdb failed: ") + out;
        return false;
    }
    // One user logs in with a password; the others are trusted (the socket is in a
    // folder of the test's own).
    QFile hba(data + QStringLiteral("/pg_hba.conf"));
    // The first matching line decides, so pwuser must come before all; the other way round it
    // would get in without a password.
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        hba.write("local all pwuser scram-sha-256\nlocal all all trust\n") < 0) {
        *error = QStringLiteral("cannot write pg_hba.conf");
        return false;
    }
    // Closing flushes the text to disk, where the server reads it at start.
    hba.close();
    if (!start(error)) {
        return false;
    }
    // Called here and not in start(), so that a restart adds no second reaper; the first one finds
    // the server by its folder.
    startReaper();
    return psql(QStringLiteral("postgres"), QStringLiteral("CREATE ROLE pwuser LOGIN PASSWORD 'right-secret'"), error);
}

bool PgCluster::start(QString* error) {
    QString out;
    const QString options = QStringLiteral(
                                "-c listen_addresses='' -c unix_socket_directories='%1' -c port=%2 "
                                "-c fsync=off -c synchronous_commit=off -c full_page_writes=off")
                                .arg(dir_.path(), QLatin1String(kPort));
    // -w waits until the server accepts connections. -l also keeps the server off RunChild's pipe,
    // which would otherwise stay open, and the call waiting, while the server lives.
    if (runAsOwner(bin_ + QStringLiteral("/pg_ctl"),
                   {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-o"), options,
                    QStringLiteral("-l"), dir_.filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
                    QStringLiteral("start")},
                   &out) != 0) {
        // The server writes its own reason to the log, not to pg_ctl's output.
        QFile log(dir_.filePath(QStringLiteral("server.log")));
        log.open(QIODevice::ReadOnly);
        if (error != nullptr) {
            *error = QStringLiteral("pg_ctl start failed: ") + out + QString::fromUtf8(log.readAll());
        }
        return false;
    }
    running_ = true;
    return true;
}

bool PgCluster::stop() {
    if (!running_) {
        return true;
    }
    QString out;
    // The fast mode disconnects clients instead of waiting for them. After a failure running_
    // stays true, so that the destructor tries again.
    const bool ok = runAsOwner(bin_ + QStringLiteral("/pg_ctl"),
                               {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-m"),
                                QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")},
                               &out) == 0;
    running_ = !ok;
    return ok;
}

bool PgCluster::signalAll(int signal) {
    QFile pidFile(dir_.filePath(QStringLiteral("data/postmaster.pid")));
    if (!running_ || !pidFile.open(QIODevice::ReadOnly)) {
        return false;
    }
    // The first line of postmaster.pid is the postmaster's process number.
    const qint64 postmaster = QString::fromLatin1(pidFile.readLine()).trimmed().toLongLong();
    // Only this cluster's own processes: the postmaster whose data folder is ours, and
    // the processes it started (each checked by its command line, since numbers are reused).
    const auto isPostgres = [](qint64 pid) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("postgres");
    };
    if (postmaster <= 0 || !isPostgres(postmaster)) {
        return false;
    }
    // The postmaster first: stopped, it starts no process the walk below would miss.
    bool all = ::kill(static_cast<pid_t>(postmaster), signal) == 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric) {
            continue;
        }
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process may end between the listing and this open.
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "pid (name) state ppid ...": the name may hold spaces, the fields after it not.
        const QByteArray line = stat.readAll();
        // From "812 (postgres: x) S 790 ..." this keeps "S 790 ...", so fields[1] is the parent,
        // 790.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == postmaster && isPostgres(pid)) {
            // kill stands before "&& all" so that one failure does not keep the signal from the
            // remaining processes.
            all = ::kill(static_cast<pid_t>(pid), signal) == 0 && all;
        }
    }
    return all;
}

bool PgCluster::pause() {
    return signalAll(SIGSTOP);
}

bool PgCluster::resume() {
    return signalAll(SIGCONT);
}

PgCluster::~PgCluster() {
    // A frozen server cannot stop.
    resume();
    // dir_ is removed after this body, once the server has let go of it.
    stop();
}

void PgCluster::startReaper() {
    // A test executable that crashes or is killed never runs the destructor: a child
    // process waits for its parent's end and then stops the server and removes the
    // folder. Everything it needs is made before fork; after it, only calls that are
    // safe in the child of a threaded process.
    const QString owner = ::geteuid() == 0 ? QStringLiteral("runuser -u %1 -- ").arg(QLatin1String(kOwner)) : QString();
    // The ";" lets rm run even when the stop fails, as it does after a normal exit, when server
    // and folder are already gone.
    const QByteArray script = QStringLiteral(
                                  "%1'%2/pg_ctl' -D '%3/data' -m immediate -w stop >/dev/null 2>&1; "
                                  "rm -rf '%3'")
                                  .arg(owner, bin_, dir_.path())
                                  .toLocal8Bit();
    const pid_t parent = ::getpid();
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, SIGUSR1);
    const pid_t child = ::fork();
    // The parent returns here, also when fork failed; the cluster then works without a reaper.
    if (child != 0) {
        return;
    }
    // Blocked before it is requested, the signal stays pending until sigwait takes it, instead of
    // killing the reaper.
    sigprocmask(SIG_BLOCK, &wake, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGUSR1);
    // If the parent ended before prctl, no signal would come; the changed parent number then leads
    // straight to the cleanup.
    if (::getppid() == parent) {
        int signal = 0;
        sigwait(&wake, &signal);
    }
    ::execl("/bin/sh", "sh", "-c", script.constData(), static_cast<char*>(nullptr));
    ::_exit(127);
}

QString PgCluster::url(const QString& database, const QString& user) const {
    // The folder is encoded for the query part: /tmp/a becomes %2Ftmp%2Fa. All four values must go
    // into one arg() call, as a chained call would take the "%2" in it for a place marker.
    return QStringLiteral("postgresql://%1@/%2?host=%3&port=%4")
        .arg(user, database, QString::fromUtf8(QUrl::toPercentEncoding(dir_.path())), QLatin1String(kPort));
}

bool PgCluster::psql(const QString& database, const QString& sql, QString* error) const {
    QString out;
    // Runs as the current user, since the socket trusts the name given by -U. -X skips the user's
    // psqlrc, and ON_ERROR_STOP turns an SQL error into a nonzero exit code.
    const int code = RunChild(QString(),
                              {QStringLiteral("psql"), QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                               QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), dir_.path(),
                               QStringLiteral("-p"), QLatin1String(kPort), QStringLiteral("-U"),
                               QStringLiteral("quorvel"), QStringLiteral("-d"), database, QStringLiteral("-c"), sql},
                              &out, 60000);
    if (code != 0) {
        if (error != nullptr) {
            *error = QStringLiteral("psql failed: ") + out;
        }
        return false;
    }
    return true;
}

QString PgCluster::createDatabase(const QString& name, QString* error) {
    // CREATE DATABASE needs a connection to an existing database, here postgres. FILE_COPY copies
    // the template's files instead of logging each block, and needs PostgreSQL 15 or later.
    if (!psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE \"%1\" STRATEGY FILE_COPY").arg(name),
              error)) {
        return {};
    }
    return url(name);
}
