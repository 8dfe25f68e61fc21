/*
 * Turns the text of a listening address into host and port, and a listening address back into URLs
 * a browser can open. A wildcard host is no address to open, so PageAddress() and
 * NetworkAddresses() replace it with addresses read from the network interfaces at the time of the
 * call.
 */
#include "web/ListenAddress.h"

#include <QNetworkInterface>
#include <QUrl>

namespace web {
namespace {

QString urlOf(const QHostAddress& host, quint16 port) {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    QHostAddress plain(host);
    plain.setScopeId(QString());
    url.setHost(plain.toString());
    url.setPort(port);
    url.setPath(QStringLiteral("/"));
    return url.toString();
}

// This computer's addresses that others can reach, IPv4 first.
QList<QHostAddress> reachable(bool withIpv6) {
    QList<QHostAddress> v4;
    QList<QHostAddress> v6;
    for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
        if (a.isLoopback() || a.isLinkLocal()) {
            continue;
        }
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            v4.append(a);
        } else if (withIpv6) {
            v6.append(a);
        }
    }
    return v4 + v6;
}

}  // namespace

bool ListenAddress::loopbackOnly() const {
    return host.isLoopback();
}

bool ListenAddress::anyInterface() const {
    return host == QHostAddress::Any || host == QHostAddress::AnyIPv4 || host == QHostAddress::AnyIPv6;
}

std::optional<ListenAddress> ParseListenAddress(const QString& text, QString* error) {
    // The last colon separates the port, so "[::1]:8765" splits into "[::1]" and "8765". Without
    // brackets, "::1:8765" leaves the host "::1", which is cleared and so rejected below.
    const qsizetype colon = text.lastIndexOf(u':');
    QString hostText = colon >= 0 ? text.left(colon) : QString();
    const QString portText = colon >= 0 ? text.mid(colon + 1) : QString();
    bool portOk = false;
    const uint port = portText.toUInt(&portOk);
    if (hostText.startsWith(u'[') && hostText.endsWith(u']')) {
        hostText = hostText.mid(1, hostText.size() - 2);
    } else if (hostText.contains(u':')) {
        hostText.clear();  // an IPv6 address goes in brackets
    }
    ListenAddress parsed;
    if (hostText.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        parsed.host = QHostAddress(QHostAddress::LocalHost);
    } else {
        parsed.host = QHostAddress(hostText);
    }
    // QHostAddress looks up no names, so any host name but localhost is null here. toUInt()
    // accepts a leading plus sign, hence the separate test; 65535 passes and 65536 does not.
    if (hostText.isEmpty() || parsed.host.isNull() || !portOk || port > 65535 || portText.startsWith(u'+')) {
        *error =
            QStringLiteral("--listen %1 不是“地址:端口”，例如 127.0.0.1:8765、0.0.0.0:8765（所有网卡）或 [::1]:8765")
                .arg(text);
        return std::nullopt;
    }
    parsed.port = static_cast<quint16>(port);
    return parsed;
}

QString PageAddress(const QHostAddress& host, quint16 port) {
    const ListenAddress listen{host, port};
    if (!listen.anyInterface()) {
        return urlOf(host, port);
    }
    const QList<QHostAddress> others = reachable(host != QHostAddress::AnyIPv4);
    return urlOf(others.isEmpty() ? QHostAddress(QHostAddress::LocalHost) : others.first(), port);
}

QStringList NetworkAddresses(const QHostAddress& host, quint16 port) {
    const ListenAddress listen{host, port};
    if (listen.loopbackOnly()) {
        return {};
    }
    if (!listen.anyInterface()) {
        return {urlOf(host, port)};
    }
    QStringList urls;
    for (const QHostAddress& a : reachable(host != QHostAddress::AnyIPv4)) {
        urls.append(urlOf(a, port));
    }
    return urls;
}

}  // namespace web
