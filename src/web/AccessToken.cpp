/*
 * Makes random access tokens and recognises them later by their SHA-256 digest. The file holds the
 * digest as one line of hex behind a prefix, not the token, so a token has to be shown to its user
 * when it is made. TokenCheck::Matches hashes what is presented and compares the result with the
 * digest it holds.
 */
#include "web/AccessToken.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <array>

namespace web {
namespace {

constexpr int kTokenBytes = 32;
constexpr QByteArrayView kPrefix = "sha256 ";
// A presented token longer than this is wrong without hashing it.
constexpr qsizetype kLongestToken = 256;

}  // namespace

QString TokenPath(const QString& stationFolder) {
    return QDir(stationFolder).filePath(QStringLiteral("data/web-token"));
}

// The 32 bytes from the system generator become 43 characters of URL-safe Base64, well within
// kLongestToken.
QString NewToken() {
    std::array<quint32, kTokenBytes / 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), kTokenBytes);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray TokenDigest(QByteArrayView token) {
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256);
}

// A missing file returns nullopt and leaves error untouched; an unreadable or malformed one
// returns nullopt and sets it. Callers can tell the cases apart only by an error text that was
// empty before.
std::optional<QByteArray> LoadTokenDigest(const QString& path, QString* error) {
    QFile file(path);
    if (!file.exists()) {
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法读取访问令牌文件 %1：%2").arg(path, file.errorString());
        return std::nullopt;
    }
    const QByteArray line = file.read(256).trimmed();
    // fromHex skips characters that are not hex digits, so the digest is encoded again and
    // compared with the text below. Upper-case digits are accepted.
    const QByteArray digest = QByteArray::fromHex(line.mid(kPrefix.size()));
    if (!line.startsWith(kPrefix) || digest.size() != 32 || digest.toHex() != line.mid(kPrefix.size()).toLower()) {
        *error = QStringLiteral("访问令牌文件 %1 已损坏；用 quorvel serve --new-token 生成新的令牌。").arg(path);
        return std::nullopt;
    }
    return digest;
}

bool SaveTokenDigest(const QString& path, const QByteArray& digest, QString* error) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("无法建立文件夹 %1").arg(QFileInfo(path).absolutePath());
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the old one at commit(), so a failure
    // leaves the previous digest in place. Permissions are narrowed before the content is written.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(kPrefix.toByteArray() + digest.toHex() + '\n') < 0 || !file.commit()) {
        *error = QStringLiteral("无法写入访问令牌文件 %1：%2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool TokenCheck::Matches(QByteArrayView presented) const {
    // Without a full 32-byte digest nothing matches. This also keeps the index in the loop within
    // both arrays.
    if (digest_.size() != 32 || presented.isEmpty() || presented.size() > kLongestToken) {
        return false;
    }
    // Digests are compared, so a wrong token's length and content tell nothing; every
    // byte is looked at whatever the first difference.
    const QByteArray given = TokenDigest(presented);
    unsigned char diff = 0;
    for (qsizetype i = 0; i < digest_.size(); ++i) {
        diff |= static_cast<unsigned char>(given[i] ^ digest_[i]);
    }
    return diff == 0;
}

}  // namespace web
