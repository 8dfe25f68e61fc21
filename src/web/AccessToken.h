#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// The page's access token: random, 256 bits, shown to the operator once inside the
// page's address and kept by the station only as its SHA-256 digest, so the station
// folder never holds anything that opens the page.
namespace web {

// data/web-token under the station folder.
QString TokenPath(const QString& stationFolder);

// A new token from the system's random source: 32 bytes, base64url without padding
// (43 characters, safe in an address and short in a QR code).
QString NewToken();
QByteArray TokenDigest(QByteArrayView token);

// The digest kept in the file; none when there is no file. A file that holds no digest
// is an error (*error says what is wrong), not a missing token.
std::optional<QByteArray> LoadTokenDigest(const QString& path, QString* error);
// Writes the digest (readable by its owner only), replacing the file as a whole.
bool SaveTokenDigest(const QString& path, const QByteArray& digest, QString* error);

// Whether a token presented with a request is the one whose digest is kept. The time
// it takes does not depend on where a wrong token differs.
class TokenCheck {
  public:
    explicit TokenCheck(QByteArray digest) : digest_(std::move(digest)) {}
    bool Matches(QByteArrayView presented) const;

  private:
    QByteArray digest_;
};

}  // namespace web
