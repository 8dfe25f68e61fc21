#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>

class QTcpSocket;

// A plain HTTP/1.1 client over loopback for the page's tests: one request, the whole
// answer, with a deadline. Blocking: the server answers from its own thread.
struct HttpAnswer {
    int status = 0;                         // 0: no answer (refused, closed, or too late)
    QHash<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
    QJsonObject json() const;
};

HttpAnswer HttpGet(quint16 port, const QByteArray& target, const QByteArray& method = "GET",
                   const QList<std::pair<QByteArray, QByteArray>>& headers = {}, int timeoutMs = 5000);
// Sends the bytes as they are and reads the answer.
HttpAnswer HttpRaw(quint16 port, const QByteArray& request, int timeoutMs = 5000);

// An open event stream: its messages as they come.
class EventStream {
  public:
    // Opens /api/events with the token; status() is 0 when no stream answered.
    EventStream(quint16 port, const QString& token);
    ~EventStream();
    int status() const { return status_; }
    // The data of the next "progress" message, waiting (and running the event loop) up
    // to ms; empty when none came.
    QJsonObject next(int ms = 5000);

  private:
    bool readHead(int ms);
    std::unique_ptr<QTcpSocket> socket_;
    QByteArray buffer_;
    int status_ = 0;
};
