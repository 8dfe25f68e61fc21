/*
 * Sets up a new station folder: the data folder, an empty student database, the bundled pictures
 * and manual, and a config.ini with the photo size. Initialize runs these steps in a fixed order
 * and returns false at the first that fails. A database already present ends the call before
 * anything is written, while an existing picture, manual or config.ini is simply kept.
 */
#include "app/Station.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "db/AdoDatabase.h"
#include "platform/Profile.h"
#include "platform/Resources.h"

namespace station {
namespace {

// An existing target counts as done and is not compared with the resource. error must point to a
// string, as it is written without a check.
bool writeResource(const QString& name, const QString& target, QString* error) {
    if (QFileInfo::exists(target)) {
        return true;
    }
    const QByteArray bytes = platform::StationResource(name);
    if (bytes.isEmpty()) {
        // The manual is optional in builds without it; the pictures are not.
        if (name == QLatin1String("help.mht")) {
            return true;
        }
        *error = QStringLiteral("程序资源中缺少 %1").arg(name);
        return false;
    }
    QFile f(target);
    // QFile buffers its output, so a full disk may only show when flush() pushes the bytes out.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush()) {
        *error = QStringLiteral("无法写入 %1：%2").arg(target, f.errorString());
        // A partial file has to go, or the exists check above would take it for a finished one
        // next time. The message is built first, while errorString() still describes the failed
        // write.
        f.remove();
        return false;
    }
    return true;
}

}  // namespace

bool Initialize(const QString& dir, QString* error) {
    QDir root(dir);
    const QString dataDir = root.filePath(QStringLiteral("data"));
    const QString dbPath = root.filePath(CAdoDatabase::DefaultPath());
    if (QFileInfo::exists(dbPath)) {
        *error = QStringLiteral("数据库 %1 已经存在，不会覆盖它。").arg(QDir::toNativeSeparators(dbPath));
        return false;
    }
    if (!root.mkpath(QStringLiteral("data"))) {
        *error = QStringLiteral("无法建立文件夹 %1").arg(QDir::toNativeSeparators(dataDir));
        return false;
    }
    QFile::setPermissions(dataDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!CreateStudentDatabase(dbPath, error)) {
        return false;
    }
    if (!writeResource(QStringLiteral("back.bmp"), root.filePath(QStringLiteral("data/back.bmp")), error) ||
        !writeResource(QStringLiteral("shou.gif"), root.filePath(QStringLiteral("data/shou.gif")), error) ||
        !writeResource(QStringLiteral("help.mht"), root.filePath(QStringLiteral("help.mht")), error)) {
        return false;
    }
    const QString config = root.filePath(QStringLiteral("config.ini"));
    // The three values go only into a new file; an existing config.ini is left as it is, even if
    // it lacks them.
    if (!QFileInfo::exists(config)) {
        const QString pho = QStringLiteral("pho");
        if (!platform::WriteProfileString(config, pho, QStringLiteral("width"), QStringLiteral("25")) ||
            !platform::WriteProfileString(config, pho, QStringLiteral("height"), QStringLiteral("35")) ||
            !platform::WriteProfileString(config, pho, QStringLiteral("dpi"), QStringLiteral("300"))) {
            *error = QStringLiteral("无法写入 %1").arg(QDir::toNativeSeparators(config));
            return false;
        }
    }
    return true;
}

}  // namespace station
