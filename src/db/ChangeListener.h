#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;

// Hears the photos other stations store in a shared roster: a connection of its own to
// the server, LISTENing, read when the connection's socket has data (an event of the
// thread's event loop, never a poll). Lives on the thread that made it.
class CChangeListener : public QObject {
    Q_OBJECT

  public:
    ~CChangeListener() override;
    CChangeListener(const CChangeListener&) = delete;
    CChangeListener& operator=(const CChangeListener&) = delete;

    // Listens on the server a postgresql:// address names; null (and the reason in
    // *error) when it cannot connect. The password is kept only to connect again.
    static std::unique_ptr<CChangeListener> Open(const QString& url, const QString& password, QString* error);

    bool IsListening() const;
    // Connects again after the connection was lost; false while the server is away.
    bool Reconnect();

  Q_SIGNALS:
    // A photo was stored in the row of table info with that identity by the station of
    // that name (this one's own stores are heard too).
    void photoStored(qint64 recordId, const QString& station);
    // The connection to the server was lost; nothing is heard until Reconnect.
    void connectionLost();

  private:
    CChangeListener();
    void onReadable();
    bool connectNow();

    struct Impl;
    std::unique_ptr<Impl> d;
};
