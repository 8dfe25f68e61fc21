#pragma once

#include <QHostAddress>
#include <QString>
#include <optional>

namespace web {

// Where the page listens: "127.0.0.1:8765", "[::1]:8765", "0.0.0.0:8765", "[::]:8765",
// "localhost:8765" or "192.168.1.20:8765". Port 0 takes any free port.
struct ListenAddress {
    QHostAddress host = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 8765;

    // Loopback only: nothing outside this computer can connect.
    bool loopbackOnly() const;
    bool anyInterface() const;
};

// None (and what is wrong in *error) for a text that names no address and port.
std::optional<ListenAddress> ParseListenAddress(const QString& text, QString* error);

// The address to open the page at, for a host listening on port: the listening address
// itself, or, for one that listens on every interface, this computer's first address
// that is not loopback (a phone can reach that one), else 127.0.0.1.
QString PageAddress(const QHostAddress& host, quint16 port);
// Every address under which this computer's page can be reached from the network
// (empty for a loopback listener).
QStringList NetworkAddresses(const QHostAddress& host, quint16 port);

}  // namespace web
