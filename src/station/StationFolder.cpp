#include "station/StationFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

#include "db/AdoDatabase.h"
#include "platform/Profile.h"

namespace station {
namespace {

const QString kDatabaseSection = QStringLiteral("database");

// The folder as the system resolves it (as the working directory reads once the process
// is in it), or, for one that does not exist, as given made absolute.
QString absoluteFolder(const QString& dir) {
    if (dir.isEmpty()) {
        return QDir::currentPath();
    }
    const QFileInfo info(QDir::current().absoluteFilePath(dir));
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

}  // namespace

Station::Station(const QString& dir) : folder_(absoluteFolder(dir)) {
    const QString config = configPath();
    // Longer than a profile value usually is: an address with its options.
    const QString url =
        platform::ReadProfileString(config, kDatabaseSection, QStringLiteral("url"), QString(), 1024).trimmed();
    if (IsServerAddress(url)) {
        serverUrl_ = url;
    } else {
        unusableUrl_ = url;
    }
    name_ = platform::ReadProfileString(config, kDatabaseSection, QStringLiteral("station"), QString(), 256).trimmed();
    if (name_.isEmpty()) {
        name_ = QSysInfo::machineHostName() + QLatin1Char('/') + QDir(folder_).dirName();
    }
}

QString Station::configPath() const {
    return QDir(folder_).filePath(QStringLiteral("config.ini"));
}

QString Station::databaseFile() const {
    return QDir(folder_).filePath(CAdoDatabase::DefaultPath());
}

QString Station::databaseAddress() const {
    return onServer() ? serverUrl_ : databaseFile();
}

bool Station::isStation() const {
    return onServer() || QFileInfo::exists(databaseFile());
}

QString Station::notStationReason() const {
    if (isStation()) {
        return QString();
    }
    const QString folder = QDir::toNativeSeparators(folder_);
    // The address itself is left out: a mistyped one may hold a password.
    if (!unusableUrl_.isEmpty()) {
        return QStringLiteral(
                   "%1 不是工作站文件夹：config.ini 的 [database] url= 不是数据库服务器的地址"
                   "（应当以 postgresql:// 开头），文件夹里也没有 %2。")
            .arg(folder, CAdoDatabase::DefaultPath());
    }
    return QStringLiteral("%1 不是工作站文件夹：找不到 %2。新的工作站用 quorvel --init-station DIR 建立。")
        .arg(folder, CAdoDatabase::DefaultPath());
}

bool Station::OpenDatabase(CAdoDatabase& db, QString* error, const QString& password, ConnectFault* fault,
                           bool readOnly) const {
    ConnectFault ignored = ConnectFault::None;
    ConnectFault& why = fault != nullptr ? *fault : ignored;
    QString message;
    if (!isStation()) {
        message = notStationReason();
        why = ConnectFault::Other;
    } else if (db.Open(databaseAddress(), &message, password, readOnly)) {
        // The connection takes its name from the working directory's settings; this
        // station's own name wins wherever the caller runs.
        db.SetStationName(name_);
        why = ConnectFault::None;
        return true;
    } else {
        why = db.LastConnectFault();
    }
    if (error != nullptr) {
        *error = message;
    }
    return false;
}

Lock::Result Station::TakeLock(QString* error, const QString& holder) {
    return lock_.Acquire(folder_, error, holder);
}

}  // namespace station
