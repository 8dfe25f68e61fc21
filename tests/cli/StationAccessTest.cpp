// The commands on stations they may only read, a failed --init-station, and addresses
// whose password must never be shown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include "CliRun.h"
#include "platform/Profile.h"
#include "support/TempStation.h"

using clitest::Outcome;
using clitest::Quorvel;

namespace {

// Names and contents of every file under dir.
QByteArray Fingerprint(const QString& dir) {
    // Folders are listed along with files, so an empty folder left behind changes the result.
    // Hidden entries count as well, or a new data/.lock would go unseen.
    QStringList files;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.append(it.next());
    }
    // QDirIterator promises no order, and the hash depends on it: unsorted, an unchanged folder
    // could give two different results.
    files.sort();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& f : files) {
        // The full path goes in, so two results can be compared only for the same folder. A file
        // that cannot be read adds its name alone.
        hash.addData(f.toUtf8());
        QFile file(f);
        if (QFileInfo(f).isFile() && file.open(QIODevice::ReadOnly)) {
            hash.addData(file.readAll());
        }
    }
    return hash.result().toHex();
}

// Runs the program as a user who may not write the station: "nobody" when the tests run
// as root (who may write anything), else this user on a folder made read-only.
Outcome AsReader(const QStringList& args, const QString& workingDir) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child may run as another user, so it must manage without the display and the runtime
    // folder of the user running the tests.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workingDir);
    const QString program = QStringLiteral(QUORVEL_BINARY_DIR "/src/app/quorvel");
    // Permission bits do not stop root, so the read-only folder would prove nothing. setpriv
    // changes user and group, drops the other groups and then becomes the program, so the exit
    // code read below is the program's own.
    if (::geteuid() == 0) {
        p.start(QStringLiteral("setpriv"),
                QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                            QStringLiteral("--clear-groups"), program} +
                    args);
    } else {
        p.start(program, args);
    }
    Outcome r;
    // False after 60 seconds, or when the program did not start. The process is killed and waited
    // for, and the caller gets an Outcome with nothing filled in.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    // A crash has no exit code of its own; -1 keeps it apart from the 0 and 2 the tests expect.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

// Read and enter permissions for everyone, write permission for nobody, from dir down
// (and on the folders above it, so another user can reach it).
void MakeReadOnly(const QString& dir, bool readOnly) {
    const QFile::Permissions readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther | QFile::ReadUser;
    const QFile::Permissions enter = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther | QFile::ExeUser;
    const QFile::Permissions owner = readOnly ? QFile::Permissions() : QFile::WriteOwner | QFile::WriteUser;
    // The direct parent alone is opened, and its owner keeps write permission in both modes.
    QFile::setPermissions(QFileInfo(dir).path(), readable | enter | QFile::WriteOwner | QFile::WriteUser);
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    // The iterator does not return dir itself, so it is put in first; otherwise new files could
    // still be made at the top of the station.
    QStringList all{dir};
    while (it.hasNext()) {
        all.append(it.next());
    }
    for (const QString& path : all) {
        // Only folders get the enter bits. Read-only gives folders 0555 and files 0444; switching
        // back gives 0755 and 0644.
        QFile::setPermissions(path, readable | owner | (QFileInfo(path).isDir() ? enter : QFile::Permissions()));
    }
}

}  // namespace

TEST(StationAccess, CommandsThatOnlyReadWorkOnAStationTheyCannotWrite) {
    TempStation station;
    station.addStudent(QStringLiteral("一班"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("zs"));
    QTemporaryDir out;
    // Everyone may write here: the exports run as the reader, who may not be the owner of this
    // folder.
    QFile::setPermissions(out.path(), QFile::Permissions(0x7777));
    MakeReadOnly(station.path(), true);
    // Permissions are not part of the fingerprint, so it compares names and contents alone.
    const QByteArray before = Fingerprint(station.path());
    for (const QStringList& args :
         {QStringList{QStringLiteral("stats")}, QStringList{QStringLiteral("check")},
          QStringList{QStringLiteral("export-roster"), out.filePath(QStringLiteral("roster.xlsx"))},
          QStringList{QStringLiteral("export-photos"), out.path()}}) {
        // No --station is given: the command takes the folder it runs in as the station. The
        // output paths are absolute and so lead out of it.
        const Outcome r = AsReader(args, station.path());
        EXPECT_EQ(r.code, 0) << args.join(u' ').toStdString() << "\n" << r.err.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(out.filePath(QStringLiteral("roster.xlsx"))));
    // A command that writes is refused and says why.
    const Outcome import =
        AsReader({QStringLiteral("import"), TestData(QStringLiteral("sheet/import_template.xls"))}, station.path());
    EXPECT_EQ(import.code, 2);
    EXPECT_TRUE(import.err.contains(QStringLiteral("只读"))) << import.err.toStdString();
    // Covers the four reading commands and the refused import together, lock files included.
    EXPECT_EQ(Fingerprint(station.path()), before);
    // Without write permission on its folders, a user other than root could not delete the
    // temporary station afterwards.
    MakeReadOnly(station.path(), false);
}

TEST(StationAccess, AFailedInitStationTakesAwayWhatItMadeAndExitsTwo) {
    QTemporaryDir root;
    // A folder where no server listens: the connection fails at once.
    QTemporaryDir noServer;
    const QString nowhere = QStringLiteral("postgresql://quorvel@/roster?host=%1&port=5999").arg(noServer.path());
    // A folder with a file of the user's: cleaning up after the failure must spare what was there
    // before.
    const QString existing = root.filePath(QStringLiteral("had-a-file"));
    ASSERT_TRUE(QDir().mkpath(existing));
    QFile kept(existing + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("kept");
    kept.close();
    // The first two addresses are well formed and fail on connecting. The other three are turned
    // down for what they say, each holding a password that the message must not repeat.
    const struct {
        const char* what;
        QString dir;
        QString url;
        const char* message;
    } cases[] = {
        {"a server that does not answer", root.filePath(QStringLiteral("new/station")), nowhere,
         "无法连接数据库服务器"},
        {"a folder that holds files already", existing, nowhere, "无法连接数据库服务器"},
        {"an address with its password", root.filePath(QStringLiteral("pw")),
         QStringLiteral("postgresql://quorvel:s3cret-word@/roster?host=%1&port=5999").arg(noServer.path()), "含有密码"},
        {"an address libpq cannot read", root.filePath(QStringLiteral("port")),
         QStringLiteral("postgresql://quorvel:s3cret-word@/roster?host=%1&bogus=1").arg(noServer.path()), "无法识别"},
        {"keywords instead of an address", root.filePath(QStringLiteral("kw")),
         QStringLiteral("host=127.0.0.1 password='s3cret-word' dbname=roster"), "无法识别"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken over the whole root for each case, so leftovers show up wherever they are, even an
        // empty folder.
        const QByteArray before = Fingerprint(root.path());
        const Outcome r = Quorvel({QStringLiteral("--init-station"), c.dir, QStringLiteral("--database"), c.url});
        EXPECT_EQ(r.code, 2) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
        // A part of the password is enough to search for, so a message quoting it cut short is
        // caught too.
        EXPECT_FALSE(r.err.contains(QStringLiteral("s3cret"))) << r.err.toStdString();
        EXPECT_EQ(Fingerprint(root.path()), before);
    }
    EXPECT_TRUE(QFileInfo::exists(existing + QStringLiteral("/notes.txt")));
    // The first case needed two folders, new and new/station. Both must go, not just the inner
    // one.
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("new"))));
}

// A station whose settings hold an address with a password: the refusal shows neither.
TEST(StationAccess, AnAddressWithAPasswordInTheSettingsIsNeverShown) {
    TempStation station(false);
    QTemporaryDir noServer;
    // Written straight into the settings, because --init-station refuses such an address and could
    // not produce this station.
    ASSERT_TRUE(platform::WriteProfileString(
        station.file(QStringLiteral("config.ini")), QStringLiteral("database"), QStringLiteral("url"),
        QStringLiteral("postgresql://quorvel:s3cret-word@/roster?host=%1&port=5999").arg(noServer.path())));
    // The message comes from opening the station, so a reading command of either kind has to keep
    // the password out of it.
    for (const QStringList& args : {QStringList{QStringLiteral("stats")}, QStringList{QStringLiteral("check")}}) {
        const Outcome r = Quorvel(args, station.path());
        EXPECT_EQ(r.code, 2);
        EXPECT_FALSE(r.err.contains(QStringLiteral("s3cret"))) << r.err.toStdString();
    }
}
